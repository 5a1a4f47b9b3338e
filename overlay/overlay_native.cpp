// Native calls and host callback wrappers: the interpreter's hook into native code, the host
// routines behind the callback slots that need loader state (guest calls, gated interrupt checks,
// bad-entry reports) and the loader's run-time switches.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Hidden visibility: the statically linked runtime reaches these globals directly rather
// than through the global offset table (the gated checks run at every native block edge).
#include "core/psx_abi.h"
PSX_HIDDEN_BEGIN
#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/bus/memory.h"
#include "core/cpu/icache.h"
#include "core/sched/exceptions.h"
#include "core/timing/idle_skip.h"
#include "core/cpu/interp_slice.h"
#include "core/sched/interrupts.h"
#include "overlay/overlay.h"
#include "overlay/overlay_internal.h"
PSX_HIDDEN_END
#include "platform/env.h"

namespace overlay {

int s_native_exec = 1;
int s_load_freeze = 0;
int32_t g_native_bad_entry = 0;
int s_hot_counting = 0;

namespace {

uint32_t s_bad_entry_owner = 0, s_bad_entry_pc = 0;
uint64_t s_bad_entry_count = 0;
int s_suppress_irq = 0;
// Non-zero while any of the rarely set suppression switches (suppression, CD-ROM-only
// suppression, cycle budget) is on: the gate's common case tests this one byte.
uint8_t s_irq_switches = 0;
uint32_t s_irq_ratelimit = 0, s_irq_callcount = 0, s_irq_budget_cycles = 0;
uint64_t s_irq_last_check_cycle = ~0ull;
uint8_t s_irq_suppress_cdrom_only = 0, s_irq_defer_cdrom = 0, s_irq_post_dispatch_pump = 0;
uint64_t s_irq_suppressed = 0, s_ci_skip_unit = 0, s_ci_skip_supp = 0, s_ci_skip_none = 0, s_ci_skip_sr = 0,
         s_ci_skip_deliv = 0, s_ci_enter = 0;
int s_fp_enabled = -1, s_unit_defer = -1;

struct HotSlot {
    uint32_t addr;
    uint64_t count;
};
HotSlot s_hot[256];

bool env_on(const char* name)
{
    const char* v = psx_env_get(name);
    return v && v[0] && v[0] != '0';
}

void suppressed()
{
    ++s_irq_suppressed;
    ++s_ci_skip_supp;
}

void update_irq_switches()
{
    s_irq_switches = uint8_t(s_suppress_irq || s_irq_suppress_cdrom_only || s_irq_budget_cycles);
}

// The gate's first steps (unit deferral, shadow run, the suppression switches): true when one
// of them took the check.
[[gnu::noinline]] bool gate_switched()
{
    if (g_call_unit_depth > 0) {
        ++s_ci_skip_unit;
        return true;
    }
    if (s_in_shadow) {
        suppressed();
        return true;
    }
    if (s_suppress_irq) {
        if (s_irq_ratelimit == 0 || ++s_irq_callcount % s_irq_ratelimit != 0) {
            suppressed();
            return true;
        }
    }
    if (s_irq_suppress_cdrom_only && (i_stat & i_mask) == 4u) {
        suppressed();
        return true;
    }
    if (s_irq_budget_cycles) {
        const uint64_t now = psx_get_cycle_count();
        if (s_irq_last_check_cycle != ~0ull && now - s_irq_last_check_cycle < s_irq_budget_cycles) {
            suppressed();
            return true;
        }
        s_irq_last_check_cycle = now;
    }
    return false;
}

// The gate's common case, made inline by both wrappers: every switch off and no pending,
// enabled interrupt. True when it took the check (counted as nothing pending); when false it
// changed nothing and the whole gate decides.
inline bool irq_gate_quiet()
{
    // A negative unit depth (never set) only sends the check to the whole gate, which decides the same.
    if (__builtin_expect((uint32_t(g_call_unit_depth) | s_in_shadow | s_irq_switches | (i_stat & i_mask)) == 0, 1)) {
        ++s_ci_skip_none;
        return true;
    }
    return false;
}

// The gate shared by both wrappers: true when the check is to run.
[[gnu::noinline]] bool irq_gate(CPUState* ctx)
{
    if (__builtin_expect((g_call_unit_depth > 0) | s_in_shadow | s_irq_switches, 0) && gate_switched()) return false;
    if (__builtin_expect((i_stat & i_mask) == 0, 1)) {
        ++s_ci_skip_none;
        return false;
    }
    if ((ctx->cop0[PSX_COP0_SR] & 0x401u) != 0x401u) {
        ++s_ci_skip_sr;
        return false;
    }
    if (!psx_interrupt_delivery_needed(ctx)) {
        ++s_ci_skip_deliv;
        return false;
    }
    ++s_ci_enter;
    return true;
}

}  // namespace

void read_irq_switches_from_env()
{
    if (env_on("PSX_OVERLAY_IRQ_SUPPRESS")) {
        overlay_loader_set_irq_suppress(1, 0);
        loader_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (const char* r = psx_env_get("PSX_OVERLAY_IRQ_RATELIMIT"); r && r[0]) {
        uint32_t n = uint32_t(std::strtoul(r, nullptr, 0));
        if (n == 0) n = 1;
        overlay_loader_set_irq_suppress(1, n);
        loader_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", n);
    }
    if (const char* b = psx_env_get("PSX_OVERLAY_IRQ_BUDGET"); b && b[0]) {
        s_irq_budget_cycles = uint32_t(std::strtoul(b, nullptr, 0));
        s_irq_last_check_cycle = ~0ull;
        update_irq_switches();
        loader_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", s_irq_budget_cycles);
    }
    if (env_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s_irq_suppress_cdrom_only = 1;
        update_irq_switches();
        loader_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (env_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s_irq_defer_cdrom = 1;
        loader_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (env_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
        s_irq_post_dispatch_pump = 1;
        s_irq_last_check_cycle = ~0ull;
        loader_log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
}

void overlay_post_dispatch_pump(CPUState* ctx)
{
    if (!s_irq_post_dispatch_pump || s_in_shadow) return;
    const uint64_t now = psx_get_cycle_count();
    if (s_irq_budget_cycles && s_irq_last_check_cycle != ~0ull && now - s_irq_last_check_cycle < s_irq_budget_cycles) {
        ++s_irq_suppressed;
        return;
    }
    s_irq_last_check_cycle = now;
    if (ctx->pc) psx_check_interrupts_at(ctx, ctx->pc);
    else psx_check_interrupts(ctx);
}

void hot_count(uint32_t address)
{
    if (!s_hot_counting) return;
    HotSlot& h = s_hot[((address >> 2) * 0xB1u) & 0xFFu];
    if (h.addr != address) h = {address, 1};
    else ++h.count;
}

}  // namespace overlay

extern "C" {

using namespace overlay;

void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t ret)
{
    dirty_ram_xprobe_call_note(ctx, target, ret, 0);
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, target, ret);
    g_exec_phase = phase;
    dirty_ram_xprobe_call_note(ctx, target, ret, 1);
}

static void run_check(CPUState* ctx, uint32_t pc, bool at)
{
    const bool defer = s_irq_defer_cdrom && (i_stat & 4u);
    if (defer) i_stat &= ~4u;
    if (at) psx_check_interrupts_at(ctx, pc);
    else psx_check_interrupts(ctx);
    if (defer) {
        i_stat |= 4u;
        psx_edge_horizon_pull();
    }
}

// A shard writes SR and CAUSE itself and checks at each of its block ends through these two: a
// software interrupt it raised keeps the compiled block ends off their quick road, and a cache it
// isolated the plain stores off theirs. Mostly neither word changed, and the note is tested before
// it is made: the slow-path bit is written only when it differs from the bus's SR (every writer of
// the slow-path word keeps the store pages with it), the horizon pulled only for a raised and
// enabled software interrupt.
static inline void shard_sr_cause_note(const CPUState* ctx)
{
    if (__builtin_expect(((*g_psx_bus_sr >> 1) ^ g_psx_slow_paths) & PSX_SLOW_CACHE_ISOLATED, 0)) memory_note_sr();
    psx_edge_horizon_note_soft(ctx);
}
static_assert(PSX_SLOW_CACHE_ISOLATED == (0x10000u >> 1), "the slow-path bit sits one below the SR's isolate bit");

void overlay_ci_wrapper(CPUState* ctx)
{
    shard_sr_cause_note(ctx);
    if (irq_gate_quiet()) return;
    if (irq_gate(ctx)) run_check(ctx, 0, false);
}

[[gnu::noinline]] static void ci_at_gated(CPUState* ctx, uint32_t pc)
{
    if (!irq_gate(ctx)) return;
    bool note = (pc & kPhys) == (ctx->gpr[31] & kPhys);
    if (!note && s_native_inprogress) {
        const int32_t head = cand_head(s_native_inprogress & kPhys);
        if (head >= 0) {
            const OverlayCandidate& c = s_cand[head];
            for (int j = 0; j < c.nranges && !note; ++j)
                note = (pc & kPhys) >= c.start[j] && (pc & kPhys) < c.start[j] + c.len[j];
        }
    }
    if (note) ++g_idle_note_suppress;
    run_check(ctx, pc, true);
    if (note) --g_idle_note_suppress;
}

void overlay_ci_at_wrapper(CPUState* ctx, uint32_t pc)
{
    shard_sr_cause_note(ctx);
    if (irq_gate_quiet()) return;
    ci_at_gated(ctx, pc);
}

void overlay_icache_fetch(CPUState* ctx, uint32_t pc)
{
    if (__builtin_expect(psx_icache_hit(pc), 1)) return;
    overlay_flush_running();
    psx_icache_fetch_miss(ctx, pc);
}

// With slicing off the gate answers 0 and reads nothing.
int overlay_slice_block(CPUState* ctx, uint32_t block_pc, uint32_t count, int32_t force)
{
    if (__builtin_expect(!g_psx_precise_slice, 1)) return 0;
    overlay_flush_running();
    return psx_slice_block_impl(ctx, block_pc, count, force);
}

void psx_native_bad_entry(CPUState*, uint32_t function, uint32_t pc)
{
    g_native_bad_entry = 1;
    s_bad_entry_owner = function;
    s_bad_entry_pc = pc;
    ++s_bad_entry_count;
}

void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count)
{
    if (owner) *owner = s_bad_entry_owner;
    if (pc) *pc = s_bad_entry_pc;
    if (count) *count = s_bad_entry_count;
}

int overlay_fp_enabled(void)
{
    if (s_fp_enabled < 0) {
        const char* v = psx_env_get("PSX_OVERLAY_FP_LOG");
        s_fp_enabled = v && v[0] && v[0] != '0';
    }
    return s_fp_enabled;
}

int overlay_unit_defer_enabled(void)
{
    if (s_unit_defer < 0) {
        const char* v = psx_env_get("PSX_OVERLAY_UNIT_DEFER");
        s_unit_defer = !(v && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
    }
    return s_unit_defer;
}

int overlay_loader_call_native(CPUState* ctx, uint32_t address)
{
    if (!s_active || !s_native_exec) return 0;
    const uint32_t phys = address & kPhys;
    bool known = cand_head(phys) >= 0;
    for (int li = s_lazy_entry_head[addr_hash(phys | 0x80000000u)]; li >= 0 && !known; li = s_lazy_man[li].next_bucket)
        known = (s_lazy_man[li].fn.entry & kPhys) == phys;
    if (!known) return 0;
    OverlayRegsSnap snap;
    const bool fp = overlay_fp_enabled() != 0;
    if (fp) overlay_regs_snap(&snap, ctx);
    const bool defer = overlay_unit_defer_enabled() != 0;
    const int32_t depth = g_call_unit_depth;
    if (defer) ++g_call_unit_depth;
    const int ran = overlay_loader_dispatch(ctx, address);
    g_call_unit_depth = depth;
    if (fp && ran) overlay_fp_log(address, &snap, ctx, 1);
    return ran;
}

void overlay_loader_set_native_exec(int on) { s_native_exec = on != 0; }
int overlay_loader_get_native_exec(void) { return s_native_exec; }
uint32_t overlay_loader_native_inprogress(void) { return s_native_inprogress; }
uint32_t overlay_loader_get_inprogress(void) { return s_native_inprogress; }
void overlay_loader_set_load_freeze(int on) { s_load_freeze = on != 0; }
int overlay_loader_load_frozen(void) { return s_load_freeze; }

void overlay_loader_set_irq_suppress(int on, uint32_t rate_limit)
{
    s_suppress_irq = on != 0;
    s_irq_ratelimit = rate_limit;
    s_irq_callcount = 0;
    s_irq_suppressed = 0;
    update_irq_switches();
}

void overlay_loader_set_irq_budget(uint32_t cycles)
{
    s_irq_budget_cycles = cycles;
    s_irq_last_check_cycle = ~0ull;
    update_irq_switches();
}

void overlay_loader_set_irq_cdrom(int suppress_cdrom_only, int defer_cdrom)
{
    s_irq_suppress_cdrom_only = suppress_cdrom_only != 0;
    s_irq_defer_cdrom = defer_cdrom != 0;
    update_irq_switches();
}

void overlay_loader_get_irq_suppress(int* on, uint32_t* rate_limit, uint64_t* count)
{
    if (on) *on = s_suppress_irq;
    if (rate_limit) *rate_limit = s_irq_ratelimit;
    if (count) *count = s_irq_suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* supp, uint64_t* none, uint64_t* sr, uint64_t* deliv,
                                     uint64_t* enter)
{
    if (unit) *unit = s_ci_skip_unit;
    if (supp) *supp = s_ci_skip_supp;
    if (none) *none = s_ci_skip_none;
    if (sr) *sr = s_ci_skip_sr;
    if (deliv) *deliv = s_ci_skip_deliv;
    if (enter) *enter = s_ci_enter;
}

int overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }
const char* overlay_loader_arch_abi(void) { return PSX_MODULE_ARCH; }

uint32_t psx_overlay_resident_crc_at(uint32_t, uint32_t* flag)
{
    if (flag) *flag = 0;
    return s_last_crc;
}

uint64_t overlay_loader_take_hot_native(uint32_t* address, uint64_t* count)
{
    if (address) *address = 0;
    if (count) *count = 0;
    if (!s_hot_counting) return 0;
    int best = -1;
    for (int i = 0; i < 256; ++i)
        if (s_hot[i].count && (best < 0 || s_hot[i].count > s_hot[best].count)) best = i;
    uint64_t n = 0;
    if (best >= 0) {
        n = s_hot[best].count;
        if (address) *address = s_hot[best].addr;
        if (count) *count = n;
    }
    for (HotSlot& h : s_hot) h.count = 0;
    return n;
}

}
