// biosrom: builds the 512 KiB open BIOS ROM from its raw parts.
//   biosrom --reset R.bin --shell S.bin --kernel K.bin [--embed PROG.EXE] -o OUT.bin
// Each part goes to its fixed ROM offset; a part larger than its window, or an embedded file
// that is not a PS-X EXE, fails the build.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "guest/bios/openbios_layout.h"
#include "tools/tool_files.h"

namespace {

// Checks the size against the window before copying, so an oversized part leaves the ROM
// untouched; a shorter part leaves the rest of its window as it was. The caller must make sure
// that offset + max lies inside rom.
bool place(std::vector<uint8_t>& rom, const std::string& what, const std::string& path,
           uint32_t offset, uint32_t max) {
    std::vector<uint8_t> data;
    std::string why;
    if (!tool_files::read_file(path, data, why)) {
        std::fprintf(stderr, "biosrom: cannot read %s '%s': %s\n", what.c_str(), path.c_str(), why.c_str());
        return false;
    }
    if (data.size() > max) {
        std::fprintf(stderr, "biosrom: %s is %zu bytes, its window holds 0x%X\n", what.c_str(),
                     data.size(), max);
        return false;
    }
    // An empty file is accepted; the test keeps memcpy away from the null pointer an empty vector
    // may return.
    if (!data.empty()) std::memcpy(rom.data() + offset, data.data(), data.size());
    return true;
}

// Stores the low byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11. The
// caller must leave room for four bytes.
void put32(std::vector<uint8_t>& rom, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) rom[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

} // namespace

int main(int argc, char** argv) {
    std::string reset, shell, kernel, embed, out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so a last argument without one is refused before its name is
        // looked at.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "biosrom: %s needs a value\n", a.c_str());
            return 2;
        }
        const std::string v = argv[++i];
        if (a == "--reset") reset = v;
        else if (a == "--shell") shell = v;
        else if (a == "--kernel") kernel = v;
        else if (a == "--embed") embed = v;
        else if (a == "-o") out = v;
        else {
            std::fprintf(stderr, "biosrom: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (reset.empty() || shell.empty() || kernel.empty() || out.empty()) {
        std::fprintf(stderr,
                     "usage: biosrom --reset R.bin --shell S.bin --kernel K.bin [--embed P.EXE] -o OUT\n");
        return 2;
    }
    std::vector<uint8_t> rom(OB_ROM_BYTES, 0);
    // The chain stops at the first part that fails, and the output is written only at the end, so
    // a failure here writes no ROM.
    if (!place(rom, "reset code", reset, 0, OB_RESET_MAX) ||
        !place(rom, "shell", shell, OB_SHELL_ROM_OFFSET, OB_SHELL_MAX) ||
        !place(rom, "kernel", kernel, OB_KERNEL_ROM_OFFSET, OB_KERNEL_MAX))
        return 1;
    if (!embed.empty()) {
        std::vector<uint8_t> exe;
        std::string why;
        if (!tool_files::read_file(embed, exe, why)) {
            std::fprintf(stderr, "biosrom: cannot read '%s': %s\n", embed.c_str(), why.c_str());
            return 1;
        }
        // The size test comes first: it keeps the signature compare and the later read at 0x1C
        // inside the file.
        if (exe.size() < 0x800 || std::memcmp(exe.data(), "PS-X EXE", 8) != 0) {
            std::fprintf(stderr, "biosrom: '%s' is not a PS-X EXE\n", embed.c_str());
            return 1;
        }
        if (exe.size() > OB_EMBED_MAX) {
            std::fprintf(stderr, "biosrom: '%s' is %zu bytes, the ROM holds 0x%X\n", embed.c_str(),
                         exe.size(), static_cast<unsigned>(OB_EMBED_MAX));
            return 1;
        }
        // The kernel copies the image size the header gives from the bytes after the header.
        const uint32_t image = get32(exe, 0x1C);
        // The subtraction cannot wrap, as the file holds at least 0x800 bytes. A 0x1800-byte file
        // has 0x1000 bytes after its header, so a claimed 0x1000 passes and 0x1001 is refused.
        if (image > exe.size() - 0x800) {
            std::fprintf(stderr, "biosrom: '%s' claims a 0x%X-byte image but holds 0x%zX bytes after its header\n",
                         embed.c_str(), image, exe.size() - 0x800);
            return 1;
        }
        // The record is the magic word, the file size at +4, eight bytes left as they were, and
        // the whole file with its header from +16.
        put32(rom, OB_EMBED_ROM_OFFSET, OB_EMBED_MAGIC);
        put32(rom, OB_EMBED_ROM_OFFSET + 4, static_cast<uint32_t>(exe.size()));
        std::memcpy(rom.data() + OB_EMBED_ROM_OFFSET + 16, exe.data(), exe.size());
    }
    std::string why;
    if (!tool_files::write_file_atomically(out, rom.data(), rom.size(), why)) {
        std::fprintf(stderr, "biosrom: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
