// Instruction classes the translator needs: control flow, supported encodings, step masks.
#include "tools/recomp/recomp.h"

#include <cstdio>

namespace recomp {

namespace {

// Decodes single MIPS instruction words for discovery and emission, keeping no state between
// calls. The class decides first: a rejected word ends a path in discovery and becomes an unknown
// dispatch in the output, and a target is worth computing only for a class that carries one. The
// role tables then give the registers whose absorb counters an emitted step clears.
inline uint32_t f_rs(uint32_t i) { return (i >> 21) & 31u; }
inline uint32_t f_rt(uint32_t i) { return (i >> 16) & 31u; }
inline uint32_t f_rd(uint32_t i) { return (i >> 11) & 31u; }

// Role bits: 1 = rs, 2 = rt, 4 = rd, 8 = r31. Same register sets the interpreter clears.
constexpr uint8_t kOpRoles[64] = {
    0, 1, 0, 8, 3, 3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 2,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 0, 3, 3, 3, 3, 0, 0, 3, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
constexpr uint8_t kSpecialRoles[64] = {
    6, 0, 6, 6, 7, 0, 7, 7, 5, 5, 0, 0, 0, 0, 0, 0,
    4, 1, 4, 1, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0,
    7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 7, 7, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// A code accepted here also needs a case in Emitter::body, whose default emits the step and no
// effect.
bool special_supported(uint32_t f) {
    switch (f) {
    case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: case 0x08: case 0x09:
    case 0x0C: case 0x0D: case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13:
    case 0x18: case 0x19: case 0x1A: case 0x1B:
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
    case 0x2A: case 0x2B:
        return true;
    default:
        return false;
    }
}

} // namespace

Flow classify(uint32_t insn) {
    const uint32_t op = insn >> 26;
    switch (op) {
    case 0x00: {
        const uint32_t f = insn & 0x3Fu;
        if (!special_supported(f)) return Flow::Invalid;
        if (f == 0x08) return Flow::JumpReg;
        if (f == 0x09) return Flow::CallReg;
        return Flow::Plain;
    }
    case 0x01: {
        const uint32_t rt = f_rt(insn);
        // Only these exact rt values pass, because the emitter picks >= or < from bit 0 alone.
        if (rt == 0 || rt == 1) return Flow::Branch;
        if (rt == 16 || rt == 17) return Flow::BranchCall;
        return Flow::Invalid;
    }
    case 0x02: return Flow::Jump;
    case 0x03: return Flow::Call;
    case 0x04: case 0x05: case 0x06: case 0x07: return Flow::Branch;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
        return Flow::Plain;
    case 0x10: {
        const uint32_t rs = f_rs(insn);
        if (rs == 0 || rs == 2 || rs == 4 || rs == 6) return Flow::Plain;
        if (rs == 16 && (insn & 0x3Fu) == 0x10u) return Flow::Plain; // RFE
        return Flow::Invalid;
    }
    case 0x12: {
        const uint32_t rs = f_rs(insn);
        if (rs >= 16 || rs == 0 || rs == 2 || rs == 4 || rs == 6) return Flow::Plain;
        return Flow::Invalid;
    }
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:
    case 0x32: case 0x3A:
        return Flow::Plain;
    default:
        return Flow::Invalid;
    }
}

uint32_t branch_target(uint32_t pc, uint32_t insn) {
    // Sign extension must precede the shift: offset 0xFFFF becomes -4, so the target is the branch
    // itself.
    const uint32_t off = uint32_t(int32_t(int16_t(insn & 0xFFFFu))) << 2;
    return pc + 4 + off;
}

uint32_t jump_target(uint32_t pc, uint32_t insn) {
    // The top four bits come from the delay slot's address, so a jump at 0x8FFFFFFC lands in
    // 0x9xxxxxxx.
    return ((pc + 4) & 0xF0000000u) | ((insn & 0x3FFFFFFu) << 2);
}

uint32_t step_mask(uint32_t insn) {
    const uint32_t op = insn >> 26;
    uint32_t roles = op ? kOpRoles[op] : kSpecialRoles[insn & 63u];
    // The table gives opcode 1 only rs; rt 16 and 17 also link, so r31 joins.
    if (op == 1 && (f_rt(insn) & 0x1Eu) == 16u) roles |= 8u;
    uint32_t m = 0;
    if (roles & 1u) m |= 1u << f_rs(insn);
    if (roles & 2u) m |= 1u << f_rt(insn);
    if (roles & 4u) m |= 1u << f_rd(insn);
    if (roles & 8u) m |= 1u << 31;
    // r0 has no counter to clear: a NOP (word 0) names it as rt and rd, and its mask ends up 0.
    return m & ~1u;
}

bool is_load(uint32_t insn) {
    const uint32_t op = insn >> 26;
    return op >= 0x20 && op <= 0x26;
}

std::string hex8(uint32_t v) {
    char b[16];
    // Keep this format equal to the %08X in emitted declarations, or alias body names stop
    // matching.
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

} // namespace recomp
