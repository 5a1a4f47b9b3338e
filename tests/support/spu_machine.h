// SPU test helpers: register writes by address, key-on, rendering into a vector, sound blocks
// built in sound RAM, and running a Python reference script from tests/devices.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "devices/spu/spu.h"

namespace spu_test {

constexpr uint32_t kSpuCnt = 0x1F801DAAu;
constexpr uint32_t kSpuStat = 0x1F801DAEu;
constexpr uint16_t kEnable = 0x8000u;

inline uint32_t vreg(int v, uint32_t off) { return 0x1F801C00u + 16u * static_cast<uint32_t>(v) + off; }
inline void w(uint32_t addr, uint16_t v) { spu_write(addr, v); }
inline uint16_t r(uint32_t addr) { return spu_read(addr); }

inline void key_on(uint32_t mask) {
    if (mask & 0xFFFFu) w(0x1F801D88u, static_cast<uint16_t>(mask));
    if (mask >> 16) w(0x1F801D8Au, static_cast<uint16_t>(mask >> 16));
}
inline void key_off(uint32_t mask) {
    if (mask & 0xFFFFu) w(0x1F801D8Cu, static_cast<uint16_t>(mask));
    if (mask >> 16) w(0x1F801D8Eu, static_cast<uint16_t>(mask >> 16));
}

// Voice v plays from byte address start at pitch with the given envelope and fixed volumes.
inline void setup_voice(int v, uint32_t start, uint16_t pitch, uint16_t adsr1, uint16_t adsr2,
                        uint16_t vol = 0x3FFF) {
    w(vreg(v, 0x0), vol);
    w(vreg(v, 0x2), vol);
    w(vreg(v, 0x4), pitch);
    w(vreg(v, 0x6), static_cast<uint16_t>(start / 8));
    w(vreg(v, 0x8), adsr1);
    w(vreg(v, 0xA), adsr2);
}

// Attack rate 0, no decay below the top, sustain held: the level is 0x7FFF from frame 3 on.
constexpr uint16_t kAdsr1Hold = 0x00FF, kAdsr2Hold = 0x1FC0;

// A fresh SPU, enabled, main volume 0x3FFF on both sides.
inline void reset_enabled(uint16_t ctrl = kEnable) {
    spu_init();
    w(0x1F801D80u, 0x3FFF);
    w(0x1F801D82u, 0x3FFF);
    w(kSpuCnt, ctrl);
}

inline std::vector<SpuFrame> render(int n) {
    std::vector<SpuFrame> f(static_cast<size_t>(n));
    spu_render(f.data(), n);
    return f;
}

// A 16-byte sound block: header (filter << 4 | shift), flags, 28 nibbles.
inline void put_block(uint32_t addr, uint8_t filter, uint8_t shift, uint8_t flags, const int8_t nib[28]) {
    uint8_t* ram = spu_get_ram();
    ram[addr] = static_cast<uint8_t>(filter << 4 | shift);
    ram[addr + 1] = flags;
    for (int i = 0; i < 14; ++i)
        ram[addr + 2 + i] = static_cast<uint8_t>((nib[2 * i] & 15) | ((nib[2 * i + 1] & 15) << 4));
}

// A block of one constant nibble.
inline void put_flat_block(uint32_t addr, int8_t nibble, uint8_t shift, uint8_t flags) {
    int8_t n[28];
    std::memset(n, nibble, sizeof n);
    put_block(addr, 0, shift, flags, n);
}

inline int16_t ram16(uint32_t a) {
    const uint8_t* ram = spu_get_ram();
    return static_cast<int16_t>(ram[a] | (ram[a + 1] << 8));
}

// Runs a shell command; returns its standard output ("" on failure).
inline std::string run_command(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return pclose(p) == 0 ? out : std::string();
}

// Runs tests/devices/spu/<script> with arguments.
inline std::string run_python(const std::string& script, const std::string& args) {
    return run_command(std::string("python3 \"") + PSX_SOURCE_DIR + "/tests/devices/spu/" + script + "\" " + args);
}

// The numbers of the output line that starts with tag (e.g. "S").
inline std::vector<int32_t> tagged_numbers(const std::string& out, const std::string& tag) {
    std::istringstream lines(out);
    std::string line;
    std::vector<int32_t> v;
    while (std::getline(lines, line)) {
        if (line.rfind(tag + " ", 0) != 0) continue;
        std::istringstream nums(line.substr(tag.size() + 1));
        int32_t x;
        while (nums >> x) v.push_back(x);
    }
    return v;
}

} // namespace spu_test
