// Rewind's settings from the environment (read once, at the first decision): depth 7 gives 50,
// interval 60 gives 15, a movie interval of 0 gives 1; the start-up line shows the seconds kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "state/state.h"

TEST(RewindSettings, EnvironmentValuesSnap)
{
    setenv("PSX_REWIND", "1", 1);
    setenv("PSX_REWIND_DEPTH", "7", 1);
    setenv("PSX_REWIND_INTERVAL", "60", 1);
    setenv("PSX_REWIND_FMV_INTERVAL", "0", 1);
    psx_rewind_set_enabled(0);  // the environment decides over the setting
    testing::internal::CaptureStderr();
    psx_rewind_configure(1, 0x80010000u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_rewind_enabled(), 1);
    EXPECT_EQ(psx_rewind_depth(), 50u);
    EXPECT_EQ(psx_rewind_interval(), 15u);
    EXPECT_EQ(psx_rewind_fmv_interval(), 1u);
    EXPECT_NE(err.find("rewind on (interval=15 fmv=1 depth=50 ~12.5s)"), std::string::npos) << err;
    // Settings snap to the nearest allowed value, the smaller on a tie.
    psx_rewind_set_interval(10);
    EXPECT_EQ(psx_rewind_interval(), 8u);
    for (auto [asked, got] : {std::pair<int32_t, uint32_t>{2, 1}, {3, 4}, {14, 15}, {60, 15}, {0, 1}}) {
        psx_rewind_set_interval(asked);
        EXPECT_EQ(psx_rewind_interval(), got) << "interval " << asked;
    }
    // With no snapshot yet the view opens empty and the panel says so.
    EXPECT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_present_tick(5000);
    psx_rewind_present_tick(5090);
    EXPECT_GT(psx_rewind_slide(), 0.7f);
    EXPECT_LT(psx_rewind_slide(), 0.8f);  // 1 - (1 - 0.5)^2
    psx_rewind_present_tick(5180);
    EXPECT_EQ(psx_rewind_slide(), 1.0f);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    bool grey = false;
    for (int y = 8; y < 16; ++y)
        for (int x = 120; x < 250; ++x) grey |= px[y * w + x] == 0xFF888888u;
    EXPECT_TRUE(grey) << "NO SNAPSHOTS YET";
    psx_rewind_nav_held(0, 0, 0, 0, 6000);
    psx_rewind_nav_held(0, 0, 0, 1, 6016);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    psx_rewind_shutdown();
    // The ring's depth is fixed while configured; after the shutdown a depth snaps the same way.
    for (auto [asked, got] : {std::pair<int32_t, uint32_t>{75, 50}, {76, 100}, {125, 100}, {126, 150}, {1000, 200}, {0, 50}}) {
        psx_rewind_set_depth(asked);
        EXPECT_EQ(psx_rewind_depth(), got) << "depth " << asked;
    }
}
