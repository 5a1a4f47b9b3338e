// Idle skip: observation of polling loops at the interrupt check.
#include "core/timing/idle_skip.h"

#include <cstring>

#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/cpu/interp_slice.h"
#include "core/exec/lockstep.h"
#include "core/bus/memory.h"
#include "platform/env.h"
#include "state/state.h"

extern "C" {

int32_t g_idle_skip_enabled = -1;
int32_t g_idle_note_suppress = 0;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_pc = 0;
uint32_t g_idle_skip_last_quantum = 0;

} // extern "C"

namespace {

// Longest loop iteration, in cycles, that is still taken for polling.
constexpr uint32_t kMaxPeriod = 0x8000u;
// A skip longer than this is refused outright, not shortened.
constexpr uint64_t kMaxSkip = 1200000u;

uint32_t s_idle_pc = 0;
bool s_idle_have_snap = false;
uint32_t s_idle_gpr[32];
uint32_t s_idle_hi = 0, s_idle_lo = 0;
uint64_t s_idle_last_cycle = 0;
uint64_t s_idle_last_stores = 0;
uint64_t s_idle_last_mmio = 0;
uint32_t s_idle_quantum = 0;
// -2 means no pattern, -1 a loop that changes no register, and 1 to 31 the one register that
// counts down.
int32_t s_idle_progress_reg = -2;
int32_t s_idle_progress_delta = 0;
uint32_t s_idle_streak = 0;

void clear_pattern() {
    s_idle_quantum = 0;
    s_idle_progress_reg = -2;
    s_idle_progress_delta = 0;
    s_idle_streak = 0;
}

void forget() {
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = false;
}

void snapshot(const CPUState* ctx) {
    // Register 0 is left out here and in the comparison, which also starts at 1.
    std::memcpy(&s_idle_gpr[1], &ctx->gpr[1], 31 * sizeof(uint32_t));
    s_idle_hi = ctx->hi;
    s_idle_lo = ctx->lo;
    s_idle_have_snap = true;
}

void remember(uint64_t now, uint64_t stores, uint64_t mmio) {
    s_idle_last_cycle = now;
    s_idle_last_stores = stores;
    s_idle_last_mmio = mmio;
}

} // namespace

extern "C" {

int psx_idle_skip_is_enabled(void) {
    // Tested on every call, ahead of the cached setting, so these modes win without overwriting
    // it.
    if (psx_netplay_active() || psx_selfcheck_enabled()) return 0;
    if (g_idle_skip_enabled < 0) {
        const char* v = psx_env_get("PSX_IDLE_SKIP");
        psx_idle_skip_set_enabled((v && v[0] == '1') ? 1 : 0);
    }
    return g_idle_skip_enabled;
}

// Compares the CPU state at successive checks of the same pc. When an iteration repeats with equal
// length and effect, and without stores or device accesses, the remaining iterations before the
// next event are charged at once.
void psx_idle_note_check(CPUState* ctx, uint32_t pc) {
    if (g_ls_replay_active || g_idle_note_suppress != 0 || !psx_idle_skip_is_enabled()) return;
    if (pc == 0 || psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode) {
        forget();
        return;
    }
    const uint64_t now = psx_get_cycle_count();
    const uint64_t stores = g_guest_store_count;
    const uint64_t mmio = g_mmio_access_count;
    const bool quiet = stores == s_idle_last_stores && mmio == s_idle_last_mmio;

    // The first visit to a pc records the counters, the second quiet one takes the register
    // snapshot, and comparison starts with the third. A store or device access in between starts
    // this over.
    if (!(pc == s_idle_pc && s_idle_have_snap && quiet)) {
        if (pc == s_idle_pc && quiet) {
            snapshot(ctx);
            clear_pattern();
        } else {
            s_idle_pc = pc;
            clear_pattern();
            s_idle_have_snap = false;
        }
        remember(now, stores, mmio);
        return;
    }

    int changed = 0;
    uint32_t k = 0;
    for (uint32_t i = 1; i < 32 && changed < 2; ++i) {
        if (ctx->gpr[i] != s_idle_gpr[i]) {
            ++changed;
            k = i;
        }
    }
    int32_t progress, delta = 0;
    if (ctx->hi != s_idle_hi || ctx->lo != s_idle_lo) {
        progress = -2;
    } else if (changed == 1) {
        delta = static_cast<int32_t>(ctx->gpr[k] - s_idle_gpr[k]);
        // Only a register falling by exactly one counts as progress; any other change could alter
        // what the loop does next.
        progress = delta == -1 ? static_cast<int32_t>(k) : -2;
    } else {
        progress = changed == 0 ? -1 : -2;
    }

    const uint64_t period = now - s_idle_last_cycle;
    if (progress == -2 || period < 1 || period > kMaxPeriod) {
        clear_pattern();
        snapshot(ctx);
        remember(now, stores, mmio);
        return;
    }

    bool attempt = false;
    if (period == s_idle_quantum && progress == s_idle_progress_reg && delta == s_idle_progress_delta) {
        if (s_idle_streak > 999999u) {
            attempt = true;
        } else {
            // The first comparison sets the streak to 1, so the fourth equal one is the earliest
            // to attempt a skip.
            attempt = s_idle_streak >= 3;
            ++s_idle_streak;
        }
    } else {
        s_idle_quantum = static_cast<uint32_t>(period);
        s_idle_progress_reg = progress;
        s_idle_progress_delta = delta;
        s_idle_streak = 1;
    }
    snapshot(ctx);
    remember(now, stores, mmio);
    if (!attempt) return;

    // The devices lag behind the counter; bring them to now so the distance
    // to the event is exact and the skip lands where spinning would.
    psx_devices_service_to_now();
    const uint64_t next = psx_idle_cycles_to_next_observable_event();
    if (next <= period) return;
    // Rounds up to whole iterations so the loop keeps its phase: 1000 cycles to the event at a
    // period of 300 give 4 iterations, 1200 cycles.
    const uint64_t n = (next + period - 1) / period;
    uint64_t cycles;
    if (progress >= 1) {
        const uint32_t v = ctx->gpr[progress];
        // The countdown stops at 1 at the lowest, leaving the final decrement to the guest's own
        // code. With v = 3 and n = 4, two iterations are skipped; with v at 0 or 1, none.
        const uint64_t vm1 = v == 0 ? 0 : v - 1u;
        const uint64_t m = n < vm1 ? n : vm1;
        if (m == 0) return;
        cycles = period * m;
        if (cycles > kMaxSkip) return;
        ctx->gpr[progress] = v - static_cast<uint32_t>(m);
    } else {
        cycles = period * n;
        if (cycles > kMaxSkip) return;
    }

    ++g_idle_skip_count;
    g_idle_skip_cycles += cycles;
    g_idle_skip_last_pc = pc;
    g_idle_skip_last_quantum = static_cast<uint32_t>(period);
    psx_advance_cycles(static_cast<uint32_t>(cycles));
    // The pattern must be confirmed again before another skip. The fresh snapshot and counters
    // keep the skipped cycles and the lowered register from looking like one odd iteration.
    s_idle_streak = 0;
    snapshot(ctx);
    remember(psx_get_cycle_count(), g_guest_store_count, g_mmio_access_count);
}

void psx_idle_skip_reset_observation(void) {
    // The cleared pc matches no later check, since a check at pc 0 returns early.
    forget();
    s_idle_progress_reg = -2;
    s_idle_last_cycle = psx_cycle_count;
}

} // extern "C"
