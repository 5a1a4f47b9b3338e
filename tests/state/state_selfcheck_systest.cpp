// The determinism self-check on the demo: its windows PASS; with fault injection the injected
// difference shows as a cold mismatch at the middle of the span while the warm re-simulations
// still agree.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/game_config.h"
#include "core/exec/fntrace.h"
#include "host/frontend/frontend.h"
#include "state/state.h"
#include "state_demo_run.h"

namespace {

void run_windows(uint32_t windows)
{
    const uint32_t done0 = psx_selfcheck_windows_passed() + psx_selfcheck_windows_failed();
    DemoStateRun r;
    bool started = false;
    run_demo_with(r, [&](uint64_t) {
        // Start-up initialises it once the scheduler is set up, before the first frame.
        if (!started) {
            fntrace_set_game_range(PSXVarnokV4::load_game_config(DEMO_GAME_TOML).entry_pc, 0);
            psx_selfcheck_init(&g_demo_cpu, kDemoBios, kDemoEntry);
            EXPECT_EQ(psx_selfcheck_enabled(), 1);
            started = true;
        }
        psx_selfcheck_finish_frame(0);
        psx_selfcheck_flush_load();
        return psx_selfcheck_windows_passed() + psx_selfcheck_windows_failed() < done0 + windows;
    });
}

}  // namespace

TEST(Selfcheck, DemoWindowsPassAndAnInjectedFaultIsSeen)
{
    setenv("PSX_RB_SELFCHECK", "1", 1);
    setenv("PSX_RB_SELFCHECK_INTERVAL", "120", 1);
    setenv("PSX_RB_SELFCHECK_SPAN", "16", 1);
    run_windows(2);
    EXPECT_EQ(psx_selfcheck_windows_passed(), 2u);
    EXPECT_EQ(psx_selfcheck_windows_failed(), 0u);
    EXPECT_EQ(psx_selfcheck_last_cold_mismatches(), 0u);

    setenv("PSX_RB_SELFCHECK_FAULT", "1", 1);
    run_windows(1);
    EXPECT_EQ(psx_selfcheck_windows_passed(), 3u) << "replays 2 and 3 still match";
    EXPECT_EQ(psx_selfcheck_last_cold_mismatches(), 1u);
    EXPECT_EQ(psx_selfcheck_last_cold_first_idx(), 8u);
}
