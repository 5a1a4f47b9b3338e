// Background layers: for games that stream scrolling 2D backgrounds from a ring of tile columns,
// the column count, start column, start x and streaming edges widened for native-wide frames,
// and the refill of the ring's columns straight from the game's map and tile data in guest RAM.
#include "core/bus/memory.h"
#include "gpu/gpu_internal.h"
#include "gpu/renderer.h"
#include "gpu/ws_internal.h"

namespace {

// Guest-memory layout of the game. These defaults stand until gpu_ws_bg2d_configure replaces them,
// and each later address is computed from them at the time of use.
uint32_t s_layer_base = 0x800971F8u, s_ring_base = 0x800A21B8u;
uint32_t s_map_size_addr = 0x800CD338u, s_stride_addr = 0x8008EC10u;
// ring_entry wraps columns by masking with s_ring_cols - 1, so the value must stay a power of two.
uint32_t s_ring_cols = 64, s_layer_count = 3, s_rec_size = 84, s_packet_cap = 1000;
// s_native_cols holds the last count given to psx_ws_bg2d_cols; the refill and the validation both
// take their column range from it.
int32_t s_parent_links = 1, s_native_cols = 21, s_refill_fix = 1;
int32_t s_refilled = 0;
uint32_t s_void_gen = 1;
// 0xFFFFFFFF stands for "no frame yet", so the first call passes the once-per-frame tests.
uint32_t s_last_refill_frame = 0xFFFFFFFFu, s_last_stage_frame = 0xFFFFFFFFu;

// Scratchpad words the game keeps its map and tile data bases in.
constexpr uint32_t kMapBaseWord = 0x1F800004u, kTileBaseWord = 0x1F800008u;

// The widening helpers below share this gate. When it is false they hand back the game's own
// value, apart from the usual masking of the start column.
bool active() {
    return ws_mode == 2 && !gpu_ws_present_native_43() && ws_disp_w() <= 384 && ws_nw_configured_offset() > 0;
}
// Extra columns per side.
int32_t extra_cols() { return (ws_nw_configured_offset() + 15) >> 4; }

// Sign-extends, which suits scroll values. Tile numbers and the stride are cast back to uint16_t
// by their readers.
int16_t rd16(uint32_t a) { return (int16_t)(psx_read_half_raw(a) & 0xFFFF); }
uint8_t rd8(uint32_t a) { return (uint8_t)(psx_read_byte(a) & 0xFF); }

uint32_t layer_rec(uint32_t layer) { return s_layer_base + layer * s_rec_size; }

// The layer's scroll, plus its parent's when parent links are on.
void layer_scroll(uint32_t layer, int32_t* sx, int32_t* sy) {
    const uint32_t r = layer_rec(layer);
    *sx = rd16(r + 10);
    *sy = rd16(r + 14);
    if (!s_parent_links) return;
    // A negative byte means no parent. One level is followed: the parent's own link is not read,
    // so a cycle between layers cannot loop.
    const int8_t parent = (int8_t)rd8(r + 82);
    if (parent >= 0 && (uint32_t)parent < s_layer_count && (uint32_t)parent != layer) {
        *sx += rd16(layer_rec((uint32_t)parent) + 10);
        *sy += rd16(layer_rec((uint32_t)parent) + 14);
    }
}

// A layer takes s_ring_cols * 64 bytes: 32 rows of two-byte entries. Columns and rows both wrap.
// With 64 columns, layer 1, column 70, row 33 becomes column 6, row 1, at byte 4096 + 2 * (6 + 64)
// = 4236.
uint32_t ring_entry(uint32_t layer, int32_t col, uint32_t row) {
    const uint32_t c = (uint32_t)col & (s_ring_cols - 1);
    return s_ring_base + layer * s_ring_cols * 64 + 2 * (c + (row & 31) * s_ring_cols);
}

// Both the column count and the start column calls come here, so whichever runs first in a frame
// does the refill. The frame is stamped before the work.
void refill_once_per_frame() {
    if (s_last_refill_frame == ws_frame()) return;
    s_last_refill_frame = ws_frame();
    psx_ws_kvt6_bg_refill_all();
}

}  // namespace

extern "C" {

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap) {
    s_layer_base = layer_base;
    s_ring_base = ring_base;
    s_map_size_addr = map_size_addr;
    s_stride_addr = layer_stride_addr;
    // The reader checks these; a ring that is not a power of two could not be masked.
    if (ring_cols && (ring_cols & (ring_cols - 1)) == 0) s_ring_cols = ring_cols;
    // For this and the next two values, zero keeps the current setting.
    if (layer_count) s_layer_count = layer_count;
    if (layer_struct_stride) s_rec_size = layer_struct_stride;
    if (packet_cap) s_packet_cap = packet_cap;
    // Forgetting both frames lets the next call refill from the new addresses even within the same
    // frame.
    s_last_refill_frame = s_last_stage_frame = 0xFFFFFFFFu;
}

void gpu_ws_bg2d_set_parent_links(int32_t flag) { s_parent_links = flag != 0; }

int32_t psx_ws_bg2d_cols(int32_t n) {
    // Must be stored before the refill, which uses it as the width to fill.
    s_native_cols = n;
    refill_once_per_frame();
    // extra_cols rounds up to whole 16-pixel columns: an offset of 53 gives 4 per side, so 21
    // columns become 29.
    return active() ? n + 2 * extra_cols() : n;
}
int32_t psx_ws_kvt6_bg_cols(int32_t n) { return psx_ws_bg2d_cols(n); }

int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask) {
    refill_once_per_frame();
    // The mask wraps a start left of column 0 to the ring's far end: column 2 less 4 is -2, and -2
    // & 63 is 62.
    return (active() ? col - extra_cols() : col) & mask;
}
int32_t psx_ws_kvt6_bg_startcol(int32_t col) { return psx_ws_bg2d_startcol(col, 63); }

// Moves by the same whole columns as the start column. The two must stay in step, or tiles would
// appear at the wrong x.
int32_t psx_ws_bg2d_startx(int32_t x) { return active() ? x - 16 * extra_cols() : x; }
int32_t psx_ws_kvt6_bg_startx(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_bg2d_stream_left(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_kvt6_bg_stream_left(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_bg2d_stream_right(int32_t x) { return active() ? x + 16 * extra_cols() : x; }
int32_t psx_ws_kvt6_bg_stream_right(int32_t x) { return psx_ws_bg2d_stream_right(x); }

int32_t psx_ws_bg2d_undercap(int32_t n, int32_t cap) {
    return active() ? n < (int32_t)s_packet_cap : n < cap;
}
int32_t psx_ws_kvt6_bg_undercap(int32_t n) { return psx_ws_bg2d_undercap(n, 1000); }
uint32_t psx_ws_kvt6_bg_bufbase(uint32_t a) { return a; }

void psx_ws_kvt6_bg_stage_init(void) {
    if (!ws_clear_reveal || ws_mode != 2 || s_last_stage_frame == ws_frame()) return;
    s_last_stage_frame = ws_frame();
    // Readers of gpu_ws_kvt6_void_generation can tell from a changed number that the margins were
    // cleared.
    ++s_void_gen;
    for (int32_t i = 0; i < gpu_core::ws_fb_n; ++i) gr_wide_clear_margins(gpu_core::ws_fb_base[i], 0, 512, 0, 3);
}

// Walks one ring column at map position x, starting at y. Mode 1 writes the tiles, mode 2 compares
// them with the ring. Returns 0 when the map data is not set up, 2 when x lies outside the layer's
// pages, and 1 when the column was processed.
int32_t bg2d_fill_column(uint32_t layer, int32_t x, int32_t y, int32_t sx, int32_t mode, int32_t* count,
                         int32_t* mismatches) {
    const uint32_t map_size = rd8(s_map_size_addr);
    const uint32_t map_base = psx_read_word_raw(kMapBaseWord), tile_base = psx_read_word_raw(kTileBaseWord);
    if (map_size == 0 || map_base == 0 || tile_base == 0) return 0;
    const uint32_t r = layer_rec(layer);
    const int32_t first = rd8(r + 77), last = rd8(r + 78);
    int32_t page = x >> 8;
    // The map repeats: one wrap onto the other end when the scroll sits within a page of it.
    const int32_t span = last - first + 1, sp = sx >> 8;
    // With pages 0 to 3 and the scroll in page 3, x = 1030 falls in page 4 and is read from page
    // 0.
    if (span > 0 && sp >= first - 1 && sp <= last + 1) {
        if (page < first) page += span;
        else if (page > last) page -= span;
    }
    if (page < first || page > last) return 2;
    const uint32_t stride = (uint16_t)rd16(s_stride_addr);
    // A negative y is clamped to row 0, so the row above the screen drops out and one row fewer is
    // needed.
    const int32_t rows = y < 0 ? 17 : 18;
    int32_t ty = (y < 0 ? 0 : y) >> 4;
    const uint32_t tcol = ((uint32_t)x >> 4) & 15;
    for (int32_t i = 0; i < rows; ++i, ++ty) {
        const uint32_t map_row = (uint32_t)ty >> 4, tile_row = (uint32_t)ty & 15;
        // One map byte selects a 512-byte block of 16 by 16 tiles, covering 256 pixels each way.
        // For x = 300, y = 40 that is page 1, map row 0, and the tile at byte 2 * (2 * 16 + 2) =
        // 68 of the block.
        const uint32_t block = rd8(map_base + (uint32_t)page + layer * stride + map_row * map_size);
        const uint32_t tile = (uint16_t)rd16(tile_base + block * 512 + 2 * (tile_row * 16 + tcol));
        // The slot comes from x itself, not from the wrapped page, so repeated map data still
        // lands at the column being filled.
        const uint32_t at = ring_entry(layer, x >> 4, (uint32_t)ty);
        if (mode == 1) {
            psx_write_half_raw(at, tile);
        } else if (mode == 2) {
            if (count) ++*count;
            if (mismatches && (uint16_t)rd16(at) != tile) ++*mismatches;
        }
    }
    return 1;
}

void psx_ws_kvt6_bg_refill_all(void) {
    if (!s_refill_fix || !active()) return;
    s_refilled = 0;
    const int32_t k = extra_cols();
    for (uint32_t layer = 0; layer < s_layer_count; ++layer) {
        int32_t sx, sy;
        layer_scroll(layer, &sx, &sy);
        for (int32_t j = -k; j < s_native_cols + k; ++j) {
            const int32_t x = sx + 16 * j;
            if (x < 0) {
                // Left of the map there is nothing to read, so the column is zeroed rather than
                // left with old tiles. The clamp and row count match those of bg2d_fill_column for
                // y = sy - 16.
                const int32_t top = sy - 16 < 0 ? 0 : sy - 16;
                const int32_t rows = sy >= 16 ? 18 : 17;
                for (int32_t i = 0; i < rows; ++i)
                    psx_write_half_raw(ring_entry(layer, x >> 4, (uint32_t)((top >> 4) + i)), 0);
            } else if (bg2d_fill_column(layer, x, sy - 16, sx, 1, nullptr, nullptr) == 1) {
                ++s_refilled;
            }
        }
    }
}

// Counts the entries compared and those that differ from the map data, without writing to the
// ring. It covers the native columns and does not depend on widening being active.
int32_t gpu_ws_kvt6_validate(int32_t* mismatches) {
    int32_t count = 0, bad = 0;
    for (uint32_t layer = 0; layer < s_layer_count; ++layer) {
        int32_t sx, sy;
        layer_scroll(layer, &sx, &sy);
        for (int32_t j = 0; j < s_native_cols; ++j) {
            const int32_t x = sx + 16 * j;
            if (x >= 0) bg2d_fill_column(layer, x, sy - 16, sx, 2, &count, &bad);
        }
    }
    if (mismatches) *mismatches = bad;
    return count;
}

void gpu_ws_kvt6_set_freshfix(int32_t flag) { s_refill_fix = flag != 0; }
int32_t gpu_ws_kvt6_freshfix_get(void) { return s_refill_fix; }
int32_t gpu_ws_kvt6_refill_cols(void) { return s_refilled; }
uint32_t gpu_ws_kvt6_void_generation(void) { return s_void_gen; }

}  // extern "C"
