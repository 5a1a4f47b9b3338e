// MIPS R3000A interpreter. One call per instruction: architectural load
// delay, instruction-fetch timing, the cycle step, then the operation, with
// the widescreen and precise-geometry hooks where translated code has them.
#include "core/cpu/interp.h"

#include <cstring>

// The runtime is linked statically: hidden visibility lets the position-
// independent build reach the globals of the hot path directly instead of
// through the global offset table.
#include "core/psx_abi.h"
PSX_HIDDEN_BEGIN
#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_internal.h"
#include "core/sched/exceptions.h"
#include "core/gte/gte.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp_internal.h"
#include "core/cpu/interp_slice.h"
#include "core/cpu/interp_transfer.h"
#include "core/exec/lockstep.h"
#include "core/bus/memory.h"
#include "core/cpu/muldiv.h"
#include "core/cpu/traps.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/rings.h"
#include "gpu/pgxp.h"
#include "gpu/widescreen.h"
#include "mods/mod_runtime.h"
#include "overlay/overlay.h"
PSX_HIDDEN_END

extern "C" {

uint8_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0;
uint32_t g_unsupported_insn = 0;
const char* g_unsupported_reason = "";
uint64_t g_dirty_ram_aborts = 0;
uint64_t g_interp_executed = 0;
uint64_t g_interp_transfers_followed = 0;

} // extern "C"

namespace {

// Role bits: 1 = rs, 2 = rt, 4 = rd, 8 = r31.
constexpr uint8_t kOpRoles[64] = {
    /* 0 */ 0, 1, 0, 8, 3, 3, 1, 1,
    /* 8 */ 3, 3, 3, 3, 3, 3, 3, 2,
    /*16 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /*24 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /*32 */ 1, 1, 1, 1, 1, 1, 1, 0,
    /*40 */ 3, 3, 3, 3, 0, 0, 3, 0,
    /*48 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /*56 */ 0, 0, 0, 0, 0, 0, 0, 0,
};
constexpr uint8_t kSpecialRoles[64] = {
    /* 0 */ 6, 0, 6, 6, 7, 0, 7, 7,
    /* 8 */ 5, 5, 0, 0, 0, 0, 0, 0,
    /*16 */ 4, 1, 4, 1, 0, 0, 0, 0,
    /*24 */ 3, 3, 3, 3, 0, 0, 0, 0,
    /*32 */ 7, 7, 7, 7, 7, 7, 7, 7,
    /*40 */ 0, 0, 7, 7, 0, 0, 0, 0,
    /*48 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /*56 */ 0, 0, 0, 0, 0, 0, 0, 0,
};

// Set by an address error so a branch can tell that its delay slot faulted.
uint8_t s_exc_raised = 0;

inline uint32_t f_rs(uint32_t i) { return (i >> 21) & 31u; }
inline uint32_t f_rt(uint32_t i) { return (i >> 16) & 31u; }
inline uint32_t f_rd(uint32_t i) { return (i >> 11) & 31u; }
inline uint32_t f_sa(uint32_t i) { return (i >> 6) & 31u; }
inline uint32_t f_simm(uint32_t i) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(i & 0xFFFFu)));
}
inline uint32_t f_uimm(uint32_t i) { return i & 0xFFFFu; }

// A backdrop preload site at pc (native-wide with the automatic backdrop hook): the destination
// takes the widescreen code's value of the operand and nothing else of the instruction runs.
inline bool backdrop_preload_site(CPUState* ctx, uint32_t pc, uint32_t dest, uint32_t operand) {
    if (ws_mode == 0 || !psx_ws_backdrop_preload()) return false;
    int16_t d = 0;
    const int k = ws_backdrop_site_kind(pc, &d);
    if (k == 0) return false;
    const uint32_t v = psx_ws_backdrop_preload_site(ctx, pc, k, d, operand);
    if (dest) ctx->gpr[dest] = v;
    return true;
}

inline uint32_t role_mask(uint32_t insn) {
    const uint32_t op = insn >> 26;
    uint32_t roles = op ? kOpRoles[op] : kSpecialRoles[insn & 63u];
    if (op == 1 && (f_rt(insn) & 0x1Eu) == 16u) roles |= 8u;
    uint32_t m = 0;
    if (roles & 1u) m |= 1u << f_rs(insn);
    if (roles & 2u) m |= 1u << f_rt(insn);
    if (roles & 4u) m |= 1u << f_rd(insn);
    if (roles & 8u) m |= 1u << 31;
    return m;
}

// True when a charge may take the plain batch path: no conservative
// stepping, no device service running, no replay, no local accumulator.
__attribute__((always_inline)) inline bool charge_is_plain() {
    return psx_cyc_plain() != 0;
}

// The per-instruction cycle step: the absorbing counter takes the cycle, else
// one cycle is charged through the batch (nothing during a lockstep replay);
// then the counters of registers a, b and d are cleared and the pending load's
// absorb credit moves into place. Register 0 names no register: its counter
// survives the clears, so unused operands are passed as 0.
// The globals and the load-delay bytes are read into locals before the byte
// stores, which the compiler must otherwise assume alias everything.
// Flattened: the batch opening it may take inlines with it, whatever the size of its caller.
__attribute__((always_inline, flatten)) inline void step(CPUState* c, bool plain, uint32_t a, uint32_t b,
                                                         uint32_t d) {
    uint8_t* const ra = c->read_absorb;
    const uint32_t w = c->read_absorb_which;
    const uint8_t v = ra[w];
    const uint32_t add = v == 0;
    const uint32_t bt = g_psx_cyc_batch;
    const uint32_t nb = bt + add;
    const bool fast = plain && ((bt != 0 && nb < g_psx_cyc_batch_limit) || g_psx_cyc_bb_defer > 0);
    ra[w] = static_cast<uint8_t>(v - (1u - add));
    if (__builtin_expect(fast, 1)) {
        g_psx_cyc_batch = nb;
    } else if (add && (plain || !g_ls_replay_active)) { // plain charging: no replay runs
        // An empty batch (after every flush) opens here with the helpers' opening size.
        if (!(plain && bt == 0 && psx_cyc_batch_try_open(1))) psx_cyc_charge(1);
    }
    const uint8_t r = c->load_delay_reg;
    const uint8_t credit = static_cast<uint8_t>(c->load_delay_absorb);
    const uint8_t ra0 = ra[0];
    ra[a] = 0;
    ra[b] = 0;
    ra[d] = 0;
    ra[0] = ra0;
    ra[r] = credit;
    c->read_fudge = r;
    // With nothing pending (0x20) the index and the pending register keep
    // their values.
    if (r != 0x20) {
        c->read_absorb_which = static_cast<uint8_t>(c->read_absorb_which | (r & 0x1Fu));
        c->load_delay_reg = 0x20;
    }
}

// The batched charge of the cycle helpers, inline: an open batch below its
// limit grows, an empty one opens; anything else takes the helpers' full procedure.
__attribute__((always_inline, flatten)) inline void charge_n(uint32_t n) {
    const uint32_t b = g_psx_cyc_batch;
    if (__builtin_expect(psx_cyc_plain() && g_psx_cyc_bb_defer <= 0 && b != 0 &&
                             static_cast<uint64_t>(b) + n < g_psx_cyc_batch_limit,
                         1)) {
        g_psx_cyc_batch = b + n;
        return;
    }
    if (b == 0 && charge_is_plain() && g_psx_cyc_bb_defer <= 0 && psx_cyc_batch_try_open(n)) return;
    psx_cyc_charge(n);
}

// RAM fast path of psx_cyc_load_word / psx_cyc_load_half, inline; last is the
// highest offset the access may start at.
inline bool ram_load_fast_ok(uint32_t address, uint32_t last) {
    return psx_ram_load_plain_ok(address, last) != 0;
}

__attribute__((always_inline)) inline bool load_delay_on() {
    int32_t v = g_psx_load_delay;
    if (v < 0) {
        v = psx_load_delay_enabled() ? 1 : 0;
        psx_load_delay_set(v);
    }
    return v != 0;
}

// The cycle side of a RAM load on the fast path: the step with the same-target
// rule (a new load into the register a pending load targets discards that
// credit into slot 0), then the bus charge (batched, or through the common charge
// where the slow helper's timing ends in it).
template <bool kCommonCharge = false>
__attribute__((always_inline)) inline void ram_load_timing(CPUState* c, uint32_t target, uint32_t base) {
    uint8_t* const ra = c->read_absorb;
    uint8_t& slot = ra[c->read_absorb_which];
    if (slot > 0) slot--;
    else charge_n(1);
    if (base != 0) ra[base] = 0;
    const uint8_t r = c->load_delay_reg;
    const uint8_t d = (r == target) ? 0 : r;
    ra[d] = static_cast<uint8_t>(c->load_delay_absorb);
    const uint8_t w = static_cast<uint8_t>(c->read_absorb_which | (d & 0x1Fu));
    ra[w] = 0; // the bus is taken
    c->read_fudge = d;
    c->read_absorb_which = 0;
    c->load_delay_absorb = 5;
    c->load_delay_reg = 0x20;
    if (kCommonCharge) psx_advance_cycles_fast((d & 0x20u) ? 7u : 5u);
    else charge_n((d & 0x20u) ? 7u : 5u);
    c->load_delay_reg = static_cast<uint8_t>(target);
}

__attribute__((always_inline)) inline uint32_t load_word(CPUState* c, uint32_t address, uint32_t target,
                                                         uint32_t base) {
    if (!ram_load_fast_ok(address, PSX_RAM_BYTES - 4)) return psx_cyc_load_word_slow(c, address, target, 1u << base);
    if (load_delay_on()) ram_load_timing(c, target, base);
    uint32_t w;
    std::memcpy(&w, g_psx_ram + (address & 0x1FFFFFu), 4);
    return w;
}

__attribute__((always_inline)) inline uint32_t load_half(CPUState* c, uint32_t address, uint32_t target,
                                                         uint32_t base) {
    if (!ram_load_fast_ok(address, PSX_RAM_BYTES - 2)) return psx_cyc_load_half_slow(c, address, target, 1u << base);
    if (load_delay_on()) ram_load_timing(c, target, base);
    uint16_t h;
    std::memcpy(&h, g_psx_ram + (address & 0x1FFFFFu), 2);
    return h;
}

// psx_cyc_load_byte's steps inline for a byte from RAM with load timing on and nothing recording
// or watching reads (its timing ends in the common charge, not a batched one); everything else
// through the helper.
__attribute__((always_inline)) inline uint32_t load_byte(CPUState* c, uint32_t address, uint32_t target,
                                                         uint32_t base) {
    if (!(psx_ram_byte_load_plain_ok(address) && load_delay_on()))
        return psx_cyc_load_byte(c, address, target, 1u << base);
    ram_load_timing<true>(c, target, base);
    return g_psx_ram[address & 0x1FFFFFu];
}

// The precise-geometry hooks, called only while they are active.
__attribute__((always_inline)) inline void shadow_alu(CPUState* c, uint32_t w, uint32_t r, uint32_t a, uint32_t b) {
    if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_alu(c, w, r, a, b);
}
__attribute__((always_inline)) inline void shadow_load(CPUState* c, uint32_t w, uint32_t a, uint32_t v) {
    if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_load(c, w, a, v);
}
__attribute__((always_inline)) inline void shadow_store(CPUState* c, uint32_t w, uint32_t a, uint32_t v) {
    if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_store(c, w, a, v);
}
__attribute__((always_inline)) inline void shadow_muldiv(CPUState* c, uint32_t w, uint32_t hi, uint32_t lo) {
    if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_muldiv(c, w, hi, lo);
}
__attribute__((always_inline)) inline void shadow_cop2(CPUState* c, uint32_t w, uint32_t v, uint32_t a) {
    if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_cop2(c, w, v, a);
}

inline uint32_t ram_word(uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, g_psx_ram + (offset & 0x1FFFFCu), 4);
    return w;
}

int unsupported(uint32_t pc, uint32_t insn, const char* reason) {
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = insn;
    g_unsupported_reason = reason;
    ++g_dirty_ram_aborts;
    return 1;
}

// code 4: load or instruction fetch, 5: store.
int address_error(CPUState* c, uint32_t pc, uint32_t address, uint32_t code) {
    c->cop0[8] = address;
    c->cop0[PSX_COP0_CAUSE] = (c->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    c->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu);
    c->cop0[PSX_COP0_EPC] = pc;
    c->pc = (sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
    s_exc_raised = 1;
    return 1;
}

inline bool is_control_transfer(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op >= 1 && op <= 7) return true;
    return op == 0 && ((w & 0x3Fu) == 8u || (w & 0x3Fu) == 9u);
}

template <bool kRam, bool kMark = false>
inline int exec_impl(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_pc, bool plain);

// The loops that run the instructions (the stretch, a branch's delay slot, the run from RAM) hold
// nearly all of the emulation thread's time, and their speed hangs on where their code falls
// against the host's cache lines and fetch windows. Each begins a line of its own, so that code
// linked or defined before it moves it by whole lines only and its inner layout stays as built.
constexpr int kLoopCodeAlign = 64;

// Runs the delay slot at pc. Returns 1 when it raised an exception. kMark: a branch's in the
// stretch (its mark too is left alone below the known end).
template <bool kMark>
__attribute__((aligned(kLoopCodeAlign))) int run_delay_slot(CPUState* c, uint32_t pc, bool plain) {
    const uint32_t w = ram_word(pc & 0x1FFFFFFFu);
    if (is_control_transfer(w)) {
        unsupported(pc, w, "control-transfer in delay slot");
        return 0;
    }
    s_exc_raised = 0;
    uint32_t next;
    ++g_interp_executed;
    exec_impl<false, kMark>(c, pc, w, &next, plain);
    return s_exc_raised;
}

// A fault in the delay slot wins over the branch: it is reported as taken
// at the branch with the branch-delay bit set, so the handler's return
// re-executes the branch.
inline int delay_slot_fault(CPUState* c, uint32_t branch_pc) {
    c->cop0[PSX_COP0_CAUSE] |= 0x80000000u;
    c->cop0[PSX_COP0_EPC] = branch_pc;
    return 1;
}

// Conditional branch tail: delay slot, then the branch's own next pc.
template <bool kMark>
inline int finish_branch(CPUState* c, uint32_t pc, uint32_t insn, bool taken, bool plain) {
    if (run_delay_slot<kMark>(c, pc + 4, plain)) return delay_slot_fault(c, pc);
    c->pc = taken ? pc + 4 + (f_simm(insn) << 2) : pc + 8;
    return 1;
}

// JAL/JALR after the delay slot: hand the call to compiled code when it may
// run, else keep interpreting or make a non-local call.
int call_protocol(CPUState* c, uint32_t pc, uint32_t target, bool is_jalr, uint32_t rd,
                  uint32_t* next_pc) {
    if (g_ls_replay_active || g_precise_mode) {
        c->pc = target;
        return 1;
    }
    const uint32_t ret = pc + 8;
    const uint32_t sp = c->gpr[29];
    c->pc = 0;
    if (interp_enter_compiled(c, target) || overlay_loader_call_native(c, target)) {
        if (g_psx_call_bail != 0 || c->pc != 0) return 1;
        if (is_jalr && rd >= 1 && rd <= 30) return dirty_ram_finish_call_return(c, ret, next_pc);
        if (psx_call_contract(c, ret, sp)) return 1;
        return dirty_ram_finish_call_return(c, ret, next_pc);
    }
    const uint32_t p = target & 0x1FFFFFFFu;
    if (p < 0x10000u) return dispatch_nonlocal_call(c, target, ret, next_pc);
    if (!dirty_ram_is_dirty_fast(p)) return dispatch_nonlocal_call(c, target, ret, next_pc);
    if (!is_jalr && !dirty_ram_word_looks_decodable(ram_word(p)))
        return dispatch_nonlocal_call(c, target, ret, next_pc);
    c->pc = target;
    return 1;
}

} // namespace


extern "C" {

uint32_t fetch_word(uint32_t offset) { return ram_word(offset); }

uint32_t psx_cyc_dep_res_mask(uint32_t insn) { return role_mask(insn); }

void exec_delay_slot(CPUState* ctx, uint32_t pc) { run_delay_slot<false>(ctx, pc, charge_is_plain()); }

} // extern "C"

namespace {

// plain: charge_is_plain() as the caller last saw it; it can only change
// across a control transfer (calls into compiled code, kernel calls).
// kRam: the caller knows pc is word-aligned RAM.
// kMark (the stretch): an MTC0 also sets kExecMtc0 in the result (bit 0 still says whether
// control changed), and a call that came back to go on at pc + 8 returns kExecReturned: with
// kMark, a zero result always goes on at pc + 4. The word's exec mark is left alone below
// g_dirty_ram_exec_known_end.
constexpr int kExecMtc0 = 2, kExecReturned = 4;
template <bool kRam, bool kMark>
__attribute__((always_inline)) inline int exec_impl(CPUState* ctx, uint32_t pc, uint32_t insn,
                                                    uint32_t* next_pc, bool plain) {
    uint32_t* const g = ctx->gpr;
    const uint32_t op = insn >> 26;

    // Architectural load delay: a load's value shows one instruction late,
    // except to an LWL/LWR merging into the same register.
    if (s_ld_pend_armed) {
        if (s_ld_pend_age) {
            interp_ld_pend_commit(g);
        } else if ((op == 0x22 || op == 0x26) && f_rt(insn) == s_ld_pend_rt) {
            interp_ld_pend_commit(g);
        } else {
            s_ld_pend_age = 1;
        }
    }
    g[0] = 0;

    // The stretch (kMark) skips the mark of a word it knows marked: below the known end of the
    // run it is in (the code guard drops that end when the run's page loses its marks).
    const uint32_t phys = kRam ? (pc & 0x1FFFFCu) : (pc & 0x1FFFFFFFu);
    if ((kRam || ((pc & 3u) == 0 && phys < 0x200000u)) && !(kMark && pc < g_dirty_ram_exec_known_end)) {
        const uint32_t idx = phys >> 2;
        uint32_t& word = g_dirty_ram_exec_pc_bitmap[idx >> 5];
        const uint32_t bit = 1u << (idx & 31u);
        if (!(word & bit)) {
            word |= bit;
            dirty_ram_note_exec_page(phys >> 12);
        }
    }

    *next_pc = pc + 4;

    // Fetch timing (skipped during a lockstep replay): a hit costs nothing.
    const int32_t ic = g_psx_icache_active;
    if (ic > 0) {
        if (__builtin_expect(g_psx_icache_tv[(pc & 0xFFCu) >> 2] != pc, 0) && !g_ls_replay_active)
            psx_icache_fetch_miss(ctx, pc);
    } else if (ic < 0 && !g_ls_replay_active) {
        psx_icache_fetch(ctx, pc);
    }

    // Fields and operands are read per case, so the shared path before the
    // dispatch stays short.
#define OPERANDS()                                                                   \
    [[maybe_unused]] const uint32_t rs = f_rs(insn), rt = f_rt(insn), rd = f_rd(insn); \
    [[maybe_unused]] const uint32_t vs = g[rs], vt = g[rt];                            \
    [[maybe_unused]] uint32_t res

    // Loads are charged by their load timing; every other instruction takes
    // the cycle step, clearing the counters of the registers its roles name.
#define STEP0() step(ctx, plain, 0, 0, 0)
#define STEP1(a) step(ctx, plain, a, 0, 0)
#define STEP2(a, b) step(ctx, plain, a, b, 0)
#define STEP3(a, b, c) step(ctx, plain, a, b, c)

    // One dispatch: primary opcodes 0..63, SPECIAL functions at 64 + funct.
    const uint32_t key = op ? op : 64u + (insn & 0x3Fu);
    switch (key) {
        case 64 + 0x00: { OPERANDS();
            STEP2(rt, rd); res = vt << f_sa(insn); g[rd] = res; g[0] = 0; shadow_alu(ctx, insn, res, vt, f_sa(insn)); return 0;
        }
        case 64 + 0x02: { OPERANDS();
            STEP2(rt, rd); res = vt >> f_sa(insn); g[rd] = res; g[0] = 0; shadow_alu(ctx, insn, res, vt, f_sa(insn)); return 0;
        }
        case 64 + 0x03: { OPERANDS();
            STEP2(rt, rd);
            res = static_cast<uint32_t>(static_cast<int32_t>(vt) >> f_sa(insn));
            g[rd] = res; g[0] = 0; shadow_alu(ctx, insn, res, vt, f_sa(insn)); return 0;
        }
        case 64 + 0x04: { OPERANDS();
            STEP3(rs, rt, rd); res = vt << (vs & 31u); g[rd] = res; g[0] = 0; shadow_alu(ctx, insn, res, vs, vt); return 0;
        }
        case 64 + 0x06: { OPERANDS();
            STEP3(rs, rt, rd); res = vt >> (vs & 31u); g[rd] = res; g[0] = 0; shadow_alu(ctx, insn, res, vs, vt); return 0;
        }
        case 64 + 0x07: { OPERANDS();
            STEP3(rs, rt, rd);
            res = static_cast<uint32_t>(static_cast<int32_t>(vt) >> (vs & 31u));
            g[rd] = res; g[0] = 0; shadow_alu(ctx, insn, res, vs, vt); return 0;
        }
        case 64 + 0x08: { OPERANDS(); // JR
            STEP2(rs, rd);
            if (vs & 3u) return address_error(ctx, pc, vs, 4);
            if (run_delay_slot<kMark>(ctx, pc + 4, plain)) return delay_slot_fault(ctx, pc);
            ctx->pc = vs;
            return 1;
        }
        case 64 + 0x09: { OPERANDS(); // JALR
            STEP2(rs, rd);
            if (vs & 3u) return address_error(ctx, pc, vs, 4);
            const uint32_t link = rd ? rd : 31u;
            g[link] = pc + 8;
            if (run_delay_slot<kMark>(ctx, pc + 4, plain)) return delay_slot_fault(ctx, pc);
            const int r = call_protocol(ctx, pc, vs, true, rd, next_pc);
            return kMark && r == 0 ? kExecReturned : r;
        }
        case 64 + 0x0C: { OPERANDS(); // SYSCALL
            STEP0();
            ctx->pc = pc;
            psx_syscall(ctx);
            return ctx->pc != 0;
        }
        case 64 + 0x0D: { OPERANDS();
            STEP0(); psx_break(ctx, (insn >> 6) & 0xFFFFFu, pc); return 1;
        }
        case 64 + 0x0F: { OPERANDS();
            STEP0(); return 0; // SYNC
        }
        case 64 + 0x10: { OPERANDS();
            STEP1(rd);
            psx_muldiv_stall(ctx);
            res = ctx->hi; g[rd] = res; g[0] = 0; shadow_alu(ctx, insn, res, ctx->hi, 0); return 0;
        }
        case 64 + 0x11: { OPERANDS();
            STEP1(rs); ctx->hi = vs; shadow_alu(ctx, insn, vs, vs, 0); return 0;
        }
        case 64 + 0x12: { OPERANDS();
            STEP1(rd);
            psx_muldiv_stall(ctx);
            res = ctx->lo; g[rd] = res; g[0] = 0; shadow_alu(ctx, insn, res, ctx->lo, 0); return 0;
        }
        case 64 + 0x13: { OPERANDS();
            STEP1(rs); ctx->lo = vs; shadow_alu(ctx, insn, vs, vs, 0); return 0;
        }
        case 64 + 0x18: { OPERANDS();
            STEP2(rs, rt);
            const int64_t p = static_cast<int64_t>(static_cast<int32_t>(vs)) * static_cast<int32_t>(vt);
            ctx->hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
            ctx->lo = static_cast<uint32_t>(p);
            psx_muldiv_set(ctx, psx_mult_latency_s(static_cast<int32_t>(vs)));
            shadow_muldiv(ctx, insn, ctx->hi, ctx->lo);
            return 0;
        }
        case 64 + 0x19: { OPERANDS();
            STEP2(rs, rt);
            const uint64_t p = static_cast<uint64_t>(vs) * vt;
            ctx->hi = static_cast<uint32_t>(p >> 32);
            ctx->lo = static_cast<uint32_t>(p);
            psx_muldiv_set(ctx, psx_mult_latency_u(vs));
            shadow_muldiv(ctx, insn, ctx->hi, ctx->lo);
            return 0;
        }
        case 64 + 0x1A: { OPERANDS(); // DIV
            STEP2(rs, rt);
            const int32_t n = static_cast<int32_t>(vs), d = static_cast<int32_t>(vt);
            if (d == 0) {
                ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
                ctx->hi = vs;
            } else if (vs == 0x80000000u && d == -1) {
                ctx->lo = 0x80000000u;
                ctx->hi = 0;
            } else {
                ctx->lo = static_cast<uint32_t>(n / d);
                ctx->hi = static_cast<uint32_t>(n % d);
            }
            psx_muldiv_set(ctx, PSX_DIV_LATENCY);
            shadow_muldiv(ctx, insn, ctx->hi, ctx->lo);
            return 0;
        }
        case 64 + 0x1B: { OPERANDS(); // DIVU
            STEP2(rs, rt);
            if (vt == 0) {
                ctx->lo = 0xFFFFFFFFu;
                ctx->hi = vs;
            } else {
                ctx->lo = vs / vt;
                ctx->hi = vs % vt;
            }
            psx_muldiv_set(ctx, PSX_DIV_LATENCY);
            shadow_muldiv(ctx, insn, ctx->hi, ctx->lo);
            return 0;
        }
        case 64 + 0x20: case 64 + 0x21: { OPERANDS();
            STEP3(rs, rt, rd); // ADD, ADDU: no overflow trap
            if ((insn & 0x3Fu) == 0x21u && backdrop_preload_site(ctx, pc, rd, rt ? vt : vs)) return 0;
            res = vs + vt; g[rd] = res; g[0] = 0; shadow_alu(ctx, insn, res, vs, vt); return 0;
        }
        case 64 + 0x22: case 64 + 0x23: { OPERANDS();
            STEP3(rs, rt, rd); // SUB, SUBU
            if (ws_mode != 0 && rs == 0 && psx_ws_is_cull_negsub_site(pc))
                res = 0u - vt - static_cast<uint32_t>(psx_ws_x_margin());
            else
                res = vs - vt;
            g[rd] = res; g[0] = 0; shadow_alu(ctx, insn, res, vs, vt); return 0;
        }
        case 64 + 0x24: { OPERANDS();
            STEP3(rs, rt, rd); g[rd] = vs & vt; g[0] = 0; return 0;
        }
        case 64 + 0x25: { OPERANDS();
            STEP3(rs, rt, rd);
            if (backdrop_preload_site(ctx, pc, rd, rt ? vt : vs)) return 0;
            res = vs | vt; g[rd] = res; g[0] = 0; shadow_alu(ctx, insn, res, vs, vt); return 0;
        }
        case 64 + 0x26: { OPERANDS();
            STEP3(rs, rt, rd); g[rd] = vs ^ vt; g[0] = 0; return 0;
        }
        case 64 + 0x27: { OPERANDS();
            STEP3(rs, rt, rd); g[rd] = ~(vs | vt); g[0] = 0; return 0;
        }
        case 64 + 0x2A: { OPERANDS(); // SLT
            STEP3(rs, rt, rd);
            int32_t r = static_cast<int32_t>(vs) < static_cast<int32_t>(vt);
            if (ws_mode != 0) {
                int32_t out;
                if (psx_ws_aspect_cone_site(ctx, pc, insn, r, &out) ||
                    psx_ws_cull_keep_site(pc, insn, r, &out))
                    r = out;
            }
            g[rd] = static_cast<uint32_t>(r); g[0] = 0; return 0;
        }
        case 64 + 0x2B: { OPERANDS(); // SLTU
            STEP3(rs, rt, rd);
            int32_t r = vs < vt;
            if (ws_mode != 0) {
                int32_t out;
                if (psx_ws_cull_keep_site(pc, insn, r, &out)) r = out;
            }
            g[rd] = static_cast<uint32_t>(r); g[0] = 0; return 0;
        }
    case 0x01: { OPERANDS(); // REGIMM
        STEP2(rs, (rt & 0x1Eu) == 16u ? 31u : 0u);
        if (rt != 0 && rt != 1 && rt != 16 && rt != 17) return unsupported(pc, insn, "REGIMM rt");
        bool taken = (rt & 1u) ? static_cast<int32_t>(vs) >= 0 : static_cast<int32_t>(vs) < 0;
        if (ws_mode != 0 && rt == 0 && psx_ws_auto_cull_on() && ws_cull_bltz_site(pc))
            taken = psx_ws_cull_bltz(static_cast<int32_t>(vs)) != 0;
        if (rt & 16u) g[31] = pc + 8;
        return finish_branch<kMark>(ctx, pc, insn, taken, plain);
    }
    case 0x02: { OPERANDS();
        STEP0(); // J
        if (run_delay_slot<kMark>(ctx, pc + 4, plain)) return delay_slot_fault(ctx, pc);
        ctx->pc = ((pc + 4) & 0xF0000000u) | ((insn & 0x3FFFFFFu) << 2);
        return 1;
    }
    case 0x03: { OPERANDS(); // JAL
        STEP1(31u);
        g[31] = pc + 8;
        const uint32_t target = ((pc + 4) & 0xF0000000u) | ((insn & 0x3FFFFFFu) << 2);
        if (run_delay_slot<kMark>(ctx, pc + 4, plain)) return delay_slot_fault(ctx, pc);
        const int r = call_protocol(ctx, pc, target, false, 31, next_pc);
        return kMark && r == 0 ? kExecReturned : r;
    }
    case 0x04: { OPERANDS();
        STEP2(rs, rt); return finish_branch<kMark>(ctx, pc, insn, vs == vt, plain);
    }
    case 0x05: { OPERANDS();
        STEP2(rs, rt); return finish_branch<kMark>(ctx, pc, insn, vs != vt, plain);
    }
    case 0x06: { OPERANDS();
        STEP1(rs); return finish_branch<kMark>(ctx, pc, insn, static_cast<int32_t>(vs) <= 0, plain);
    }
    case 0x07: { OPERANDS();
        STEP1(rs); return finish_branch<kMark>(ctx, pc, insn, static_cast<int32_t>(vs) > 0, plain);
    }
    case 0x08: case 0x09: { OPERANDS(); // ADDI, ADDIU: no overflow trap
        STEP2(rs, rt);
        const uint32_t imm = f_simm(insn);
        res = vs + imm;
        if (backdrop_preload_site(ctx, pc, rt, res)) return 0;
        if (ws_mode != 0) {
            int32_t out;
            if (psx_ws_angle_site(pc, insn, &out))
                res = static_cast<uint32_t>(out);
            else if (op == 0x09 && rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, insn))
                res = static_cast<uint32_t>(psx_ws_screen_x_bound(static_cast<int32_t>(imm)));
            else if (psx_ws_is_cull_bias_site(pc))
                res = vs + imm + psx_ws_activation_margin();
        }
        g[rt] = res; g[0] = 0;
        shadow_alu(ctx, insn, res, vs, imm);
        return 0;
    }
    case 0x0A: { OPERANDS(); // SLTI
        STEP2(rs, rt);
        const int32_t imm = static_cast<int32_t>(f_simm(insn));
        const int32_t s = static_cast<int32_t>(vs);
        int32_t r = s < imm;
        if (ws_mode != 0) {
            int32_t out;
            if (psx_ws_aspect_cone_site(ctx, pc, insn, r, &out) ||
                psx_ws_cull_keep_site(pc, insn, r, &out))
                r = out;
            else if (psx_ws_is_cull_depth_site(pc))
                r = s < psx_ws_depth_bound(imm);
            else if (psx_ws_is_cull_slti_lower_site(pc))
                r = psx_ws_cull_slti_lower(s, insn);
            else if (psx_ws_is_cull_slti_site(pc))
                r = psx_ws_cull_slti(s, imm);
            else if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc))
                r = psx_ws_cull_slti(s, imm);
        }
        g[rt] = static_cast<uint32_t>(r); g[0] = 0;
        return 0;
    }
    case 0x0B: { OPERANDS(); // SLTIU
        STEP2(rs, rt);
        const uint32_t imm = f_simm(insn);
        int32_t r = vs < imm;
        if (ws_mode != 0) {
            int32_t out;
            if (psx_ws_cull_keep_site(pc, insn, r, &out))
                r = out;
            else if (psx_ws_is_cull_depth_site(pc))
                r = vs < static_cast<uint32_t>(psx_ws_depth_bound(static_cast<int32_t>(imm)));
            else if (psx_ws_is_cull_vxrange_site(pc))
                r = psx_ws_cull_vxrange(vs, insn);
            else if (psx_ws_is_cull_range_site(pc))
                r = vs < imm + 2u * psx_ws_activation_margin();
            else if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(static_cast<int32_t>(imm)) &&
                     ws_cull_site(pc))
                r = psx_ws_cull_sltiu(vs, static_cast<int32_t>(imm));
        }
        g[rt] = static_cast<uint32_t>(r); g[0] = 0;
        return 0;
    }
    case 0x0C: { OPERANDS();
        STEP2(rs, rt); g[rt] = vs & f_uimm(insn); g[0] = 0; return 0;
    }
    case 0x0D: { OPERANDS(); // ORI
        STEP2(rs, rt);
        res = vs | f_uimm(insn);
        if (ws_mode != 0 && rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, insn))
            res = static_cast<uint32_t>(psx_ws_screen_x_bound(static_cast<int32_t>(f_uimm(insn))));
        g[rt] = res; g[0] = 0;
        shadow_alu(ctx, insn, res, vs, f_uimm(insn));
        return 0;
    }
    case 0x0E: { OPERANDS();
        STEP2(rs, rt); g[rt] = vs ^ f_uimm(insn); g[0] = 0; return 0;
    }
    case 0x0F: { OPERANDS(); // LUI
        STEP1(rt);
        res = f_uimm(insn) << 16;
        if (ws_mode != 0 && psx_ws_is_signed_x_bound_site(pc, insn))
            res = static_cast<uint32_t>(psx_ws_player_x_bound(static_cast<int32_t>(res)));
        g[rt] = res; g[0] = 0;
        shadow_alu(ctx, insn, res, 0, f_uimm(insn));
        return 0;
    }
    case 0x10: { OPERANDS(); // COP0
        STEP0();
        switch (rs) {
        case 0: case 2: // MFC0, CFC0: the value arrives like a load
            g[rt] = ctx->cop0[rd]; g[0] = 0;
            ctx->load_delay_reg = static_cast<uint8_t>(rt);
            ctx->load_delay_absorb = 0;
            return 0;
        case 4: case 6: { // MTC0, CTC0
            const int mtc0_mark = kMark && rs == 4 ? kExecMtc0 : 0;
            if (rd == PSX_COP0_CAUSE)
                ctx->cop0[rd] = (ctx->cop0[rd] & ~0x300u) | (vt & 0x300u);
            else
                ctx->cop0[rd] = vt;
            if (rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) {
                psx_cop0_sr_cause_note(ctx);
                const uint32_t sr = ctx->cop0[PSX_COP0_SR];
                if ((sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u) && (sr & 1u)) {
                    g_dirty_safe_resume_pc = pc + 4;
                    ctx->pc = pc + 4;
                    psx_check_interrupts(ctx);
                    g_dirty_safe_resume_pc = 0;
                    return (ctx->pc != pc + 4) | mtc0_mark;
                }
            }
            return mtc0_mark;
        }
        default:
            if (rs == 16 && (insn & 0x3Fu) == 0x10u) { // RFE
                const uint32_t sr = ctx->cop0[PSX_COP0_SR];
                ctx->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
                psx_rfe_mark_escape();
                return 0;
            }
            return unsupported(pc, insn, "COP0 op");
        }
    }
    case 0x12: { OPERANDS(); // COP2
        STEP0();
        if (rs >= 16) {
            gte_execute(ctx, insn & 0x1FFFFFFu);
            return 0;
        }
        switch (rs) {
        case 0: {
            psx_gte_read(ctx, rt);
            const uint32_t v = gte_read_data(ctx, rd);
            g[rt] = v; g[0] = 0;
            shadow_cop2(ctx, insn, v, 0);
            return 0;
        }
        case 2: {
            psx_gte_read(ctx, rt);
            const uint32_t v = gte_read_ctrl(ctx, rd);
            g[rt] = v; g[0] = 0;
            shadow_cop2(ctx, insn, v, 0);
            return 0;
        }
        case 4:
            psx_gte_stall(ctx);
            gte_write_data(ctx, rd, vt);
            shadow_cop2(ctx, insn, vt, 0);
            return 0;
        case 6:
            psx_gte_stall(ctx);
            gte_write_ctrl(ctx, rd, vt);
            return 0;
        default: return unsupported(pc, insn, "COP2 op");
        }
    }
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: { OPERANDS();
        { // loads
        const uint32_t addr = vs + f_simm(insn);
        const uint32_t old = vt;
        uint32_t v;
        switch (op) {
        case 0x20: v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(load_byte(ctx, addr, rt, rs)))); break;
        case 0x24: v = load_byte(ctx, addr, rt, rs); break;
        case 0x21:
            if (addr & 1u) return address_error(ctx, pc, addr, 4);
            v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(load_half(ctx, addr, rt, rs))));
            break;
        case 0x25:
            if (addr & 1u) return address_error(ctx, pc, addr, 4);
            v = load_half(ctx, addr, rt, rs);
            break;
        case 0x23:
            if (addr & 3u) return address_error(ctx, pc, addr, 4);
            v = load_word(ctx, addr, rt, rs);
            if (ws_mode != 0) {
                if (psx_ws_is_cull_plane_nx_site(pc))
                    v = static_cast<uint32_t>(psx_ws_plane_nx(static_cast<int32_t>(v)));
                else if (psx_ws_is_cull_xclip_load_site(pc))
                    v = static_cast<uint32_t>(psx_ws_xclip_bound(static_cast<int32_t>(v)));
            }
            break;
        case 0x22: { // LWL
            const uint32_t m = load_word(ctx, addr & ~3u, rt, rs);
            switch (addr & 3u) {
            case 0: v = (old & 0x00FFFFFFu) | (m << 24); break;
            case 1: v = (old & 0x0000FFFFu) | (m << 16); break;
            case 2: v = (old & 0x000000FFu) | (m << 8); break;
            default: v = m; break;
            }
            break;
        }
        default: { // LWR
            const uint32_t m = load_word(ctx, addr & ~3u, rt, rs);
            switch (addr & 3u) {
            case 0: v = m; break;
            case 1: v = (old & 0xFF000000u) | (m >> 8); break;
            case 2: v = (old & 0xFFFF0000u) | (m >> 16); break;
            default: v = (old & 0xFFFFFF00u) | (m >> 24); break;
            }
            break;
        }
        }
        g[rt] = v;
        g[0] = 0;
        shadow_load(ctx, insn, addr, v);
        // Kernel-area and ROM code sees the load one instruction late.
        if (rt != 0 && ((pc & 0x1FFF0000u) == 0 || (pc & 0x1FF80000u) == 0x1FC00000u) &&
            (v != old || (s_ld_pend_armed && s_ld_pend_rt == rt))) {
            if (s_ld_pend_armed && s_ld_pend_rt != rt) interp_ld_pend_commit(g);
            g[rt] = old;
            s_ld_pend_armed = 1;
            s_ld_pend_age = 0;
            s_ld_pend_rt = rt;
            s_ld_pend_val = static_cast<int32_t>(v);
        }
        return 0;
    }
    }
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: { OPERANDS(); // stores
        STEP2(rs, rt);
        const uint32_t addr = vs + f_simm(insn);
        g_debug_last_store_pc = pc;
        switch (op) {
        case 0x28: psx_store_byte(ctx, addr, vt); break;
        case 0x29: {
            if (addr & 1u) return address_error(ctx, pc, addr, 5);
            uint32_t v = vt;
            if (ws_mode != 0 && psx_ws_is_backdrop_site(pc))
                v = static_cast<uint32_t>(psx_ws_backdrop_x(static_cast<int32_t>(v)));
            psx_store_half(ctx, addr, v);
            break;
        }
        case 0x2B:
            if (addr & 3u) return address_error(ctx, pc, addr, 5);
            psx_store_word(ctx, addr, vt);
            break;
        case 0x2A: { // SWL
            const uint32_t a = addr & ~3u;
            const uint32_t m = ctx->read32(a);
            uint32_t w;
            switch (addr & 3u) {
            case 0: w = (m & 0xFFFFFF00u) | (vt >> 24); break;
            case 1: w = (m & 0xFFFF0000u) | (vt >> 16); break;
            case 2: w = (m & 0xFF000000u) | (vt >> 8); break;
            default: w = vt; break;
            }
            psx_store_word(ctx, a, w);
            break;
        }
        default: { // SWR
            const uint32_t a = addr & ~3u;
            const uint32_t m = ctx->read32(a);
            uint32_t w;
            switch (addr & 3u) {
            case 0: w = vt; break;
            case 1: w = (m & 0x000000FFu) | (vt << 8); break;
            case 2: w = (m & 0x0000FFFFu) | (vt << 16); break;
            default: w = (m & 0x00FFFFFFu) | (vt << 24); break;
            }
            psx_store_word(ctx, a, w);
            break;
        }
        }
        shadow_store(ctx, insn, addr, vt);
        return 0;
    }
    case 0x32: { OPERANDS(); // LWC2
        STEP0();
        const uint32_t addr = vs + f_simm(insn);
        psx_gte_stall(ctx);
        const uint32_t v = psx_cyc_lwc2_read(ctx, addr);
        gte_write_data(ctx, rt, v);
        shadow_cop2(ctx, insn, v, addr);
        return 0;
    }
    case 0x3A: { OPERANDS(); // SWC2
        STEP0();
        const uint32_t addr = vs + f_simm(insn);
        psx_gte_stall(ctx);
        const uint32_t v = gte_read_data(ctx, rt);
        g_debug_last_store_pc = pc;
        psx_store_word(ctx, addr, v);
        gte_precision_store_word(addr, rt);
        shadow_cop2(ctx, insn, v, addr);
        return 0;
    }
    default: { OPERANDS();
        STEP0();
        return unsupported(pc, insn, key >= 64 ? "SPECIAL funct" : "primary opcode");
    }
    }
#undef OPERANDS
#undef STEP0
#undef STEP1
#undef STEP2
#undef STEP3
}

} // namespace

extern "C" {

int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_pc) {
    ++g_interp_executed;
    return exec_impl<false>(ctx, pc, insn, next_pc, charge_is_plain());
}

} // extern "C"

namespace {

// Runs from *pc while the charge mode stays what kPlain says; returns at the
// count, at a stop, or when a control transfer changed the mode.
template <bool kPlain>
__attribute__((aligned(kLoopCodeAlign))) uint32_t run_ram_mode(CPUState* ctx, uint32_t& pc_io, uint32_t i, uint32_t count, int* stop) {
    uint32_t pc = pc_io;
    const uint8_t* const ram = g_psx_ram;
    for (; i < count; ++i) {
        if (pc & 0x1FE00003u) { // outside RAM or misaligned
            *stop = 2;
            break;
        }
        uint32_t insn;
        std::memcpy(&insn, ram + (pc & 0x1FFFFCu), 4);
        uint32_t next;
        if (exec_impl<true>(ctx, pc, insn, &next, kPlain)) {
            if (g_unsupported_seen) {
                *stop = 1;
                ++i;
                break;
            }
            pc = ctx->pc;
            if (charge_is_plain() != kPlain) {
                ++i;
                break;
            }
        } else {
            pc = next;
        }
    }
    pc_io = pc;
    return i;
}

} // namespace

namespace {

bool s_follow_transfers = true;

constexpr uint32_t kMtc0Mask = 0xFFE00000u, kMtc0 = 0x40800000u;

// Where a stretch from pc ends by falling through: the next page, or stop_pc when it lies ahead
// on pc's page (a fall-through that passes it, a call returning past it, only ends early).
inline uint32_t fall_through_limit(uint32_t pc, uint32_t stop_pc) {
    if (stop_pc > pc && ((stop_pc ^ pc) & ~0xFFFu) == 0) return stop_pc;
    return (pc | 0xFFFu) + 1u;
}

// Where a segment from s that may run left more instructions ends by falling through: limit
// (which lies within a page after s), or the pc after its last instruction when that comes first.
inline uint32_t segment_end(uint32_t s, uint32_t left, uint32_t limit) {
    if (left >= 1024u) return limit;
    const uint32_t e = s + 4u * left;
    return e < limit ? e : limit;
}

// The stretch: segments of straight-line instructions, each begun at pc or at a transfer's target
// that was followed. An instruction that does not end its segment (no transfer, no MTC0, no call
// that came back) moves on to pc + 4, so the segment's instruction count and budget are both read
// off the pc: one compare per instruction. Watching for game rows (kWatch), a segment also ends
// by falling through to the first row after its start.
template <bool kPlain, bool kWatch>
__attribute__((aligned(kLoopCodeAlign))) void run_stretch(CPUState* ctx, uint32_t pc, uint32_t max, InterpRoad* road, InterpStretch* out) {
    const uint8_t* const ram = g_psx_ram;
    const uint32_t stop_pc = road->stop_pc;
    const uint32_t stop_phys = stop_pc ? stop_pc & 0x1FFFFFFFu : 0xFFFFFFFFu;
    const bool in_text = road->watch_rows != 0;
    const bool follow = road->follow && s_follow_transfers;
    // The interpreter switches of the dirty-page test are set by the host only: read once.
    const bool dirty_no_switches = (g_dirty_env_force_interp | g_dirty_env_shellwin_interp) == 0;
    // The route's count for this run: kept here and handed back when the stretch ends (nothing
    // else reads the route's own count meanwhile). What it holds meanwhile is the count up to which
    // the interpreter's instruction count has been brought: the quick transfers leave that count
    // behind, to be brought up by the next check made the long way or by the end.
    uint64_t* const route_insns = road->insns;
    uint64_t* const last_pump = road->last_pump;
    uint64_t insns = *route_insns;
    // No compiled row at a target followed in the game text, nor the watched site; and the watch
    // for rows is still what this instance keeps (kWatch).
    const auto rows_allow_follow = [in_text](uint32_t e) {
        if (!in_text) return !kWatch;
        if (e == kEnterCompiledSite) return false;
        if (kWatch) return dispatch_game_rows_live() && !dispatch_game_may_have_row(e);
        return !dispatch_game_rows_live();
    };
    const auto segment_limit = [stop_pc](uint32_t s) {
        const uint32_t l = fall_through_limit(s, stop_pc);
        return kWatch ? dispatch_game_next_row(s, l) : l;
    };
    uint32_t limit = segment_limit(pc);
    // Targets followed lately, by address: each with its fall-through limit and the code guard's
    // generation when its page was found dirty. A transfer to one again needs neither the address
    // tests nor the row test (the host alone registers rows and the text image), nor, while the
    // generation holds, the page test; then, when the interrupt check surely takes its quickest
    // outcome, the transfer is followed at once.
    // Each also keeps where its segment's words were last seen marked up to (mark_end), with the
    // count of clears of its page's marks then (mark_stamp): while that count holds, those words
    // are still marked, and the segment's next run leaves their marks alone.
    // Thirty-two bytes a slot, so that a slot's place is its index shifted.
    struct Followed {
        uint32_t e, limit, gen, mark_end, mark_stamp, pad[3];
    };
    constexpr uint32_t kFollowedSlots = 16;
    // An empty slot names no target (every target followed is word-aligned).
    Followed seen[kFollowedSlots];
    for (Followed& f : seen) f = Followed{1u, 0, 0, 0, 0, {}};
    // The current segment: where it began; the stretch may run until the route's count reaches
    // i_end.
    uint32_t seg_pc = pc;
    g_dirty_ram_exec_known_end = 0;
    const uint64_t i_end = insns + max;
    uint32_t end = segment_end(pc, max, limit);
    int followed = 0, checked = 0;
    uint32_t target = 0;
    // The report flag is cleared once: an instruction that sets it ends the stretch (it reports
    // a transfer).
    g_unsupported_seen = 0;
    for (;;) {
        uint32_t insn;
        std::memcpy(&insn, ram + (pc & 0x1FFFFCu), 4);
        uint32_t next;
        // Nonzero for a transfer, an MTC0 or a call that came back; else next is pc + 4 (read
        // off pc, not back from memory).
        const int ended = exec_impl<true, true>(ctx, pc, insn, &next, kPlain);
        if (__builtin_expect(!ended && pc + 4u < end, 1)) {
            pc += 4u;
            continue;
        }
        uint32_t n = ((pc - seg_pc) >> 2) + 1u;
        const int transfer = ended & 1;
        // A transfer the route's loop would take these steps for: the counts, the interrupt check
        // at the target e, and (control still there, in RAM code that is interpreted: a dirty
        // page, no overlay entry, no compiled row, no mod hook; the instruction guard and the
        // debug poll not due) going on there. What is tested before the check is what the check
        // cannot change: e (word-aligned RAM above the kernel area, not the stop pc), the counts,
        // and the flags under which the loop does something else first.
        if (ended == 1 && follow) {
            // The segment's words up to this one have their marks now, unless its page lost them
            // since it began (its slot's stamp is the page's count then): the slot keeps that for
            // the next run. The word after this one counts too when it is marked on the same page
            // (a delay slot that ran; the next run reaches it only as that). The first segment has
            // no slot (every slot names a target followed).
            if (__builtin_expect(pc + 8u > g_dirty_ram_exec_known_end, 0)) {
                Followed& ss = seen[(seg_pc >> 2) & (kFollowedSlots - 1u)];
                if (ss.e == seg_pc && code_guard_exec_page_clears_at(seg_pc) == ss.mark_stamp) {
                    const uint32_t after = (pc + 4u) & 0x1FFFFCu;
                    const bool after_marked = (after & 0xFFFu) != 0 &&
                                              ((g_dirty_ram_exec_pc_bitmap[after >> 7] >> ((after >> 2) & 31u)) & 1u) != 0;
                    ss.mark_end = pc + (after_marked ? 8u : 4u);
                }
            }
            const uint32_t e = ctx->pc;
            const uint32_t ep = e & 0x1FFFFFFFu;
            const uint64_t i = insns + n;
            // Instructions the stretch may still run.
            const uint32_t left = static_cast<uint32_t>(i_end - i);
            Followed& slot = seen[(e >> 2) & (kFollowedSlots - 1u)];
            // Going on at e, a new segment there.
            const auto go_on_at_e = [&] {
                followed = 1;
                ++g_interp_transfers_followed;
                limit = slot.limit;
                seg_pc = pc = e;
                end = segment_end(e, left, limit);
                // The words known marked: none when the page lost its marks since the slot's stamp.
                const uint32_t stamp = code_guard_exec_page_clears_at(e);
                if (__builtin_expect(slot.mark_stamp != stamp, 0)) {
                    slot.mark_stamp = stamp;
                    slot.mark_end = 0;
                }
                g_dirty_ram_exec_known_end = slot.mark_end;
            };
            // The commonest case in the fewest tests: a target followed lately whose page is as it
            // was then, nothing that makes the loop do something else first, and the check's
            // quickest outcome read off the block-edge horizon: below it charging is plain, no
            // device service is due, no quick-check switch is on and no line is pending and
            // enabled (every writer of those pulls it in). With the periodic polls not due and no
            // check at e in this cycle yet, the check comes to its counts, made here with the
            // batch folded into the counter as the check folds it (what the counter says at a
            // transfer is seen later: a multiply's or divide's result is ready by the counter alone).
            const bool again = slot.e == e;
            const bool may_go_on = left != 0 && (i & 0xFFFu) != 0 &&
                                   (g_unsupported_seen | g_psx_call_bail | g_rfe_escape_pending) == 0;
            if (kPlain) {
                const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
                if (__builtin_expect(again && may_go_on && slot.gen == g_dirty_ram_code_gen &&
                                         !overlay_loader_is_candidate_inline(ep) &&
                                         !psx_mod_function_entry_may_act() && !psx_interrupts_checked_at(e, now) &&
                                         psx_edge_quick_take(now),
                                     1)) {
                    // The fold: the batch's limit is read only while the batch holds cycles.
                    psx_cycle_count = now;
                    g_psx_cyc_batch = 0;
                    const uint64_t run = g_dirty_ram_insns_run + n;
                    g_dirty_ram_insns_run = run;
                    *last_pump = run;
                    ++g_dirty_pump_count;
                    insns = i;
                    // Back to the start of this segment (a loop of one segment, the commonest
                    // case), with its words all known marked and the budget far: the segment's
                    // limit, end and known end are those it has, since a clear of its page's
                    // marks would have dropped the known end.
                    if (e == seg_pc && pc + 8u <= g_dirty_ram_exec_known_end && left >= 1024u) {
                        followed = 1;
                        ++g_interp_transfers_followed;
                        pc = e;
                        continue;
                    }
                    go_on_at_e();
                    continue;
                }
            }
            if ((again || ((e & 0x1FE00003u) == 0 && (e & 0x001F0000u) != 0 && ep != stop_phys)) && may_go_on) {
                // The segment's instructions, and those of the quick transfers before it, into the
                // counts.
                g_interp_executed += i - *route_insns;
                *route_insns = i;
                g_dirty_ram_insns_run += n;
                insns = i;
                n = 0;
                target = e;
                const bool go_on = interp_transfer_check(ctx, e, last_pump);
                const uint32_t gen = g_dirty_ram_code_gen;
                if (!go_on) {
                    checked = 2;
                } else if (((again && gen == slot.gen) ||
                            (dirty_no_switches ? dirty_ram_is_dirty_above_kernel_no_switches(ep) != 0
                                               : dirty_ram_is_dirty_fast(ep) != 0)) &&
                           !overlay_loader_is_candidate_inline(ep) && (again || rows_allow_follow(e)) &&
                           !psx_mod_function_entry_may_act() && charge_is_plain() == kPlain) {
                    g_unsupported_seen = 0;
                    if (!again) slot = Followed{e, segment_limit(e), gen, 0, 0, {}};
                    slot.gen = gen;
                    // The check was made the long way (a new target, the horizon passed or something
                    // pending): the horizon again from the state it stands for, so that the next
                    // transfers take the quick way while nothing changes.
                    if (kPlain) psx_edge_horizon_refresh(ctx);
                    go_on_at_e();
                    continue;
                } else {
                    checked = 1;
                }
            }
        }
        g_interp_executed += insns + n - *route_insns;
        *route_insns = insns;
        g_dirty_ram_exec_known_end = 0;
        if (!ended) next = pc + 4u;
        *out = InterpStretch{n, pc, insn, next, transfer, followed, checked, target};
        return;
    }
}

} // namespace

void interp_run_stretch(CPUState* ctx, uint32_t pc, uint32_t max, InterpRoad* road, InterpStretch* out) {
    // The game table and the text image are registered by the host, never by the loads, stores
    // and arithmetic a stretch runs: while no row can run there is none to watch for.
    const bool watch = road->watch_rows != 0 && dispatch_game_rows_live();
    if (charge_is_plain()) {
        if (watch)
            run_stretch<true, true>(ctx, pc, max, road, out);
        else
            run_stretch<true, false>(ctx, pc, max, road, out);
    } else {
        if (watch)
            run_stretch<false, true>(ctx, pc, max, road, out);
        else
            run_stretch<false, false>(ctx, pc, max, road, out);
    }
}

void interp_set_transfer_follow(int on) { s_follow_transfers = on != 0; }

uint32_t interp_run_ram(CPUState* ctx, uint32_t* pc_io, uint32_t count, int* stop) {
    uint32_t pc = *pc_io;
    uint32_t i = 0;
    *stop = 0;
    // The report flag stays clear while the loop goes on: a set flag stops it.
    g_unsupported_seen = 0;
    while (i < count && *stop == 0)
        i = charge_is_plain() ? run_ram_mode<true>(ctx, pc, i, count, stop)
                              : run_ram_mode<false>(ctx, pc, i, count, stop);
    g_interp_executed += i;
    *pc_io = pc;
    return i;
}
