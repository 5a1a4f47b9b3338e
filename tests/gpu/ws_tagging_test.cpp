// Packet tags (sprite, HUD anchor, repeat rectangle) and the ordering-table prepass with its
// grouping by screen thirds, the squash of the grouped HUD and the validation during the walk.
#include "gpu/ws_internal.h"
#include "support/ws_fixture.h"

namespace {
using namespace ws_test;

TEST_F(WsTest, SpriteTagLivesThreeFrames) {
    gpu_ws_configure(16, 9, 0x80002000u, 0, 1);
    CPUState cpu{};
    memory_attach_cpu(&cpu);
    cpu.gpr[4] = 0x80004000u;
    psx_ws_sprite_tag(&cpu);
    const uint32_t w[1] = {0x74000000u};
    const uint64_t f = s_frame_count;
    for (uint64_t age = 0; age < 4; ++age) {
        s_frame_count = f + age;
        as_current_command(0x00004004u, w, 1);  // tag word, then the command
        EXPECT_EQ(psx_ws_prim_is_tagged(), age < 3 ? 1 : 0) << age;
        as_current_command(0x00004000u, w, 1);  // the packet address itself
        EXPECT_EQ(psx_ws_prim_is_tagged(), age < 3 ? 1 : 0) << age;
    }
    s_frame_count = f;
    as_current_command(0x00004010u, w, 1);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
}

// A packet in RAM: tag word at `packet`, then a 0x64 textured rectangle.
void put_rect(uint32_t packet, uint32_t u, uint32_t width) {
    set_ram32(packet, 0x04FFFFFFu);
    set_ram32(packet + 4, 0x64808080u);
    set_ram32(packet + 8, vtx(10, 10));
    set_ram32(packet + 12, u);
    set_ram32(packet + 16, 16u << 16 | width);
}

void collect(uint32_t packet) {
    uint32_t words[4];
    for (uint32_t i = 0; i < 4; ++i) std::memcpy(&words[i], g_psx_ram + packet + 4 + 4 * i, 4);
    as_current_command(packet + 4, words, 4);
}

TEST_F(WsTest, HudTagNeedsTheSameContent) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    put_rect(0x5000, 0, 16);
    gpu_ws_tag_hud_prim(0x80005000u, 5);
    collect(0x5000);
    int32_t d = 0;
    EXPECT_TRUE(ws_nw_explicit_hud_delta(&d));
    EXPECT_EQ(d, 53);
    EXPECT_EQ(ws_nw_hud_shift(150, 16), 53);  // the tag wins over the thirds rule
    set_ram32(0x5000 + 8, vtx(11, 10));       // rewritten packet: hash differs
    collect(0x5000);
    EXPECT_FALSE(ws_nw_explicit_hud_delta(&d));
    EXPECT_EQ(d, 0);
    // Squash mode does not accept HUD tags.
    gpu_ws_configure(16, 9, 0, 0, 1);
    put_rect(0x6000, 0, 16);
    gpu_ws_tag_hud_prim(0x80006000u, -1);
    for (const WsHudTag& t : ws_hud_anchor_tags) EXPECT_FALSE(t.used && t.key == 0x6004u);
}

TEST_F(WsTest, NinthTagTakesTheLastStaleSlot) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    // Nine packets 0x400 apart share one home slot.
    for (uint32_t i = 0; i < 9; ++i) put_rect(0x10000 + 0x400 * i, 0, 16);
    const uint64_t f = s_frame_count;
    for (uint32_t i = 0; i < 8; ++i) gpu_ws_tag_hud_prim(0x10000 + 0x400 * i, 1);
    s_frame_count = f + 3;
    for (uint32_t i = 0; i < 7; ++i) gpu_ws_tag_hud_prim(0x10000 + 0x400 * i, 1);  // refreshed
    gpu_ws_tag_hud_prim(0x10000 + 0x400 * 8, 1);  // replaces packet 7, the one stale slot
    for (uint32_t i = 0; i < 9; ++i) {
        collect(0x10000 + 0x400 * i);
        EXPECT_EQ(ws_nw_explicit_hud_delta(nullptr), i == 7 ? 0 : 1) << i;
    }
    // All fresh: the home slot is overwritten.
    gpu_ws_tag_hud_prim(0x10000 + 0x400 * 7, 1);
    collect(0x10000);
    EXPECT_EQ(ws_nw_explicit_hud_delta(nullptr), 0);
    collect(0x10000 + 0x400 * 7);
    EXPECT_EQ(ws_nw_explicit_hud_delta(nullptr), 1);
}

TEST_F(WsTest, RepeatTagChecksTheTexture) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    const uint32_t slot = (0x7004 >> 2) & 0xFF;
    put_rect(0x7000, 200, 64);  // U + width = 264 > 256
    gpu_ws_tag_repeat_rect(0x7000, 32);
    EXPECT_FALSE(ws_repeat_rect_tags[slot].used);
    put_rect(0x7000, 100, 64);
    gpu_ws_tag_repeat_rect(0x7000, 0);  // period out of range
    EXPECT_FALSE(ws_repeat_rect_tags[slot].used);
    gpu_ws_tag_repeat_rect(0x7000, 32);
    EXPECT_TRUE(ws_repeat_rect_tags[slot].used);
    EXPECT_EQ(ws_repeat_rect_tags[slot].side, 32);
    gpu_reset_state(0);
    EXPECT_FALSE(ws_repeat_rect_tags[slot].used);
}

TEST(WsGuard, EmptyAndKnownPackets) {
    EXPECT_EQ(ws_prepass_packet_guard(nullptr, 0).hash, kWsEmptyGuardHash);
    // One word 0x00000001: bytes 01 00 00 00, then the count folded in (independent FNV-1a).
    uint64_t h = 0x14650FB0739D0383ull;
    const uint8_t bytes[4] = {1, 0, 0, 0};
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    h = (h ^ 1u) * 0x100000001B3ull;
    const uint32_t w = 1;
    EXPECT_EQ(ws_prepass_packet_guard(&w, 1).hash, h);
}

// Ordering table in RAM: start (empty) -> one rectangle at rank 0 -> empty (rank 1) -> three
// HUD rectangles at rank 1 -> end.
constexpr uint32_t kStart = 0x20000, kRank0 = 0x20100, kSlot1 = 0x20200, kHud = 0x20300,
                   kEnd = 0x20400;

void rect_words(uint32_t at, int x, int y, int w, int h) {
    set_ram32(at, 0x60FFFFFFu);
    set_ram32(at + 4, vtx(x, y));
    set_ram32(at + 8, (uint32_t)h << 16 | (uint32_t)w);
}

void build_list() {
    set_ram32(kStart, kRank0);
    set_ram32(kRank0, 3u << 24 | kSlot1);
    rect_words(kRank0 + 4, 100, 100, 20, 10);
    set_ram32(kSlot1, kHud);
    set_ram32(kHud, 9u << 24 | kEnd);
    rect_words(kHud + 4, 10, 10, 20, 10);    // left third
    rect_words(kHud + 16, 150, 10, 20, 10);  // centre
    rect_words(kHud + 28, 290, 10, 20, 10);  // right third
    set_ram32(kEnd, 0x00FFFFFFu);
}

void collect_at(uint32_t a) {
    uint32_t words[3];
    for (uint32_t i = 0; i < 3; ++i) std::memcpy(&words[i], g_psx_ram + a + 4 * i, 4);
    as_current_command(a, words, 3);
}

TEST_F(WsTest, PrepassGroupsAndSquashesTheHud) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    build_list();
    gpu_ws_prepass_linked_list(kStart);
    WsPrepassDebug dbg{};
    gpu_ws_prepass_debug(&dbg);
    ASSERT_EQ(dbg.items, 3u);
    EXPECT_EQ(dbg.rank, 1);
    EXPECT_EQ(dbg.rejects[5], 1u);  // the rank-0 rectangle
    const int32_t anchors[3] = {0, 160, 320};
    for (uint32_t i = 0; i < 3; ++i) {
        int32_t a = -1;
        uint32_t root = 99;
        ASSERT_TRUE(gpu_ws_prepass_item(i, nullptr, nullptr, &a, &root));
        EXPECT_EQ(a, anchors[i]);
        EXPECT_EQ(root, i);
    }
    // Squash around each group's anchor: x' = A + round((x - A) * 3 / 4), w' = (3 w + 2) / 4.
    const struct {
        uint32_t at;
        int32_t x, want_x;
    } cases[] = {{kHud + 4, 10, 8}, {kHud + 16, 150, 152}, {kHud + 28, 290, 297}};
    for (const auto& c : cases) {
        collect_at(c.at);
        int32_t x = c.x, w = 20;
        EXPECT_TRUE(ws_auto_ui_transform_rect(&x, 10, &w, 10));
        EXPECT_EQ(x, c.want_x);
        EXPECT_EQ(w, 15);
    }
    // The walk delivers the same list: the result stays.
    gpu_ws_validate_linked_list_header(kHud, 9u << 24 | kEnd);
    gpu_ws_validate_linked_list_node(kHud, 9);
    gpu_ws_prepass_debug(&dbg);
    EXPECT_EQ(dbg.items, 3u);
    // A node rewritten between the prepass and the walk drops the result.
    rect_words(kHud + 16, 151, 10, 20, 10);
    gpu_ws_validate_linked_list_node(kHud, 9);
    gpu_ws_prepass_debug(&dbg);
    EXPECT_EQ(dbg.items, 0u);
    EXPECT_EQ(dbg.rejects[6], 1u);
    collect_at(kHud + 4);
    int32_t x = 10, w = 20;
    EXPECT_FALSE(ws_auto_ui_transform_rect(&x, 10, &w, 10));
}

TEST_F(WsTest, PrepassRejectsAndDenseLists) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    build_list();
    rect_words(kHud + 16, 50, 10, 200, 100);  // more than half wide, a quarter high: too big
    gpu_ws_prepass_linked_list(kStart);
    WsPrepassDebug dbg{};
    gpu_ws_prepass_debug(&dbg);
    EXPECT_EQ(dbg.items, 2u);
    EXPECT_EQ(dbg.rejects[3], 1u);
    // Dense: every anchor is the centre.
    WsUiGroup g[40];
    for (int i = 0; i < 40; ++i) g[i] = WsUiGroup{1, i * 8, 4, 0, 4, -1, 0};
    ws_ui_group_assign(g, 40, 320, 1);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(g[i].anchor, 160);
    // Same key 20 pixels apart joins; different keys 30 apart, not neighbours in order, do not.
    WsUiGroup p[3] = {{7, 0, 10, 0, 10, 0, 0}, {9, 200, 10, 100, 10, 0, 0}, {7, 30, 10, 0, 10, 0, 0}};
    ws_ui_group_assign(p, 3, 320, 0);
    EXPECT_EQ(p[2].root, 0u);
    WsUiGroup q[3] = {{7, 0, 10, 0, 10, 0, 0}, {9, 200, 10, 100, 10, 0, 0}, {8, 40, 10, 0, 10, 0, 0}};
    ws_ui_group_assign(q, 3, 320, 0);
    EXPECT_EQ(q[2].root, 2u);
}

TEST_F(WsTest, LoopingListEndsThePrepass) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    // A node with items that names itself: the node cap ends the walk and empties the result.
    set_ram32(kStart, kHud);
    set_ram32(kHud, 3u << 24 | kHud);
    rect_words(kHud + 4, 10, 10, 20, 10);
    gpu_ws_prepass_linked_list(kStart);
    WsPrepassDebug dbg{};
    gpu_ws_prepass_debug(&dbg);
    EXPECT_EQ(dbg.items, 0u);
    EXPECT_GE(dbg.rejects[4], 1u);
    // An empty self loop is bounded too.
    set_ram32(kHud, kHud);
    gpu_ws_prepass_linked_list(kStart);
    gpu_ws_prepass_debug(&dbg);
    EXPECT_EQ(dbg.items, 0u);
}

}  // namespace
