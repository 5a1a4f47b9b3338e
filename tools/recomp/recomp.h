// Translator shared model: the guest image, the discovered functions and the emit options.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace recomp {

std::string hex8(uint32_t v);

// Guest code as it runs: one or more segments, each mapped at the address its code runs at
// (a BIOS has its ROM plus the RAM copies of kernel and shell; a game has its text).
struct Segment {
    uint32_t base = 0;
    std::vector<uint8_t> bytes;
    uint32_t end() const { return base + uint32_t(bytes.size()); }
};

struct Image {
    std::vector<Segment> segs;

    const Segment* seg(uint32_t a) const {
        for (const Segment& s : segs)
            if (a - s.base < s.bytes.size() && s.bytes.size() - (a - s.base) >= 4) return &s;
        return nullptr;
    }
    bool has(uint32_t a) const { return (a & 3u) == 0 && seg(a) != nullptr; }
    // Reads by address: callers test has() first; an address outside the image is refused
    // (the translator stops with an error message) rather than read.
    uint32_t word(uint32_t a) const {
        const uint8_t* p = at(a);
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    void set_word(uint32_t a, uint32_t v) {
        uint8_t* p = const_cast<uint8_t*>(at(a));
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    }
    // End of the segment holding a.
    uint32_t seg_end(uint32_t a) const { return inside(a).end(); }

private:
    const Segment& inside(uint32_t a) const {
        const Segment* s = seg(a);
        if (!s) throw std::out_of_range("address 0x" + hex8(a) + " lies outside the image");
        return *s;
    }
    const uint8_t* at(uint32_t a) const {
        const Segment& s = inside(a);
        return s.bytes.data() + (a - s.base);
    }
};

// A recognised jump table: the JR at `jr_pc` reads `count` words at `table`.
struct JumpTable {
    uint32_t jr_pc = 0;
    uint32_t table = 0;
    std::vector<uint32_t> targets;
};

struct Function {
    uint32_t start = 0;
    uint32_t end = 0;              // exclusive: one past the last translated word
    std::set<uint32_t> insns;      // addresses translated in this function (delay slots included)
    std::set<uint32_t> leaders;    // block heads
    std::set<uint32_t> resumes;    // resume points (each gets a dispatch row)
    std::vector<JumpTable> tables;
    bool stub = false;             // unknown-target stub: nothing translated
    std::vector<uint32_t> alias_entries; // non-empty: an alias body entered at these addresses
};

enum class UnitKind { Game, Bios };

// One translation job.
struct Program {
    UnitKind kind = UnitKind::Game;
    std::string bios_name;         // "OpenBIOS" / "SCPH1001": prefix of BIOS function names
    Image image;
    uint32_t entry = 0;
    std::set<uint32_t> seeds;      // extra function entries
    std::set<uint32_t> stops;      // addresses that are always handed back, never translated
    bool stop_self_loops = false;  // "j ." / "b ." loops hand their address back each turn
    bool whole_image = false;
    std::map<uint32_t, std::vector<uint32_t>> aliases; // body start -> entries
    std::map<uint32_t, Function> funcs;
    std::vector<std::string> notes; // what the translator reports on stdout
    bool shard = false;             // overlay shard form (recomp_shard.cpp)

    // vsync query replacement: all five given, or none.
    bool vsync = false;
    uint32_t vsync_func = 0, vsync_counter = 0, vsync_gpustat = 0, vsync_timer1 = 0, vsync_cache = 0;

    // BIOS image form.
    uint32_t rom_crc32 = 0;
    uint32_t check_word = 0;
    std::string sha256;
    std::string image_display_name; // descriptor name: "OPENBIOS" / "SCPH-1001"
    uint32_t built_in = 0;
    uint32_t kernel_ram_base = 0x500, kernel_ram_end = 0, kernel_rom_offset = 0;
    uint32_t shell_ram_lo = 0x30000, shell_ram_size = 0, shell_rom_origin = 0;
    uint32_t deliver_event_anchor = 0;
};

// ---- decoding (recomp_decode.cpp) ----
enum class Flow {
    Plain,      // falls through
    Branch,     // conditional branch (BEQ/BNE/BLEZ/BGTZ/BLTZ/BGEZ)
    BranchCall, // BLTZAL/BGEZAL: a call when taken
    Jump,       // J
    Call,       // JAL
    JumpReg,    // JR
    CallReg,    // JALR
    Invalid,    // nothing the translator runs
};
Flow classify(uint32_t insn);
uint32_t branch_target(uint32_t pc, uint32_t insn);
uint32_t jump_target(uint32_t pc, uint32_t insn);
// Registers whose absorb counters the instruction clears (bit n = rn); loads and the
// COP0/COP2/trap group clear none through the step.
uint32_t step_mask(uint32_t insn);
bool is_load(uint32_t insn);

// ---- discovery (recomp_discover.cpp) ----
void discover(Program& p);

// ---- output (recomp_emit.cpp) ----
std::string emit_unit(const Program& p);

// Canonical key of a BIOS address (the dispatcher's fold).
uint32_t bios_key(const Program& p, uint32_t addr);

} // namespace recomp
