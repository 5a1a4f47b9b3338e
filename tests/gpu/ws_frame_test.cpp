// A 16:9 native-wide frame drawn by the software renderer from a GP0 stream: geometry beyond the
// 4:3 edges shows in the wide margins, HUD rectangles move into the wide corners, a tagged
// reveal rectangle clears the margins of its rows. A PNG of the wide surface is written.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <vector>

#include "gpu/ws_internal.h"
#include "support/gpu_png_dump.h"
#include "support/ws_fixture.h"

namespace {
using namespace ws_test;

constexpr uint32_t kGrey = 0xFF424242u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u,
                   kBlue = 0xFF0000FFu;

struct Wide {
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[(size_t)y * w + (size_t)x]; }
};

Wide dump() {
    Wide d;
    d.px.resize(1024 * 512);
    EXPECT_GT(gr_wide_dump_full(d.px.data(), (int)d.px.size(), &d.w, &d.h, 0), 0);
    return d;
}

void draw_frame() {
    gpu_write_gp0(0x02404040u), gpu_write_gp0(vtx(0, 0)), gpu_write_gp0(240u << 16 | 320u);
    // A flat triangle from x -40 to 360: its sides reach into both margins.
    gpu_write_gp0(0x200000FFu), gpu_write_gp0(vtx(-40, 200)), gpu_write_gp0(vtx(360, 200));
    gpu_write_gp0(vtx(160, 60));
    // HUD rectangles in the left and right thirds.
    gpu_write_gp0(0x6000FF00u), gpu_write_gp0(vtx(4, 8)), gpu_write_gp0(12u << 16 | 16u);
    gpu_write_gp0(0x6000FF00u), gpu_write_gp0(vtx(300, 8)), gpu_write_gp0(12u << 16 | 16u);
    // A centred element stays.
    gpu_write_gp0(0x60FF0000u), gpu_write_gp0(vtx(152, 8)), gpu_write_gp0(12u << 16 | 16u);
}

TEST_F(WsTest, NativeWideFrameDrawsMarginsAndCorners) {
    gpu_ws_set_nw_hud_corners(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    ASSERT_EQ(draw_area_wide_x_margin(), 53);
    draw_frame();
    const Wide d = dump();
    ASSERT_EQ(d.w, 426u);  // wider than the 320 columns of the 4:3 frame
    gpu_test_write_argb_png(gpu_test_dump_dir() + "/ws_frame_16x9.png", d.px.data(), (int)d.w, 240);
    // Wide column = VRAM x + 53. The triangle's base row 199 spans x -40..359: columns 13..412.
    EXPECT_EQ(d.at(20, 198), kRed);
    EXPECT_EQ(d.at(405, 198), kRed);
    EXPECT_EQ(d.at(5, 198), kGrey);    // left of the triangle, cleared with the fill
    EXPECT_EQ(d.at(420, 198), kGrey);
    // HUD: the left rectangle moved 53 left (columns 4..19), the right one 53 right (406..421),
    // the centred one stayed (205..220).
    for (int x : {4, 19, 406, 421}) EXPECT_EQ(d.at(x, 10), kGreen) << x;
    EXPECT_EQ(d.at(57, 10), kGrey);   // where the left one would have been
    EXPECT_EQ(d.at(353, 10), kGrey);
    EXPECT_EQ(d.at(210, 10), kBlue);
    // VRAM keeps its 1024 columns: the left HUD moved out of it, the fill colour stays there.
    EXPECT_EQ(gr_vram_read(8, 10) & 0x7FFF, 0x2108);
}

TEST_F(WsTest, WidescreenOffLeavesTheFrameAlone) {
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(draw_area_wide_x_margin(), 0);
    draw_frame();
    // HUD drawn where the game put it; no wide surface exists.
    EXPECT_EQ(gr_vram_read(8, 10) & 0x7FFF, 0x03E0);
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> px(1024 * 512);
    EXPECT_EQ(gr_wide_dump_full(px.data(), (int)px.size(), &w, &h, 0), 0);
}

TEST_F(WsTest, CensusDumpStaysInTheWorkingDirectory) {
    s_frame_count = 7000;  // a frame of its own in the census ring
    draw_frame();
    EXPECT_GT(gpu_ws_census_seq(), 0u);
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, "../census.csv"), -1);
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, "/tmp/census.csv"), -1);
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, "sub/census.csv"), -1);
    const std::string name = "ws_census_test_" + std::to_string(std::random_device{}()) + ".csv";
    const uint32_t f = (uint32_t)s_frame_count;
    EXPECT_EQ(gpu_ws_census_dump(f, f, name.c_str()), 4);  // the four drawing packets
    FILE* in = std::fopen(name.c_str(), "r");
    ASSERT_TRUE(in);
    char line[256];
    ASSERT_TRUE(std::fgets(line, sizeof line, in));
    EXPECT_STREQ(line, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n");
    ASSERT_TRUE(std::fgets(line, sizeof line, in));
    char want[128];
    // Raw 16-bit halves of the vertex words: -40 was written as the 11-bit 0x7D8.
    std::snprintf(want, sizeof want, "%u,0xFFFFFFFF,0,0,2008,200,160,2008,0,0x20,0\n", f);
    EXPECT_STREQ(line, want);
    std::fclose(in);
    std::remove(name.c_str());

    // A full disk (a file-size limit of 40 bytes, in a child): the dump says its write failed
    // instead of counting the rows of a cut file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit small{40, 40};
        setrlimit(RLIMIT_FSIZE, &small);
        _exit(gpu_ws_census_dump(f, f, name.c_str()) == -2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::remove(name.c_str());
}

TEST_F(WsTest, OverhangNeedsFourPolygonsOnTwoFrames) {
    gpu_ws_set_full_2d(0);
    const uint64_t f = 5000;  // frames no other test touched
    for (int frame = 0; frame < 2; ++frame) {
        s_frame_count = f + frame;
        for (int i = 0; i < 4; ++i) {
            gpu_write_gp0(0x200000FFu), gpu_write_gp0(vtx(-25, 10)), gpu_write_gp0(vtx(10, 10));
            gpu_write_gp0(vtx(0, 30));
        }
    }
    EXPECT_EQ((uint32_t)ws_last_ovh_stamp, (uint32_t)(f + 1));
    EXPECT_EQ((uint32_t)ws_sust_ovh_stamp, (uint32_t)(f + 1));
    EXPECT_EQ(ws_ovh_prev, 4);
}

}  // namespace
