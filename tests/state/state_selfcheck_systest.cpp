// The determinism self-check on the demo: its windows PASS; with fault injection the injected
// difference shows as a cold mismatch at the middle of the span while the warm re-simulations
// still agree; a restore lands on the recorded run (no restore drift).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "core/exec/fntrace.h"
#include "core/timing/cycles.h"
#include "devices/mdec/mdec.h"
#include "host/frontend/frontend.h"
#include "state/state.h"
#include "state_demo_run.h"

namespace {

// Runs the demo until `windows` more windows are reported; before_window(frame) runs every frame
// before the self-check's own frame step.
void run_windows(uint32_t windows, const std::function<void(uint64_t)>& before_window = nullptr)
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
        if (before_window) before_window(r.vram_crc.size());
        psx_selfcheck_finish_frame(0);
        psx_selfcheck_flush_load();
        return psx_selfcheck_windows_passed() + psx_selfcheck_windows_failed() < done0 + windows;
    });
}

// The "restore-drift ..." texts of the window reports in a run's standard output.
std::vector<std::string> drift_texts(const std::string& out)
{
    std::vector<std::string> found;
    for (size_t at = out.find("restore-drift "); at != std::string::npos; at = out.find("restore-drift ", at + 1)) {
        const size_t end = out.find(" (pass=", at);
        if (end != std::string::npos) found.push_back(out.substr(at, end - at));
    }
    return found;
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

// Replay 1 starts from the snapshot on the recorded timeline: the devices are brought up to the
// saved cycle counter before the snapshot, so the restored clock (cycle counter, VBLANK phase,
// interrupts) and every device run as the recording did. The one difference left is the MDEC's
// snapshot rule: it keeps the age of the last colour decode, and "never" as 1000 cycles, so a
// machine that never decoded is restored as one that decoded 1000 cycles before the snapshot;
// that shows in "aux" alone, and with a decode long before the window there is no drift at all.
TEST(Selfcheck, RestoreLandsOnTheRecordedRun)
{
    setenv("PSX_RB_SELFCHECK", "1", 1);
    setenv("PSX_RB_SELFCHECK_INTERVAL", "120", 1);
    setenv("PSX_RB_SELFCHECK_SPAN", "16", 1);
    unsetenv("PSX_RB_SELFCHECK_FAULT");
    struct Case {
        const char* name;
        bool decoded_before;  // a colour decode long before the first window
        const char* first, *second;
    } cases[] = {
        {"MDEC never decoded before the first window", false, "restore-drift 16/16 (first idx=0 parts=aux)",
         "restore-drift 0/16"},
        {"an old decode before the first window", true, "restore-drift 0/16", "restore-drift 0/16"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        run_windows(2, [&](uint64_t) {
            const uint64_t now = psx_get_cycle_count();
            if (c.decoded_before && mdec_color_age_cycles() < 0 && now > 200'000'000u)
                mdec_last_color_decode_cycle = now - 100'000'000u;
        });
        const std::string out = testing::internal::GetCapturedStdout();
        const std::vector<std::string> drift = drift_texts(out);
        ASSERT_EQ(drift.size(), 2u) << c.name << "\n" << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
        EXPECT_EQ(drift[0], c.first) << c.name;
        EXPECT_EQ(drift[1], c.second) << c.name;
    }
}
