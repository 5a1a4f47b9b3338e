// libFuzzer target: the savestate container's load on arbitrary bytes. A load that is refused
// must leave the whole machine as it was (the CPU context, memory, VRAM, sound RAM and every
// device); one that is taken is followed by a few device steps, so that what a load accepts is
// shown to be a machine that can go on.
//   PSX_FUZZ_WRITE_SEEDS=DIR ./savestate_fuzz   writes seeds (states of the booted machine,
//   small sections stored uncompressed so that their fields are in reach) and exits.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "core/sched/interrupts.h"
#include "core/timing/cycles.h"
#include "core/timing/timers.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu.h"
#include "state/state.h"
#include "state/state_internal.h"

namespace {

constexpr uint32_t kBios = 0x5EED0001u, kEntry = 0x80010000u;

CPUState g_cpu;
bool g_dirty = true;  // the machine is not in its fresh form
uint32_t g_fresh_digest = 0;

void reset_machine() {
    std::memset(memory_get_ram_ptr(), 0, 2u << 20);
    std::memset(memory_get_scratchpad_ptr(), 0, 1024);
    psx_cycles_reset_for_boot();
    interrupts_init();
    timers_init();
    dma_init();
    gpu_init();
    mdec_init();
    cdrom_init(nullptr);
    spu_init();
    sio_init();
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.pc = kEntry;
    g_cpu.gpr[29] = 0x801FFF00u;
}

uint32_t crc_of(uint32_t d, const void* p, size_t n) { return crc32(d, static_cast<const Bytef*>(p), static_cast<uInt>(n)); }

// A device's snapshot, folded in.
uint32_t crc_device(uint32_t d, uint32_t (*bytes)(void), void (*write)(uint8_t*)) {
    static std::vector<uint8_t> buf;
    buf.assign(bytes(), 0);
    write(buf.data());
    return crc_of(d, buf.data(), buf.size());
}

// Everything a load may change: the CPU context, memory, VRAM, sound RAM, the interrupt
// controller, the timers, the cycle counter and every device's snapshot. (The library's CRC:
// the runtime's own is instrumented for coverage and would make every run crawl.)
uint32_t machine_digest() {
    uint32_t d = crc_of(0, &g_cpu, sizeof g_cpu);
    d = crc_of(d, memory_get_ram_ptr(), 2u << 20);
    d = crc_of(d, memory_get_scratchpad_ptr(), 1024);
    d = crc_of(d, gpu_get_vram_ptr(), gpu_get_vram_bytes());
    d = crc_of(d, spu_get_ram_ptr(), spu_get_ram_bytes());
    const uint32_t extra[4] = {i_stat, i_mask, static_cast<uint32_t>(psx_cycle_count),
                               static_cast<uint32_t>(psx_cycle_count >> 32)};
    d = crc_of(d, extra, sizeof extra);
    uint8_t timers[PSX_TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(timers);
    d = crc_of(d, timers, sizeof timers);
    d = crc_device(d, gpu_snapshot_bytes, gpu_snapshot_write);
    d = crc_device(d, spu_snapshot_bytes, spu_snapshot_write);
    d = crc_device(d, cdrom_snapshot_bytes, cdrom_snapshot_write);
    d = crc_device(d, dma_snapshot_bytes, dma_snapshot_write);
    d = crc_device(d, sio_snapshot_bytes, sio_snapshot_write);
    return crc_device(d, mdec_snapshot_bytes, mdec_snapshot_write);
}

void fresh() {
    if (!g_dirty) return;
    reset_machine();
    g_fresh_digest = machine_digest();
    g_dirty = false;
}

// After a taken load: the devices go on for a while.
void go_on() {
    SpuFrame frames[128];
    spu_render(frames, 128);
    dma_advance(2000);
    cdrom_advance(2000);
    sio_advance(2000);
    (void)gpu_read_gpustat();
    (void)gpu_read_gpuread();
    (void)mdec_read(0x1F801824);
}

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The container again with every section of up to 64 KiB stored plainly.
std::vector<uint8_t> plain_small_sections(const uint8_t* data, size_t len) {
    std::vector<uint8_t> out(data, data + 36);
    size_t at = 36;
    while (at + 16 <= len) {
        const uint32_t id = get32(data + at), storage = get32(data + at + 4);
        uint64_t stored;
        std::memcpy(&stored, data + at + 8, 8);
        const uint8_t* payload = data + at + 16;
        at += 16 + stored;
        std::vector<uint8_t> raw;
        if (storage == 1) {
            uLongf n = get32(payload);
            if (n <= 65536) {
                raw.resize(n);
                if (uncompress(raw.data(), &n, payload + 4, static_cast<uLong>(stored - 4)) != Z_OK) std::abort();
            }
        }
        put32(out, id);
        if (!raw.empty()) {
            put32(out, 0);
            const uint64_t s = raw.size();
            for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(s >> (8 * i)));
            out.insert(out.end(), raw.begin(), raw.end());
        } else {
            put32(out, storage);
            for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(stored >> (8 * i)));
            out.insert(out.end(), payload, payload + stored);
        }
    }
    return out;
}

void write_seed(const char* dir, const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = std::string(dir) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

void write_seeds(const char* dir) {
    reset_machine();
    size_t len = 0;
    const uint8_t* data = boot_state_encode_for_file(&g_cpu, kBios, kEntry, &len);
    if (!data) std::abort();
    write_seed(dir, "boot", plain_small_sections(data, len));
    // Some activity: sound on with a voice playing, a card select, a GPU command.
    spu_write(0x1F801DAAu, 0xC000u);
    spu_write(0x1F801C00u, 0x3FFFu);
    spu_write(0x1F801C04u, 0x1000u);
    spu_write(0x1F801D88u, 1u);
    go_on();
    sio_write(0x1F80104Au, 0x1003u);
    sio_write(0x1F801040u, 0x81u);
    sio_advance(500);
    gpu_write_gp0(0xE3000000u | 0x401u);
    data = boot_state_encode_for_file(&g_cpu, kBios, kEntry, &len);
    if (!data) std::abort();
    const std::vector<uint8_t> busy = plain_small_sections(data, len);
    write_seed(dir, "busy", busy);
    // The loader must take its own seeds.
    reset_machine();
    if (!boot_state_load_buffer(busy.data(), busy.size(), kBios, kEntry, &g_cpu)) {
        std::fprintf(stderr, "savestate_fuzz: seed refused: %s\n", boot_state_last_error());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("PSX_FUZZ_WRITE_SEEDS")) {
        write_seeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fresh();
    if (!boot_state_load_buffer(data, size, kBios, kEntry, &g_cpu)) {
        // A refused load changes nothing.
        if (machine_digest() != g_fresh_digest) std::abort();
        return 0;
    }
    g_dirty = true;
    go_on();
    return 0;
}
