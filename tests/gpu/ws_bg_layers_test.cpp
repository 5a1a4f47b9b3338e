// Background layers: the widened column count, start column and edges at 16:9 native-wide (and
// their identity otherwise), and the refill of a tile ring from a small map in guest RAM,
// checked against tile values derived by hand.
#include "support/ws_fixture.h"

namespace {
using namespace ws_test;

constexpr uint32_t kLayers = 0x80100000u, kRing = 0x80110000u, kMapSize = 0x80120000u,
                   kStride = 0x80120004u, kMap = 0x80121000u, kTiles = 0x80130000u;

void set16(uint32_t a, uint16_t v) { std::memcpy(g_psx_ram + (a & 0x1FFFFF), &v, 2); }
void set8(uint32_t a, uint8_t v) { g_psx_ram[a & 0x1FFFFF] = v; }
uint16_t ring(int col, int row) {
    uint16_t v;
    std::memcpy(&v, g_psx_ram + ((kRing + 2 * (col + row * 64)) & 0x1FFFFF), 2);
    return v;
}
// Tile halfword of block b, tile row r, tile column c in the fixture's tile data.
uint16_t tile(int b, int r, int c) { return (uint16_t)(b * 256 + r * 16 + c); }

class WsBgLayers : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        gpu_ws_bg2d_configure(kLayers, kRing, kMapSize, kStride, 64, 1, 84, 1000);
        gpu_ws_kvt6_set_freshfix(1);
        // Layer 0: scrolled 32 right, map pages 0..3, no parent.
        set16(kLayers + 10, 32);
        set16(kLayers + 14, 0);
        set8(kLayers + 77, 0);
        set8(kLayers + 78, 3);
        set8(kLayers + 82, 0xFF);
        set8(kMapSize, 4);  // four pages per map row
        set16(kStride, 64);
        psx_write_word_raw(0x1F800004u, kMap);
        psx_write_word_raw(0x1F800008u, kTiles);
        for (int row = 0; row < 4; ++row)
            for (int page = 0; page < 4; ++page) set8(kMap + page + 4 * row, (uint8_t)(1 + page + 4 * row));
        for (int b = 0; b < 17; ++b)
            for (int i = 0; i < 256; ++i) set16(kTiles + b * 512 + 2 * i, tile(b, i / 16, i % 16));
    }
};

TEST_F(WsBgLayers, EntryPointsWidenOnlyInNativeWide) {
    struct Case {
        int32_t cols, startcol, startcol_wrap, startx, right, undercap, kvt6_undercap;
    };
    // 4:3: the game's own values. 16:9 native-wide: offset 53, so 4 extra columns (64 pixels)
    // per side and the configured packet cap.
    const Case off{21, 10, 2, 100, 100, 0, 1}, wide{29, 6, 62, 36, 164, 1, 1};
    for (int w = 0; w < 2; ++w) {
        if (w) gpu_ws_configure(16, 9, 0, 0, 2);
        const Case& c = w ? wide : off;
        EXPECT_EQ(psx_ws_bg2d_cols(21), c.cols);
        EXPECT_EQ(psx_ws_kvt6_bg_cols(21), c.cols);
        EXPECT_EQ(psx_ws_bg2d_startcol(10, 63), c.startcol);
        EXPECT_EQ(psx_ws_kvt6_bg_startcol(2), c.startcol_wrap);
        EXPECT_EQ(psx_ws_bg2d_startx(100), c.startx);
        EXPECT_EQ(psx_ws_kvt6_bg_stream_left(100), c.startx);
        EXPECT_EQ(psx_ws_bg2d_stream_right(100), c.right);
        EXPECT_EQ(psx_ws_bg2d_undercap(999, 500), c.undercap);
        EXPECT_EQ(psx_ws_kvt6_bg_undercap(999), c.kvt6_undercap);
        EXPECT_EQ(psx_ws_kvt6_bg_undercap(1000), 0);
        EXPECT_EQ(psx_ws_kvt6_bg_bufbase(0x80123456u), 0x80123456u);
    }
    gpu_ws_configure(16, 9, 0, 0, 1);  // squash: not native-wide
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
}

TEST_F(WsBgLayers, RefillWritesTheWideColumnsAndValidateFindsAChangedEntry) {
    set16(kRing + 2 * (63 + 3 * 64), 0xBEEF);  // column -1 (x = -16) holds stale data
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_ws_bg2d_cols(21);  // records 21 native columns and refills once this frame
    // Columns j = -4..24 at x = 32 + 16 j: the two left of 0 are zeroed, the 27 others filled.
    EXPECT_EQ(gpu_ws_kvt6_refill_cols(), 27);
    EXPECT_EQ(ring(63, 3), 0);
    // x = 48 is tile column 3 of page 0, block 1; x = 416 is tile column 10 of page 1, block 2;
    // rows 0..16 from y = -16 clamped to 0; row 16 lies in the next map row (block 5, tile row 0).
    EXPECT_EQ(ring(3, 5), tile(1, 5, 3));
    EXPECT_EQ(ring(26, 0), tile(2, 0, 10));
    EXPECT_EQ(ring(3, 16), tile(5, 0, 3));
    EXPECT_EQ(ring(3, 17), 0) << "17 rows when the column starts above the top";
    int32_t bad = -1;
    EXPECT_EQ(gpu_ws_kvt6_validate(&bad), 21 * 17);
    EXPECT_EQ(bad, 0);
    set16(kRing + 2 * (5 + 2 * 64), 0x1234);
    EXPECT_EQ(gpu_ws_kvt6_validate(&bad), 21 * 17);
    EXPECT_EQ(bad, 1);
    // The refill runs once per frame; with the fix off it does nothing at all.
    psx_ws_bg2d_startcol(0, 63);
    EXPECT_EQ(ring(5, 2), 0x1234);
    ++s_frame_count;
    gpu_ws_kvt6_set_freshfix(0);
    psx_ws_bg2d_startcol(0, 63);
    EXPECT_EQ(ring(5, 2), 0x1234);
    gpu_ws_kvt6_set_freshfix(1);
    ++s_frame_count;
    psx_ws_bg2d_startcol(0, 63);
    EXPECT_EQ(ring(5, 2), tile(1, 2, 5));
}

TEST_F(WsBgLayers, ColumnsOutsideTheMapPagesAndMissingMapsAreRefused) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    set8(kLayers + 78, 1);  // pages 0..1
    // One wrap when the scroll sits within a page of the range: page 3 -> 1.
    EXPECT_EQ(bg2d_fill_column(0, 768, 0, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(bg2d_fill_column(0, 1280, 0, 0, 0, nullptr, nullptr), 2);   // page 5: still outside
    EXPECT_EQ(bg2d_fill_column(0, 512, 0, 1024, 0, nullptr, nullptr), 2); // scroll far away: no wrap
    psx_write_word_raw(0x1F800004u, 0);
    EXPECT_EQ(bg2d_fill_column(0, 0, 0, 0, 0, nullptr, nullptr), 0);
}

TEST_F(WsBgLayers, ParentScrollIsAdded) {
    gpu_ws_bg2d_configure(kLayers, kRing, kMapSize, kStride, 64, 2, 84, 1000);
    // Layer 1 (record at +84) scrolls 16 on its own and follows layer 0's 32; its map lies one
    // layer stride on, where the bytes are 0 (block 0, whose tile at column c is c).
    set16(kLayers + 84 + 10, 16);
    set16(kLayers + 84 + 14, 0);
    set8(kLayers + 84 + 77, 0);
    set8(kLayers + 84 + 78, 3);
    set8(kLayers + 84 + 82, 0);
    const uint32_t ring1 = kRing + 64 * 64;
    auto ring1_at = [&](int col) {
        uint16_t v;
        std::memcpy(&v, g_psx_ram + ((ring1 + 2 * col) & 0x1FFFFF), 2);
        return v;
    };
    set16(ring1 + 2 * 61, 0xBEEF);
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_ws_bg2d_cols(21);
    // Scroll 48: columns x = -16..432, so column 61 stays and column 27 (x 432) is filled.
    EXPECT_EQ(ring1_at(61), 0xBEEF);
    EXPECT_EQ(ring1_at(27), tile(0, 0, 11));
    gpu_ws_bg2d_set_parent_links(0);
    set16(ring1 + 2 * 27, 0);
    ++s_frame_count;
    psx_ws_bg2d_cols(21);
    // Scroll 16: columns x = -48..400; x = -48 is column 61 (zeroed), column 27 is not reached.
    EXPECT_EQ(ring1_at(61), 0);
    EXPECT_EQ(ring1_at(27), 0);
    gpu_ws_bg2d_set_parent_links(1);
}

}  // namespace
