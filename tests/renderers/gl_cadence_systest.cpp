// The demo in a 1280 x 720 OpenGL window with the runtime cadence lines and the post-load probe
// switched on: the cadence lines' OpenGL upload figures are the renderer's own upload statistics
// read at the moment each line was printed, and the probe's swap counts are the presents the
// renderer recorded in its present ring frame by frame after a savestate load (whose restage
// uploads the whole VRAM).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/sched/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "state/state.h"
#include "renderers/gl/gl_renderer.h"
#include "support/core_bus_bios.h"
#include "support/open_bios_boot.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kLoadAt = 150, kLastFrame = 470;

struct GlCounters {
    uint64_t up[6];  // flushes, rectangles, pixels, conversion, upload and blit-pass ticks
    uint64_t presents;
};

std::map<uint64_t, GlCounters> s_at;     // at the end of each VBLANK
std::map<uint64_t, GlCounters> s_tick;   // at the VBLANK's frame hooks: what its cadence tick read
std::vector<std::pair<uint64_t, std::string>> s_cadence;
std::string s_out_path;
size_t s_out_seen = 0;

std::string slurp(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

GlCounters read_gl()
{
    GlCounters c{};
    gl_renderer_runtime_diag(c.up);
    c.presents = gl_renderer_pres_total();
    return c;
}

// Between the cadence tick and the frame hooks the guest does not run and nothing reaches the
// renderer; its present (which flushes queued uploads) comes after.
void frame_hook() { s_tick[s_frame_count] = read_gl(); }

// The cadence lines this VBLANK printed.
void collect_lines(uint64_t frame)
{
    std::fflush(stdout);
    const std::string out = slurp(s_out_path);
    std::istringstream lines(out.substr(s_out_seen));
    s_out_seen = out.size();
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("psxvarnok: runtime cadence: ", 0) == 0) s_cadence.emplace_back(frame, l);
}

// No object with heap storage may live in this frame: the stop request leaves it without
// unwinding.
void on_vblank(uint64_t frame)
{
    s_at[frame] = read_gl();
    collect_lines(frame);
    if (frame == kLoadAt) psx_frontend_on_savestate_loaded();
    if (frame == kLastFrame) psx_request_return_to_lobby();
}

double field(const std::string& line, const std::string& key)
{
    const size_t at = line.find(key + "=");
    if (at == std::string::npos) return NAN;
    return std::strtod(line.c_str() + at + key.size() + 1, nullptr);
}

// The six OpenGL figures of a cadence line: calls/s, rect/s, Mpix/s, cpu, tex and draw ms/s.
bool gl_figures(const std::string& line, double out[6])
{
    static const std::regex re(
        R"(GL upload=([0-9.]+) calls/s ([0-9.]+) rect/s ([0-9.]+) Mpix/s, cpu=([0-9.]+) tex=([0-9.]+) draw=([0-9.]+) ms/s)");
    std::smatch m;
    if (!std::regex_search(line, m, re)) return false;
    for (int i = 0; i < 6; ++i) out[i] = std::strtod(m[i + 1].str().c_str(), nullptr);
    return true;
}

TEST(GlCadence, UploadFiguresAndPostLoadSwapsAreTheRenderersOwn)
{
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_RUNTIME_PERF_DIAG_MS", "250", 1);
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    PSXVarnokV4::g_headless = false;
    g_video_renderer = 1;
    g_video_win_w = 1280;
    g_video_win_w_explicit = true;
    g_video_scale = 2;
    g_fullscreen = 0;
    g_video_vsync = 0;
    gr_set_backend(1);
    gpu_init();
    gr_set_scale(2);
    const char* error = nullptr;
    ASSERT_EQ(frontend_windowed_startup("gl cadence test", nullptr, 1280, &error), 1) << (error ? error : "");
    ASSERT_TRUE(g_gl_active);
    mod_register_frame_hook(frame_hook);

    const fs::path dir = core_bus_test::make_temp_dir("gl_cadence");
    s_out_path = (dir / "out.txt").string();
    const std::string err_path = (dir / "err.txt").string();
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = dup(1), saved_err = dup(2);
    const int out_fd = open(s_out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    static CPUState ctx;
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 3'000'000'000ull;
    o.on_vblank = on_vblank;
    const BootHarnessResult r = boot_harness_run(&ctx, o);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(out_fd);
    close(err_fd);
    const std::string out = slurp(s_out_path), err = slurp(err_path);
    fs::remove_all(dir);
    frontend_windowed_shutdown();
    ASSERT_TRUE(r.activated);
    ASSERT_FALSE(r.cycle_limit_hit);

    // Each line against the statistics at its VBLANK and at the one that printed the line before;
    // the interval's length comes from the line's own guest rate.
    ASSERT_GE(s_cadence.size(), 4u) << out.substr(0, 600);
    bool restage_seen = false;
    uint64_t rects_total = 0;
    for (size_t i = 1; i < s_cadence.size(); ++i) {
        const auto& [f0, l0] = s_cadence[i - 1];
        const auto& [f1, line] = s_cadence[i];
        const GlCounters &c0 = s_tick.at(f0), &c1 = s_tick.at(f1);
        double got[6];
        ASSERT_TRUE(gl_figures(line, got)) << line;
        const double hz = field(line, "guest");
        ASSERT_GT(hz, 0.0) << line;
        const double secs = double(f1 - f0) / hz;
        const double freq = double(psx_host_perf_frequency());
        const double want[6] = {double(c1.up[0] - c0.up[0]) / secs,
                                double(c1.up[1] - c0.up[1]) / secs,
                                double(c1.up[2] - c0.up[2]) / secs / 1e6,
                                double(c1.up[3] - c0.up[3]) * 1000.0 / freq / secs,
                                double(c1.up[4] - c0.up[4]) * 1000.0 / freq / secs,
                                double(c1.up[5] - c0.up[5]) * 1000.0 / freq / secs};
        const double printed[6] = {0.05, 0.05, 0.005, 0.05, 0.05, 0.05};  // half the last printed digit
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(got[k], want[k], printed[k] + 0.002 * want[k]) << "figure " << k << ": " << line;
        rects_total += c1.up[1] - c0.up[1];
        if (f0 <= kLoadAt && kLoadAt < f1) {
            // The restage queued the whole VRAM: at least 1024 x 512 pixels went up in this interval.
            EXPECT_GE(c1.up[2] - c0.up[2], 1024u * 512u) << line;
            restage_seen = true;
        }
    }
    EXPECT_TRUE(restage_seen);
    EXPECT_GT(rects_total, 0u);

    // The probe's per-frame swaps are the renderer's presents of that VBLANK.
    std::istringstream lines(err);
    const std::regex head(R"(^post_load_probe #(\d+): )");
    int frame_lines = 0, done = 0;
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (std::regex_search(l, m, head)) {
            ++frame_lines;
            const uint64_t f = kLoadAt + std::stoull(m[1]);
            EXPECT_EQ(field(l, "swap"), double(s_at.at(f).presents - s_at.at(f - 1).presents)) << l;
            if (std::stoull(m[1]) == 1) {
                EXPECT_EQ(field(l, "swap"), 1.0) << "the first present after a load: " << l;
            }
        } else if (l.rfind("post_load_probe DONE: ", 0) == 0) {
            ++done;
            const uint64_t swaps = std::strtoull(l.c_str() + l.find("swap_tot=") + 9, nullptr, 10);
            EXPECT_EQ(swaps, s_at.at(kLoadAt + 300).presents - s_at.at(kLoadAt).presents) << l;
        }
    }
    EXPECT_GE(frame_lines, 32);
    EXPECT_EQ(done, 1);
}

}  // namespace
