// Widescreen cull-site tables and operations, and the aspect-cone decision with its object
// memory and queue limits. Expected values are hand-derived from the operation definitions.
#include "support/ws_fixture.h"

namespace {
using namespace ws_test;

TEST_F(WsTest, SiteOperationsAt16By9) {
    gpu_ws_configure(16, 9, 0, 0, 1);  // margin 53
    ASSERT_EQ(psx_ws_x_margin(), 53);
    struct {
        const char* what;
        int32_t got, want;
    } cases[] = {
        {"sltiu low half -1", psx_ws_cull_sltiu(0x0001FFFFu, 320), 1},  // -1+53 < 320+106
        {"sltiu 400", psx_ws_cull_sltiu(400, 320), 0},                 // 453 < 426 fails
        {"slti", psx_ws_cull_slti(360, 320), 1},                       // 360 < 373
        {"slti edge", psx_ws_cull_slti(373, 320), 0},
        {"slti lower", psx_ws_cull_slti_lower(-40, 0x28000000u), 0},   // -40 < -53? no
        {"slti lower 2", psx_ws_cull_slti_lower(-60, 0x28000000u), 1},
        {"bltz", psx_ws_cull_bltz(-50), 0},
        {"bltz 2", psx_ws_cull_bltz(-54), 1},
        {"vxrange", psx_ws_cull_vxrange((uint32_t)-40, 0x2C000140u), 1},  // 13 < 426
        {"screen x -", psx_ws_screen_x_bound(-10), -63},
        {"screen x +", psx_ws_screen_x_bound(10), 63},
        {"screen x 0", psx_ws_screen_x_bound(0), 0},
        {"player x", psx_ws_player_x_bound(320 << 16), (426 << 16)},
        {"depth", psx_ws_depth_bound(-3), -4},
        {"depth 300", psx_ws_depth_bound(300), 400},
        {"plane nx", psx_ws_plane_nx(400), 300},
        {"xclip", psx_ws_xclip_bound(5), 0x7FFFFFFF},
        {"keep", psx_ws_cull_keep_result(1, 0), 0},
        {"angle 45", psx_ws_widen_angle_q12(512, 53), 604},
        {"angle max", psx_ws_widen_angle_q12(1023, 53), 1023},
        {"angle 0", psx_ws_widen_angle_q12(0, 53), 0},
        {"angle negative", psx_ws_widen_angle_q12(-1, 53), 1023},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Margin override 0: every operation is the guest's own compare.
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_cull_slti(360, 320), 0);
    EXPECT_EQ(psx_ws_cull_sltiu(400, 320), 0);
    EXPECT_EQ(psx_ws_depth_bound(-3), -3);
    EXPECT_EQ(psx_ws_screen_x_bound(-10), -10);
    EXPECT_EQ(psx_ws_widen_angle_q12(512, 0), 512);
    EXPECT_EQ(psx_ws_angle_widen(512), 512);
}

TEST_F(WsTest, SiteTablesMatchAliasesAndWords) {
    const uint32_t slti[2] = {0x80012340u, 0x80012350u};
    gpu_ws_set_explicit_cull_sites(nullptr, 0, slti, 2, nullptr, 0);
    EXPECT_TRUE(psx_ws_is_cull_slti_site(0xA0012340u));  // KSEG1 alias
    EXPECT_TRUE(psx_ws_is_cull_slti_site(0x00012350u));  // KUSEG alias
    EXPECT_FALSE(psx_ws_is_cull_slti_site(0x80012344u));
    const uint32_t other[1] = {0x80012344u};
    gpu_ws_set_explicit_cull_sites(nullptr, 0, other, 1, nullptr, 0);  // replaces the table
    EXPECT_FALSE(psx_ws_is_cull_slti_site(0x80012340u));
    EXPECT_TRUE(psx_ws_is_cull_slti_site(0x80012344u));
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);

    gpu_ws_configure(16, 9, 0, 0, 1);
    const uint32_t keep_a[1] = {0x80020000u}, keep_w[1] = {0x2A020140u};
    const int32_t keep_r[1] = {0};
    gpu_ws_set_cull_keep_sites(keep_a, keep_w, keep_r, 1);
    int32_t out = -1;
    EXPECT_FALSE(psx_ws_cull_keep_site(0x80020000u, 0x2A020141u, 1, &out));  // other word
    EXPECT_TRUE(psx_ws_cull_keep_site(0x80020000u, 0x2A020140u, 1, &out));
    EXPECT_EQ(out, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);

    const uint32_t ang_a[1] = {0x80030000u}, ang_w[1] = {0x24040200u};  // addiu a0, zero, 512
    gpu_ws_set_angle_sites(ang_a, ang_w, 1);
    EXPECT_TRUE(psx_ws_angle_site(0x80030000u, 0x24040200u, &out));
    EXPECT_EQ(out, 604);
    uint64_t calls = 0, identity = 0;
    uint32_t in = 0, widened = 0;
    gpu_ws_angle_debug(&calls, &identity, &in, &widened);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(widened, 604u);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
}

TEST(WsAutoDetector, ScreenCullShapes) {
    gpu_ws_set_cull_imms(nullptr, 0, nullptr, 0);  // keeps the default lists
    const uint32_t both[3] = {0x28420140u /* slti v0, v0, 320 */, 0x00000000u,
                              0x2C4300F1u /* sltiu v1, v0, 241 */};
    EXPECT_TRUE(psx_ws_func_has_screen_cull(both, 3));
    EXPECT_FALSE(psx_ws_func_has_screen_cull(both, 2));
    // bltz followed by a width compare; addu/subu pair before the compare.
    const uint32_t direct[2] = {0x04400003u /* bltz v0 */, 0x2C420141u};
    EXPECT_TRUE(psx_ws_cull_bltz_at(direct, 2, 0));
    const uint32_t pair[5] = {0x00851021u /* addu v0, a0, a1 */, 0x04400004u /* bltz v0 */,
                              0x00851823u /* subu v1, a0, a1 */, 0x00000000u, 0x28620140u};
    EXPECT_TRUE(psx_ws_cull_bltz_at(pair, 5, 1));
    EXPECT_FALSE(psx_ws_cull_bltz_at(pair, 5, 0));
    EXPECT_FALSE(psx_ws_cull_bltz_at(pair, 4, 1));
}

// Cone along +z: contains(x, z, y) holds when |y| <= half and |x| <= (m + 160) / 160 * half,
// half = z * sqrt(1 - c^2) / c; with c = 724 / 1024, half = 1.0001 z.
class WsCone : public WsTest {
protected:
    void configure(int32_t hysteresis) {
        set_ram32(0x1000, 4096u << 16);  // f0 0, f1 4096
        set_ram32(0x1004, 0);            // f2 0
        const uint32_t addrs[1] = {kSite}, words[1] = {0};
        const int32_t cos[1] = {724};
        const uint32_t settings[8] = {0x80001000u, 4, 0, 0, 0, 0, (uint32_t)hysteresis, 2};
        const uint32_t qa[3] = {0x80001100u, 0, 0}, qm[3] = {1u << 3, 0, 0};
        const int32_t qc[3] = {10, 0, 0};
        gpu_ws_set_aspect_cone(addrs, words, cos, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
                               settings, qa, qc, qm);
    }
    void object(uint32_t a, uint8_t type) { g_psx_ram[(a + 4) & 0x1FFFFF] = type; }
    void queue_count(uint16_t n) { std::memcpy(g_psx_ram + 0x1100, &n, 2); }
    uint64_t counter(int i) {
        uint32_t pc = 0;
        uint64_t c[8] = {};
        gpu_ws_get_aspect_cone_site_debug(kSite, &pc, c);
        return c[i];
    }
    static constexpr uint32_t kSite = 0x80040000u;
};

TEST_F(WsCone, KeepsAndRejects) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_cull_guard_pixels(30);  // m = 83, guard-free cone g = 53
    configure(50);
    object(0x80002000u, 3);
    queue_count(0);
    const uint32_t obj = 0x80002000u;
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 0, obj, 5000, 100, 0), 0);  // vanilla keep
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, obj, 1200, 1000, 0), 0);  // in g cone
    EXPECT_EQ(counter(3), 1u);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, obj, 1400, 1000, 0), 0);  // m cone only
    EXPECT_EQ(counter(4), 1u);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, obj, 100, -1000, 0), 1);  // behind the camera
    // Hysteresis: x 1700 lies outside the m cone (1519) but inside m + 50 (1831).
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, obj, 1200, 1000, 0), 0);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, obj, 1700, 1000, 0), 0);
    EXPECT_EQ(counter(5), 1u);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, 0x80002100u, 1700, 1000, 0), 1);  // new object
    // Queue limit: capacity 10 - reserve 2 = 8.
    queue_count(7);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, obj, 1400, 1000, 0), 0);
    queue_count(8);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, obj, 1400, 1000, 0), 1);
    EXPECT_EQ(counter(7), 1u);
    object(0x80002000u, 40);  // type 32 or more: no queue check
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, obj, 1400, 1000, 0), 0);
}

TEST_F(WsCone, MarginZeroPassesThroughAndForgets) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    configure(400);
    object(0x80002000u, 40);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, 0x80002000u, 900, 1000, 0), 0);  // visible
    gpu_ws_configure(4, 3, 0, 0, 1);  // margin 0: vanilla stands, memory wiped
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, 0x80002000u, 900, 1000, 0), 1);
    EXPECT_EQ(counter(1), 1u);
    gpu_ws_configure(16, 9, 0, 0, 1);
    // Outside the cone (1333) but within the hysteresis (3833): only a remembered object stays.
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, 0x80002000u, 2000, 1000, 0), 1);
    // The interpreter's entry reads the site's registers.
    CPUState cpu{};
    cpu.gpr[0] = 0x80002000u;
    int32_t out = -1;
    EXPECT_TRUE(psx_ws_aspect_cone_site(&cpu, kSite, 0, 0, &out));
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(psx_ws_aspect_cone_site(&cpu, kSite + 4, 0, 1, &out));
}

}  // namespace
