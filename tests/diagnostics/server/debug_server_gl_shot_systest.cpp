// The screenshot command under the OpenGL renderer (a real GL context: llvmpipe under Xvfb): a
// known picture uploaded through GP0 lives in the renderer's VRAM, and screenshot_file (which
// brings the CPU copy up to date first) gives the same picture the software scan-out of that
// VRAM gives, as the independent Python decoder reads the PNG back. The OpenGL backend keeps no
// scaled CPU copy, so screenshot_hires falls back to the native picture at scale 1. The requests
// go over TCP from the Python client.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "host/frontend/frontend.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "platform/process.h"
#include "support/png_decode.h"
#include "support/test_files.h"

namespace {

// 8 x 8 blocks of distinct 15-bit colours over a 320 x 240 display at VRAM (0, 0).
uint16_t card(int x, int y)
{
    const int bx = x / 8, by = y / 8;
    return static_cast<uint16_t>(((bx * 3) & 31) | (((by * 5) & 31) << 5) | (((bx + by * 7) & 31) << 10));
}

TEST(DebugServerGlShot, ScreenshotMatchesTheSoftwareScanOut)
{
    const std::filesystem::path dir = test_files::fresh_temp_dir("psx_dbggl_", "shot");
    std::filesystem::current_path(dir);
    PSXVarnokV4::g_headless = false;
    g_video_renderer = 1;
    g_video_win_w = 640;
    g_video_win_w_explicit = true;
    g_video_aa = 0;
    g_video_scale = 2;
    g_fullscreen = 0;
    g_video_vsync = 0;
    gr_set_backend(1);
    gpu_init();
    gr_set_scale(2);
    const char* error = nullptr;
    ASSERT_EQ(frontend_windowed_startup("debug server gl shot", nullptr, 640, &error), 1) << (error ? error : "");
    ASSERT_TRUE(g_gl_active);

    // A 320 x 240 15-bit display at (0, 0), then the picture by a CPU-to-VRAM upload.
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0);
    gpu_write_gp0(320u | 240u << 16);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; x += 2)
            gpu_write_gp0(static_cast<uint32_t>(card(x, y)) | static_cast<uint32_t>(card(x + 1, y)) << 16);

    for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
        debug_server_init(static_cast<int>(20000 + (getpid() * 17 + attempt * 149) % 30000));
    const unsigned port = debug_server_bound_port();
    ASSERT_NE(port, 0u);
    {
        std::ofstream f(dir / "cases.json");
        f << "[{\"name\":\"screenshot_file\",\"send\":\"{\\\"cmd\\\":\\\"screenshot_file\\\",\\\"id\\\":1,"
             "\\\"path\\\":\\\"gl.png\\\"}\",\"expect\":{\"path\":\"gl.png\",\"width\":320,\"height\":240}},\n"
             " {\"name\":\"screenshot_hires\",\"send\":\"{\\\"cmd\\\":\\\"screenshot_hires\\\",\\\"id\\\":2,"
             "\\\"path\\\":\\\"gl_hires.png\\\"}\",\"expect\":{\"width\":320,\"height\":240,\"scale\":1}}]\n";
    }
    std::atomic<bool> done{false};
    int rc = -1;
    std::vector<char> out(1 << 14);
    std::thread t([&] {
        const std::string p = std::to_string(port), cases = (dir / "cases.json").string(), d = dir.string();
        const char* argv[] = {"python3", DEBUG_CLIENT_PY, p.c_str(), cases.c_str(), d.c_str(), nullptr};
        rc = psx_platform_run(argv, nullptr, 120.0, out.data(), out.size());
        done = true;
    });
    while (!done) {
        debug_server_poll();  // on this thread, which holds the GL context
        usleep(50);
    }
    t.join();
    EXPECT_EQ(rc, 0) << out.data();

    const test_files::DecodedPng img = test_files::decode_png_independently((dir / "gl.png").string(), false);
    ASSERT_EQ(img.w, 320);
    ASSERT_EQ(img.h, 240);
    int bad = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint16_t p = card(x, y);
            const uint8_t* px = &img.rgb[(static_cast<size_t>(y) * 320 + x) * 3];
            bad += px[0] != ((p & 31) << 3) || px[1] != (((p >> 5) & 31) << 3) || px[2] != (((p >> 10) & 31) << 3);
        }
    EXPECT_EQ(bad, 0) << "pixels that differ from the software scan-out";
    const test_files::DecodedPng hires = test_files::decode_png_independently((dir / "gl_hires.png").string(), false);
    EXPECT_EQ(hires.w, 320);
    EXPECT_EQ(hires.h, 240);
    // The renderer's own scan-out may fill the low three bits of each channel.
    ASSERT_EQ(hires.rgb.size(), img.rgb.size());
    int far = 0;
    for (size_t k = 0; k < img.rgb.size(); ++k) far += hires.rgb[k] < img.rgb[k] || hires.rgb[k] > (img.rgb[k] | 7);
    EXPECT_EQ(far, 0) << "the fallback shot differs from the native one";

    debug_server_shutdown();
    frontend_windowed_shutdown();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
}

}  // namespace
