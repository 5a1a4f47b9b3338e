// GTE register file: the packed COP2 words of CPUState, their read and write rules, and the
// command entry that runs a command on the unpacked file.
#include <cstdint>
#include <cstdio>

#include "core/gte/gte.h"
#include "core/gte/gte_internal.h"
#include "core/cpu/muldiv.h"
#include "diagnostics/fatal.h"
#include "gpu/pgxp.h"
#include "gpu/widescreen.h"

namespace PSXVarnok::GTE {

// Keeps the COP2 registers as packed 32-bit words in CPUState and applies each register's own rule
// on access. Reads derive their answer without changing the backing, while CPU writes first bring
// every word to canonical form and then touch only the words the register affects. A command runs
// on an unpacked GTEState: gte_execute unpacks, clears FLAG, dispatches, then packs the data words
// and FLAG back. This flag is shared by the write and command paths, and mutes their PGXP and
// widescreen notices between gte_replay_side_effects_begin and gte_replay_side_effects_end.
bool s_gte_replay_sandbox = false;

namespace {

// Indices into the 32 data words. IR0 to IR3 and SZ0 to SZ3 must stay consecutive, because loops
// and range tests step through them.
enum : uint32_t {
    D_VZ0 = 1, D_VZ1 = 3, D_VZ2 = 5, D_RGBC = 6, D_OTZ = 7, D_IR0 = 8, D_IR1 = 9, D_IR2 = 10,
    D_IR3 = 11, D_SXY0 = 12, D_SXY1 = 13, D_SXY2 = 14, D_SXYP = 15, D_SZ0 = 16, D_SZ3 = 19,
    D_RES1 = 23, D_IRGB = 28, D_ORGB = 29, D_LZCS = 30, D_LZCR = 31,
};
enum : uint32_t {
    C_RT33 = 4, C_L33 = 12, C_LB3 = 20, C_H = 26, C_DQA = 27, C_ZSF3 = 29, C_ZSF4 = 30, C_FLAG = 31,
};

inline uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
inline uint32_t zext16(uint32_t v) { return v & 0xFFFFu; }
inline int16_t lo16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFFu); }
inline int16_t hi16(uint32_t v) { return static_cast<int16_t>(v >> 16); }
// Each half goes through uint16_t first, otherwise a negative lo would sign-extend over hi:
// pair(-1, 2) gives 0x0002FFFF.
inline uint32_t pair(int16_t lo, int16_t hi) {
    return static_cast<uint16_t>(lo) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}

inline bool is_zext_data(uint32_t reg) {
    return reg == D_VZ0 || reg == D_VZ1 || reg == D_VZ2 || reg == D_OTZ || (reg >= D_SZ0 && reg <= D_SZ3);
}
inline bool is_zext_ctrl(uint32_t reg) { return reg == C_RT33 || reg == C_L33 || reg == C_LB3 || reg == C_H; }
inline bool is_sext_ctrl(uint32_t reg) { return reg == C_DQA || reg == C_ZSF3 || reg == C_ZSF4; }

// Scales an IR value down to five bits and clamps it: a negative gives 0, 0x0F80 gives 31, and
// 0x1000 would give 32 but is held at 31.
inline uint32_t color5(int32_t ir) {
    if (ir <= 0) return 0;
    const int32_t c = ir >> 7;
    return c >= 31 ? 31u : static_cast<uint32_t>(c);
}

inline uint32_t pack_irgb(uint32_t ir1, uint32_t ir2, uint32_t ir3) {
    return color5(static_cast<int16_t>(ir1)) | (color5(static_cast<int16_t>(ir2)) << 5) |
           (color5(static_cast<int16_t>(ir3)) << 10);
}

// Commands change no control register but FLAG: packing the others back only has to leave
// them canonical.
inline void canonicalize_ctrl_words(uint32_t* c) {
    c[C_RT33] = zext16(c[C_RT33]);
    c[C_L33] = zext16(c[C_L33]);
    c[C_LB3] = zext16(c[C_LB3]);
    c[C_H] = zext16(c[C_H]);
    c[C_DQA] = sext16(c[C_DQA]);
    c[C_ZSF3] = sext16(c[C_ZSF3]);
    c[C_ZSF4] = sext16(c[C_ZSF4]);
}

// Derived words are rebuilt from their sources: SXYP from SXY2, both colour words from IR1 to IR3,
// LZCR from LZCS. Running it twice changes nothing further, so callers may repeat it freely.
void canonicalize_words(uint32_t* d, uint32_t* c) {
    d[D_VZ0] = zext16(d[D_VZ0]);
    d[D_VZ1] = zext16(d[D_VZ1]);
    d[D_VZ2] = zext16(d[D_VZ2]);
    d[D_OTZ] = zext16(d[D_OTZ]);
    for (uint32_t r = D_SZ0; r <= D_SZ3; ++r) d[r] = zext16(d[r]);
    for (uint32_t r = D_IR0; r <= D_IR3; ++r) d[r] = sext16(d[r]);
    d[D_SXYP] = d[D_SXY2];
    d[D_RES1] = 0;
    d[D_IRGB] = d[D_ORGB] = pack_irgb(d[D_IR1], d[D_IR2], d[D_IR3]);
    d[D_LZCR] = gte_leading_sign_count(d[D_LZCS]);
    canonicalize_ctrl_words(c);
}

// Works on a backing that is not canonical: widths are fixed on the way out and derived registers
// are computed from their sources, not from their stored copies.
uint32_t read_data_words(const uint32_t* d, uint32_t reg) {
    if (reg > 31 || reg == D_RES1) return 0;
    if (is_zext_data(reg)) return zext16(d[reg]);
    if (reg >= D_IR0 && reg <= D_IR3) return sext16(d[reg]);
    if (reg == D_SXYP) return d[D_SXY2];
    if (reg == D_IRGB || reg == D_ORGB) return pack_irgb(d[D_IR1], d[D_IR2], d[D_IR3]);
    if (reg == D_LZCR) return gte_leading_sign_count(d[D_LZCS]);
    return d[reg];
}

uint32_t read_ctrl_words(const uint32_t* c, uint32_t reg) {
    if (reg > 31) return 0;
    if (is_zext_ctrl(reg)) return zext16(c[reg]);
    if (is_sext_ctrl(reg)) return sext16(c[reg]);
    return c[reg];
}

// Expects a canonical backing. notify: tell PGXP about screen-word writes.
void write_data_words(uint32_t* d, uint32_t reg, uint32_t value, bool notify) {
    // A write to an SZ register replaces just that entry; the only register whose write shifts a
    // queue is SXYP.
    if (is_zext_data(reg)) {
        d[reg] = zext16(value);
        return;
    }
    switch (reg) {
    case D_IR0:
        d[reg] = sext16(value);
        return;
    case D_IR1:
    case D_IR2:
    case D_IR3:
        d[reg] = sext16(value);
        d[D_IRGB] = d[D_ORGB] = pack_irgb(d[D_IR1], d[D_IR2], d[D_IR3]);
        return;
    // The written value is ignored: ORGB only mirrors IR1 to IR3, so both colour words are
    // recomputed from them.
    case D_ORGB:
        d[D_IRGB] = d[D_ORGB] = pack_irgb(d[D_IR1], d[D_IR2], d[D_IR3]);
        return;
    case D_LZCR:
        d[D_LZCR] = gte_leading_sign_count(d[D_LZCS]);
        return;
    case D_SXY0:
    case D_SXY1:
        d[reg] = value;
        if (notify) pgxp_gte_reg_written(reg, value);
        return;
    case D_SXYP:
        // Pushes the screen queue, oldest entry first so nothing is overwritten before it is
        // copied: A, B, C with D written becomes B, C, D. The fall-through stores the new value.
        d[D_SXY0] = d[D_SXY1];
        d[D_SXY1] = d[D_SXY2];
        [[fallthrough]];
    case D_SXY2:
        d[D_SXY2] = d[D_SXYP] = value;
        if (notify) {
            pgxp_gte_reg_written(D_SXY2, value);
            pgxp_gte_reg_written(D_SXYP, value);
        }
        return;
    case D_RES1:
        d[reg] = 0;
        return;
    case D_IRGB:
        // Each five-bit field becomes an IR value shifted left by 7, so 0x7C1F gives IR1 = 0xF80,
        // IR2 = 0 and IR3 = 0xF80. Packing those again yields the same fields, which is why the
        // masked value can be stored directly below.
        d[D_IR1] = (value & 0x1Fu) << 7;
        d[D_IR2] = ((value >> 5) & 0x1Fu) << 7;
        d[D_IR3] = ((value >> 10) & 0x1Fu) << 7;
        d[D_IRGB] = d[D_ORGB] = value & 0x7FFFu;
        return;
    case D_LZCS:
        d[reg] = value;
        d[D_LZCR] = gte_leading_sign_count(value);
        return;
    default:
        d[reg] = value;
        return;
    }
}

void write_ctrl_words(uint32_t* c, uint32_t reg, uint32_t value) {
    // Sixteen-bit registers are widened by kind: 0xFFFF written to H stays 0x0000FFFF, but written
    // to DQA it becomes 0xFFFFFFFF.
    if (is_zext_ctrl(reg))
        c[reg] = zext16(value);
    else if (is_sext_ctrl(reg))
        c[reg] = sext16(value);
    else if (reg == C_FLAG)
        c[reg] = value & 0x7FFFF000u;
    else
        c[reg] = value;
}

// Nine elements row by row, two per word, the last alone in the fifth word.
inline void unpack_matrix(const uint32_t* c, int16_t m[3][3]) {
    m[0][0] = lo16(c[0]);
    m[0][1] = hi16(c[0]);
    m[0][2] = lo16(c[1]);
    m[1][0] = hi16(c[1]);
    m[1][1] = lo16(c[2]);
    m[1][2] = hi16(c[2]);
    m[2][0] = lo16(c[3]);
    m[2][1] = hi16(c[3]);
    m[2][2] = lo16(c[4]);
}

inline void pack_matrix(const int16_t m[3][3], uint32_t* c) {
    c[0] = pair(m[0][0], m[0][1]);
    c[1] = pair(m[0][2], m[1][0]);
    c[2] = pair(m[1][1], m[1][2]);
    c[3] = pair(m[2][0], m[2][1]);
    // The unsigned cast leaves the upper half zero, matching the zero-extension rule for the last
    // matrix word.
    c[4] = static_cast<uint16_t>(m[2][2]);
}

// Fills all 32 words in canonical form, so the target array may be uninitialised. SXY[3] and LZCR
// of the state are not consulted; their words come from SXY2 and LZCS.
void pack_data_words(const GTEState& s, uint32_t* d) {
    for (int i = 0; i < 3; ++i) {
        d[2 * i] = pair(s.V[i].X, s.V[i].Y);
        d[2 * i + 1] = static_cast<uint16_t>(s.V[i].Z);
    }
    d[D_RGBC] = s.RGBC;
    d[D_OTZ] = s.OTZ;
    for (int i = 0; i < 4; ++i) {
        d[D_IR0 + i] = static_cast<uint32_t>(static_cast<int32_t>(s.IR[i]));
        d[D_SZ0 + i] = s.SZ[i];
        d[24 + i] = static_cast<uint32_t>(s.MAC[i]);
    }
    for (int i = 0; i < 3; ++i) d[D_SXY0 + i] = pair(s.SXY[i].X, s.SXY[i].Y);
    d[D_SXYP] = d[D_SXY2];
    for (int i = 0; i < 3; ++i) d[20 + i] = s.RGB[i];
    d[D_RES1] = 0;
    d[D_IRGB] = d[D_ORGB] = pack_irgb(d[D_IR1], d[D_IR2], d[D_IR3]);
    d[D_LZCS] = static_cast<uint32_t>(s.LZCS);
    d[D_LZCR] = gte_leading_sign_count(d[D_LZCS]);
}

[[noreturn]] void unimplemented_command(const CPUState* ctx, uint32_t command) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "GTE: unimplemented command 0x%08X (function 0x%02X) at pc 0x%08X",
                  command, command & 0x3Fu, ctx->pc);
    psx_fatal_halt(msg);
}

}  // namespace

uint32_t gte_leading_sign_count(uint32_t value) {
    // Inverting a negative value turns its leading ones into zeros: 0xFFFF0000 becomes 0x0000FFFF
    // and counts 16. Both 0 and 0xFFFFFFFF end up as zero, which needs its own answer of 32
    // because __builtin_clz(0) is undefined.
    const uint32_t v = (value & 0x80000000u) ? ~value : value;
    return v == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(v));
}

void gte_cpu_canonicalize_backing(CPUState* ctx) { canonicalize_words(ctx->cop2_data, ctx->cop2_ctrl); }

// Narrowing casts drop whatever sits in unused upper halves, so the words need not be canonical
// first; gte_execute relies on this.
void gte_unpack(const uint32_t* d, const uint32_t* c, GTEState& s) {
    for (int i = 0; i < 3; ++i) {
        s.V[i].X = lo16(d[2 * i]);
        s.V[i].Y = hi16(d[2 * i]);
        s.V[i].Z = lo16(d[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        s.SXY[i].X = lo16(d[D_SXY0 + i]);
        s.SXY[i].Y = hi16(d[D_SXY0 + i]);
        s.SZ[i] = static_cast<uint16_t>(d[D_SZ0 + i]);
        s.IR[i] = lo16(d[D_IR0 + i]);
        s.MAC[i] = static_cast<int32_t>(d[24 + i]);
    }
    s.RGBC = d[D_RGBC];
    for (int i = 0; i < 3; ++i) s.RGB[i] = d[20 + i];
    s.OTZ = static_cast<uint16_t>(d[D_OTZ]);
    s.LZCS = static_cast<int32_t>(d[D_LZCS]);
    s.LZCR = static_cast<int32_t>(gte_leading_sign_count(d[D_LZCS]));

    // The control words repeat in blocks of eight: five for a matrix, then three for a vector,
    // hence vectors at 5, 13 and 21.
    unpack_matrix(c + 0, s.RT);
    unpack_matrix(c + 8, s.L);
    unpack_matrix(c + 16, s.LCM);
    for (int i = 0; i < 3; ++i) {
        s.TR[i] = static_cast<int32_t>(c[5 + i]);
        s.BK[i] = static_cast<int32_t>(c[13 + i]);
        s.FC[i] = static_cast<int32_t>(c[21 + i]);
    }
    s.OFX = static_cast<int32_t>(c[24]);
    s.OFY = static_cast<int32_t>(c[25]);
    s.H = static_cast<uint16_t>(c[C_H]);
    s.DQA = lo16(c[C_DQA]);
    s.DQB = static_cast<int32_t>(c[28]);
    s.ZSF3 = lo16(c[C_ZSF3]);
    s.ZSF4 = lo16(c[C_ZSF4]);
    s.FLAG = c[C_FLAG] & 0x7FFFF000u;
}

void gte_pack(const GTEState& s, uint32_t* d, uint32_t* c) {
    pack_data_words(s, d);
    pack_matrix(s.RT, c + 0);
    pack_matrix(s.L, c + 8);
    pack_matrix(s.LCM, c + 16);
    for (int i = 0; i < 3; ++i) {
        c[5 + i] = static_cast<uint32_t>(s.TR[i]);
        c[13 + i] = static_cast<uint32_t>(s.BK[i]);
        c[21 + i] = static_cast<uint32_t>(s.FC[i]);
    }
    c[24] = static_cast<uint32_t>(s.OFX);
    c[25] = static_cast<uint32_t>(s.OFY);
    c[C_H] = s.H;
    c[C_DQA] = static_cast<uint32_t>(static_cast<int32_t>(s.DQA));
    c[28] = static_cast<uint32_t>(s.DQB);
    c[C_ZSF3] = static_cast<uint32_t>(static_cast<int32_t>(s.ZSF3));
    c[C_ZSF4] = static_cast<uint32_t>(static_cast<int32_t>(s.ZSF4));
    c[C_FLAG] = s.FLAG;
}

// Round-trips through packed words so that the CPUState write rules apply here too; a write to
// IRGB, for example, comes back as new IR1 to IR3. PGXP is not told.
void gte_mtc2(GTEState& s, uint32_t reg, uint32_t value) {
    if (reg > 31) return;
    uint32_t d[32], c[32];
    gte_pack(s, d, c);
    write_data_words(d, reg, value, false);
    gte_unpack(d, c, s);
}

uint32_t gte_mfc2(const GTEState& s, uint32_t reg) {
    uint32_t d[32], c[32];
    gte_pack(s, d, c);
    // No range check is needed before this, since an index above 31 reads as 0.
    return read_data_words(d, reg);
}

void gte_ctc2(GTEState& s, uint32_t reg, uint32_t value) {
    if (reg > 31) return;
    uint32_t d[32], c[32];
    gte_pack(s, d, c);
    write_ctrl_words(c, reg, value);
    gte_unpack(d, c, s);
}

uint32_t gte_cfc2(const GTEState& s, uint32_t reg) {
    uint32_t d[32], c[32];
    gte_pack(s, d, c);
    return read_ctrl_words(c, reg);
}

}  // namespace PSXVarnok::GTE

using namespace PSXVarnok::GTE;

extern "C" {

uint32_t gte_read_data(CPUState* ctx, uint32_t reg) { return read_data_words(ctx->cop2_data, reg); }

uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg) { return read_ctrl_words(ctx->cop2_ctrl, reg); }

void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value) {
    if (reg > 31) return;
    // write_data_words refreshes only the words tied to reg, so the rest must already be
    // canonical.
    canonicalize_words(ctx->cop2_data, ctx->cop2_ctrl);
    write_data_words(ctx->cop2_data, reg, value, !s_gte_replay_sandbox);
}

void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value) {
    if (reg > 31) return;
    canonicalize_words(ctx->cop2_data, ctx->cop2_ctrl);
    write_ctrl_words(ctx->cop2_ctrl, reg, value);
}

void gte_execute(CPUState* ctx, uint32_t command) {
    // Bit n set: command number n is implemented.
    constexpr uint64_t kImplemented = 0xE0016701585F1042ull;
    const uint32_t op = command & 0x3Fu;
    // Rejected before anything is unpacked, so the halt reports a register file this command has
    // not altered.
    if (!((kImplemented >> op) & 1)) unimplemented_command(ctx, command);

    GTEState s;
    gte_unpack(ctx->cop2_data, ctx->cop2_ctrl, s);
    if (!s_gte_replay_sandbox && (op == 0x01 || op == 0x30)) psx_ws_note_gte_project(op == 0x01 ? 1 : 3);
    // FLAG describes one command only; without this, bits unpacked from the previous one would
    // carry over.
    s.FLAG = 0;
    switch (op) {
    case 0x01: gte_rtps(s, command); break;
    case 0x06: gte_nclip(s, command); break;
    case 0x0C: gte_op(s, command); break;
    case 0x10: gte_dpcs(s, command); break;
    case 0x11: gte_intpl(s, command); break;
    case 0x12: gte_mvmva(s, command); break;
    case 0x13: gte_ncds(s, command); break;
    case 0x14: gte_cdp(s, command); break;
    case 0x16: gte_ncdt(s, command); break;
    case 0x1B: gte_nccs(s, command); break;
    case 0x1C: gte_cc(s, command); break;
    case 0x1E: gte_ncs(s, command); break;
    case 0x20: gte_nct(s, command); break;
    case 0x28: gte_sqr(s, command); break;
    case 0x29: gte_dpcl(s, command); break;
    case 0x2A: gte_dpct(s, command); break;
    case 0x2D: gte_avsz3(s, command); break;
    case 0x2E: gte_avsz4(s, command); break;
    case 0x30: gte_rtpt(s, command); break;
    case 0x3D: gte_gpf(s, command); break;
    case 0x3E: gte_gpl(s, command); break;
    case 0x3F: gte_ncct(s, command); break;
    // Not reached: the bits set in kImplemented match the cases above exactly. A new command needs
    // both its bit and its case.
    default: break;
    }
    // Must follow the command, as the error bit summarises the bits it raised.
    if (s.FLAG & FLAG_SUMMARY_MASK) s.FLAG |= FLAG_ERROR;
    pack_data_words(s, ctx->cop2_data);
    canonicalize_ctrl_words(ctx->cop2_ctrl);
    ctx->cop2_ctrl[C_FLAG] = s.FLAG;
    psx_gte_set(ctx, psx_gte_cmd_latency(command));
}

// Returns 1 only to the caller that opened the sandbox. There is no nesting count, so a caller
// that got 0 must not call the end function, or it would close the sandbox for the outer one.
int gte_replay_side_effects_begin(void) {
    if (s_gte_replay_sandbox) return 0;
    s_gte_replay_sandbox = true;
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end(void) {
    // An unmatched call does nothing, which keeps the PGXP suppress calls paired.
    if (!s_gte_replay_sandbox) return;
    pgxp_suppress_end();
    s_gte_replay_sandbox = false;
}

uint64_t gte_get_exec_count(void) { return 0; }

}  // extern "C"
