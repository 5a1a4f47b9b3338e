// Traps, kernel calls and unknown dispatch targets.
#include "core/cpu/traps.h"

#include <cstdio>
#include <cstring>

#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "diagnostics/fatal.h"
#include "diagnostics/rings.h"
#include "platform/env.h"

extern "C" {

// Turns the guest's abnormal control transfers into either a new ctx->pc or a fatal report: system
// calls, breaks, arithmetic overflow, unaligned accesses and dispatch targets without a known
// block. psx_unknown_dispatch is a chain whose order matters: the exception sentinel and the null
// target come first, then misaligned addresses, then decoding of small guest trampolines, and only
// what is left is recorded as unknown. Fatal paths format their text into a bounded buffer and end
// in trap_crash.
uint64_t g_sentinel_reach_traps = 0;
// Resume pc seen the last time the sentinel was reached outside an exception; 0 means there was
// none to resume.
uint32_t g_sentinel_reach_async = 0;

static int s_unaligned_calls = 0;
// -1 until the first unknown dispatch that needs it, then 0 or 1, so later changes to the
// environment have no effect.
static int s_fail_fast_env = -1;

// Ignores the upper half, so a whole instruction word can be passed: 0x2402FFF0 gives 0xFFFFFFF0.
static inline uint32_t sext16(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFFu)));
}

// The call number is in a0. Codes 1 and 2 are done here on SR without running guest code, 3 goes
// to the scheduler, and any other number enters the guest's own exception handler, returning 1.
// ctx->pc must be current on entry, because it becomes EPC.
uint32_t psx_syscall(CPUState* ctx) {
    const uint32_t code = ctx->gpr[4];
    uint32_t& sr = ctx->cop0[PSX_COP0_SR];
    switch (code) {
    case 1: // EnterCriticalSection
        // The old interrupt-enable bit is the call's result, so it has to be read before the next
        // line clears it.
        ctx->gpr[2] = sr & 1u;
        sr &= ~1u;
        g_pc0_reason = 3;
        ctx->pc = 0;
        return 0;
    case 2: // ExitCriticalSection
        // Bit 0 enables interrupts globally and bit 10 unmasks the hardware interrupt line;
        // delivery needs both.
        sr |= 0x401u;
        g_pc0_reason = 3;
        ctx->pc = 0;
        return 0;
    case 3:
        return psx_sched_change_thread(ctx);
    default:
        break;
    }
    // A zero first word at the RAM exception vector is taken as no handler installed.
    if (ctx->read32(0x80000080u) == 0) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", code, ctx->pc);
        std::fprintf(stderr, "%s\n", msg);
        trap_crash(msg);
    }
    const uint32_t sr_before = sr;
    ctx->cop0[PSX_COP0_EPC] = ctx->pc;
    // Clears the exception code in bits 2-6 and writes 8 (syscall), since 8 << 2 is 0x20; the
    // pending-interrupt bits stay.
    ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & 0xFFFFFF83u) | 0x20u;
    // Pushes the three-level mode stack as the CPU does on an exception: low bits 000001 become
    // 000100, so the handler starts in kernel mode with interrupts off and the previous state can
    // be restored by RFE.
    sr = (sr & ~0x3Fu) | ((sr & 0xFu) << 2);
    // SR bit 22 selects the ROM vector instead of the one in RAM.
    psx_dispatch(ctx, (sr_before & (1u << 22)) ? 0xBFC00180u : 0x80000080u);
    return 1;
}

void psx_break(CPUState*, uint32_t code, uint32_t pc) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code & 0xFFFFFu);
    trap_crash(msg);
}

void psx_arith_overflow(CPUState* ctx) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "OVERFLOW @ PC=0x%08X", ctx->pc);
    trap_crash(msg);
}

// Only the first three calls build a report; from the fourth on the access is just counted.
void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc) {
    ++s_unaligned_calls;
    if (s_unaligned_calls > 3) return;
    char msg[1024];
    size_t n = 0;
    auto add = [&](const char* fmt, auto... args) {
        if (n >= sizeof msg) return;
        const int w = std::snprintf(msg + n, sizeof msg - n, fmt, args...);
        if (w > 0) n += static_cast<size_t>(w);
        // snprintf returns the length it wanted, which can pass the end; the clamp keeps n on the
        // terminator, so later appends add nothing.
        if (n >= sizeof msg) n = sizeof msg - 1;
    };
    add("ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
        "  Callback table at 0x800DFEE0:",
        address, pc, ctx->gpr[31], ctx->gpr[2], ctx->gpr[4], ctx->gpr[25], s_unaligned_calls);
    // Eleven words, 0x800DFEE0 to 0x800DFF08; the mask printed below is the word right after them.
    for (int i = 0; i < 11; ++i) add(" [%d]=0x%08X", i, ctx->read32(0x800DFEE0u + 4u * i));
    add("\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", ctx->read32(0x800DFF0Cu), ctx->gpr[16],
        ctx->gpr[17], ctx->gpr[18]);
    trap_crash(msg);
}

// Appends up to 16 RAM locations holding value; stops once the text passes limit.
static void ram_scan(char* buf, size_t cap, size_t& n, uint32_t value, size_t limit) {
    auto add = [&](const char* fmt, auto... args) {
        if (n >= cap) return;
        const int w = std::snprintf(buf + n, cap - n, fmt, args...);
        if (w > 0) n += static_cast<size_t>(w);
        if (n >= cap) n = cap - 1;
    };
    add("\n  RAM scan for 0x%08X:\n", value);
    const uint8_t* ram = memory_get_ram_ptr();
    int found = 0;
    if (ram) {
        // 0x1FFFFC is the last aligned word of 2 MB, and only word-aligned copies are found. A hit
        // line takes 33 characters, so a limit at least that far below the capacity lets the last
        // one fit whole.
        for (uint32_t off = 0; off <= 0x1FFFFCu && found < 16 && n <= limit; off += 4) {
            uint32_t w;
            std::memcpy(&w, ram + off, 4);
            if (w == value) {
                add("    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
                ++found;
            }
        }
    }
    if (!found) add("    (not found in 2MB PSX RAM)\n");
}

static void misaligned_report(CPUState* ctx, uint32_t target, uint32_t key) {
    static char buf[16384];
    size_t n = 0;
    auto add = [&](const char* fmt, auto... args) {
        if (n >= sizeof buf) return;
        const int w = std::snprintf(buf + n, sizeof buf - n, fmt, args...);
        if (w > 0) n += static_cast<size_t>(w);
        if (n >= sizeof buf) n = sizeof buf - 1;
    };
    const uint32_t* g = ctx->gpr;
    add("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
        "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n"
        "  $v0:          0x%08X\n  $a0:          0x%08X\n  $a1:          0x%08X\n"
        "  $a2:          0x%08X\n  $a3:          0x%08X\n  COP0_EPC:     0x%08X\n"
        "  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
        target, target & ~3u, key, ctx->pc, g[31], g[25], g[2], g[4], g[5], g[6], g[7],
        ctx->cop0[PSX_COP0_EPC], ctx->cop0[PSX_COP0_SR], ctx->cop0[PSX_COP0_CAUSE]);
    const uint64_t total = crash_trace_dispatch_seq_get();
    const int shown = static_cast<int>(total < 32 ? total : 32);
    add("\n  dispatch_tail (last %d of %llu):\n", shown, static_cast<unsigned long long>(total));
    for (int i = 0; i < shown && n <= 16335; ++i)
        add("    [%3d] 0x%08X\n", i, crash_trace_dispatch_ring_get(static_cast<uint32_t>(i)));
    ram_scan(buf, sizeof buf, n, target, 16319);
    // The address may also be stored without its low bits: 0x80012346 is searched again as
    // 0x80012344.
    if ((target & ~3u) != target) ram_scan(buf, sizeof buf, n, target & ~3u, 16319);
    std::fprintf(stderr, "%s", buf);
    trap_crash(buf);
}

// Follows the small trampolines guest code jumps through. 1 = matched.
static int follow_trampoline(CPUState* ctx, uint32_t target) {
    const uint32_t w0 = ctx->read32(target);
    const uint32_t w1 = ctx->read32(target + 4);
    const uint32_t w2 = ctx->read32(target + 8);
    const uint32_t op = w0 >> 26;
    const uint32_t rs0 = (w0 >> 21) & 0x1Fu;
    const uint32_t rt0 = (w0 >> 16) & 0x1Fu;
    if (op == 0 && (w0 & 0x3Fu) == 8) { // jr rs
        ctx->pc = ctx->gpr[rs0];
        return 1;
    }
    if (op == 2) { // j
        // The top four bits come from the jump's own address: 0x08004000 at 0x80001000 goes to
        // 0x80010000.
        ctx->pc = (target & 0xF0000000u) + 4u * (w0 & 0x3FFFFFFu);
        return 1;
    }
    if (op == 9 && rs0 == 0) { // li rt, imm ; jr rt ; [li rX, imm2]
        // The jump must use the very register just loaded, otherwise the target is not known from
        // these words.
        if ((w1 & 0xFC1FFFFFu) == 8 && ((w1 >> 21) & 0x1Fu) == rt0) {
            ctx->pc = sext16(w0);
            // This is the jump's delay slot, which takes effect before the target runs, so its
            // register load is applied here.
            if ((w2 & 0xFFE00000u) == 0x24000000u) {
                const uint32_t rx = (w2 >> 16) & 0x1Fu;
                if (rx != 0) ctx->gpr[rx] = sext16(w2);
            }
            return 1;
        }
        return 0;
    }
    if (op == 15) { // lui rt, hi ; ori/addiu rt, rt, lo
        const uint32_t op1 = w1 >> 26;
        if ((op1 != 13 && op1 != 9) || ((w1 >> 21) & 0x1Fu) != rt0 || ((w1 >> 16) & 0x1Fu) != rt0)
            return 0;
        const uint32_t hi = (w0 & 0xFFFFu) << 16;
        // ori zero-extends and addiu sign-extends: with hi 0x8001 and lo 0x8000 the results are
        // 0x80018000 and 0x80008000.
        const uint32_t m = op1 == 13 ? (hi | (w1 & 0xFFFFu)) : (hi + sext16(w1));
        const uint32_t jr_rt = (rt0 << 21) | 8u;
        if (w2 == jr_rt) {
            ctx->pc = m;
            return 1;
        }
        // Jump table: sll rd, rs2, 2 ; addu rt, rt, rd ; lw rt, off(rt) ; jr rt
        const uint32_t w3 = ctx->read32(target + 12);
        const uint32_t w4 = ctx->read32(target + 16);
        const uint32_t w5 = ctx->read32(target + 20);
        if ((w2 & 0xFC0007FFu) != 0x80u) return 0;
        const uint32_t sll_rd = (w2 >> 11) & 0x1Fu;
        const uint32_t sll_src = (w2 >> 16) & 0x1Fu;
        // The mask drops bit 0 of the function code, so add and addu both match.
        if ((w3 & 0xFC0007FEu) != 0x20u || ((w3 >> 21) & 0x1Fu) != rt0 ||
            ((w3 >> 11) & 0x1Fu) != rt0 || ((w3 >> 16) & 0x1Fu) != sll_rd)
            return 0;
        // Multiplying by 0x210000 puts rt0 in both the base and the destination field of lw.
        if ((w4 & 0xFFFF0000u) != (0x8C000000u | (rt0 * 0x210000u))) return 0;
        // One nop may stand between the load and the jump, filling the load delay slot.
        if (!(w5 == jr_rt || (w5 == 0 && ctx->read32(target + 24) == jr_rt))) return 0;
        // With m 0x80020000, index 3 and offset 0x10, the target is read from 0x8002001C.
        ctx->pc = ctx->read32(m + 4u * ctx->gpr[sll_src] + sext16(w4));
        return 1;
    }
    return 0;
}

void psx_unknown_dispatch(CPUState* ctx, uint32_t target, uint32_t key) {
    if (target == PSX_EXCEPTION_SENTINEL) {
        if (psx_get_in_exception()) {
            // Cleared before the longjmp, which does not come back here.
            ctx->pc = 0;
            psx_exception_longjmp();
            return;
        }
        ++g_sentinel_reach_traps;
        const uint32_t r = g_async_rfe_resume_pc;
        g_sentinel_reach_async = r;
        // With no resume pc the sentinel falls through to the general checks below.
        if (r != 0) {
            ++g_async_rfe_fire_count;
            ctx->pc = r;
            return;
        }
    } else if (target == 0) {
        g_pc0_reason = 4;
        ctx->pc = 0;
        return;
    }
    if (key == 0xE10u) {
        ctx->pc = 0;
        return;
    }
    // Comes before the trampoline decoder, which reads whole words at target.
    if (target & 3u) {
        misaligned_report(ctx, target, key);
        return;
    }
    if (follow_trampoline(ctx, target)) return;

    const uint32_t* g = ctx->gpr;
    // Recorded before the fail-fast choice, so both settings leave an entry.
    psx_unknown_dispatch_record(target, key, g[31], g[4], g[5]);
    if (s_fail_fast_env < 0) {
        const char* v = psx_env_get("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        // Only a value starting with '0' turns fail-fast off; unset or empty leaves it on.
        s_fail_fast_env = (v && v[0] == '0') ? 0 : 1;
    }
    if (s_fail_fast_env) {
        psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
        // The report keeps 256 bytes of the text; longer texts are cut.
        char msg[512];
        std::snprintf(msg, sizeof msg,
                      "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X "
                      "a1=0x%08X \xE2\x80\x94 see psx_last_run_report.json\n(recompiler discovery "
                      "gap: if addr is BIOS ROM, seed it \xE2\x80\x94 recompiler/seeds/ \xE2\x80\x94 "
                      "and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
                      target, key, g[31], g[4], g[5]);
        msg[255] = '\0';
        trap_crash(msg);
    }
    g_pc0_reason = 4;
    ctx->pc = 0;
}

} // extern "C"

