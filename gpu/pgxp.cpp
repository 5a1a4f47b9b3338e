// Precise geometry: beside every general register, GTE data register, scratchpad word and RAM
// word a shadow remembers the sub-pixel (16.16) value the word stands for while the word still
// holds the same bits. The GTE's perspective transform feeds it, the interpreter's hooks carry
// it through loads, stores and arithmetic, and the GP0 decoder asks for it per vertex.
#include <cstdlib>
#include <cstring>

#include "core/gte/gte.h"
#include "gpu/pgxp.h"

extern "C" {
// Holds "enabled and not suppressed" as the one flag the psx_pgxp hooks test first. It is written
// through the reference s_active below, so both names are the same variable.
int32_t g_pgxp_active = 0;
}

namespace {

// x is the precise value of the word's low half, y of its high half, and w a depth. raw holds the
// integer bits the entry stands for and gen the generation it was written in; an entry from
// another generation is dead whatever its flags say.
struct Shadow {
    int32_t x, y;
    int16_t w;
    uint16_t flags;  // bit 0 x valid, bit 1 y valid, bit 2 w valid
    uint32_t raw, gen;
};
static_assert(sizeof(Shadow) == 20, "shadow layout");

enum : uint16_t { FX = 1, FY = 2, FW = 4 };
enum { R_HI = 32, R_LO = 33 };
enum {
    ST_LOOKUPS, ST_DATAFLOW, ST_FALLBACK, ST_NATIVE, ST_MISMATCH, ST_TRUNC, ST_TOLERANCE,
    ST_W_VALID, ST_PRODUCED, ST_SWC2
};
constexpr uint32_t kRamWords = 0x80000;

Shadow s_regs[34];
Shadow s_gte[32];
Shadow s_scratch[256];
// Allocated the first time the feature is enabled and kept from then on; while it is null, RAM
// addresses have no shadow.
Shadow* s_ram = nullptr;

int32_t s_enabled = 0;
int32_t& s_active = g_pgxp_active;
uint32_t s_gen = 1;
uint32_t s_suppress = 0;
int32_t s_deferred = 0;
// When off, the ALU hook carries only moves and LUI constants; when on, it also follows HI/LO
// moves, shifts by 16, additions, subtractions and packing ORs.
int32_t s_cpu_mode = 0;
// Largest fraction of a pixel by which a precise vertex may exceed its integer one; a negative
// value turns that test off.
float s_tolerance = 0.5f;
uint64_t s_stats[10];

inline bool live(const Shadow& s) { return s.gen == s_gen; }
// Live but with no valid half: the bits are known, the precise value is not.
inline Shadow invalid_for(uint32_t v) { return Shadow{0, 0, 0, 0, v, s_gen}; }

// A half whose bits changed loses its valid bit together with the depth.
inline Shadow revalidated(Shadow s, uint32_t v) {
    // From raw 0x00500064 to v 0x00500065 only the low half differs, so x and the depth go and y
    // stays valid.
    if ((s.raw ^ v) & 0x0000FFFFu) s.flags &= (uint16_t)~(FX | FW);
    if ((s.raw ^ v) & 0xFFFF0000u) s.flags &= (uint16_t)~(FY | FW);
    s.raw = v;
    return s;
}

inline Shadow copy_or_invalid(const Shadow& src, uint32_t v) {
    return live(src) ? revalidated(src, v) : invalid_for(v);
}

Shadow* mem_shadow(uint32_t address) {
    if ((address & 0x1FFFFC00u) == 0x1F800000u) return &s_scratch[(address >> 2) & 0xFF];
    // With the top three bits ignored, addresses below 8 MB fold onto 2 MB of shadows: 0x80200004
    // and 0x00000004 both give index 1.
    if ((address & 0x1F800000u) == 0 && s_ram) return &s_ram[(address >> 2) & (kRamWords - 1)];
    return nullptr;
}

void derive_active() { s_active = s_enabled && s_suppress == 0; }

// Precise value of a register operand's half: its shadow when valid and matching, else the
// integer half in 16.16. Reports whether the value was precise.
int32_t half_of(uint32_t reg, uint32_t v, bool high, bool* precise) {
    // For v = 0xFFF60014 the low half gives 0x00140000, which is 20.0, and the high half
    // 0xFFF60000, which is -10.0.
    const uint32_t h = high ? (v & 0xFFFF0000u) : (v << 16);
    if (reg != 0 && reg < 34) {
        const Shadow& s = s_regs[reg];
        const uint32_t mask = high ? 0xFFFF0000u : 0x0000FFFFu;
        if (live(s) && (s.flags & (high ? FY : FX)) && ((s.raw ^ v) & mask) == 0) {
            if (precise) *precise = true;
            return high ? s.y : s.x;
        }
    }
    if (precise) *precise = false;
    return (int32_t)h;
}

bool any_matching(uint32_t reg, uint32_t v) {
    bool p1 = false, p2 = false;
    half_of(reg, v, false, &p1);
    half_of(reg, v, true, &p2);
    return p1 || p2;
}

void set_reg(uint32_t reg, const Shadow& s) {
    if (reg != 0 && reg < 34) s_regs[reg] = s;
}

}  // namespace

extern "C" {

const void* const pgxp_hooks_table[5] = {
    (const void*)&psx_pgxp_load, (const void*)&psx_pgxp_store, (const void*)&psx_pgxp_alu,
    (const void*)&psx_pgxp_muldiv, (const void*)&psx_pgxp_cop2};

// Raising the generation kills all shadows at once without touching the arrays. During suppression
// the request is only noted, and pgxp_suppress_end carries it out.
void pgxp_invalidate_all(void) {
    if (s_suppress) {
        s_deferred = 1;
        return;
    }
    // At the last generation number the arrays are really cleared, since restarting at 1 could
    // otherwise bring entries with an old, small stamp back to life. Zero-filled entries are dead
    // because the count restarts at 1, not 0.
    if (s_gen == 0xFFFFFFFFu) {
        std::memset(s_regs, 0, sizeof s_regs);
        std::memset(s_gte, 0, sizeof s_gte);
        std::memset(s_scratch, 0, sizeof s_scratch);
        if (s_ram) std::memset(s_ram, 0, sizeof(Shadow) * kRamWords);
        s_gen = 1;
    } else {
        s_gen++;
    }
}

void pgxp_set_enabled(int32_t on) {
    on = on != 0;
    if (on && !s_ram) {
        s_ram = static_cast<Shadow*>(std::calloc(kRamWords, sizeof(Shadow)));
        if (!s_ram) return;  // stays disabled
    }
    // The hooks record nothing while the feature is off, so a real change of state discards the
    // shadows; repeating the current setting keeps them.
    if (on != s_enabled) {
        s_enabled = on;
        pgxp_invalidate_all();
    }
    derive_active();
}
int32_t pgxp_enabled(void) { return s_enabled; }

void pgxp_suppress_begin(void) {
    s_suppress++;
    s_active = 0;
}
// Returns the remaining depth while still nested, otherwise the enabled flag. A call without a
// matching begin changes nothing.
int32_t pgxp_suppress_end(void) {
    if (s_suppress == 0) return s_enabled;
    if (--s_suppress) return (int32_t)s_suppress;
    // Runs after the depth has reached 0, because pgxp_invalidate_all would otherwise defer itself
    // again, and before the hooks come back on.
    if (s_deferred) {
        s_deferred = 0;
        pgxp_invalidate_all();
    }
    derive_active();
    return s_enabled;
}
void pgxp_set_cpu_mode(int32_t flag) { s_cpu_mode = flag != 0; }
int32_t pgxp_cpu_mode(void) { return s_cpu_mode; }
void pgxp_set_tolerance(float tolerance) { s_tolerance = tolerance; }
float pgxp_tolerance(void) { return s_tolerance; }
void pgxp_get_stats(uint64_t out[10]) {
    if (out) std::memcpy(out, s_stats, sizeof s_stats);
}

// Entries 12 to 14 are a three-deep queue, shifted oldest first so that nothing is overwritten
// before it is copied; 15 mirrors the newest. A zero w leaves the depth flag clear (3 instead of
// 7).
void pgxp_gte_push_sxy(int32_t x, int32_t y, int32_t w, uint32_t raw) {
    if (!s_active) return;
    s_stats[ST_PRODUCED]++;
    s_gte[12] = s_gte[13];
    s_gte[13] = s_gte[14];
    s_gte[14] = Shadow{x, y, (int16_t)w, (uint16_t)(w ? 7 : 3), raw, s_gen};
    s_gte[15] = s_gte[14];
}

int32_t pgxp_get_gte_sxy_checked(int32_t i, uint32_t raw, int32_t check, int32_t* x, int32_t* y) {
    if (i < 0 || i > 3) return 0;
    const Shadow& s = s_gte[12 + i];
    if (!live(s) || (s.flags & (FX | FY)) != (FX | FY)) return 0;
    if (check && s.raw != raw) return 0;
    if (x) *x = s.x;
    if (y) *y = s.y;
    return 1;
}
int32_t pgxp_get_gte_sxy(int32_t i, int32_t* x, int32_t* y) {
    return pgxp_get_gte_sxy_checked(i, 0, 0, x, y);
}

void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
    // Tests suppression only, not s_active, so a register write drops its shadow even while the
    // feature is disabled.
    if (s_suppress || reg > 31) return;
    s_gte[reg] = invalid_for(value);
}

// Copies the shadow with the raw bits it had, without comparing them with the stored word; later
// reads make that comparison. A dead source leaves the memory shadow as it was.
void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!s_active || reg > 31) return;
    Shadow* m = mem_shadow(address);
    if (!m || !live(s_gte[reg])) return;
    s_stats[ST_SWC2]++;
    *m = s_gte[reg];
}

// Returns 1 only when a nonzero depth is there too. A match without depth still writes x and y,
// sets w to 0 and returns 0, so the return value alone does not tell it from a miss, which leaves
// the outputs untouched.
int32_t pgxp_load_precise_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y,
                               uint16_t* w) {
    if (!s_enabled) return 0;
    const Shadow* m = mem_shadow(address);
    if (!m || !live(*m) || m->raw != raw || (m->flags & (FX | FY)) != (FX | FY)) return 0;
    const uint16_t depth = (m->flags & FW) ? (uint16_t)m->w : 0;
    if (x) *x = m->x;
    if (y) *y = m->y;
    if (w) *w = depth;
    return depth != 0;
}

// Tries the memory shadow first, then the GTE's lookup by raw word, and otherwise gives the
// integer vertex in 16.16. Returns 2, 1 or 0 for these, and fills the outputs in each case.
int32_t pgxp_get_precise_vertex(uint32_t address, uint32_t raw, int32_t sx, int32_t sy,
                                int32_t* x, int32_t* y, uint16_t* w) {
    s_stats[ST_LOOKUPS]++;
    int32_t px = 0, py = 0;
    uint16_t pw = 0;
    int from = 0;  // 2 memory, 1 geometry correction
    if (address != 0xFFFFFFFFu && s_enabled) {
        const Shadow* m = mem_shadow(address);
        if (m && live(*m) && (m->flags & (FX | FY))) {
            if ((m->flags & (FX | FY)) == (FX | FY) && m->raw == raw) {
                px = m->x;
                py = m->y;
                pw = (m->flags & FW) ? (uint16_t)m->w : 0;
                from = 2;
            } else {
                s_stats[ST_MISMATCH]++;
            }
        }
    }
    if (!from && gte_geometry_correction_lookup(raw, &px, &py)) from = 1;
    bool ok = from != 0;
    // The shift rounds down, so 10.5 belongs to integer 10 and -0.25 (0xFFFFC000) to -1. A
    // candidate that fails here goes straight to the integer vertex; a memory shadow is not
    // retried through the GTE lookup.
    if (ok && ((px >> 16) != sx || (py >> 16) != sy)) {
        s_stats[ST_TRUNC]++;
        ok = false;
    } else if (ok && s_tolerance >= 0.0f) {
        // The integer parts agree by now, so both differences are at least 0 and below 1, and one
        // upper limit is enough. At the default 0.5, a value of 10.5 for 10 still passes and 10.75
        // does not.
        const float fx = (float)((int64_t)px - (int64_t)sx * 65536) / 65536.0f;
        const float fy = (float)((int64_t)py - (int64_t)sy * 65536) / 65536.0f;
        if (fx > s_tolerance || fy > s_tolerance) {
            s_stats[ST_TOLERANCE]++;
            ok = false;
        }
    }
    if (!ok) {
        s_stats[ST_NATIVE]++;
        if (x) *x = (int32_t)((uint32_t)sx << 16);
        if (y) *y = (int32_t)((uint32_t)sy << 16);
        if (w) *w = 0;
        return 0;
    }
    s_stats[from == 2 ? ST_DATAFLOW : ST_FALLBACK]++;
    if (from != 2) pw = 0;
    if (pw) s_stats[ST_W_VALID]++;
    if (x) *x = px;
    if (y) *y = py;
    if (w) *w = pw;
    return from;
}

void psx_pgxp_load(CPUState*, uint32_t word, uint32_t address, uint32_t value) {
    if (!s_active) return;
    const uint32_t op = word >> 26, rt = (word >> 16) & 31;
    if (rt == 0) return;
    const Shadow* m = mem_shadow(address);
    if (op == 0x23) {  // LW
        set_reg(rt, m ? copy_or_invalid(*m, value) : invalid_for(value));
        return;
    }
    if (op == 0x21 || op == 0x25) {  // LH, LHU
        // A halfword load fills the high half with zeros or sign bits, which is exact as an
        // integer, so y is valid from the start as 0 or -1.0.
        Shadow r{0, (int32_t)(value & 0xFFFF0000u), 0, FY, value, s_gen};
        if (m && live(*m)) {
            const bool high = (address & 2) != 0;
            const uint16_t bit = high ? FY : FX;
            const uint32_t half = high ? (m->raw >> 16) : (m->raw & 0xFFFF);
            // The half lands in the low position, so it becomes x whichever half of the memory
            // word it came from.
            if ((m->flags & bit) && half == (value & 0xFFFF)) {
                r.x = high ? m->y : m->x;
                r.flags = FX | FY;
            }
        }
        set_reg(rt, r);
        return;
    }
    set_reg(rt, invalid_for(value));
}

void psx_pgxp_store(CPUState*, uint32_t word, uint32_t address, uint32_t value) {
    if (!s_active) return;
    Shadow* m = mem_shadow(address);
    if (!m) return;
    const uint32_t op = word >> 26, rt = (word >> 16) & 31;
    switch (op) {
    case 0x28: {  // SB
        if (!live(*m)) return;
        const uint32_t sh = (address & 3) * 8;
        // raw takes the new byte so that the untouched half still matches the memory word. For
        // address & 3 = 1 the shift is 8 and bits 8 to 15 are replaced, which invalidates x.
        m->raw = (m->raw & ~(0xFFu << sh)) | ((value & 0xFF) << sh);
        m->flags &= (uint16_t)~(((address & 2) ? FY : FX) | FW);
        return;
    }
    case 0x29: {  // SH
        const bool high = (address & 2) != 0;
        const uint32_t half = value & 0xFFFF;
        // A dead entry is restarted with just this half known, so that a second SH can complete
        // the word: 0x0064 to the low half and 0x0050 to the high half end as raw 0x00500064.
        if (!live(*m)) *m = Shadow{0, 0, 0, 0, high ? half << 16 : half, s_gen};
        m->raw = high ? ((m->raw & 0xFFFFu) | (half << 16)) : ((m->raw & 0xFFFF0000u) | half);
        m->flags &= (uint16_t)~((high ? FY : FX) | FW);
        const Shadow& r = s_regs[rt];
        // SH stores the register's low 16 bits, so the source is x even when the target is y.
        if (rt != 0 && live(r) && (r.flags & FX) && (r.raw & 0xFFFF) == half) {
            if (high)
                m->y = r.x;
            else
                m->x = r.x;
            m->flags |= high ? FY : FX;
        }
        return;
    }
    case 0x2B:  // SW
        *m = rt != 0 ? copy_or_invalid(s_regs[rt], value) : invalid_for(value);
        return;
    default:
        // Another kind of store may change only part of the word, so the entry is killed with
        // stamp 0.
        m->gen = 0;
        return;
    }
}

// value comes before address here, the other way round from the load and store hooks.
void psx_pgxp_cop2(CPUState*, uint32_t word, uint32_t value, uint32_t address) {
    if (!s_active) return;
    const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31,
                   rd = (word >> 11) & 31;
    if (op == 0x12) {
        if (rs == 4) {  // MTC2
            s_gte[rd] = rt != 0 ? copy_or_invalid(s_regs[rt], value) : invalid_for(value);
        } else if (rs == 0 && rt != 0) {  // MFC2
            set_reg(rt, copy_or_invalid(s_gte[rd], value));
        } else if (rs == 2 && rt != 0) {  // CFC2
            set_reg(rt, invalid_for(value));
        }
        return;
    }
    if (op == 0x32) {  // LWC2
        const Shadow* m = mem_shadow(address);
        s_gte[rt] = m ? copy_or_invalid(*m, value) : invalid_for(value);
        return;
    }
    if (op == 0x3A) {  // SWC2
        Shadow* m = mem_shadow(address);
        // Unlike in pgxp_store_gte_reg, a dead source also replaces the memory shadow, with one
        // that has no valid half.
        if (m) *m = copy_or_invalid(s_gte[rt], value);
    }
}

void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t hi, uint32_t lo) {
    if (!s_active) return;
    s_regs[R_HI] = invalid_for(hi);
    s_regs[R_LO] = invalid_for(lo);
}

// a belongs to rs and b to rt, and half_of compares each with the bits in its shadow. The new
// shadow is built in full before it is stored, since the destination may also be a source. An
// operation that is not followed ends in invalid_for, so the destination's old shadow does not
// outlive the write.
void psx_pgxp_alu(CPUState*, uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
    if (!s_active) return;
    const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31,
                   rd = (word >> 11) & 31, funct = word & 63;
    const uint32_t imm = word & 0xFFFF;
    const int32_t simm = (int16_t)imm;
    if (op == 0) {
        // MTHI/MTLO write HI/LO; MFHI/MFLO read them.
        if (funct == 0x11 || funct == 0x13) {
            const uint32_t dst = funct == 0x11 ? R_HI : R_LO;
            s_regs[dst] = s_cpu_mode && rs != 0 ? copy_or_invalid(s_regs[rs], result)
                                                : invalid_for(result);
            return;
        }
        if (rd == 0) return;
        if (funct == 0x10 || funct == 0x12) {
            const uint32_t src = funct == 0x10 ? R_HI : R_LO;
            s_regs[rd] = s_cpu_mode ? copy_or_invalid(s_regs[src], result) : invalid_for(result);
            return;
        }
        const bool addish = funct == 0x20 || funct == 0x21;
        // With register 0 as exactly one operand, an add or OR is a plain move, and the copy keeps
        // the depth as well.
        if ((addish || funct == 0x25) && (rs == 0) != (rt == 0)) {
            s_regs[rd] = copy_or_invalid(s_regs[rs == 0 ? rt : rs], result);
            return;
        }
        if (!s_cpu_mode) {
            s_regs[rd] = invalid_for(result);
            return;
        }
        if (funct <= 0x07 && funct != 0x01 && funct != 0x05) {  // shifts
            const bool variable = funct >= 0x04;
            const uint32_t amount = variable ? (a & 31) : ((word >> 6) & 31);
            const Shadow& src = s_regs[rt];
            // Only a shift by 16 moves one half whole into the other's place.
            if (amount == 16 && rt != 0 && live(src)) {
                const bool left = (funct & 3) == 0;
                Shadow r{0, 0, 0, 0, result, s_gen};
                if (left) {
                    r.flags = FX;
                    // SLL of 0x00000064 with x at 100.25 gives 0x00640000 with y at 100.25; the
                    // emptied low half is exactly 0.
                    r.y = src.x;
                    if (src.flags & FX) r.flags |= FY;
                } else {
                    // The upper half is now zeros or sign bits and exact. SRA of 0xFFF60014 with y
                    // at -9.75 gives x = -9.75 and y = -1.0.
                    r.y = (int32_t)(result & 0xFFFF0000u);
                    r.flags = FY;
                    r.x = src.y;
                    if (src.flags & FY) r.flags |= FX;
                }
                s_regs[rd] = r;
                return;
            }
            s_regs[rd] = invalid_for(result);
            return;
        }
        if (funct >= 0x20 && funct <= 0x23) {
            const bool sub = funct >= 0x22;
            const uint32_t la = a & 0xFFFF, lb = b & 0xFFFF;
            // The halves can be computed separately only if nothing crosses bit 16. 0x0001FFFF + 1
            // carries into the high half and is refused, and so is 0x00020000 - 1, which borrows
            // from it.
            const bool clean = sub ? la >= lb : la + lb <= 0xFFFF;
            if (clean && (any_matching(rs, a) || any_matching(rt, b))) {
                const int32_t xa = half_of(rs, a, false, nullptr), xb = half_of(rt, b, false, nullptr);
                const int32_t ya = half_of(rs, a, true, nullptr), yb = half_of(rt, b, true, nullptr);
                // An operand half without a precise value counts as its integer: x of 10.25 plus 5
                // gives 15.25. The depth is not kept.
                s_regs[rd] = Shadow{sub ? xa - xb : xa + xb, sub ? ya - yb : ya + yb, 0, FX | FY,
                                    result, s_gen};
                return;
            }
            s_regs[rd] = invalid_for(result);
            return;
        }
        // Packs two halves into one word: a = 0x00000064 with x at 100.25 and b = 0x00500000 with
        // y at 80.5 give 0x00500064 with both halves valid.
        if (funct == 0x25 && (a & b) == 0) {  // OR of disjoint operands
            Shadow r{0, 0, 0, 0, result, s_gen};
            for (int hi = 0; hi < 2; ++hi) {
                const uint32_t mask = hi ? 0xFFFF0000u : 0x0000FFFFu;
                const uint16_t bit = hi ? FY : FX;
                int32_t v = 0;
                bool exact = false;
                if ((result & mask) == 0) {
                    exact = true;
                } else {
                    const bool from_a = (a & mask) != 0;
                    v = half_of(from_a ? rs : rt, from_a ? a : b, hi != 0, &exact);
                }
                if (exact) {
                    (hi ? r.y : r.x) = v;
                    r.flags |= bit;
                }
            }
            s_regs[rd] = r;
            return;
        }
        s_regs[rd] = invalid_for(result);
        return;
    }
    if (rt == 0) return;
    if (op == 0x0F) {  // LUI
        s_regs[rt] = Shadow{0, (int32_t)(result & 0xFFFF0000u), 0, FX | FY, result, s_gen};
        return;
    }
    if ((op == 0x08 || op == 0x09) && imm == 0) {
        s_regs[rt] = rs != 0 ? copy_or_invalid(s_regs[rs], result) : invalid_for(result);
        return;
    }
    // With a clear low half in rs, the OR just puts the immediate there: 0x00500000 | 0x64 keeps y
    // and sets x to 100.0, which completes a constant begun by LUI.
    if (op == 0x0D && (imm == 0 || (s_cpu_mode && (a & 0xFFFF) == 0))) {  // ORI
        Shadow r{0, 0, 0, 0, result, s_gen};
        if (rs != 0 && live(s_regs[rs])) {
            bool p = false;
            const int32_t y = half_of(rs, a, true, &p);
            if (p) {
                r.y = y;
                r.flags |= FY;
            }
            if (imm != 0) {
                r.x = (int32_t)(imm << 16);
                r.flags |= FX;
            } else {
                const int32_t x = half_of(rs, a, false, &p);
                if (p) {
                    r.x = x;
                    r.flags |= FX;
                }
            }
        } else if (imm != 0) {
            r.x = (int32_t)(imm << 16);
            r.flags = FX;
        }
        s_regs[rt] = r;
        return;
    }
    if (s_cpu_mode && (op == 0x08 || op == 0x09)) {  // ADDI/ADDIU with an offset
        // The no-carry rule of the register additions again: low half 10 with offset -3 gives 7
        // and is followed, 2 with -3 gives -1 and is not.
        const int32_t low = (int32_t)(a & 0xFFFF) + simm;
        if (low >= 0 && low <= 0xFFFF && (uint32_t)low == (result & 0xFFFF) && rs != 0 &&
            live(s_regs[rs]) && any_matching(rs, a)) {
            const int32_t x = half_of(rs, a, false, nullptr) + (int32_t)((uint32_t)simm << 16);
            s_regs[rt] = Shadow{x, half_of(rs, a, true, nullptr), 0, FX | FY, result, s_gen};
            return;
        }
    }
    s_regs[rt] = invalid_for(result);
}

/* ---- test hooks ---- */
void pgxp_test_seed_gte_sxy(int32_t i, uint32_t raw, int32_t x, int32_t y, int32_t w,
                            int32_t current) {
    if (i < 0 || i > 3) return;
    s_gte[12 + i] = Shadow{x, y, (int16_t)w, (uint16_t)(w ? 7 : 3), raw, current ? s_gen : 0u};
}
void pgxp_test_get_gte_sxy(int32_t i, uint32_t* raw, int32_t* x, int32_t* y, int32_t* w,
                           int32_t* is_live) {
    if (i < 0 || i > 3) return;
    const Shadow& s = s_gte[12 + i];
    if (raw) *raw = s.raw;
    if (x) *x = s.x;
    if (y) *y = s.y;
    if (w) *w = s.w;
    if (is_live) *is_live = live(s) && (s.flags & (FX | FY));
}
uint32_t pgxp_test_generation(void) { return s_gen; }
// Clears nothing, so shadows that already carry stamp g become live.
void pgxp_test_set_generation(uint32_t g) { s_gen = g; }
uint32_t pgxp_test_suppress_depth(void) { return s_suppress; }
int32_t pgxp_test_active(void) { return s_active; }
/* Register shadow r (0..33): x, y, flags; 1 when current. */
int32_t pgxp_test_get_reg(uint32_t r, int32_t* x, int32_t* y, uint16_t* flags) {
    if (r >= 34) return 0;
    const Shadow& s = s_regs[r];
    if (x) *x = s.x;
    if (y) *y = s.y;
    if (flags) *flags = s.flags;
    return live(s);
}
void pgxp_test_set_reg(uint32_t r, uint32_t raw, int32_t x, int32_t y, uint16_t flags) {
    if (r == 0 || r >= 34) return;
    s_regs[r] = Shadow{x, y, 0, flags, raw, s_gen};
}

/* ---- ordering-table address notes offered to generated code ---- */
namespace {
// 0 means that nothing was noted; zr_ok refuses address 0, so the two cannot be confused.
uint32_t s_zr_untagged = 0, s_zr_code = 0, s_zr_glow = 0, s_zr_box = 0, s_zr_hint = 0;
bool zr_ok(uint32_t a) { return (a & 3) == 0 && a >= 0x800F0000u && a <= 0x800F7FFCu; }
}  // namespace
void psx_zr_note_wood_batch_ot(uint32_t address) {
    if (zr_ok(address)) s_zr_untagged = address;
}
void psx_zr_note_sibling_ot_hint(uint32_t address) {
    if (zr_ok(address)) s_zr_hint = address;
}
void psx_zr_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
    if (!zr_ok(address)) return;
    // An accepted address also becomes the untagged one, so an unknown tag still leaves a
    // fallback.
    s_zr_untagged = address;
    const auto spell = [](const char* t) {
        return (uint32_t)(uint8_t)t[0] | (uint32_t)(uint8_t)t[1] << 8 |
               (uint32_t)(uint8_t)t[2] << 16 | (uint32_t)(uint8_t)t[3] << 24;
    };
    if (tag == spell("CODE")) s_zr_code = address;
    if (tag == spell("GLOW")) s_zr_glow = address;
    if (tag == spell("BOX_")) s_zr_box = address;
}
// The order is a fixed preference, not recency: an older tagged address wins over a newer untagged
// one.
uint32_t psx_zr_wood_batch_ot(void) {
    if (s_zr_code) return s_zr_code;
    if (s_zr_glow) return s_zr_glow;
    if (s_zr_box) return s_zr_box;
    return s_zr_untagged;
}
uint32_t psx_zr_sibling_ot_hint(void) { return s_zr_hint; }

}  // extern "C"
