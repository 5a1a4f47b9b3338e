// Bus-timed loads: the slow paths of the cycle helpers and the load-delay bookkeeping they share.
#include "core/timing/cycles.h"
#include "core/exec/lockstep.h"
#include "core/bus/memory_internal.h"
#include "diagnostics/debug_server.h"
#include "overlay/overlay.h"
#include "platform/env.h"

using namespace psxmem;

extern "C" {
// Charges a load's cycles before its value is read. The common timing step settles the credit of
// the previous load, then charges the new access and leaves its cost pending in the CPU state,
// where the next timed load picks it up. The switches start negative, meaning not read yet, and
// take their value from the environment on first use.
int64_t g_psx_poll_proof = -1;
}

namespace {

int s_mmio_wait = -1;

bool mmio_wait_on()
{
    if (s_mmio_wait < 0) {
        const char* v = psx_env_get("PSX_MMIO_WAIT");
        // Only the exact text "0" turns the waits off; "00" leaves them on.
        s_mmio_wait = (v && v[0] == '0' && v[1] == 0) ? 0 : 1;
    }
    return s_mmio_wait == 1;
}

long long poll_proof()
{
    if (g_psx_poll_proof < 0) {
        long long n = psx_env_int("PSX_POLL_PROOF", 0);
        // The setter matters even for 0: moving from -1 to 0 clears the slow-path bit, so byte
        // loads may return to their plain path.
        PSX_SLOW_SWITCH_SET(g_psx_poll_proof, PSX_SLOW_POLL_PROOF, n > 0 ? n : 0);
    }
    return g_psx_poll_proof;
}

uint32_t wait_states(uint32_t p, uint32_t size)
{
    // RAM and its mirrors cost 3 at any size and do not depend on the switch tested on the next
    // line.
    if (p < 0x800000u) return 3;
    if (p < 0x1F801000u || p > 0x1F802FFFu || !mmio_wait_on()) return 0;
    if (p >= 0x1F801C00u && p <= 0x1F801FFFu) return size == 4 ? 36 : 16;
    // The cost grows with the access: 6 for a byte, 24 for a word.
    if (p >= 0x1F801800u && p <= 0x1F80180Fu) return 6 * size;
    if ((p >= 0x1F801810u && p <= 0x1F801817u) || (p >= 0x1F801820u && p <= 0x1F801827u) ||
        (p >= 0x1F801040u && p <= 0x1F80105Fu) || (p >= 0x1F801070u && p <= 0x1F801077u) ||
        (p >= 0x1F801080u && p <= 0x1F8010FFu) || p < 0x1F801024u || (p >= 0x1F801100u && p <= 0x1F80113Fu))
        return 1;
    return 0;
}

// Reads that may skip the bus callbacks: nothing is watching or recording them.
inline bool direct_ram_ok(uint32_t address)
{
    return (g_psx_slow_paths & PSX_SLOW_DIRECT_READ) == 0 && address < 0xC0000000u && (address & 0x1FFFFFFFu) < 0x800000u;
}

}  // namespace

extern "C" {

int psx_load_delay_enabled(void)
{
    if (g_psx_load_delay < 0) {
        const char* v = psx_env_get("PSX_LOAD_DELAY");
        psx_load_delay_set((v && v[0] == '0') ? 0 : 1);
    }
    return g_psx_load_delay;
}

void psx_cyc_readmem(CPUState* ctx, uint32_t physical, uint32_t size, uint32_t base, uint32_t target)
{
    // Drops the credit in the selected slot, which after psx_cyc_load_timing can be the one it has
    // just committed, so back-to-back loads do not keep it.
    ctx->read_absorb[ctx->read_absorb_which] = 0;
    ctx->read_absorb_which = 0;
    // The page at 0x1F800000 charges nothing and leaves no credit, but the target is still
    // recorded as pending.
    if ((physical >> 12) == 0x1F800u) {
        ctx->load_delay_absorb = 0;
        ctx->load_delay_reg = static_cast<uint8_t>(target);
        return;
    }
    const uint32_t w = wait_states(physical, size);
    ctx->load_delay_absorb = base + w;
    // Bit 5 of read_fudge is set when the last commit found no pending register (0x20). A RAM word
    // load then costs 2 + 3 + 2 = 7 cycles, and 5 right after another load. The extra 2 never
    // enter the credit.
    psx_advance_cycles((ctx->read_fudge & 0x20u) ? base + w + 2 : base + w);
    ctx->load_delay_reg = static_cast<uint8_t>(target);
    if (physical < 0x800000u) {
        const long long n = poll_proof();
        if (n > 0 && g_ls_mode != 2) {
            // The counter is bumped directly only while the sum stays within the fast limit;
            // otherwise the full advance does it.
            if (!g_event_step_conservative && g_psx_cycle_fast_limit &&
                psx_cycle_count + static_cast<uint64_t>(n) <= g_psx_cycle_fast_limit)
                psx_cycle_count += static_cast<uint64_t>(n);
            else
                psx_advance_cycles(static_cast<uint32_t>(n));
        }
    }
}

void psx_cyc_load_timing(CPUState* ctx, uint32_t address, uint32_t size, uint32_t target, uint32_t mask)
{
    if (!psx_load_delay_enabled()) return;
    // Absorb-or-charge the instruction's own cycle.
    uint8_t& a = ctx->read_absorb[ctx->read_absorb_which];
    // One unit of credit in the selected slot pays for this instruction's cycle; this must come
    // before the mask clears slots.
    if (a > 0)
        --a;
    else
        psx_cyc_charge(1);
    // Visits each set bit from the lowest up, skipping slot 0: mask 0x111 clears slots 4 and 8.
    for (uint32_t m = mask & ~1u; m; m &= m - 1) ctx->read_absorb[__builtin_ctz(m)] = 0;
    // Commit the pending load; a new load into the same register drops its credit into slot 0.
    const uint32_t r = ctx->load_delay_reg;
    const uint32_t d = r == target ? 0 : r;
    ctx->read_absorb[d] = static_cast<uint8_t>(ctx->load_delay_absorb);
    ctx->read_fudge = static_cast<uint8_t>(d);
    // With nothing pending d is 0x20, whose low five bits are 0, so the selected slot stays as it
    // was.
    ctx->read_absorb_which = static_cast<uint8_t>(ctx->read_absorb_which | (d & 0x1Fu));
    ctx->load_delay_reg = 0x20;
    psx_cyc_readmem(ctx, address & 0x1FFFFFFFu, size, 2, target);
}

uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    psx_cyc_load_timing(ctx, address, 4, target, mask);
    return psx_read_word(address);
}

uint16_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    psx_cyc_load_timing(ctx, address, 2, target, mask);
    return static_cast<uint16_t>(psx_read_half(address));
}

void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    psx_cyc_load_timing(ctx, address, 4, target, mask);
}

uint8_t psx_cyc_load_byte(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask)
{
    psx_cyc_load_timing(ctx, address, 1, target, mask);
    if (direct_ram_ok(address)) return ram[address & 0x1FFFFFu];
    return static_cast<uint8_t>(psx_read_byte(address));
}

// Goes straight to the access charge with base 1, without settling the earlier credit. Target 32
// names no general register.
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t address)
{
    psx_cyc_readmem(ctx, address & 0x1FFFFFFFu, 4, 1, 32);
    // The offset limit keeps all four bytes inside RAM.
    if (direct_ram_ok(address) && (address & 0x1FFFFFu) <= 0x1FFFFCu) return ld32(ram + (address & 0x1FFFFFu));
    return psx_read_word(address);
}

}
