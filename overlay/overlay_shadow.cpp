// Native and interpreter shadow diff: a candidate call is run by the interpreter on the real
// context, then the native function is replayed on a copy of the pre-call context against the
// interpreter's recorded loads, cycles and GTE side effects, and the two results are compared.
// The interpreter's result is the one the guest keeps.
#include <cstring>

#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/gte/gte.h"
#include "core/cpu/icache.h"
#include "core/exec/lockstep.h"
#include "core/bus/memory.h"
#include "overlay/overlay.h"
#include "overlay/overlay_internal.h"

namespace overlay {

// Checks native overlay functions against the interpreter while the guest runs. shadow_gate
// decides whether a call is checked; shadow_run then brackets both runs with enter and leave,
// records the interpreter's run, replays the native one and passes the outcome to compare and
// record. Thirty-two passes with no divergence between them let a candidate through unchecked, and
// a divergence sets its count back to zero. The saved state, running candidate and bail flag are
// static because an escape can abandon shadow_run midway, and the fixup functions must then finish
// its cleanup.
int s_diff_mode = 0;
uint32_t s_diff_addr = 0;
uint8_t s_in_shadow = 0;

namespace {

// One stored mismatch. kind is the number compare returns, or 15 for cycles, 16 for a replay that
// did not begin or failed, and 18 for a thread-switch bail; index is the element for kinds that
// cover an array.
struct Divergence {
    uint64_t seq;
    uint32_t addr;
    int kind, index;
    uint64_t cyc_native, cyc_interp;
    uint32_t trace_ops, replay_ops, trace_kind, trace_pc, trace_addr, trace_expected, trace_actual;
    int reg;
    uint32_t reg_native, reg_interp;
    int hi, lo;
    int64_t ram_off;
    uint32_t ram_native, ram_interp;
};
Divergence s_sdiv[512];
int s_sdiv_n = 0;

// s_divergences also counts mismatches the table no longer takes, and s_skipped_device also counts
// exceptions and failed recordings.
uint64_t s_shadow_calls = 0, s_divergences = 0, s_skipped_device = 0, s_interior_gated = 0;
uint32_t s_escapes = 0, s_escapes_native = 0;
uint64_t s_shadow_epoch = 0;
// Stays -1 during the interpreter's run and is set for the native replay, which is how the bail
// and escape functions tell the two phases apart.
int s_shadow_cand = -1;
uint8_t s_shadow_scheduler_bail = 0;

// There is one slot, so shadows cannot nest; shadow_gate starts none while s_in_shadow is set.
struct Saved {
    int native_exec;
    uint64_t mmio_watch;
    int32_t phase, call_bail;
    uint32_t func_addr;
} s_saved;

int s_detail_captured = 0;
uint32_t s_detail_addr = 0;
uint32_t s_detail_native[34], s_detail_interp[34];

bool ranges_contain(const OverlayCandidate& c, uint32_t p)
{
    for (int j = 0; j < c.nranges; ++j)
        if (p >= c.start[j] && p < c.start[j] + c.len[j]) return true;
    return false;
}

// Ranges are half open: 0x100 with length 0x40 against a start of 0x140 tests 0x140 < 0x140, which
// is false, so neighbours do not overlap.
bool overlaps_filter_candidate(const OverlayCandidate& c)
{
    const int32_t h = cand_head(s_diff_addr & kPhys);
    if (h < 0) return false;
    const OverlayCandidate& f = s_cand[h];
    for (int i = 0; i < c.nranges; ++i)
        for (int j = 0; j < f.nranges; ++j)
            if (c.start[i] < f.start[j] + f.len[j] && f.start[j] < c.start[i] + c.len[i]) return true;
    return false;
}

void enter()
{
    s_shadow_epoch = psx_exception_setjmp_epoch();
    // The initialiser follows the field order of Saved, so a new field needs the same position in
    // both, and a line in leave.
    s_saved = {s_native_exec, g_shadow_mmio_watch, g_exec_phase, g_psx_call_bail, g_debug_current_func_addr};
    s_native_exec = 0;
    s_shadow_scheduler_bail = 0;
    s_in_shadow = 1;
}

void leave()
{
    s_native_exec = s_saved.native_exec;
    g_shadow_mmio_watch = s_saved.mmio_watch;
    g_exec_phase = s_saved.phase;
    g_psx_call_bail = s_saved.call_bail;
    g_debug_current_func_addr = s_saved.func_addr;
    s_in_shadow = 0;
    s_shadow_cand = -1;
}

// Runs from ctx's entry until control returns to ret (physically) or leaves, through the
// dirty-RAM dispatcher (nested candidates are interpreted while native execution is off).
void run_until_return(CPUState* ctx, uint32_t pc, uint32_t ret)
{
    // The limit of 8192 dispatches ends a run that never comes back to ret.
    for (int n = 0; n < 8192 && pc != 0 && (pc & kPhys) != (ret & kPhys) && !g_psx_call_bail; ++n) {
        if (!dirty_ram_dispatch(ctx, pc, ret)) break;
        pc = ctx->pc;
    }
}

void snap34(const CPUState& c, uint32_t* out)
{
    std::memcpy(out, c.gpr, 32 * 4);
    out[32] = c.hi;
    out[33] = c.lo;
}

// The first field class that differs, in the order of the kinds.
int compare(const CPUState& n, const CPUState& i, int& index)
{
    // Kinds without an array leave index at 0. The comma expressions below set index before they
    // yield the kind: a difference in gpr 4 gives index 4 and kind 2.
    index = 0;
    if (n.pc != i.pc) return 1;
    for (int r = 0; r < 32; ++r)
        if (n.gpr[r] != i.gpr[r]) return index = r, 2;
    if (n.hi != i.hi) return 3;
    if (n.lo != i.lo) return 4;
    for (int r = 0; r < 32; ++r)
        if (n.cop0[r] != i.cop0[r]) return index = r, 5;
    for (int r = 0; r < 32; ++r)
        if (n.cop2_data[r] != i.cop2_data[r]) return index = r, 6;
    for (int r = 0; r < 32; ++r)
        if (n.cop2_ctrl[r] != i.cop2_ctrl[r]) return index = r, 7;
    if (n.muldiv_ready_cycle != i.muldiv_ready_cycle) return 8;
    if (n.gte_ready_cycle != i.gte_ready_cycle) return 9;
    for (int r = 0; r < 33; ++r)
        if (n.read_absorb[r] != i.read_absorb[r]) return index = r, 10;
    if (n.read_absorb_which != i.read_absorb_which) return 11;
    if (n.read_fudge != i.read_fudge) return 12;
    if (n.load_delay_reg != i.load_delay_reg) return 13;
    if (n.load_delay_absorb != i.load_delay_absorb) return 14;
    return 0;
}

void record(int ci, int kind, int index, const CPUState& nat, const CPUState& itp, uint64_t cn, uint64_t cin,
            const uint32_t* trace)
{
    OverlayCandidate& c = s_cand[ci];
    c.diff_passes = 0;
    c.device_touch = 1;
    ++s_divergences;
    // Nothing clears this flag, so the detail keeps the registers of the first divergence.
    if (!s_detail_captured) {
        s_detail_captured = 1;
        s_detail_addr = c.addr | 0x80000000u;
        snap34(nat, s_detail_native);
        snap34(itp, s_detail_interp);
    }
    int same_addr = 0;
    for (int i = 0; i < s_sdiv_n; ++i) same_addr += s_sdiv[i].addr == (c.addr | 0x80000000u);
    // The cap of 15 entries per address keeps one function from filling the table: a full one
    // covers at least 35 addresses, since 34 * 15 is 510.
    if (s_sdiv_n >= 512 || same_addr >= 15) return;
    Divergence& d = s_sdiv[s_sdiv_n++];
    std::memset(&d, 0, sizeof d);
    d.seq = s_shadow_calls;
    d.addr = c.addr | 0x80000000u;
    d.kind = kind;
    d.index = index;
    d.cyc_native = cn;
    d.cyc_interp = cin;
    d.trace_ops = trace[0], d.replay_ops = trace[1], d.trace_kind = trace[2], d.trace_pc = trace[3];
    d.trace_addr = trace[4], d.trace_expected = trace[5], d.trace_actual = trace[6];
    d.reg = kind == 2 ? index : -1;
    if (kind == 2) d.reg_native = nat.gpr[index], d.reg_interp = itp.gpr[index];
    d.hi = kind == 3;
    d.lo = kind == 4;
    d.ram_off = -1;
}

// Returns -1 without running anything inside an exception, else 1 once the interpreter has run the
// call on ctx, whether the check passed, failed or was skipped.
int shadow_run(CPUState* ctx, int ci, uint32_t address, bool range_entry)
{
    if (psx_get_in_exception()) {
        ++s_interior_gated;
        return -1;
    }
    enter();
    const CPUState pre = *ctx;
    const uint64_t c0 = psx_get_cycle_count();
    const uint64_t mmio0 = g_shadow_mmio_hits;
    g_shadow_mmio_watch = 1;
    const int ic = psx_icache_shadow_record_begin();
    const int ls = ls_shadow_record_begin();
    // Read before the run, because the callee may overwrite register 31; both runs use this value
    // as their end.
    const uint32_t ret = ctx->gpr[31];
    run_until_return(ctx, address, ret);
    uint32_t records = 0, saw_exc = 0;
    const int ls_ok = ls ? ls_shadow_record_end(&records, &saw_exc) : 0;
    g_shadow_mmio_watch = s_saved.mmio_watch;
    ++s_shadow_calls;
    const CPUState interp = *ctx;
    const uint64_t c1 = psx_get_cycle_count();
    // Such a recording is not replayed. The interpreter's result already stands in ctx, so the
    // call is done, and the candidate's pass count stays as it was.
    if (!ic || !ls_ok || g_shadow_mmio_hits != mmio0 || saw_exc) {
        ++s_skipped_device;
        if (ic) psx_icache_shadow_abort();
        ls_shadow_abort();
        leave();
        return 1;
    }
    CPUState copy = pre;
    // Slot 0 holds the recorded count; ls_shadow_replay_end fills 1 to 6, which stay zero when
    // that replay did not begin.
    uint32_t trace[7] = {records, 0, 0, 0, 0, 0, 0};
    const int r_ls = ls_shadow_replay_begin();
    const int r_ic = psx_icache_shadow_replay_begin();
    const int r_cy = psx_cycle_replay_begin(c0);
    const int r_gte = gte_replay_side_effects_begin();
    uint64_t cn = 0;
    int replay_ok = 0;
    if (r_ls && r_ic && r_cy && r_gte) {
        s_shadow_cand = ci;
        copy.pc = range_entry ? address : 0;
        call_native(&copy, ci);
        if (g_native_bad_entry) g_native_bad_entry = 0;
        // A non-zero pc other than ret means the native code left before the call was over, so the
        // interpreter finishes it on the copy while the replays are still active.
        if (copy.pc && (copy.pc & kPhys) != (ret & kPhys) && !g_psx_call_bail)
            run_until_return(&copy, copy.pc, ret);
    }
    // Each replay that began is ended, in reverse order, even when another refused to begin.
    if (r_gte) gte_replay_side_effects_end();
    if (r_cy) cn = psx_cycle_replay_end() - c0;
    if (r_ic) psx_icache_shadow_replay_end();
    if (r_ls) replay_ok = ls_shadow_replay_end(&trace[1], &trace[2], &trace[3], &trace[4], &trace[5], &trace[6]);
    // Both counts are relative to c0: from 1000, an interpreter end of 1250 gives 250 and a native
    // end of 1262 gives 262, which is kind 15 if the compared state agrees.
    const uint64_t cin = c1 - c0;
    int index = 0, kind = 0;
    if (!(r_ls && r_ic && r_cy && r_gte) || !replay_ok) kind = 16;
    else if ((kind = compare(copy, interp, index)) == 0 && cn != cin) kind = 15;
    // A bail counts as a divergence even when the state matches, so a set flag always leads to the
    // blacklisting below.
    if (kind == 0 && s_shadow_scheduler_bail) kind = 18;
    OverlayCandidate& c = s_cand[ci];
    if (kind == 0) {
        if (c.diff_passes < 32) ++c.diff_passes;
    } else {
        if (s_shadow_scheduler_bail) {
            c.state = 2;
            loader_log("blacklist shadow scheduler divergence 0x%08X", c.addr | 0x80000000u);
        }
        record(ci, kind, index, copy, interp, cn, cin, trace);
    }
    leave();
    return 1;
}

}  // namespace

// Returns 0 when no shadow is made, -1 when the call is held back, and 1 when shadow_run has
// completed it and ctx already holds the result.
int shadow_gate(CPUState* ctx, int ci, uint32_t address, bool range_entry)
{
    const OverlayCandidate& c = s_cand[ci];
    const uint32_t phys = address & kPhys;
    if (range_entry) {
        // Range entries are not shadowed themselves; they wait until other calls have earned the
        // passes. With 31 this returns -1, with 32 it returns 0.
        if (phys >= 0x10000u && c.diff_passes < 32) {
            ++s_interior_gated;
            return -1;
        }
        return 0;
    }
    if (phys < 0x10000u || s_in_shadow || c.diff_passes > 31) return 0;
    if (s_diff_addr) {
        const uint32_t f = s_diff_addr & kPhys;
        if (c.addr != f && !ranges_contain(c, f) && !overlaps_filter_candidate(c)) return 0;
    }
    return shadow_run(ctx, ci, address, range_entry);
}

}  // namespace overlay

extern "C" {

using namespace overlay;

int overlay_loader_set_diff_mode(int on)
{
    s_diff_mode = on != 0;
    return s_diff_mode;
}

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* captured)
{
    if (calls) *calls = s_shadow_calls;
    if (divergences) *divergences = s_divergences;
    if (captured) *captured = s_detail_captured ? s_detail_addr : 0;
}

// This is the last stored entry, which is not the last divergence once the table or the address's
// share of it is full.
int overlay_loader_shadow_last_kind(void) { return s_sdiv_n ? s_sdiv[s_sdiv_n - 1].kind : 0; }

// Acts only during the native replay. The bail flag stops run_until_return at its next test,
// shadow_run then records the divergence, and leave restores the flag's earlier value.
int overlay_loader_shadow_native_thread_switch_bail(void)
{
    if (!s_in_shadow || s_shadow_cand < 0) return 0;
    s_shadow_scheduler_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

// Does the rest of shadow_run's work when control has jumped out of it. It ends recordings and
// replays without knowing which were active, and must read s_shadow_cand before leave sets it to
// -1.
void shadow_escape_cleanup(void)
{
    if (s_shadow_cand >= 0) {
        s_cand[s_shadow_cand].diff_passes = 0;
        s_cand[s_shadow_cand].device_touch = 1;
        ++s_escapes_native;
        gte_precision_speculative_end();
    }
    gte_replay_side_effects_end();
    psx_cycle_replay_end();
    psx_icache_shadow_abort();
    ls_shadow_abort();
    ++s_escapes;
    leave();
}

static void flush_running_shard(void)
{
    if (psx_overlay_flush_fn fn = g_overlay_flush_pending_cycles) {
        overlay_set_flush_pending(nullptr);
        fn();
    }
    reset_active_after_escape();
}

void overlay_loader_shadow_escape_fixup(uint64_t epoch)
{
    flush_running_shard();
    // An escape to a point no newer than the shadow's start abandons the shadow; a newer one stays
    // inside it. With a start epoch of 5, epochs 4 and 5 clean up and 6 does not.
    if (s_in_shadow && epoch <= s_shadow_epoch) shadow_escape_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void)
{
    flush_running_shard();
    if (s_in_shadow) shadow_escape_cleanup();
}

size_t overlay_loader_dump_shadow_detail(char* buf, size_t size)
{
    static const char* const kNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                           "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                           "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    size_t len = 0;
    auto add = [&](const char* fmt, auto... a) {
        // snprintf returns the length it wanted, so len is clamped: at size 100 and len 90, a text
        // of 30 gives min(99, 120) = 99, and later adds do nothing. A null buffer or size 0 yields
        // 0.
        if (!buf || len + 1 >= size) return;
        const int n = std::snprintf(buf + len, size - len, fmt, a...);
        if (n > 0) len = std::min(size - 1, len + size_t(n));
    };
    add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s_detail_captured, s_detail_addr);
    bool first = true;
    for (int r = 0; r < 32; ++r) {
        // An empty list with captured set means that the first divergence lay outside the general
        // registers.
        if (s_detail_native[r] == s_detail_interp[r]) continue;
        add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", first ? "" : ",", r, kNames[r],
            s_detail_native[r], s_detail_interp[r]);
        first = false;
    }
    add("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
        s_detail_native[32], s_detail_interp[32], s_detail_native[33], s_detail_interp[33]);
    return len;
}

size_t overlay_loader_dump_shadow(char* buf, size_t size)
{
    size_t len = 0;
    auto add = [&](const char* fmt, auto... a) {
        if (!buf || len + 1 >= size) return;
        const int n = std::snprintf(buf + len, size - len, fmt, a...);
        if (n > 0) len = std::min(size - 1, len + size_t(n));
    };
    add("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,\"interior_gated\":%llu,"
        "\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,\"records\":[",
        s_diff_mode, (unsigned long long)s_shadow_calls, (unsigned long long)s_divergences,
        (unsigned long long)s_skipped_device, (unsigned long long)s_interior_gated, int(s_in_shadow), s_native_exec,
        s_escapes, s_escapes_native);
    for (int i = 0; i < s_sdiv_n && len + 200 < size; ++i) {
        const Divergence& d = s_sdiv[i];
        add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
            "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\",\"ram_interp\":\"0x%08X\","
            "\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,\"replay_ops\":%u,\"trace_kind\":%d,"
            "\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\",\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
            i ? "," : "", (unsigned long long)d.seq, d.addr, d.kind, d.index, d.reg, d.reg_native, d.reg_interp, d.hi, d.lo,
            (long long)d.ram_off, d.ram_native, d.ram_interp, (unsigned long long)d.cyc_native,
            (unsigned long long)d.cyc_interp, d.trace_ops, d.replay_ops, int(d.trace_kind), d.trace_pc, d.trace_addr,
            d.trace_expected, d.trace_actual);
    }
    add("]}");
    return len;
}

}
