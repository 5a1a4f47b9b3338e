// Widescreen site forms in an overlay shard: the site fixture (guest/recomp_tests/ws_sites.S)
// translated into the shard form with its game TOML, compiled by gcc and by tcc, bound by the
// overlay loader and run natively. At 4:3, 16:9 squash and native-wide every function ends with
// the registers, store and cycle count of the interpreter and of the same fixture compiled as
// game code, and the 16:9 answers are the widened ones derived by hand (margin 53, cull guard 0,
// activation guard 7),
// the view-cone site included (its hook reads the registers of the running native call).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/game_config.h"
#include "core/bus/memory.h"
#include "core/cpu/interp.h"
#include "core/exec/interp_harness.h"
#include "core/psx_host_ops.h"
#include "core/timing/cycles.h"
#include "gpu/widescreen.h"
#include "overlay/overlay.h"
#include "platform/modules.h"
#include "support/core_bus_bios.h"
#include "tests/core/exec/recomp_run.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kReturn = 0x80020F00u; // no instruction: the run stops when it gets there
constexpr uint32_t kData = 0x80030000u;
constexpr const char* kCgDir = "cg10_e4839529_gc00000000_f0";

struct End {
    uint32_t gpr[32];
    uint32_t stored;
    uint64_t cycles;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The fixture's tables, as start-up pushes them from the same TOML.
void push_tables() {
    const PSXVarnokV4::GameConfig g = PSXVarnokV4::load_game_config(WS_SITES_TOML);
    auto n = [](size_t s) { return static_cast<int32_t>(s); };
    gpu_ws_set_explicit_cull_sites(g.cull_bias_sites.data(), n(g.cull_bias_sites.size()), g.cull_slti_sites.data(),
                                   n(g.cull_slti_sites.size()), g.cull_range_sites.data(),
                                   n(g.cull_range_sites.size()));
    gpu_ws_set_slti_lower_cull_sites(g.cull_slti_lower_sites.data(), n(g.cull_slti_lower_sites.size()));
    gpu_ws_set_negsub_cull_sites(g.cull_negsub_sites.data(), n(g.cull_negsub_sites.size()));
    gpu_ws_set_vxrange_cull_sites(g.cull_vxrange_sites.data(), n(g.cull_vxrange_sites.size()));
    gpu_ws_set_depth_cull_sites(g.cull_depth_sites.data(), n(g.cull_depth_sites.size()));
    gpu_ws_set_plane_nx_sites(g.cull_plane_nx_sites.data(), n(g.cull_plane_nx_sites.size()));
    gpu_ws_set_xclip_load_sites(g.cull_xclip_load_sites.data(), n(g.cull_xclip_load_sites.size()));
    uint32_t a[4], w[4];
    int32_t r[4];
    for (size_t i = 0; i < g.cull_keep_sites.size(); ++i)
        a[i] = g.cull_keep_sites[i].address, w[i] = g.cull_keep_sites[i].expected, r[i] = g.cull_keep_sites[i].result;
    gpu_ws_set_cull_keep_sites(a, w, r, n(g.cull_keep_sites.size()));
    a[0] = g.cull_angle_sites.at(0).address, w[0] = g.cull_angle_sites.at(0).expected;
    gpu_ws_set_angle_sites(a, w, 1);
    for (size_t i = 0; i < g.widescreen_signed_x_bounds.size(); ++i)
        a[i] = g.widescreen_signed_x_bounds[i].address, w[i] = g.widescreen_signed_x_bounds[i].expected;
    gpu_ws_set_signed_x_bound_sites(a, w, n(g.widescreen_signed_x_bounds.size()));
    gpu_ws_set_auto_hooks(g.cull_auto_screen_x, g.cull_auto_backdrop);
    gpu_ws_set_activation_guard_pixels(g.cull_activation_guard_pixels);
    psx_ws_set_backdrop_sites(g.backdrop_x_sites.data(), n(g.backdrop_x_sites.size()));
    const PSXVarnokV4::WidescreenAspectConeSite& k = g.aspect_cone_sites.at(0);
    const int32_t cos = k.cosine_threshold, obj = g.aspect_cone_object_reg, xr = g.aspect_cone_x_reg,
                  zr = g.aspect_cone_z_reg, yr = g.aspect_cone_y_reg, guard = k.queue_guard;
    const uint32_t cone[8] = {g.aspect_cone_forward_addr, 0, uint32_t(obj), uint32_t(xr), uint32_t(zr), uint32_t(yr), 0, 0};
    gpu_ws_set_aspect_cone(&k.address, &k.expected, &cos, &obj, &xr, &zr, &yr, &guard, 1, cone,
                           g.aspect_cone_queue_count_addrs.data(), g.aspect_cone_queue_capacities.data(),
                           g.aspect_cone_queue_type_masks.data());
}

enum class Road { Interpreted, Compiled, Native };
const char* road_name(Road r) {
    return r == Road::Interpreted ? "interpreted" : r == Road::Compiled ? "compiled" : "native";
}

struct Mode {
    const char* name;
    int32_t num, den, mode;
};
constexpr Mode kModes[] = {{"4:3", 4, 3, 0}, {"16:9 squash", 16, 9, 1}, {"native-wide", 16, 9, 2}};

class WsSitesShard : public ::testing::TestWithParam<const char*> {
protected:
    CPUState c{};
    fs::path root;

    void SetUp() override {
        root = core_bus_test::make_temp_dir("ws_shard_cache");
        const fs::path dir = root / "game" / GetParam() / PSX_MODULE_ARCH / kCgDir;
        fs::create_directories(dir);
        const fs::path src = fs::path(WS_SHARD_DIR) / GetParam();
        const std::string stem = slurp(fs::path(WS_SHARD_DIR) / "stem.txt");
        for (const char* ext : {".so", ".ranges"}) fs::copy_file(src / (stem + ext), dir / (stem + ext));
        g_psx_cps_mode = 1;
        push_tables();
        gpu_ws_set_full_2d(1);       // every frame counts as game play: the margin applies
        psx_cyc_set_conservative(1); // every charge applied at once: all roads see one counter
        start(0x80020000u);          // the image in RAM before the loader binds
        overlay_loader_init(root.c_str(), "game", 0);
        overlay_loader_set_native_exec(1);
    }
    void TearDown() override {
        gpu_ws_set_activation_guard_pixels(0);
        psx_cyc_set_conservative(0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A fresh machine with the fixture loaded and its inputs set.
    void start(uint32_t fn) {
        ASSERT_EQ(psx_harness_load_exe_file(&c, WS_SITES_EXE), 1);
        c.pc = 0;
        c.gpr[4] = 350;                        // a0: beyond the 4:3 right edge
        c.gpr[5] = 400;                        // a1
        c.gpr[6] = static_cast<uint32_t>(-20); // a2
        c.gpr[7] = static_cast<uint32_t>(-40); // a3
        c.gpr[25] = kData;                     // t9
        c.gpr[31] = kReturn;
        uint8_t* ram = memory_get_ram_ptr();
        const uint32_t words[3] = {1000u, 1234u, 0u};
        std::memcpy(ram + (kData & 0x1FFFFFu), words, sizeof words);
        if (fn == 0x80022000u) { // the backdrop function: a camera x at a0 + 0x176, a list at s4
            const uint16_t cam = 800;
            std::memcpy(ram + 350 + 0x176, &cam, 2);
            const uint32_t list_len = 100;
            std::memcpy(ram + ((kData + 16 + 8) & 0x1FFFFFu), &list_len, 4);
            c.gpr[20] = kData + 16;
            c.gpr[23] = 2;
        }
        if (fn == 0x80023000u) { // the view cone: forward +z, the object at x 120, z 100, y 0
            const int16_t forward[3] = {0, 4096, 0};
            std::memcpy(ram + 0x31100, forward, sizeof forward);
            c.gpr[4] = 120, c.gpr[5] = 100, c.gpr[6] = 0;
            c.gpr[8] = 1, c.gpr[9] = 2; // the game's own test culls it
            c.gpr[10] = 0x80031000u;    // the object
        }
    }

    uint64_t native_count() {
        uint64_t n = 0;
        overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
        return n;
    }

    End run(uint32_t fn, Road road) {
        start(fn);
        const uint64_t t0 = psx_get_cycle_count();
        uint32_t pc = fn;
        if (road == Road::Compiled) {
            uint64_t interpreted = 0;
            pc = recomp_test::run_game_rows(&c, fn, kReturn, 100, &interpreted);
            EXPECT_EQ(interpreted, 0u);
        } else if (road == Road::Native) {
            const uint64_t n0 = native_count();
            for (int n = 0; n < 100 && pc != kReturn; ++n) {
                c.pc = 0;
                if (!overlay_loader_dispatch(&c, pc)) break;
                pc = c.pc;
            }
            EXPECT_GE(native_count(), n0 + 1) << overlay_loader_last_msg();
        } else {
            for (int n = 0; n < 1000 && pc != kReturn; ++n) {
                uint32_t next = 0;
                pc = exec_one_fetched(&c, pc, fetch_word(pc & 0x1FFFFFu), &next) ? c.pc : next;
            }
        }
        EXPECT_EQ(pc, kReturn) << road_name(road);
        psx_cyc_batch_flush();
        End e;
        std::memcpy(e.gpr, c.gpr, sizeof e.gpr);
        std::memcpy(&e.stored, memory_get_ram_ptr() + (kData & 0x1FFFFFu) + 8, 4);
        e.cycles = psx_get_cycle_count() - t0;
        return e;
    }
};

// The hand-derived answers of 0x80020000 and 0x80021000 (a0 350, a1 400, a2 -20, a3 -40).
void expect_plain(const End& e) {
    const int32_t a0 = 350, a1 = 400, a2 = -20, a3 = -40;
    const uint32_t want[][2] = {
        {2, a0 < 320},         {3, uint32_t(a1) < 321u},  {8, uint32_t(a0 + 100)}, {9, uint32_t(-a2)},
        {10, a3 < -10},        {11, uint32_t(a3) < 200u}, {12, a0 < 300},          {13, a0 < a1},
        {14, 512},             {15, uint32_t(-160)},      {16, 160},               {17, 0x00400000u},
        {18, 1000},            {19, 1234},                {20, uint32_t(a1) < 100u}, {21, a0 < 320},
    };
    for (const auto& w : want) EXPECT_EQ(e.gpr[w[0]], w[1]) << "4:3 r" << w[0];
    EXPECT_EQ(e.stored & 0xFFFFu, uint32_t(a2) & 0xFFFFu);
}

void expect_widened(const End& e) {
    const uint32_t want[][2] = {
        {2, 1},                 // slti: 350 < 320 + 53
        {3, 1},                 // range: 400 < 321 + 2 * (53 + 7)
        {8, 350 + 100 + 53 + 7}, // bias: the activation margin is the margin and its guard
        {9, uint32_t(20 - 53)}, // negsub: -a2 - m
        {10, 0},                // slti-lower: -40 < -10 - 53 fails
        {11, 1},                // vxrange: (u16)(-40 + 53) = 13 < 200 + 106
        {12, 1},                // depth: 350 < 300 * 4 / 3
        {13, 0},                // cull-keep: forced 0
        {14, 604},              // angle: 45 degrees widened (512 -> 604)
        {15, uint32_t(-213)},   // signed x bound: -160 - 53
        {16, 213},              // 160 + 53
        {17, 0x00553333u},      // player x bound: 426 * 0x400000 / 320
        {18, 750},              // plane nx: 1000 * 9 * 4 / (16 * 3)
        {19, 0x7FFFFFFFu},      // x clip never rejects
        {20, 0},                // keep entry with another word: the plain answer
        {21, 0},                // no table names it, no height compare near: plain
    };
    for (const auto& w : want) EXPECT_EQ(e.gpr[w[0]], w[1]) << "16:9 r" << w[0];
}

// One test per toolchain: the loader binds a shard once per process and toolchain.
TEST_P(WsSitesShard, NativeCompiledAndInterpretedAgreeAtEveryProjection) {
    for (const Mode& m : kModes) {
        gpu_ws_configure(m.num, m.den, 0, 0, m.mode);
        // Native-wide takes its margin from the display the GPU shows (a 256-pixel one here).
        if (m.mode == 0) {
            ASSERT_EQ(psx_ws_x_margin(), 0) << m.name;
        } else if (m.mode == 1) {
            ASSERT_EQ(psx_ws_x_margin(), 53) << m.name;
        } else {
            ASSERT_GT(psx_ws_x_margin(), 0) << m.name;
        }
        // The backdrop preload sites of 0x80022000 act only in native-wide; the shard form
        // keeps the plain sum there (no callback slot carries the context and the mode).
        for (uint32_t fn : {0x80020000u, 0x80021000u, 0x80022000u, 0x80023000u}) {
            if (fn == 0x80022000u && m.mode == 2) continue;
            const End in = run(fn, Road::Interpreted);
            for (Road road : {Road::Compiled, Road::Native}) {
                const End e = run(fn, road);
                for (int r = 0; r < 32; ++r)
                    EXPECT_EQ(e.gpr[r], in.gpr[r]) << m.name << " " << road_name(road) << " fn " << std::hex << fn
                                                   << ": r" << std::dec << r;
                EXPECT_EQ(e.stored, in.stored) << m.name << " " << road_name(road) << " fn " << std::hex << fn;
                EXPECT_EQ(e.cycles, in.cycles) << m.name << " " << road_name(road) << " fn " << std::hex << fn;
                if (road != Road::Native) continue;
                if (fn == 0x80020000u && m.mode == 0) expect_plain(e);
                if (fn == 0x80020000u && m.mode == 1) expect_widened(e);
                // The cone of cosine 724/1024 has a half-width of 100.02 at depth 100; widened by
                // (m + 160) / 160 it holds x 120 at both margins (53, 43), so the object is kept.
                if (fn == 0x80023000u) {
                    EXPECT_EQ(e.gpr[2], m.mode ? 0u : 1u) << m.name << ": aspect cone";
                }
                if (fn == 0x80021000u && m.mode == 1) {
                    EXPECT_EQ(e.gpr[2], 1u) << "automatic width compare: 350 < 373";
                    EXPECT_EQ(e.gpr[8], 1u) << "the height compare stays plain";
                    EXPECT_EQ(e.gpr[10], 1u) << "automatic BLTZ: -20 < -53 fails, so the branch falls through";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Toolchains, WsSitesShard, ::testing::Values("gcc", "tcc"));

} // namespace

// Loaded shards stay mapped for the life of the process (each case resets the loader's tables
// without unloading them), which the leak checker would otherwise report.
extern "C" const char* __lsan_default_suppressions() { return "leak:psx_module_open\n"; }
