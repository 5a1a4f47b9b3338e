// Idle skip: host time per guest frame for a program that waits for each
// VBLANK in a poll loop, with the skip off and on. The guest runs from RAM
// under the interpreter behind the scheduler, with an interrupt check at
// every block edge as compiled code has.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/timing/idle_skip.h"
#include "core/cpu/interp.h"
#include "core/exec/interp_harness.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "core/cpu/traps.h"
#include "guest/include/psx_mailbox.h"

namespace {

// The mask wraps the address into 2 MB of RAM and clears the low two bits: 0x80009103 reads the
// word at offset 0x9100.
uint32_t ram32(uint32_t a) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (a & 0x1FFFFCu), 4);
    return w;
}

// Runs guest blocks until pc becomes 0 or reaches ret, where a ret of 0 means there is no return
// address to watch for. The ways out are breaks rather than returns, so the depth counter is
// lowered again and c->pc is cleared.
void interp_loop(CPUState* c, uint32_t target, uint32_t ret) {
    ++g_psx_dispatch_depth;
    uint32_t pc = target;
    for (;;) {
        // The comparison ignores the top three address bits, so a return to 0xA0012340 matches a
        // ret of 0x80012340.
        if (pc == 0 || (ret != 0 && ((pc ^ ret) & 0x1FFFFFFFu) == 0)) break;
        // The mask is nonzero for a misaligned address or one beyond the first 2 MB of physical
        // space, such as 0xBFC00000. Those and the exception sentinel are handed over, and
        // execution resumes from the c->pc left behind.
        if ((pc & 0x1FE00003u) != 0 || pc == PSX_EXCEPTION_SENTINEL) {
            psx_unknown_dispatch(c, pc, pc & 0x1FFFFFFFu);
            pc = c->pc;
            continue;
        }
        // The guest's exit mark is looked for between blocks, so a finished program stops at its
        // next block edge.
        if (ram32(PSX_MAILBOX_EXIT_MAGIC_ADDR) == PSX_MAILBOX_EXIT_MAGIC) {
            if (g_in_scheduler_run) psx_request_return_to_lobby();
            pc = 0;
            break;
        }
        // Steps single instructions until one ends the block. The flag is cleared before each, so
        // after the loop it speaks for the last instruction alone.
        for (;;) {
            uint32_t next;
            g_unsupported_seen = 0;
            if (exec_one_fetched(c, pc, fetch_word(pc & 0x1FFFFFu), &next)) break;
            pc = next;
        }
        if (g_unsupported_seen) {
            pc = 0;
            break;
        }
        pc = c->pc;
        psx_rfe_escape_check(c);
        if (pc == 0) break;
        // Runs after pc has been taken from c->pc. If c->pc is nonzero afterwards it replaces the
        // local value, so a redirected guest continues at the new address; zero leaves pc as it
        // was.
        psx_check_interrupts_at(c, pc);
        if (c->pc != 0) pc = c->pc;
    }
    c->pc = 0;
    --g_psx_dispatch_depth;
}

void dispatch(CPUState* c, uint32_t t) { interp_loop(c, t, 0); }
void dispatch_call(CPUState* c, uint32_t t, uint32_t r) { interp_loop(c, t, r); }
PsxBiosImage k_image{0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "BENCH", 1};
PsxBiosBackend k_backend{&k_image, dispatch, dispatch_call, nullptr, 0};

// Seconds of host time per guest frame; -1 on failure.
double run_once(int idle, int32_t* exit_code, uint64_t* frames) {
    CPUState ctx{};
    if (!psx_harness_load_exe_file(&ctx, PSX_IDLE_BENCH_EXE)) return -1;
    const uint32_t mode = 1;
    // The mode word is stored after the load, so that the load cannot overwrite it, and before the
    // guest starts.
    std::memcpy(memory_get_ram_ptr() + 0x9100u, &mode, 4);
    psx_bios_activate(&k_backend);
    psx_idle_skip_set_enabled(idle);
    psx_clear_return_to_lobby();
    const auto t0 = std::chrono::steady_clock::now();
    psx_scheduler_run(&ctx);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The scheduler can return without the guest having finished, so the exit mark decides whether
    // the timing counts.
    if (ram32(PSX_MAILBOX_EXIT_MAGIC_ADDR) != PSX_MAILBOX_EXIT_MAGIC) return -1;
    *exit_code = static_cast<int32_t>(ram32(PSX_MAILBOX_EXIT_VALUE_ADDR));
    *frames = psx_get_cycle_count() / PSX_VBLANK_CYCLES_NTSC;
    // A run shorter than one frame also gives -1, which avoids dividing by zero.
    return *frames ? s / static_cast<double>(*frames) : -1;
}

} // namespace

int main(int argc, char** argv) {
    int passes = argc > 1 ? std::atoi(argv[1]) : 5;
    if (passes < 1) passes = 1;
    double best[2] = {1e30, 1e30};
    int32_t codes[2] = {0, 0};
    for (int pass = 0; pass < passes; ++pass) {
        // Both settings are measured within each pass, so slow changes in host speed affect them
        // alike.
        for (int idle = 0; idle < 2; ++idle) {
            uint64_t frames = 0;
            const double t = run_once(idle, &codes[idle], &frames);
            if (t < 0) {
                std::fprintf(stderr, "bench_idle: guest did not finish\n");
                return 1;
            }
            if (t < best[idle]) best[idle] = t;
        }
    }
    // codes is overwritten in each pass, so this compares the results of the last one.
    if (codes[0] != codes[1]) {
        std::fprintf(stderr, "bench_idle: results differ (%d vs %d)\n", codes[0], codes[1]);
        return 1;
    }
    std::printf("bench: idle_off_frame_time: %.1f us\n", best[0] * 1e6);
    std::printf("bench: idle_on_frame_time: %.1f us\n", best[1] * 1e6);
    std::printf("bench: idle_skip_frame_ratio: %.1f x\n", best[0] / best[1]);
    return 0;
}
