// psxexe: packs a statically linked little-endian MIPS ELF32 executable into a PS-X EXE.
//
//   psxexe [--text-limit ADDR] [--stack ADDR] [--region TEXT] input.elf output.exe
//
// The image is every PT_LOAD segment from the lowest load address to the end of the highest
// file-backed byte; gaps and in-between .bss are zero. The trailing .bss (memory size beyond
// the last file byte) goes into the header's BSS words. The image is padded with zeros to a
// multiple of 2048 bytes. Header: "PS-X EXE", pc0 = ELF entry, gp0 = the _gp symbol (0 when
// absent), t_addr, t_size, b_addr, b_size, s_addr = the stack top, and the region text at 0x4C.
// Bad arguments end with exit status 2. The result is refused (exit status 1, nothing written) unless the image lies in KSEG0 RAM
// (0x80000000 + 2 MiB), the entry is inside the image, and executable segments end at or below
// the text limit.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tool_files.h"

namespace {

constexpr uint32_t kHeaderSize = 2048;
constexpr uint32_t kRamBase = 0x80000000u;
constexpr uint32_t kRamEnd = 0x80200000u;
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPfExec = 1;
constexpr uint32_t kShtSymtab = 2;
constexpr uint16_t kEmMips = 8;
constexpr uint16_t kEtExec = 2;

struct Options {
    uint32_t text_limit = 0xFFFFFFFFu;
    uint32_t stack = 0x801FFF00u;
    std::string region = "psxvarnok guest program, North America area";
    std::string input;
    std::string output;
};

// One line on stderr; exit status 1 for input that cannot be packed, 2 for a bad argument.
[[noreturn]] void fail(const std::string& msg, int status = 1) {
    std::fprintf(stderr, "psxexe: %s\n", msg.c_str());
    std::exit(status);
}
[[noreturn]] void bad_argument(const std::string& msg) { fail(msg, 2); }

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

bool parse_u32(const char* s, uint32_t& out) {
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s, &end, 0);
    if (errno || end == s || *end || v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

class Elf {
public:
    explicit Elf(std::vector<uint8_t> bytes) : b_(std::move(bytes)) {}

    bool has(uint64_t off, uint64_t len) const { return off <= b_.size() && len <= b_.size() - off; }
    uint16_t u16(uint64_t off) const {
        need(off, 2);
        return static_cast<uint16_t>(b_[off] | (b_[off + 1] << 8));
    }
    uint32_t u32(uint64_t off) const {
        need(off, 4);
        return static_cast<uint32_t>(b_[off]) | (static_cast<uint32_t>(b_[off + 1]) << 8) |
               (static_cast<uint32_t>(b_[off + 2]) << 16) | (static_cast<uint32_t>(b_[off + 3]) << 24);
    }
    const uint8_t* at(uint64_t off, uint64_t len) const {
        need(off, len);
        return b_.data() + off;
    }
    size_t size() const { return b_.size(); }

private:
    void need(uint64_t off, uint64_t len) const {
        if (!has(off, len)) fail("truncated ELF (read past the end of the file)");
    }
    std::vector<uint8_t> b_;
};

struct Segment {
    uint32_t vaddr, offset, filesz, memsz, flags;
};

void put32(std::vector<uint8_t>& v, size_t off, uint32_t x) {
    v[off] = static_cast<uint8_t>(x);
    v[off + 1] = static_cast<uint8_t>(x >> 8);
    v[off + 2] = static_cast<uint8_t>(x >> 16);
    v[off + 3] = static_cast<uint8_t>(x >> 24);
}

// Value of a named symbol from .symtab, or false.
bool find_symbol(const Elf& elf, uint32_t shoff, uint16_t shentsize, uint16_t shnum, const char* want,
                 uint32_t& value) {
    if (shoff == 0 || shnum == 0) return false;
    if (shentsize < 40) fail("bad section header size");
    for (uint32_t i = 0; i < shnum; ++i) {
        uint64_t sh = uint64_t(shoff) + uint64_t(i) * shentsize;
        if (elf.u32(sh + 4) != kShtSymtab) continue;
        uint32_t symoff = elf.u32(sh + 16), symsize = elf.u32(sh + 20), link = elf.u32(sh + 24);
        uint32_t entsize = elf.u32(sh + 36);
        if (entsize < 16 || link >= shnum) fail("bad symbol table");
        uint64_t strsh = uint64_t(shoff) + uint64_t(link) * shentsize;
        uint32_t stroff = elf.u32(strsh + 16), strsize = elf.u32(strsh + 20);
        const uint8_t* strtab = elf.at(stroff, strsize);
        size_t wlen = std::strlen(want);
        for (uint64_t s = 0; s + entsize <= symsize; s += entsize) {
            uint32_t name = elf.u32(symoff + s);
            if (name >= strsize || strsize - name <= wlen) continue;
            if (std::memcmp(strtab + name, want, wlen + 1) == 0) {
                value = elf.u32(symoff + s + 4);
                return true;
            }
        }
    }
    return false;
}

Options parse_args(int argc, char** argv) {
    Options o;
    std::vector<std::string> pos;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) bad_argument(std::string("missing value after ") + what);
            return argv[++i];
        };
        if (a == "--text-limit") {
            if (!parse_u32(value("--text-limit"), o.text_limit)) bad_argument("bad --text-limit");
        } else if (a == "--stack") {
            if (!parse_u32(value("--stack"), o.stack)) bad_argument("bad --stack");
        } else if (a == "--region") {
            o.region = value("--region");
        } else if (!a.empty() && a[0] == '-') {
            bad_argument("unknown option " + a);
        } else {
            pos.push_back(a);
        }
    }
    if (pos.size() != 2)
        bad_argument("usage: psxexe [--text-limit ADDR] [--stack ADDR] [--region TEXT] input.elf output.exe");
    // The region text runs from 0x4C to the end of the used header area.
    if (o.region.size() > 0x7E0 - 0x4C) bad_argument("region text too long");
    o.input = pos[0];
    o.output = pos[1];
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt = parse_args(argc, argv);

    std::vector<uint8_t> bytes;
    std::string why;
    if (!tool_files::read_file(opt.input, bytes, why)) fail("cannot read " + opt.input + ": " + why);
    Elf elf(std::move(bytes));

    if (!elf.has(0, 52) || std::memcmp(elf.at(0, 4), "\x7F" "ELF", 4) != 0) fail(opt.input + ": not an ELF file");
    const uint8_t* ident = elf.at(0, 16);
    if (ident[4] != 1) fail("not a 32-bit ELF");
    if (ident[5] != 1) fail("not a little-endian ELF");
    if (elf.u16(16) != kEtExec) fail("not an executable ELF (link it first)");
    if (elf.u16(18) != kEmMips) fail("not a MIPS ELF");
    uint32_t entry = elf.u32(24);
    uint32_t phoff = elf.u32(28), shoff = elf.u32(32);
    uint16_t phentsize = elf.u16(42), phnum = elf.u16(44);
    uint16_t shentsize = elf.u16(46), shnum = elf.u16(48);
    if (phnum == 0) fail("no program headers");
    if (phentsize < 32) fail("bad program header size");

    std::vector<Segment> segs;
    for (uint32_t i = 0; i < phnum; ++i) {
        uint64_t ph = uint64_t(phoff) + uint64_t(i) * phentsize;
        if (elf.u32(ph) != kPtLoad) continue;
        Segment s{elf.u32(ph + 8), elf.u32(ph + 4), elf.u32(ph + 16), elf.u32(ph + 20), elf.u32(ph + 24)};
        if (s.memsz == 0) continue;
        if (s.filesz > s.memsz) fail("segment file size exceeds its memory size");
        if (!elf.has(s.offset, s.filesz)) fail("segment data lies outside the file");
        if (s.vaddr < kRamBase || s.vaddr >= kRamEnd || s.memsz > kRamEnd - s.vaddr)
            fail("segment " + hex(s.vaddr) + " is not inside KSEG0 RAM (0x80000000-0x801FFFFF)");
        if ((s.flags & kPfExec) && s.vaddr + s.memsz > opt.text_limit)
            fail("executable segment ends at " + hex(s.vaddr + s.memsz) + ", past the text limit " +
                 hex(opt.text_limit));
        segs.push_back(s);
    }
    if (segs.empty()) fail("no loadable segments");

    uint32_t lo = 0xFFFFFFFFu, file_end = 0, mem_end = 0;
    for (const Segment& s : segs) {
        if (s.vaddr < lo) lo = s.vaddr;
        if (s.filesz && s.vaddr + s.filesz > file_end) file_end = s.vaddr + s.filesz;
        if (s.vaddr + s.memsz > mem_end) mem_end = s.vaddr + s.memsz;
    }
    if (file_end == 0) fail("no segment holds file data");
    if (file_end < lo) file_end = lo;
    if (entry < lo || entry >= file_end) fail("entry " + hex(entry) + " lies outside the image");

    uint32_t image_size = file_end - lo;
    uint32_t padded = (image_size + kHeaderSize - 1) / kHeaderSize * kHeaderSize;
    if (padded > kRamEnd - lo) fail("padded image runs past the end of RAM");

    std::vector<uint8_t> out(kHeaderSize + padded, 0);
    for (const Segment& s : segs) {
        if (s.filesz == 0) continue;
        // Segments that overlap would silently lose bytes: refuse them.
        for (const Segment& t : segs) {
            if (&t == &s || t.filesz == 0) continue;
            if (s.vaddr < t.vaddr + t.filesz && t.vaddr < s.vaddr + s.filesz)
                fail("overlapping segments at " + hex(s.vaddr) + " and " + hex(t.vaddr));
        }
        std::memcpy(out.data() + kHeaderSize + (s.vaddr - lo), elf.at(s.offset, s.filesz), s.filesz);
    }

    uint32_t gp = 0;
    find_symbol(elf, shoff, shentsize, shnum, "_gp", gp);

    std::memcpy(out.data(), "PS-X EXE", 8);
    put32(out, 0x10, entry);
    put32(out, 0x14, gp);
    put32(out, 0x18, lo);
    put32(out, 0x1C, padded);
    if (mem_end > file_end) {
        put32(out, 0x28, file_end);
        put32(out, 0x2C, mem_end - file_end);
    }
    put32(out, 0x30, opt.stack);
    std::memcpy(out.data() + 0x4C, opt.region.data(), opt.region.size());

    if (!tool_files::write_file_atomically(opt.output, out.data(), out.size(), why)) fail(why);
    return 0;
}
