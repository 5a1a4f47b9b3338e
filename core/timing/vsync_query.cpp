// Host version of the game's vertical-sync query for a0 = -1. It reproduces the routine's effect on
// registers, stack, cycles and instruction fetches, so compiled, interpreted and replaced calls
// stay indistinguishable; during a CD-ROM load it may first skip guest time to the next event.
#include "core/timing/vsync_query.h"

#include <cstdio>

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/sched/exceptions.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp_slice.h"
#include "core/bus/memory.h"
#include "core/exec/dispatch_gates.h"
#include "diagnostics/rings.h"

extern "C" {
// Carries out a guest routine on the host while charging the time and fetches the guest code would
// have cost. psx_vsync_query_hle_try matches a call target against the configured address and
// passes the stored layout to psx_vsync_query_hle_enter, which returns 0 before changing any guest
// register if the call doesn't qualify. Otherwise horizon_skip may move guest time forward, the
// routine is replayed in instruction order, and pc is set to the return address. The switches,
// site lists and counters are shared by all callers.
uint32_t g_vsync_query_hle_func = 0;
}

namespace {

uint32_t s_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any = 0;
uint32_t s_horizon_sites[PSX_VSYNC_QUERY_MAX_SITES];
uint32_t s_horizon_site_count = 0;
uint32_t s_extra_horizon_sites[PSX_VSYNC_QUERY_MAX_SITES];
uint32_t s_extra_horizon_site_count = 0;
// An alias of the exported word, so psx_vsync_query_hle_configure also updates what the inline
// psx_vsync_query_hle_may_act tests.
uint32_t& s_cfg_func = g_vsync_query_hle_func;
uint32_t s_cfg_counter = 0, s_cfg_gpustat_ptr = 0, s_cfg_timer1_ptr = 0, s_cfg_timer1_cache = 0;

// Every call ends in exactly one of handled or the three fallback counts, so those four add up to
// s_calls.
uint64_t s_calls = 0, s_handled = 0, s_fallback_mode = 0, s_fallback_diagnostic = 0, s_fallback_layout = 0;
uint64_t s_horizon_hits = 0, s_horizon_cycles = 0, s_extra_horizon_hits = 0, s_extra_horizon_cycles = 0;

constexpr uint32_t kGpuStat = 0x1F801814u;
constexpr uint32_t kTimer1Value = 0x1F801110u;
constexpr uint32_t kMaxSkip = 1200000u;

// Register numbers and their absorb-mask bits.
enum : uint32_t { V0 = 2, V1 = 3, A0 = 4, S0 = 16, S1 = 17, SP = 29, RA = 31 };
constexpr uint32_t bit(uint32_t r) { return 1u << r; }

bool in_list(const uint32_t* list, uint32_t n, uint32_t v)
{
    for (uint32_t i = 0; i < n; ++i)
        if (list[i] == v) return true;
    return false;
}

void add_site(uint32_t* list, uint32_t& n, uint32_t ra)
{
    // A zero address, a repeat, or an entry beyond the fixed capacity is dropped without notice.
    if (ra == 0 || n >= PSX_VSYNC_QUERY_MAX_SITES || in_list(list, n, ra)) return;
    list[n++] = ra;
}

void store_word(CPUState* ctx, uint32_t store_pc, uint32_t address, uint32_t value)
{
    // Set before the write, so that anything inspecting it during write32 finds the guest address
    // of this store and not that of an earlier one.
    g_debug_last_store_pc = store_pc;
    ctx->write32(address, value);
}

// While the disc is loading, the poll loop only waits for the next device event: jump there.
void horizon_skip(uint32_t ra)
{
    const bool regular = in_list(s_horizon_sites, s_horizon_site_count, ra);
    // An address in both lists counts as regular, so turning the extra sites off doesn't stop it.
    const bool extra = !regular && in_list(s_extra_horizon_sites, s_extra_horizon_site_count, ra);
    if (!s_horizon_enabled || !cdrom_load_in_progress()) return;
    // s_horizon_any admits every return address, extra sites included, even with the extra switch
    // off; those skips are still booked under the extra totals.
    if (!((regular || s_horizon_any) || (extra && s_extra_horizon_enabled))) return;
    uint32_t g = cycles_to_next_event();
    // When the next event is too close to be worth a skip, the CD-ROM's own interrupt is tried
    // instead: with g = 40 and h = 5000 the skip becomes 5000. If h is also below 65, or is
    // 0xFFFFFFFF, g stays small and the test below rejects it.
    if (g <= 64) {
        const uint32_t h = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (h >= 65 && h <= 0xFFFFFFFEu) g = h;
    }
    if (g < 65 || g > kMaxSkip) return;
    psx_advance_cycles(g);
    if (extra) {
        ++s_extra_horizon_hits;
        s_extra_horizon_cycles += g;
    } else {
        ++s_horizon_hits;
        s_horizon_cycles += g;
    }
}

}  // namespace

extern "C" {

int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t f, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                              uint32_t timer1_cache)
{
    ++s_calls;
    // Only a0 = -1 is reproduced here; any other argument runs the compiled routine.
    if (!s_enabled || ctx->gpr[A0] != 0xFFFFFFFFu) {
        ++s_fallback_mode;
        return 0;
    }
    if (g_precise_mode) {
        ++s_fallback_diagnostic;
        return 0;
    }
    // The two guest pointers must hold the expected device addresses, since the replay below
    // charges those fixed addresses instead of following the pointers again.
    if (ctx->read32(gpustat_ptr) != kGpuStat || ctx->read32(timer1_ptr) != kTimer1Value) {
        ++s_fallback_layout;
        return 0;
    }
    ++s_handled;
    uint32_t* r = ctx->gpr;
    // Must come first: ra still identifies the calling site, and the counter read further down
    // then sees whatever the skipped time brought about.
    horizon_skip(r[RA]);

    // From here one step, load or store stands for one guest instruction, and each fetch opens a
    // group of up to four, 16 bytes of code. Moving a call across a fetch or an interrupt check
    // would change when its cycles are charged.
    psx_icache_fetch(ctx, f);
    psx_cyc_step(ctx, bit(V0));
    r[V0] = psx_cyc_load_word(ctx, gpustat_ptr, V0, bit(V0));
    psx_cyc_step(ctx, bit(V1));
    r[V1] = psx_cyc_load_word(ctx, timer1_ptr, V1, bit(V1));

    psx_icache_fetch(ctx, f + 0x10);
    psx_cyc_step(ctx, bit(SP));
    r[SP] -= 32;
    psx_cyc_step(ctx, bit(SP) | bit(RA));
    // The frame is really written to guest memory: ra at sp + 24, s1 at + 20, s0 at + 16. The exit
    // reloads it, and guest code that looks below its stack pointer finds the same words.
    store_word(ctx, f + 0x14, r[SP] + 24, r[RA]);
    psx_cyc_step(ctx, bit(SP) | bit(S1));
    store_word(ctx, f + 0x18, r[SP] + 20, r[S1]);
    psx_cyc_step(ctx, bit(SP) | bit(S0));
    store_word(ctx, f + 0x1C, r[SP] + 16, r[S0]);

    // The device registers are charged but not read: the a0 = -1 path discards both values.
    psx_icache_fetch(ctx, f + 0x20);
    psx_cyc_load_word_timing_only(ctx, kGpuStat, S0, bit(V0));
    r[S0] = 0;
    psx_cyc_load_word_timing_only(ctx, kTimer1Value, V0, bit(V1));
    r[V0] = 0;
    psx_cyc_step(ctx, bit(V1));
    r[V1] = psx_cyc_load_word(ctx, timer1_cache, V1, bit(V1));

    psx_icache_fetch(ctx, f + 0x30);
    psx_cyc_step(ctx, 0);
    psx_cyc_step(ctx, bit(V0) | bit(V1));
    // With v0 at 0 this is the negated cached timer: 0x1234 leaves 0xEDCC in s1. The result is
    // unused on this path, but registers must hold the routine's values when the interrupt check
    // receives ctx.
    r[V0] = r[V0] - r[V1];
    psx_cyc_step(ctx, bit(A0));
    psx_cyc_step(ctx, bit(V0) | bit(S1));
    r[S1] = r[V0] & 0xFFFFu;

    psx_check_interrupts_at(ctx, f + 0x40);
    psx_icache_fetch(ctx, f + 0x40);
    psx_cyc_step(ctx, bit(V0));
    // This is the routine's result, the frame counter. It is read after the check above, so an
    // update made there is already included.
    r[V0] = psx_cyc_load_word(ctx, counter, V0, bit(V0));
    psx_cyc_step(ctx, 0);
    psx_cyc_step(ctx, 0);

    psx_check_interrupts_at(ctx, f + 0x130);
    psx_icache_fetch(ctx, f + 0x130);
    // Reloaded from guest memory rather than from host copies, which charges the three loads and
    // honours any change made to the frame by the interrupt checks. All three use sp before it is
    // moved back.
    r[RA] = psx_cyc_load_word(ctx, r[SP] + 24, RA, bit(SP));
    r[S1] = psx_cyc_load_word(ctx, r[SP] + 20, S1, bit(SP));
    r[S0] = psx_cyc_load_word(ctx, r[SP] + 16, S0, bit(SP));
    psx_cyc_step(ctx, bit(SP));
    r[SP] += 32;

    psx_icache_fetch(ctx, f + 0x140);
    psx_cyc_step(ctx, bit(RA));
    psx_cyc_step(ctx, 0);

    psx_check_interrupts_at(ctx, r[RA]);
    ctx->pc = r[RA];
    return 1;
}

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache)
{
    s_cfg_func = func;
    // Address 0 turns the replacement off, and the gate has to be told in the same call to stay in
    // step with it.
    psx_dispatch_gate_note(PSX_DISPATCH_GATE_VSYNC, func != 0);
    s_cfg_counter = counter;
    s_cfg_gpustat_ptr = gpustat_ptr;
    s_cfg_timer1_ptr = timer1_ptr;
    s_cfg_timer1_cache = timer1_cache;
}

int psx_vsync_query_hle_try(CPUState* ctx, uint32_t target)
{
    if (s_cfg_func == 0 || target != s_cfg_func) return 0;
    return psx_vsync_query_hle_enter(ctx, s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr,
                                     s_cfg_timer1_cache);
}

// The setters return the stored value reduced to 0 or 1, so passing 5 gives 1.
int psx_vsync_query_hle_set_enabled(int on) { return static_cast<int>(s_enabled = on != 0); }
int psx_vsync_query_hle_set_horizon_enabled(int on) { return static_cast<int>(s_horizon_enabled = on != 0); }
int psx_vsync_query_hle_set_extra_horizon_enabled(int on) { return static_cast<int>(s_extra_horizon_enabled = on != 0); }
int psx_vsync_query_hle_set_horizon_any(int on) { return static_cast<int>(s_horizon_any = on != 0); }

void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra) { add_site(s_horizon_sites, s_horizon_site_count, ra); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra)
{
    add_site(s_extra_horizon_sites, s_extra_horizon_site_count, ra);
}

int psx_vsync_query_hle_stats_json(char* buf, int size)
{
    using ull = unsigned long long;
    // Writes only the members, without enclosing braces, for the caller to wrap. As with snprintf,
    // the result is the full length needed, so a value of size or more means the text was cut; a
    // size of 0 or less writes nothing.
    return std::snprintf(buf, size > 0 ? static_cast<size_t>(size) : 0,
                         "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                         "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
                         "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
                         "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
                         static_cast<int>(s_enabled), static_cast<int>(s_horizon_enabled),
                         static_cast<int>(s_extra_horizon_enabled), static_cast<int>(s_horizon_any), ull(s_calls),
                         ull(s_handled), ull(s_fallback_mode), ull(s_fallback_diagnostic), ull(s_fallback_layout),
                         s_horizon_site_count, ull(s_horizon_hits), ull(s_horizon_cycles), s_extra_horizon_site_count,
                         ull(s_extra_horizon_hits), ull(s_extra_horizon_cycles));
}

void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles)
{
    if (hits) *hits = s_horizon_hits + s_extra_horizon_hits;
    if (cycles) *cycles = s_horizon_cycles + s_extra_horizon_cycles;
}

}
