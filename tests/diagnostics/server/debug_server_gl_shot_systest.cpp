// The screenshot command under the OpenGL renderer (a real GL context: llvmpipe under Xvfb): a
// known picture uploaded through GP0 lives in the renderer's VRAM, and screenshot_file (which
// brings the CPU copy up to date first) gives the same picture the software scan-out of that
// VRAM gives, as the independent Python decoder reads the PNG back. The OpenGL backend keeps no
// scaled CPU copy, so screenshot_hires falls back to the native picture at scale 1. Under the
// Vulkan renderer (lavapipe, validation on) the screenshot and the buffer dump show a rectangle
// drawn only on the GPU. The requests go over TCP from the Python client.
#include <gtest/gtest.h>

#include <dlfcn.h>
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

// A window with the renderer (1 OpenGL, 2 Vulkan) and a 320 x 240 15-bit display at (0, 0)
// holding the card, uploaded through GP0.
void start_with_card(int renderer, const char* title)
{
    PSXVarnokV4::g_headless = false;
    g_video_renderer = renderer;
    g_video_win_w = 640;
    g_video_win_w_explicit = true;
    g_video_aa = 0;
    g_video_scale = 2;
    g_fullscreen = 0;
    g_video_vsync = 0;
    gr_set_backend(renderer);
    gpu_init();
    gr_set_scale(2);
    const char* error = nullptr;
    ASSERT_EQ(frontend_windowed_startup(title, nullptr, 640, &error), 1) << (error ? error : "");
    ASSERT_TRUE(renderer == 1 ? g_gl_active : g_vk_active);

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
}

// Serves the cases (a JSON text) to the Python client over TCP from this thread, which holds the
// renderer's context; the client's exit code.
int serve_cases(const std::filesystem::path& dir, const std::string& cases_json, std::string* output)
{
    for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
        debug_server_init(static_cast<int>(20000 + (getpid() * 17 + attempt * 149) % 30000));
    const unsigned port = debug_server_bound_port();
    if (port == 0) return -1;
    {
        std::ofstream f(dir / "cases.json");
        f << cases_json;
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
        debug_server_poll();
        usleep(50);
    }
    t.join();
    *output = out.data();
    return rc;
}

// Pixels of a w x h PNG region that differ from the expected 15-bit words at (x, y).
int differing(const test_files::DecodedPng& img, int w, int h, uint16_t (*want)(int x, int y))
{
    int bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint16_t p = want(x, y);
            const uint8_t* px = &img.rgb[(static_cast<size_t>(y) * img.w + x) * 3];
            bad += px[0] != ((p & 31) << 3) || px[1] != (((p >> 5) & 31) << 3) || px[2] != (((p >> 10) & 31) << 3);
        }
    return bad;
}

void finish(const std::filesystem::path& dir)
{
    debug_server_shutdown();
    frontend_windowed_shutdown();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
}

TEST(DebugServerGlShot, ScreenshotMatchesTheSoftwareScanOut)
{
    const std::filesystem::path dir = test_files::fresh_temp_dir("psx_dbggl_", "shot");
    std::filesystem::current_path(dir);
    start_with_card(1, "debug server gl shot");
    if (HasFatalFailure()) return;
    std::string out;
    EXPECT_EQ(serve_cases(dir,
                          "[{\"name\":\"screenshot_file\",\"send\":\"{\\\"cmd\\\":\\\"screenshot_file\\\",\\\"id\\\":1,"
                          "\\\"path\\\":\\\"gl.png\\\"}\",\"expect\":{\"path\":\"gl.png\",\"width\":320,\"height\":240}},\n"
                          " {\"name\":\"screenshot_hires\",\"send\":\"{\\\"cmd\\\":\\\"screenshot_hires\\\",\\\"id\\\":2,"
                          "\\\"path\\\":\\\"gl_hires.png\\\"}\",\"expect\":{\"width\":320,\"height\":240,\"scale\":1}}]\n",
                          &out),
              0)
        << out;

    const test_files::DecodedPng img = test_files::decode_png_independently((dir / "gl.png").string(), false);
    ASSERT_EQ(img.w, 320);
    ASSERT_EQ(img.h, 240);
    EXPECT_EQ(differing(img, 320, 240, card), 0) << "pixels that differ from the software scan-out";
    const test_files::DecodedPng hires = test_files::decode_png_independently((dir / "gl_hires.png").string(), false);
    EXPECT_EQ(hires.w, 320);
    EXPECT_EQ(hires.h, 240);
    // The renderer's own scan-out may fill the low three bits of each channel.
    ASSERT_EQ(hires.rgb.size(), img.rgb.size());
    int far = 0;
    for (size_t k = 0; k < img.rgb.size(); ++k) far += hires.rgb[k] < img.rgb[k] || hires.rgb[k] > (img.rgb[k] | 7);
    EXPECT_EQ(far, 0) << "the fallback shot differs from the native one";
    finish(dir);
}

// The card with the rectangle that the Vulkan renderer drew over it on the GPU: (64, 48) to
// (191, 111) in pure red.
uint16_t card_with_rect(int x, int y)
{
    return x >= 64 && x < 192 && y >= 48 && y < 112 ? uint16_t{31} : card(x, y);
}

// Under Vulkan the screenshot and the buffer dump read VRAM the Vulkan renderer drew into: the
// rectangle exists only on the GPU until the commands bring the CPU copy up to date.
TEST(DebugServerVkShot, ScreenshotAndBufferShowWhatVulkanDrew)
{
    // The loader unloads the driver and the layer with the instance; kept mapped, their one-time
    // allocations stay attributable to them in a leak report.
    for (const char* lib : {"/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    const std::filesystem::path dir = test_files::fresh_temp_dir("psx_dbgvk_", "shot");
    std::filesystem::current_path(dir);
    start_with_card(2, "debug server vk shot");
    if (HasFatalFailure()) return;
    gpu_write_gp0(0xE3000000u);  // drawing area (0, 0) to (319, 239), no offset
    gpu_write_gp0(0xE4000000u | 319u | 239u << 10);
    gpu_write_gp0(0xE5000000u);
    gpu_write_gp0(0x600000FFu);  // a red rectangle, drawn by the GPU alone
    gpu_write_gp0(64u | 48u << 16);
    gpu_write_gp0(128u | 64u << 16);
    std::string out;
    EXPECT_EQ(serve_cases(dir,
                          "[{\"name\":\"screenshot_file\",\"send\":\"{\\\"cmd\\\":\\\"screenshot_file\\\",\\\"id\\\":1,"
                          "\\\"path\\\":\\\"vk.png\\\"}\",\"expect\":{\"path\":\"vk.png\",\"width\":320,\"height\":240}},\n"
                          " {\"name\":\"dump_buffer\",\"send\":\"{\\\"cmd\\\":\\\"dump_buffer\\\",\\\"id\\\":2,"
                          "\\\"path\\\":\\\"vk_buf.png\\\"}\",\"expect\":{\"path\":\"vk_buf.png\",\"y\":0}}]\n",
                          &out),
              0)
        << out;
    const test_files::DecodedPng img = test_files::decode_png_independently((dir / "vk.png").string(), false);
    ASSERT_EQ(img.w, 320);
    ASSERT_EQ(img.h, 240);
    EXPECT_EQ(differing(img, 320, 240, card_with_rect), 0) << "pixels that differ from the filled card";
    const test_files::DecodedPng buf = test_files::decode_png_independently((dir / "vk_buf.png").string(), false);
    ASSERT_EQ(buf.w, 512);
    ASSERT_EQ(buf.h, 240);
    EXPECT_EQ(differing(buf, 320, 240, card_with_rect), 0) << "buffer pixels that differ from the filled card";
    finish(dir);
}

}  // namespace
