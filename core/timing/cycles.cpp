// Per-instruction cycle helpers and the batched charge. Everything here runs once or more per
// guest instruction: no allocation, no locks, no indirect calls on the common path.
#include <cstring>

// Hidden visibility: the statically linked runtime reaches these globals directly rather
// than through the global offset table.
#include "core/psx_abi.h"
PSX_HIDDEN_BEGIN
#include "core/timing/cycles.h"
#include "core/exec/lockstep.h"
#include "core/bus/memory.h"
#include "overlay/overlay.h"
PSX_HIDDEN_END

extern "C" {
uint64_t psx_cycle_count;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
int32_t g_psx_cyc_bb_defer;
uint32_t* g_psx_cyc_local_acc;
uint64_t psx_next_service_cycle;
int32_t psx_in_device_service;
int32_t g_event_step_conservative;
uint64_t g_psx_cycle_fast_limit;
uint64_t g_plp_svc_calls;
uint64_t g_plp_adv_calls, g_plp_adv_cycles;
uint32_t g_plp_adv_max;
int32_t g_psx_load_delay = -1;
// g_psx_poll_proof starts at -1 (not read yet): its bit starts set.
uint32_t g_psx_slow_paths = PSX_SLOW_POLL_PROOF | PSX_SLOW_NO_LOAD_DELAY;
}

namespace {

constexpr uint32_t kLocalAccMax = 0x0FFFFFFFu;
constexpr uint8_t kNoReg = 0x20;

inline bool service_due() {
    return psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle;
}

// Adds to the counter and catches the devices up when the horizon is reached.
inline void add_with_service_test(uint64_t n) {
    psx_cycle_count += n;
    if (!psx_in_device_service && service_due()) psx_devices_service_to_now();
}

inline void charge_direct(uint32_t n) {
    if (g_psx_slow_paths & (PSX_SLOW_LS_REPLAY | PSX_SLOW_CONSERVATIVE)) {
        psx_advance_cycles_slow(n);
        return;
    }
    add_with_service_test(n);
}

// Folds the batch into a local-accumulator value a; when the sum would not fit, the batch goes to
// the counter on its own.
inline uint32_t merge_batch_into(uint32_t a) {
    const uint32_t b = g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    if ((uint64_t)a + b > 0xFFFFFFFFull) {
        add_with_service_test(b);
        return a;
    }
    return a + b;
}

void charge_full(uint32_t n);

// The common cases of a charge: inside generated functions (the batch only grows), a batch
// already open and still below its limit, or an empty batch that the charge opens. Everything
// else (accumulator, service, replay, overflow, a charge reaching the limit) takes the full
// procedure out of line.
inline void charge(uint32_t n) {
    const uint32_t b = g_psx_cyc_batch;
    if (__builtin_expect(psx_cyc_plain(), 1)) {
        const uint64_t s = (uint64_t)b + n;
        if (g_psx_cyc_bb_defer > 0) {
            if (__builtin_expect(s <= 0xFFFFFFFFull, 1)) {
                g_psx_cyc_batch = (uint32_t)s;
                return;
            }
        } else if (b != 0) {
            if (s < g_psx_cyc_batch_limit) {
                g_psx_cyc_batch = (uint32_t)s;
                return;
            }
        } else if (psx_cyc_batch_try_open(n)) {
            return;
        }
    }
    charge_full(n);
}

inline bool load_delay_on() {
    int32_t v = g_psx_load_delay;
    if (v < 0) {
        v = psx_load_delay_enabled() ? 1 : 0;
        psx_load_delay_set(v);
    }
    return v != 0;
}

inline void absorb_or_charge(CPUState* ctx) {
    uint8_t& c = ctx->read_absorb[ctx->read_absorb_which];
    if (c > 0) c--;
    else charge(1);
}

inline void clear_mask(CPUState* ctx, uint32_t mask) {
    mask &= ~1u;
    while (mask) {
        ctx->read_absorb[__builtin_ctz(mask)] = 0;
        mask &= mask - 1;
    }
}

inline void commit_pending(CPUState* ctx) {
    const uint8_t r = ctx->load_delay_reg;
    ctx->read_absorb[r] = (uint8_t)ctx->load_delay_absorb;
    ctx->read_fudge = r;
    // With nothing pending (r = 0x20) the index and the pending register keep their values; not
    // storing them spares the next step a store-to-load dependency.
    if (r != kNoReg) {
        ctx->read_absorb_which = (uint8_t)(ctx->read_absorb_which | (r & 0x1F));
        ctx->load_delay_reg = kNoReg;
    }
}

// The cycle side of a RAM load on the fast path.
inline void ram_load_timing(CPUState* ctx, uint32_t target, uint32_t mask) {
    absorb_or_charge(ctx);
    clear_mask(ctx, mask);
    // A new load into the register a pending load targets discards that credit into slot 0.
    const uint8_t r = ctx->load_delay_reg;
    const uint8_t d = (r == target) ? 0 : r;
    ctx->read_absorb[d] = (uint8_t)ctx->load_delay_absorb;
    ctx->read_fudge = d;
    const uint8_t w = (uint8_t)(ctx->read_absorb_which | (d & 0x1F));
    ctx->load_delay_reg = kNoReg;
    ctx->read_absorb[w] = 0; // the bus is taken
    ctx->read_absorb_which = 0;
    ctx->load_delay_absorb = 5;
    charge((ctx->read_fudge & 0x20) ? 7u : 5u);
    ctx->load_delay_reg = (uint8_t)target;
}

inline bool ram_fast_path_ok(uint32_t address, uint32_t last_offset) {
    // The last offset test only matters for a misaligned access at the very end of RAM, which must
    // not read past the 2 MiB image; the bus path handles it.
    return psx_ram_load_plain_ok(address, last_offset);
}

} // namespace

extern "C" void psx_cyc_step(CPUState* ctx, uint32_t mask) {
    // Absorb-or-charge comes first; the charge itself touches no CPU state, so it is made last,
    // where it can be a tail call.
    uint8_t& c = ctx->read_absorb[ctx->read_absorb_which];
    const bool absorbed = c > 0;
    if (absorbed) c--;
    clear_mask(ctx, mask);
    commit_pending(ctx);
    if (!absorbed) charge(1);
}

extern "C" uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask) {
    if (!ram_fast_path_ok(address, PSX_RAM_BYTES - 4)) return psx_cyc_load_word_slow(ctx, address, target, mask);
    if (load_delay_on()) ram_load_timing(ctx, target, mask);
    const uint8_t* p = g_psx_ram + (address & 0x1FFFFFu);
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

extern "C" uint16_t psx_cyc_load_half(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask) {
    if (!ram_fast_path_ok(address, PSX_RAM_BYTES - 2)) return psx_cyc_load_half_slow(ctx, address, target, mask);
    if (load_delay_on()) ram_load_timing(ctx, target, mask);
    const uint8_t* p = g_psx_ram + (address & 0x1FFFFFu);
    return (uint16_t)(p[0] | (p[1] << 8));
}

extern "C" uint32_t psx_lwl(CPUState* ctx, uint32_t address, uint32_t old, uint32_t target, uint32_t mask) {
    const uint32_t m = psx_cyc_load_word(ctx, address & ~3u, target, mask);
    switch (address & 3u) {
    case 0: return (old & 0x00FFFFFFu) | (m << 24);
    case 1: return (old & 0x0000FFFFu) | (m << 16);
    case 2: return (old & 0x000000FFu) | (m << 8);
    default: return m;
    }
}

extern "C" uint32_t psx_lwr(CPUState* ctx, uint32_t address, uint32_t old, uint32_t target, uint32_t mask) {
    const uint32_t m = psx_cyc_load_word(ctx, address & ~3u, target, mask);
    switch (address & 3u) {
    case 0: return m;
    case 1: return (old & 0xFF000000u) | (m >> 8);
    case 2: return (old & 0xFFFF0000u) | (m >> 16);
    default: return (old & 0xFFFFFF00u) | (m >> 24);
    }
}

extern "C" void psx_swl(CPUState* ctx, uint32_t address, uint32_t value) {
    const uint32_t aligned = address & ~3u;
    const uint32_t m = ctx->read32(aligned);
    uint32_t w;
    switch (address & 3u) {
    case 0: w = (m & 0xFFFFFF00u) | (value >> 24); break;
    case 1: w = (m & 0xFFFF0000u) | (value >> 16); break;
    case 2: w = (m & 0xFF000000u) | (value >> 8); break;
    default: w = value; break;
    }
    ctx->write32(aligned, w);
}

extern "C" void psx_swr(CPUState* ctx, uint32_t address, uint32_t value) {
    const uint32_t aligned = address & ~3u;
    const uint32_t m = ctx->read32(aligned);
    uint32_t w;
    switch (address & 3u) {
    case 0: w = value; break;
    case 1: w = (m & 0x000000FFu) | (value << 8); break;
    case 2: w = (m & 0x0000FFFFu) | (value << 16); break;
    default: w = (m & 0x00FFFFFFu) | (value << 24); break;
    }
    ctx->write32(aligned, w);
}

extern "C" void psx_cyc_charge(uint32_t n) { charge(n); }

namespace {

[[gnu::noinline]] void charge_full(uint32_t n) {
    if (g_psx_slow_paths & (PSX_SLOW_LS_REPLAY | PSX_SLOW_CONSERVATIVE)) {
        psx_advance_cycles(n);
        return;
    }
    // Charges made while devices are being serviced never batch and never trigger service.
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    if (uint32_t* acc = g_psx_cyc_local_acc) {
        const uint64_t s = (uint64_t)*acc + n;
        if (s <= kLocalAccMax) {
            *acc = (uint32_t)s;
            return;
        }
        const uint32_t a = *acc;
        *acc = 0;
        psx_cyc_set_local_acc(nullptr);
        if (a) charge_direct(merge_batch_into(a));
        psx_cyc_set_local_acc(acc);
        *acc = n;
        return;
    }
    const uint64_t s = (uint64_t)g_psx_cyc_batch + n;
    if (s > 0xFFFFFFFFull) {
        const uint32_t old = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        add_with_service_test(old);
        charge_direct(n);
        return;
    }
    if (g_psx_cyc_bb_defer > 0) {
        g_psx_cyc_batch = (uint32_t)s;
        return;
    }
    if (g_psx_cyc_batch == 0) {
        const uint32_t limit = psx_cyc_batch_open_limit();
        g_psx_cyc_batch_limit = limit;
        if (s < limit) g_psx_cyc_batch = (uint32_t)s;
        else charge_direct((uint32_t)s);
        return;
    }
    if (s < g_psx_cyc_batch_limit) {
        g_psx_cyc_batch = (uint32_t)s;
        return;
    }
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    charge_direct((uint32_t)s);
}

} // namespace

extern "C" void psx_cyc_batch_flush(void) {
    if (uint32_t* acc = g_psx_cyc_local_acc) {
        if (const uint32_t a = *acc) {
            *acc = 0;
            psx_cyc_set_local_acc(nullptr);
            charge_direct(merge_batch_into(a));
            psx_cyc_set_local_acc(acc);
        }
    }
    if (const uint32_t b = g_psx_cyc_batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        charge_direct(b);
    }
}

extern "C" void psx_advance_cycles(uint32_t n) {
    // The common case (native code's flushes): no batch open, plain charging, no catch-up running.
    if (__builtin_expect((g_psx_cyc_batch | (g_psx_slow_paths & PSX_SLOW_CHARGE_STEP)) == 0 &&
                             n != 0,
                         1)) {
        // add_with_service_test without its catch-up test: the catch-up's bit is in the one above.
        psx_cycle_count += n;
        if (service_due()) psx_devices_service_to_now();
        return;
    }
    if (const uint32_t b = g_psx_cyc_batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if ((uint64_t)b + n > 0xFFFFFFFFull) add_with_service_test(b);
        else n += b;
    }
    if (n == 0) return;
    charge_direct(n);
}

extern "C" uint64_t psx_get_cycle_count(void) { return psx_cycle_count_now(); }
