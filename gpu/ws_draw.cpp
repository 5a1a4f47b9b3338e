// Widescreen bookkeeping of GP0 drawing and the steps that touch the wide margins: frame phase,
// the census of drawing packets, the overhang detector, the reveal clear of tagged rectangles
// and the repeat-rectangle tiles of the margins.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/memory.h"
#include "gpu/gpu_internal.h"
#include "gpu/renderer.h"
#include "gpu/ws_internal.h"

int32_t ws_census_on = 1;
uint64_t ws_census_seq = 0;
uint32_t ws_ovh_frame = 0xFFFFFFFFu;
int32_t ws_ovh_count = 0;
int32_t ws_last_ovh_stamp = -1000;

namespace {

// Must be a power of two, since the running sequence number is masked to get the slot. At 24 bytes
// a record the buffer takes 48 MiB, so it is allocated on first use.
constexpr uint32_t kCensusRecords = 2097152;

struct CensusRecord {
    uint32_t frame, src;
    uint16_t cam_x, cam_y;
    int16_t x, y, xmin, xmax, base_x;
    uint8_t opcode, tagged;
};
static_assert(sizeof(CensusRecord) == 24, "census record layout");
CensusRecord* s_census = nullptr;

// Accepts a bare file name: separators, a drive colon and ".." are refused.
bool census_name_ok(const char* path) {
    if (!path || !*path) return false;
    if (std::strchr(path, '/') || std::strchr(path, '\\') || std::strchr(path, ':')) return false;
    return std::strstr(path, "..") == nullptr;
}

// Counts polygons reaching more than 24 pixels past either screen edge. Four in one frame stamp
// that frame, and two stamped frames in a row set ws_sust_ovh_stamp.
void overhang_note(uint32_t frame, int32_t minx, int32_t maxx) {
    if (!(minx < -24 || maxx > ws_disp_w() + 24)) return;
    if (ws_ovh_frame == frame) {
        ws_ovh_count++;
        if (ws_ovh_count >= 4 && (uint32_t)ws_last_ovh_stamp != frame) {
            // Must run before the stamp is overwritten: it asks whether the frame just before this
            // one was stamped, for example 100 when this is 101.
            if ((uint32_t)ws_last_ovh_stamp + 1 == frame) ws_sust_ovh_stamp = (int32_t)frame;
            ws_last_ovh_stamp = (int32_t)frame;
        }
        return;
    }
    // The finished count is kept if it belongs to the frame directly before; after a gap it
    // becomes 0. This has to happen before the count restarts at 1.
    ws_ovh_prev = ws_ovh_frame + 1 == frame ? ws_ovh_count : 0;
    ws_ovh_frame = frame;
    ws_ovh_count = 1;
}

// Accepts word-aligned addresses in the 2 MiB of main RAM. 0xFFFFFFFF marks a packet without a
// source address.
bool aligned_ram_source(uint32_t s) {
    if (s == 0xFFFFFFFFu) return false;
    s &= 0x1FFFFFFFu;
    return (s & 3) == 0 && s < 0x200000u;
}

bool known_framebuffer(int32_t x) {
    for (int i = 0; i < gpu_core::ws_fb_n; ++i)
        if (gpu_core::ws_fb_base[i] == x) return true;
    return false;
}

// Floor division for a positive divisor.
int32_t floor_div(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void ws_draw_note_packet(uint8_t cmd) {
    using namespace gpu_core;
    // The phase tracker sees each command passed in, including those the next line filters out.
    const uint32_t frame = (uint32_t)ws_bg_phase_note(cmd);
    if (cmd < 0x20 || cmd > 0x7F) return;
    const uint32_t* w = gp0_cmd_buf;
    const int32_t x = (int16_t)(w[1] & 0xFFFF), y = (int16_t)(w[1] >> 16);
    int32_t minx = x, maxx = x;
    const bool poly = (cmd & 0x60) == 0x20;
    if (poly) {
        const int n = (cmd & 0x08) ? 4 : 3;
        // Words per vertex: the position, plus one for a per-vertex colour and one for texture
        // coordinates. A shaded textured quad (0x3C) has stride 3, so its positions are at words
        // 1, 4, 7 and 10.
        const int stride = 1 + ((cmd >> 4) & 1) + ((cmd >> 2) & 1);
        for (int k = 1; k < n; ++k) {
            const int32_t vx = (int16_t)(w[(1 + k * stride) & 15] & 0xFFFF);
            minx = vx < minx ? vx : minx;
            maxx = vx > maxx ? vx : maxx;
        }
    }
    const int32_t tagged = ws_mode != 0 ? psx_ws_prim_is_tagged() : 0;
    if (ws_census_on) {
        if (!s_census) {
            s_census = static_cast<CensusRecord*>(std::calloc(kCensusRecords, sizeof(CensusRecord)));
            // If the allocation fails, the census switches itself off instead of retrying on each
            // packet.
            if (!s_census) ws_census_on = 0;
        }
        if (s_census) {
            // The sequence number keeps growing while the slot wraps, so the newest records
            // replace the oldest.
            CensusRecord& r = s_census[ws_census_seq++ & (kCensusRecords - 1)];
            r = CensusRecord{frame,
                             gp0_cmd_source_addr,
                             (uint16_t)psx_read_half_raw(0x1F800176u),
                             (uint16_t)psx_read_half_raw(0x1F800186u),
                             (int16_t)x,
                             (int16_t)y,
                             (int16_t)minx,
                             (int16_t)maxx,
                             (int16_t)draw_area_left,
                             cmd,
                             (uint8_t)tagged};
        }
    }
    if (poly && cmd <= 0x3F && !tagged) overhang_note(frame, minx, maxx);
}

// Finds the framebuffer x whose margins belong to the current draw area. A local viewport comes
// first, then the displayed area if the draw area overlaps it, then a known framebuffer starting
// at the draw area's left edge. On false, *target is not set here.
bool ws_draw_area_wide_target(int32_t* target) {
    using namespace gpu_core;
    int32_t t = 0;
    if (ws_local_viewport_draw_target(&t)) {
        *target = t;
        return true;
    }
    // With local viewports configured, the fallbacks below are not tried.
    if (ws_local_viewport_cfg) return false;
    if (ws_mode == 2 && !gpu_ws_present_native_43()) {
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        // The draw area's right and bottom are inclusive while the display's end is exclusive,
        // hence the mix of <= and <.
        if (d.width && d.visible_height && !d.depth24 && !d.display_disabled &&
            d.x <= (int32_t)draw_area_right && (int32_t)draw_area_left < d.x + d.width &&
            d.y <= (int32_t)draw_area_bottom && (int32_t)draw_area_top < d.y + d.visible_height) {
            *target = d.x;
            return true;
        }
    }
    if (known_framebuffer((int32_t)draw_area_left)) {
        *target = (int32_t)draw_area_left;
        return true;
    }
    return false;
}

void ws_draw_reveal_clear(int32_t raw_y, int32_t height) {
    using namespace gpu_core;
    if (ws_mode != 2 || height == 0 || gpu_ws_present_native_43()) return;
    const uint32_t s = gp0_cmd_source_addr;
    if (!aligned_ram_source(s)) return;
    // The packet must have a matching tag for its address, word count and the current frame;
    // otherwise the margins keep their contents.
    if (!ws_hud_anchor_lookup(ws_reveal_clear_tags, s & 0x1FFFFFFFu, gp0_words_needed, ws_frame(),
                              nullptr))
        return;
    const int32_t y = raw_y + draw_offset_y;
    // Clips the rectangle to the draw area, whose bottom row is inclusive. With no offset, y =
    // 200, height 60 and an area ending at row 239 leave rows 200 to 239, a height of 40.
    const int32_t y0 = y > (int32_t)draw_area_top ? y : (int32_t)draw_area_top;
    const int32_t y1 = y + height < (int32_t)draw_area_bottom + 1 ? y + height
                                                                   : (int32_t)draw_area_bottom + 1;
    int32_t X;
    if (y1 > y0 && ws_draw_area_wide_target(&X)) gr_wide_clear_margins(X, y0, y1 - y0, 0, 3);
}

// Returns the number of pieces written to out, or 0 when the rectangle must not be repeated. The
// caller must provide room for 128 entries, as out may be partly filled before a 0.
int32_t ws_draw_repeat_pieces(int32_t x, int32_t width, int32_t u, WsRepeatPiece* out) {
    using namespace gpu_core;
    const int32_t m = draw_area_wide_x_margin();
    if (m <= 0) return 0;
    const uint32_t s = gp0_cmd_source_addr;
    if (!aligned_ram_source(s)) return 0;
    const int32_t L = (int32_t)draw_area_left, W = ws_disp_w();
    // The draw area must be exactly one screen wide, because the margins are placed directly
    // beside its edges.
    if ((int32_t)draw_area_right < L || (int32_t)draw_area_right - L + 1 != W) return 0;
    const uint32_t key = s & 0x1FFFFCu;
    const WsHudTag* tag = nullptr;
    // Probes up to eight neighbouring slots, wrapping at the end of the 256-entry table.
    for (uint32_t k = 0; k < 8; ++k) {
        const WsHudTag& t = ws_repeat_rect_tags[((key >> 2) + k) & 0xFF];
        if (t.used && t.key == key) {
            tag = &t;
            break;
        }
    }
    if (!tag) return 0;
    const uint32_t frame = ws_frame();
    // A tag is valid in its own frame and the two after it. A stamp from a later frame is
    // rejected.
    if (frame - tag->stamp >= 3u || tag->stamp > frame) return 0;
    // Checked before hashing, so that at most 16 words of the command buffer are read.
    if (tag->guard.count != gp0_words_needed || gp0_words_needed > 16) return 0;
    if (ws_prepass_packet_guard(gp0_cmd_buf, gp0_words_needed).hash != tag->guard.hash) return 0;
    const int32_t P = tag->side;
    if (P <= 0 || P > 4096 || width <= 0 || width > 256 || u + width > 256) return 0;
    if (x < -8192 || x > 8192 || m > 2048 || L >= 1024 || W - 1 >= 1024) return 0;
    // First and last copy that can touch the widened area. With L = 0, W = 320, m = 40, x = 0 and
    // width and period 64, they are -1 and 5. floor_div is needed because plain division rounds
    // negative values towards zero.
    const int32_t kmin = -floor_div(x + width - 1 - (L - m), P);
    const int32_t kmax = floor_div(L + W + m - 1 - x, P);
    if (kmax - kmin + 1 > 128) return 0;
    const int32_t margins[2][2] = {{L - m, L}, {L + W, L + W + m}};
    int32_t n = 0;
    for (int32_t k = kmin; k <= kmax; ++k) {
        const int32_t cx = x + k * P;
        for (const auto& mg : margins) {
            // Clips the copy to one margin and advances u by the pixels cut from its left. In the
            // example, copy -1 starts at -64, so the piece starts at -40 with u + 24.
            const int32_t a = cx > mg[0] ? cx : mg[0];
            const int32_t b = cx + width < mg[1] ? cx + width : mg[1];
            if (b <= a) continue;
            if (n >= 128) return 0;
            out[n++] = WsRepeatPiece{a, b - a, u + (a - cx)};
        }
    }
    return n;
}

extern "C" {

void gpu_ws_census_set(int32_t on) { ws_census_on = on != 0; }
uint64_t gpu_ws_census_seq(void) { return ws_census_seq; }
int32_t gpu_ws_census_name_ok(const char* path) { return census_name_ok(path) ? 1 : 0; }

// Writes the records of frames first to last as CSV, oldest first. Returns the row count, 0 if
// nothing was ever recorded, -1 for a refused name or failed open, and -2 for a failed write.
int32_t gpu_ws_census_dump(uint32_t first, uint32_t last, const char* path) {
    if (!s_census) return 0;
    // The dump goes to the working directory: a name with a folder part is refused.
    if (!census_name_ok(path)) return -1;
    FILE* f = std::fopen(path, "w");
    if (!f) return -1;
    // Every write is checked, the close too: a failed one is reported, never counted as whole.
    bool ok = std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f) >= 0;
    const uint64_t n = ws_census_seq < kCensusRecords ? ws_census_seq : kCensusRecords;
    int32_t rows = 0;
    for (uint64_t i = ws_census_seq - n; ok && i < ws_census_seq; ++i) {
        const CensusRecord& r = s_census[i & (kCensusRecords - 1)];
        if (r.frame < first || r.frame > last) continue;
        ok = std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.src,
                          (int)(int16_t)r.cam_x, (int)(int16_t)r.cam_y, r.x, r.y, r.xmin, r.xmax,
                          r.base_x, r.opcode, r.tagged) >= 0;
        rows++;
    }
    ok = ok && !std::ferror(f);
    // The close runs even after an error, to release the file, and it can fail itself when
    // buffered data is flushed.
    if (std::fclose(f) != 0) ok = false;
    return ok ? rows : -2;
}

}  // extern "C"
