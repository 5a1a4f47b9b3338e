// The demo headless with the runtime cadence lines, a bench window and the post-load probe
// switched on: every figure those lines print is compared with the same counters read through
// the subsystems' own getters at the VBLANK that printed it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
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

#include "core/bus/memory.h"
#include "core/exec/dirty_dispatch.h"
#include "core/sched/interrupts.h"
#include "core/timing/cycles.h"
#include "core/sched/scheduler.h"
#include "devices/spu/audio_trace.h"
#include "gpu/gpu.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "overlay/overlay.h"
#include "support/core_bus_bios.h"
#include "support/open_bios_boot.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kBenchStart = 60, kBenchEnd = 180, kLoadAt = 200, kLastFrame = 520;

struct Counters {
    uint64_t spu_frames, dirty_insns, dirty_dispatches, gp0, stores, dirty_blocks, vb_raise, native, interp, loads;
    uint64_t adv_calls, adv_cycles;
    uint32_t triggers;
    int captures;
};

Counters read_counters()
{
    Counters c{};
    c.spu_frames = audio_trace_tap_total(0);
    c.dirty_insns = g_dirty_ram_insns_run;
    c.dirty_dispatches = g_dirty_window_dispatches;
    c.gp0 = gpu_get_gp0_count();
    c.stores = g_guest_store_count;
    c.dirty_blocks = g_dirty_ram_blocks_run;
    c.vb_raise = g_vblank_raise_count;
    c.adv_calls = g_plp_adv_calls;
    c.adv_cycles = g_plp_adv_cycles;
    overlay_loader_get_counters(&c.loads, nullptr, nullptr, &c.native, &c.interp, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    overlay_autocapture_get_status(nullptr, &c.triggers, nullptr);
    c.captures = overlay_capture_count();
    return c;
}

std::map<uint64_t, Counters> s_at;          // counters at the end of each VBLANK
std::vector<std::pair<uint64_t, std::string>> s_cadence;  // (frame, line)
std::string s_out_path;
size_t s_out_seen = 0;
uint64_t s_first = 0;

std::string slurp(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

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
    if (!s_first) s_first = frame;
    s_at[frame] = read_counters();
    collect_lines(frame);
    if (frame == kLoadAt) psx_frontend_on_savestate_loaded();  // the hook a savestate load ends with
    if (frame == kLastFrame) psx_request_return_to_lobby();
}

// The number after "key=" (or "key=+") in a line; NAN when missing.
double field(const std::string& line, const std::string& key)
{
    const size_t at = line.find(key + "=");
    if (at == std::string::npos) return NAN;
    size_t p = at + key.size() + 1;
    if (line[p] == '+') ++p;
    return std::strtod(line.c_str() + p, nullptr);
}

TEST(FrontendDiagLines, CadenceBenchAndPostLoadLinesMatchTheCounters)
{
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_RUNTIME_PERF_DIAG_MS", "250", 1);
    setenv("PSX_BENCH_WINDOW", "60:180", 1);
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    PSXVarnokV4::g_headless = true;
    const fs::path dir = core_bus_test::make_temp_dir("diag_lines");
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
    ASSERT_TRUE(r.activated);
    ASSERT_FALSE(r.cycle_limit_hit);
    ASSERT_EQ(s_first, 1u);
    EXPECT_NE(out.find("psxvarnok: runtime perf diagnostics enabled: interval=250 ms, bench=60:180\n"),
              std::string::npos)
        << out.substr(0, 400);

    // [BENCH]: printed once, at the window's end, against the window's start.
    const size_t b = out.find("[BENCH] ");
    ASSERT_NE(b, std::string::npos);
    EXPECT_EQ(out.find("[BENCH] ", b + 1), std::string::npos);
    const std::string bench = out.substr(b, out.find('\n', b) - b);
    const Counters& b0 = s_at.at(kBenchStart);
    const Counters& b1 = s_at.at(kBenchEnd);
    EXPECT_EQ(bench.rfind("[BENCH] window=60:180 frames=120 wall_ms=", 0), 0u) << bench;
    EXPECT_EQ(field(bench, "dirty_insns"), double(b1.dirty_insns - b0.dirty_insns)) << bench;
    EXPECT_GT(b1.dirty_insns - b0.dirty_insns, 0u) << "the demo's second part runs interpreted";
    EXPECT_EQ(field(bench, "dirty_dispatches"), double(b1.dirty_dispatches - b0.dirty_dispatches)) << bench;
    EXPECT_EQ(field(bench, "overlay_native"), double(b1.native - b0.native));
    EXPECT_EQ(field(bench, "overlay_interp"), double(b1.interp - b0.interp));
    EXPECT_EQ(field(bench, "overlay_loads"), double(b1.loads - b0.loads));
    EXPECT_EQ(field(bench, "capture_triggers"), double(b1.triggers - b0.triggers));
    EXPECT_EQ(field(bench, "capture_overlays"), double(b1.captures - b0.captures));
    // Headless runs unpaced: the guest's own work is most of the window's wall time.
    EXPECT_GT(field(bench, "guest_work_ms"), 0.0) << bench;
    EXPECT_LT(field(bench, "guest_work_ms"), field(bench, "wall_ms")) << bench;
    EXPECT_EQ(field(bench, "pacer_ms"), 0.0) << bench;

    // Cadence lines: one every 250 ms or more; each figure against the getters at the VBLANK
    // that printed it and the one that printed the line before.
    ASSERT_GE(s_cadence.size(), 3u) << out.substr(0, 600);
    for (size_t i = 1; i < s_cadence.size(); ++i) {
        const auto& [f0, l0] = s_cadence[i - 1];
        const auto& [f1, line] = s_cadence[i];
        const Counters& c0 = s_at.at(f0);
        const Counters& c1 = s_at.at(f1);
        const double hz = field(line, "guest");
        ASSERT_GT(hz, 0.0) << line;
        const double secs = double(f1 - f0) / hz;
        EXPECT_GE(secs, 0.245) << line;
        // The rate is printed to two decimals: on a slow run (a sanitized build on a loaded
        // machine runs the guest at 1-2 Hz) its rounding alone is worth up to 0.005 / hz.
        const double tol = 0.002 + 0.005 / hz;
        EXPECT_NEAR(field(line, "dirty") * secs, double(c1.dirty_insns - c0.dirty_insns),
                    tol * double(c1.dirty_insns - c0.dirty_insns) + 1.0)
            << line;
        const size_t d = line.find(" insn/s ");
        ASSERT_NE(d, std::string::npos);
        EXPECT_NEAR(std::strtod(line.c_str() + d + 8, nullptr) * secs, double(c1.dirty_dispatches - c0.dirty_dispatches),
                    tol * double(c1.dirty_dispatches - c0.dirty_dispatches) + 1.0)
            << line;
        EXPECT_EQ(field(line, "native"), double(c1.native - c0.native)) << line;
        EXPECT_EQ(field(line, "interp"), double(c1.interp - c0.interp)) << line;
        EXPECT_EQ(field(line, "loads"), double(c1.loads - c0.loads)) << line;
        EXPECT_EQ(field(line, "triggers"), double(c1.triggers - c0.triggers)) << line;
        EXPECT_NE(line.find("GL upload=0.0 calls/s 0.0 rect/s 0.00 Mpix/s, cpu=0.0 tex=0.0 draw=0.0 ms/s"),
                  std::string::npos)
            << "no OpenGL renderer runs: " << line;
        // The SPU's output is counted a guest frame's batch at a time (735 samples at 44.1 kHz and
        // 60 Hz), so the tap and the getter read at the VBLANK may stand one batch apart.
        EXPECT_NEAR(field(line, "spu") * secs, double(c1.spu_frames - c0.spu_frames),
                    tol * double(c1.spu_frames - c0.spu_frames) + 736.0)
            << line;
        EXPECT_GT(c1.spu_frames, c0.spu_frames);
    }

    // The post-load probe: armed once, at most 300 frame lines, one DONE line; each frame's
    // GP0 commands, interpreted instructions, stores and VBLANK raises as the getters saw them.
    EXPECT_NE(err.find("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n"),
              std::string::npos);
    std::istringstream lines(err);
    int frame_lines = 0, done = 0;
    uint64_t gp0_total = 0;
    const std::regex head(R"(^post_load_probe #(\d+): )");
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (std::regex_search(l, m, head)) {
            ++frame_lines;
            const uint64_t f = kLoadAt + std::stoull(m[1]);
            const Counters& c0 = s_at.at(f - 1);
            const Counters& c1 = s_at.at(f);
            EXPECT_EQ(field(l, "gp0"), double(c1.gp0 - c0.gp0)) << l;
            EXPECT_EQ(field(l, "dins"), double(c1.dirty_insns - c0.dirty_insns)) << l;
            EXPECT_EQ(field(l, "stores"), double(c1.stores - c0.stores)) << l;
            EXPECT_EQ(field(l, "dirty_blks"), double(c1.dirty_blocks - c0.dirty_blocks)) << l;
            const size_t vb = l.find("vb(r=");
            ASSERT_NE(vb, std::string::npos);
            EXPECT_EQ(std::strtoull(l.c_str() + vb + 5, nullptr, 10), c1.vb_raise - c0.vb_raise) << l;
            EXPECT_EQ(field(l, "reached"), 0.0) << "a headless VBLANK presents nothing: " << l;
            // The catch-ups' device advances of the frame: count, cycles and the largest one.
            const size_t adv = l.find("adv(n=");
            ASSERT_NE(adv, std::string::npos);
            unsigned long long an = 0, asum = 0, amax = 0, cyc = 0;
            ASSERT_EQ(std::sscanf(l.c_str() + adv, "adv(n=%llu sum=%llu max=%llu", &an, &asum, &amax), 3) << l;
            cyc = static_cast<unsigned long long>(field(l, "cyc"));
            EXPECT_EQ(an, c1.adv_calls - c0.adv_calls) << l;
            EXPECT_EQ(asum, c1.adv_cycles - c0.adv_cycles) << l;
            EXPECT_GT(an, 0u) << "devices advance every frame: " << l;
            EXPECT_LE(amax, asum) << l;
            EXPECT_GE(amax * an, asum) << l;
            // The lags replayed add up to the frame's guest cycles, give or take one horizon.
            EXPECT_NEAR(double(asum), double(cyc), 0x4000 * 2.0) << l;
        } else if (l.rfind("post_load_probe DONE: ", 0) == 0) {
            ++done;
            EXPECT_EQ(l.rfind("post_load_probe DONE: n=300 ", 0), 0u) << l;
            gp0_total = std::strtoull(l.c_str() + l.find("gp0_tot=") + 8, nullptr, 10);
        }
    }
    EXPECT_GE(frame_lines, 32);
    EXPECT_LE(frame_lines, 300);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(gp0_total, s_at.at(kLoadAt + 300).gp0 - s_at.at(kLoadAt).gp0);
}

}  // namespace
