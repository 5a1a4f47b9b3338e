// Kernel-call and boot-skip hooks of the compiled BIOS.
#include "core/sched/bios_hooks.h"

#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_image.h"
#include "core/sched/exceptions.h"
#include "core/exec/fntrace.h"

namespace {

// Answers the kernel's B0 event calls on the host, skips the boot shell once, and logs the kernel
// calls it sees. psx_bios_hle_configure must run first: it sets both switches from the active
// image's anchors and installs bios_hle_dispatch as the hook. That hook sends B0 calls to
// event_call, which works directly on the event blocks in guest RAM, so host and BIOS share one
// table and any call can be left to the BIOS. Performed and passed calls alike end up in the ring
// through hle_record.
int32_t s_call_hle_on = 0;
int32_t s_boot_skip_on = 0;
bool s_shell_skipped = false;

PsxHleRecord s_ring[PSX_HLE_RING_SIZE];
uint64_t s_ring_seq = 0;

constexpr uint32_t kEvcbTable = 0xA0000120u;
constexpr uint32_t kEvcbTableSize = 0xA0000124u;
constexpr uint32_t kPcbPointer = 0xA0000108u;
constexpr uint32_t kEvcbBytes = 28;

constexpr uint32_t kEvFree = 0, kEvDisabled = 0x1000, kEvEnabled = 0x2000, kEvFired = 0x4000;
constexpr uint32_t kModeCall = 0x1000, kModeMark = 0x2000;

// Follows the pointer through the uncached mirror. A null pointer, or one at or above 2 MB
// physical, gives 0; for example 0x8000E000 is read at 0xA000E000.
uint32_t current_tcb(CPUState* ctx) {
    const uint32_t pcb = ctx->read32(kPcbPointer);
    if (pcb == 0 || (pcb & 0x1FFFFFFFu) >= 0x200000u) return 0;
    return ctx->read32(0xA0000000u | (pcb & 0x1FFFFFFFu));
}

void hle_record(uint32_t vector, uint32_t fn, CPUState* ctx, uint32_t result, uint8_t handled) {
    const uint32_t* g = ctx->gpr;
    const uint32_t tcb = current_tcb(ctx);
    const uint8_t in_exc = psx_get_in_exception() ? 1 : 0;
    const uint64_t now = psx_get_cycle_count();
    // Looks back over at most eight records, fewer while the ring is young so that the subtraction
    // below can't underflow. A guest polling the same call then raises one record's repeat count
    // instead of flooding the ring.
    const uint64_t back = s_ring_seq < 8 ? s_ring_seq : 8;
    for (uint64_t k = 1; k <= back; ++k) {
        PsxHleRecord& r = s_ring[(s_ring_seq - k) % PSX_HLE_RING_SIZE];
        if (r.vector == vector && r.fn == fn && r.handled == handled && r.a0 == g[4] &&
            r.a1 == g[5] && r.a2 == g[6] && r.a3 == g[7] && r.ra == g[31] && r.result == result &&
            r.tcb == tcb && r.in_exception == in_exc) {
            ++r.repeat;
            r.last_cycle = now;
            return;
        }
    }
    PsxHleRecord& r = s_ring[s_ring_seq % PSX_HLE_RING_SIZE];
    r.seq = s_ring_seq;
    r.first_cycle = now;
    r.last_cycle = now;
    r.vector = vector;
    r.fn = fn;
    r.a0 = g[4];
    r.a1 = g[5];
    r.a2 = g[6];
    r.a3 = g[7];
    r.ra = g[31];
    r.result = result;
    r.repeat = 1;
    r.tcb = tcb;
    r.handled = handled;
    r.in_exception = in_exc;
    ++s_ring_seq;
}

// Calls the event handler as a guest function returning to the kernel's DeliverEvent anchor.
void call_handler(CPUState* ctx, uint32_t handler) {
    // The dispatch works on the live context, so ra and the execution phase are put back for the
    // code that made the event call.
    const uint32_t ra = ctx->gpr[31];
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, handler, psx_bios_image.deliver_event_anchor);
    g_exec_phase = phase;
    ctx->gpr[31] = ra;
}

// The six event calls. Returns 1 with v0 set when performed, 0 to leave the call to the BIOS.
int event_call(CPUState* ctx, uint32_t fn) {
    const uint32_t table = ctx->read32(kEvcbTable);
    const uint32_t size = ctx->read32(kEvcbTableSize);
    // The unsigned subtraction rejects both ends in one test: a size below 28 wraps to a huge
    // value, and the largest accepted size gives 4096 blocks.
    if (table == 0 || size - kEvcbBytes >= 0x1C000u) return 0;
    const uint32_t n = size / kEvcbBytes;
    const uint32_t a0 = ctx->gpr[4], a1 = ctx->gpr[5];
    auto block = [&](uint32_t i) { return table + i * kEvcbBytes; };
    // A handle naming a block past the table is the BIOS's business; nothing is written.
    const uint32_t index = a0 & 0xFFFFu;
    uint32_t v0 = 0, cost = 0;
    switch (fn) {
    case 7: {
        // A handler may overwrite argument registers, so the match uses the copies taken above.
        // Blocks are read afresh, so a handler that changes a later block affects the rest of the
        // scan.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t b = block(i);
            if (ctx->read32(b + 4) != kEvEnabled || ctx->read32(b) != a0 || ctx->read32(b + 8) != a1)
                continue;
            const uint32_t mode = ctx->read32(b + 12);
            if (mode == kModeCall) {
                const uint32_t handler = ctx->read32(b + 16);
                if (handler != 0 && psx_bios_image.deliver_event_anchor != 0) call_handler(ctx, handler);
            } else if (mode == kModeMark) {
                // A fired block no longer matches as enabled, so further deliveries pass it by
                // until call 11 or 12 enables it again.
                ctx->write32(b + 4, kEvFired);
            }
        }
        v0 = 0;
        cost = 12 * n + 36;
        break;
    }
    case 8: {
        uint32_t i = 0;
        while (i < n && ctx->read32(block(i) + 4) != kEvFree) ++i;
        if (i < n) {
            const uint32_t b = block(i);
            ctx->write32(b, a0);
            ctx->write32(b + 8, a1);
            ctx->write32(b + 12, ctx->gpr[6]);
            ctx->write32(b + 16, ctx->gpr[7]);
            ctx->write32(b + 4, kEvDisabled);
            // The low 16 bits carry the block index, which the other calls take back out: block 5
            // gives 0xF1000005.
            v0 = 0xF1000000u | i;
            cost = 6 * (i + 1) + 40;
        } else {
            v0 = 0xFFFFFFFFu;
            cost = 6 * n + 40;
        }
        break;
    }
    case 9:
        if (index >= n) return 0;
        ctx->write32(block(index) + 4, kEvFree);
        v0 = 1;
        cost = 36;
        break;
    case 11:
        if (index >= n) return 0;
        // Testing consumes the event: a fired block returns 1 once and is enabled again, while in
        // any other state v0 stays 0.
        if (ctx->read32(block(index) + 4) == kEvFired) {
            ctx->write32(block(index) + 4, kEvEnabled);
            v0 = 1;
        }
        cost = 40;
        break;
    case 12:
    case 13:
        if (index >= n) return 0;
        // A free block stays free, yet the call still returns 1. Enabling a fired block drops its
        // unread event.
        if (ctx->read32(block(index) + 4) != kEvFree)
            ctx->write32(block(index) + 4, fn == 12 ? kEvEnabled : kEvDisabled);
        v0 = 1;
        cost = 40;
        break;
    default:
        return 0;
    }
    // v0 is written last because an event handler may have used it. The cost is charged before
    // recording, so the record's cycle includes it.
    ctx->gpr[2] = v0;
    psx_advance_cycles(cost);
    hle_record(0xB0u, fn, ctx, v0, PSX_HLE_PERFORMED);
    return 1;
}

} // namespace

extern "C" {

// Wanting the call tier also asks for the boot skip unless the real intro is wanted. With in =
// {1,0,0,1,1,1} the result is {1,1,0,0}; with in[5] = 0 both boot skip outputs stay 0.
void psx_bios_hle_plan(uint32_t out[4], const uint32_t in[6]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (in[0]) {
        out[0] = in[3] ? 1 : 0;
        out[2] = in[3] ? 0 : 1;
    }
    if ((in[0] && !in[1]) || in[2]) {
        if (in[5]) {
            out[1] = in[4] ? 1 : 0;
            out[3] = in[4] ? 0 : 1;
        }
    }
}

void psx_bios_hle_configure(int call_tier, int boot_skip) {
    s_call_hle_on = (call_tier && psx_bios_image.deliver_event_anchor != 0) ? 1 : 0;
    s_boot_skip_on = (boot_skip && psx_bios_image.shell_entry_anchor != 0) ? 1 : 0;
    // Each configuration allows one new shell skip.
    s_shell_skipped = false;
    psx_bios_hle_hook_set((s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : nullptr);
}

int psx_bios_hle_enabled(void) { return s_call_hle_on; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }
// Stays true after the shell was skipped, until the game has started.
int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started(); }

const char* psx_bios_hle_backend_name(void) {
    return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

const PsxHleRecord* psx_hle_ring_entry(uint64_t seq) {
    // With s_ring_seq at 16385, record 0 has been overwritten and gives null, while record 1 is
    // still held. The pointer refers to the live slot, which later calls can reuse.
    if (seq >= s_ring_seq || s_ring_seq - seq > PSX_HLE_RING_SIZE) return nullptr;
    return &s_ring[seq % PSX_HLE_RING_SIZE];
}

// Returns 1 when the call is done and the guest routine must not run, 0 to carry on into the BIOS.
int bios_hle_dispatch(CPUState* ctx, uint32_t target) {
    if (target == 0xA0u || target == 0xC0u) {
        hle_record(target, ctx->gpr[9], ctx, 0, PSX_HLE_PASSED);
        return 0;
    }
    if (target == 0xB0u) {
        const uint32_t fn = ctx->gpr[9];
        if (s_call_hle_on && event_call(ctx, fn)) return 1;
        hle_record(0xB0u, fn, ctx, 0, PSX_HLE_PASSED);
        return 0;
    }
    const uint32_t anchor = psx_bios_image.shell_entry_anchor;
    if (anchor != 0 && target == anchor && s_boot_skip_on && !s_shell_skipped &&
        !fntrace_is_game_started()) {
        // Set before returning so that a later entry to the shell runs it normally.
        s_shell_skipped = true;
        ctx->gpr[2] = 0;
        hle_record(anchor, 0, ctx, 0, PSX_HLE_SHELL_SKIPPED);
        return 1;
    }
    return 0;
}

} // extern "C"
