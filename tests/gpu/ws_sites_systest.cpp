// Widescreen site forms: the site fixture (guest/recomp_tests/ws_sites.S) runs interpreted and
// compiled (translated with its game TOML's widescreen tables) with widescreen off and at 16:9;
// both must end with the same registers, store and cycle count, and the 16:9 answers are the
// widened ones derived by hand (margin 53, guards 0). The backdrop preload sites the classifier
// finds act in native-wide only, on both sides alike.
#include <gtest/gtest.h>

#include <cstring>

#include "config/game_config.h"
#include "core/timing/cycles.h"
#include "core/cpu/interp.h"
#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "core/psx_host_ops.h"
#include "gpu/widescreen.h"
#include "tests/core/exec/recomp_run.h"

namespace {

constexpr uint32_t kReturn = 0x80020F00u; // no instruction: the run stops when it gets there
constexpr uint32_t kData = 0x80030000u;

struct End {
    uint32_t gpr[32];
    uint32_t stored;
    uint64_t cycles;
};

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
    psx_ws_set_backdrop_sites(g.backdrop_x_sites.data(), n(g.backdrop_x_sites.size()));
}

void start(CPUState& c) {
    ASSERT_EQ(psx_harness_load_exe_file(&c, WS_SITES_EXE), 1);
    c.pc = 0;
    c.gpr[4] = 350;                  // a0: beyond the 4:3 right edge
    c.gpr[5] = 400;                  // a1
    c.gpr[6] = static_cast<uint32_t>(-20); // a2
    c.gpr[7] = static_cast<uint32_t>(-40); // a3
    c.gpr[25] = kData;               // t9
    c.gpr[31] = kReturn;
    uint8_t* ram = memory_get_ram_ptr();
    const uint32_t words[3] = {1000u, 1234u, 0u};
    std::memcpy(ram + (kData & 0x1FFFFFu), words, sizeof words);
}

End finish(const CPUState& c, uint64_t start_cycles) {
    psx_cyc_batch_flush();
    End e;
    std::memcpy(e.gpr, c.gpr, sizeof e.gpr);
    std::memcpy(&e.stored, memory_get_ram_ptr() + (kData & 0x1FFFFFu) + 8, 4);
    e.cycles = psx_get_cycle_count() - start_cycles;
    return e;
}

End run_interpreted(uint32_t fn) {
    CPUState c;
    start(c);
    const uint64_t t0 = psx_get_cycle_count();
    uint32_t pc = fn;
    for (int n = 0; n < 1000 && pc != kReturn; ++n) {
        uint32_t next = 0;
        pc = exec_one_fetched(&c, pc, fetch_word(pc & 0x1FFFFFu), &next) ? c.pc : next;
    }
    EXPECT_EQ(pc, kReturn);
    return finish(c, t0);
}

End run_compiled(uint32_t fn) {
    CPUState c;
    start(c);
    const uint64_t t0 = psx_get_cycle_count();
    uint64_t interpreted = 0;
    const uint32_t pc = recomp_test::run_game_rows(&c, fn, kReturn, 100, &interpreted);
    EXPECT_EQ(pc, kReturn);
    EXPECT_EQ(interpreted, 0u);
    return finish(c, t0);
}

void expect_same(const End& in, const End& co, const char* what) {
    for (int r = 0; r < 32; ++r) EXPECT_EQ(co.gpr[r], in.gpr[r]) << what << ": r" << r;
    EXPECT_EQ(co.stored, in.stored) << what;
    EXPECT_EQ(co.cycles, in.cycles) << what;
}

class WsSites : public ::testing::Test {
protected:
    void SetUp() override {
        push_tables();
        gpu_ws_set_full_2d(1); // every frame counts as game play: the margin applies
        psx_cyc_set_conservative(1); // every charge applied at once: both sides see one counter
    }
    void TearDown() override {
        psx_cyc_set_conservative(0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
    }
};

TEST_F(WsSites, CompiledAndInterpretedAgreeWithWidescreenOffAndAt169) {
    for (int wide = 0; wide < 2; ++wide) {
        if (wide) gpu_ws_configure(16, 9, 0, 0, 1);
        else gpu_ws_configure(4, 3, 0, 0, 0);
        ASSERT_EQ(psx_ws_x_margin(), wide ? 53 : 0);
        for (uint32_t fn : {0x80020000u, 0x80021000u}) {
            const End in = run_interpreted(fn);
            const End co = run_compiled(fn);
            expect_same(in, co, wide ? "16:9" : "off");
        }
    }
}

TEST_F(WsSites, WidescreenOffGivesThePlainInstructions) {
    gpu_ws_configure(4, 3, 0, 0, 0);
    const End e = run_compiled(0x80020000u);
    const int32_t a0 = 350, a1 = 400, a2 = -20, a3 = -40;
    const uint32_t want[][2] = {
        {2, a0 < 320},         {3, uint32_t(a1) < 321u},  {8, uint32_t(a0 + 100)}, {9, uint32_t(-a2)},
        {10, a3 < -10},        {11, uint32_t(a3) < 200u}, {12, a0 < 300},          {13, a0 < a1},
        {14, 512},             {15, uint32_t(-160)},      {16, 160},               {17, 0x00400000u},
        {18, 1000},            {19, 1234},                {20, uint32_t(a1) < 100u}, {21, a0 < 320},
    };
    for (const auto& w : want) EXPECT_EQ(e.gpr[w[0]], w[1]) << "r" << w[0];
    EXPECT_EQ(e.stored & 0xFFFFu, uint32_t(a2) & 0xFFFFu);
}

TEST_F(WsSites, SixteenByNineGivesTheWidenedAnswers) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
    const End e = run_compiled(0x80020000u);
    const uint32_t want[][2] = {
        {2, 1},                   // slti: 350 < 320 + 53
        {3, 1},                   // range: 400 < 321 + 106
        {8, 350 + 100 + 53},      // bias
        {9, uint32_t(20 - 53)},   // negsub: -a2 - m
        {10, 0},                  // slti-lower: -40 < -10 - 53 fails
        {11, 1},                  // vxrange: (u16)(-40 + 53) = 13 < 200 + 106
        {12, 1},                  // depth: 350 < 300 * 4 / 3
        {13, 0},                  // cull-keep: forced 0
        {14, 604},                // angle: 45 degrees widened (512 -> 604)
        {15, uint32_t(-213)},     // signed x bound: -160 - 53
        {16, 213},                // 160 + 53
        {17, 0x00553333u},        // player x bound: 426 * 0x400000 / 320
        {18, 750},                // plane nx: 1000 * 9 * 4 / (16 * 3)
        {19, 0x7FFFFFFFu},        // x clip never rejects
        {20, 0},                  // keep entry with another word: the plain answer
        {21, 0},                  // no table names it, no height compare near: plain
    };
    for (const auto& w : want) EXPECT_EQ(e.gpr[w[0]], w[1]) << "r" << w[0];
    const End a = run_compiled(0x80021000u);
    EXPECT_EQ(a.gpr[2], 1u) << "automatic width compare: 350 < 373";
    EXPECT_EQ(a.gpr[8], 1u) << "the height compare stays plain";
    EXPECT_EQ(a.gpr[10], 1u) << "automatic BLTZ: -20 < -53 fails, so the branch falls through";
}

// The backdrop preload sites: only in native-wide with the automatic backdrop hook; the ADDU
// then takes its operand alone and the ADDIU its sum, and the game's list (s4, s7 entries)
// becomes the backdrop window.
TEST_F(WsSites, BackdropPreloadSitesAgreeAndPublishTheWindow) {
    auto prepare = []() {
        uint8_t* ram = memory_get_ram_ptr();
        const uint16_t cam = 800;  // 800 / 80 = 10
        std::memcpy(ram + 350 + 0x176, &cam, 2);
        const uint32_t list_len = 100;
        std::memcpy(ram + ((kData + 16 + 8) & 0x1FFFFFu), &list_len, 4);
    };
    for (int wide = 0; wide < 2; ++wide) {
        if (wide) gpu_ws_configure(16, 9, 0, 0, 2);
        else gpu_ws_configure(4, 3, 0, 0, 0);
        End ends[2];
        for (int compiled = 0; compiled < 2; ++compiled) {
            const char* what = compiled ? "compiled" : "interpreted";
            g_ws_backdrop_lo = g_ws_backdrop_hi = 0;
            CPUState c;
            start(c);
            prepare();
            c.gpr[20] = kData + 16;  // s4: the list
            c.gpr[23] = 2;           // s7: its count
            const uint64_t t0 = psx_get_cycle_count();
            uint64_t interpreted = 0;
            uint32_t pc = 0x80022000u;
            if (compiled) {
                pc = recomp_test::run_game_rows(&c, pc, kReturn, 100, &interpreted);
                EXPECT_EQ(interpreted, 0u);
            } else {
                for (int n = 0; n < 100 && pc != kReturn; ++n) {
                    uint32_t next = 0;
                    pc = exec_one_fetched(&c, pc, fetch_word(pc & 0x1FFFFFu), &next) ? c.pc : next;
                }
            }
            ASSERT_EQ(pc, kReturn) << what;
            ends[compiled] = finish(c, t0);
            EXPECT_EQ(g_ws_backdrop_lo, wide ? kData + 16 : 0u) << what;
            EXPECT_EQ(g_ws_backdrop_hi, wide ? kData + 16 + 100 + 1024 : 0u) << what;
        }
        expect_same(ends[0], ends[1], wide ? "native-wide" : "off");
        EXPECT_EQ(ends[1].gpr[10], 10u);
        EXPECT_EQ(ends[1].gpr[11], wide ? 10u : 410u) << "ADDU: the operand alone at a site, else the sum";
        EXPECT_EQ(ends[1].gpr[12], wide ? 50u : 450u);
    }
}

} // namespace
