// The demo from its disc in a window (Xvfb, SDL's software renderer) with an SDL virtual gamepad
// as player 1: holding south (cross) makes the demo draw its white pad marker, a 16x16 square at
// (296, 8) of the picture; letting go removes it. The marker's pixel is read from the displayed
// buffer in VRAM.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/sched/scheduler.h"
#include "gpu/gpu.h"
#include "host/frontend/input/input.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "support/open_bios_boot.h"
#include "support/virtual_gamepad.h"

// After the front end's headers: SDL2 defines some of the adapter's names as macros.
#include <SDL2/SDL.h>


namespace {

constexpr uint16_t kWhite = 0x7FFF;
constexpr uint64_t kMaxFrames = 900, kHold = 12;

SDL_Joystick* s_joy = nullptr;
uint64_t s_running_at = 0, s_last = 0;
int s_marker_before = -1, s_marker_held = -1, s_marker_after = -1;

uint16_t marker_pixel()
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const uint16_t* vram = static_cast<const uint16_t*>(gpu_get_vram_ptr());
    return vram[((info.y + 12) & 511) * 1024 + ((info.x + 300) & 1023)] & 0x7FFF;
}

void on_vblank(uint64_t frame)
{
    s_last = frame;
    const uint16_t px = marker_pixel();
    if (!s_running_at) {
        // The scene is up once the sky shows at the marker's place.
        if (px != 0) s_running_at = frame;
    } else if (frame == s_running_at + 5) {
        s_marker_before = px == kWhite;
        SDL_JoystickSetVirtualButton(s_joy, SDL_CONTROLLER_BUTTON_A, 1);
    } else if (frame == s_running_at + 5 + kHold) {
        s_marker_held = px == kWhite;
        SDL_JoystickSetVirtualButton(s_joy, SDL_CONTROLLER_BUTTON_A, 0);
    } else if (frame == s_running_at + 5 + 2 * kHold) {
        s_marker_after = px == kWhite;
        psx_request_return_to_lobby();
    }
    if (frame >= kMaxFrames) psx_request_return_to_lobby();
}

TEST(FrontendPadDemo, CrossHeldOnAGamepadDrawsTheMarker)
{
    PSXVarnokV4::g_headless = false;
    g_video_renderer = 0;  // the SDL 2D presenter
    g_video_win_w = 640;
    g_video_win_w_explicit = true;
    g_video_vsync = 0;
    const char* error = nullptr;
    ASSERT_EQ(frontend_windowed_startup("pad demo", nullptr, 640, &error), 1) << (error ? error : "");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();

    const int index = attach_virtual_gamepad("demo pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    s_joy = SDL_JoystickOpen(index);
    ASSERT_NE(s_joy, nullptr);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("psx_pad_demo_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    load_input_config_file((dir / "input.ini").string());
    g_players[0] = PsxPlayerSlot{2, {}, 2, 3277};
    g_players[1] = PsxPlayerSlot{};
    // The pipeline opens the gamepad when SDL reports it added (the first VBLANK's events).

    static CPUState ctx;
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 2'000'000'000ull;
    o.on_vblank = on_vblank;
    const BootHarnessResult r = boot_harness_run(&ctx, o);
    close_controller();
    SDL_JoystickClose(s_joy);
    SDL_JoystickDetachVirtual(index);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(r.activated);
    ASSERT_NE(s_running_at, 0u) << "the scene never showed (last frame " << s_last << ")";
    EXPECT_EQ(s_marker_before, 0);
    EXPECT_EQ(s_marker_held, 1) << "cross held: the marker is drawn";
    EXPECT_EQ(s_marker_after, 0) << "released: the marker is gone";
}

}  // namespace
