// HUD, sprite and backdrop tagging: guest code names the packets it builds by address, the GP0
// decoder later finds the tag by the command's source address. Also the backdrop sites, the
// backdrop coordinate mapping and the per-frame backdrop classification.
#include <cstdio>

#include "core/bus/memory.h"
#include "gpu/gpu_internal.h"
#include "gpu/ws_internal.h"
#include "mods/fnv1a.h"

// Remembers packets by their RAM address when guest code builds them and recognises them when the
// GP0 decoder reaches them. Sprite tags hold an anchor; the HUD, reveal and repeat tables also
// hold a guard hash, so that a reused address with other contents does not match. Tags expire
// after a few frames instead of being removed after use. The rest follows the backdrop:
// psx_ws_prim_in_backdrop and ws_bg_phase_note share a phase that restarts with each frame,
// psx_ws_backdrop_x maps coordinates, and a ring of 512 events keeps a trace for the JSON output.
uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;
// One-shot flag: set by psx_ws_backdrop_preload_site, it makes the next logging
// psx_ws_backdrop_value call skip its event and clear the flag.
int32_t g_ws_bd_from_interp = 0;

int32_t g_ws_bd_margin = 0, g_ws_bd_stretch_on = 1, g_ws_bd_stretch_pct = 0, g_ws_bd_phase_thresh = 24,
        g_ws_bd_phase_mode = 1;
int32_t g_dbg_mode = 0, g_dbg_match_n = 0, g_dbg_match_tagged = 0;
uint32_t g_dbg_lo = 0, g_dbg_hi = 0;
uint16_t g_dbg_clut = 0;
int32_t g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_clearx = -999999, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0,
        g_bdg_off = 0, g_bdg_src_lo = -1, g_bdg_src_hi = 0;

int32_t ws_nw_hud_corners = 0, ws_nw_hud_tag_rects = 0, ws_nw_backdrop = 0,
        ws_nw_flat_backdrop = 0, ws_nw_phase_backdrop = 0, ws_nw_textured_edges = 0;
uint32_t ws_nw_left_hud_lo = 0, ws_nw_left_hud_hi = 0;

WsHudTag ws_hud_anchor_tags[256];
WsHudTag ws_reveal_clear_tags[256];
// In this table the side field holds the repeat count, not a direction.
WsHudTag ws_repeat_rect_tags[256];

namespace {

// Marks a command that has no source address in RAM.
constexpr uint32_t kNoSource = 0xFFFFFFFFu;

// Unlike the HUD tags it has no guard, so a match rests on address and age alone. A key of 0 marks
// an empty slot.
struct SpriteTag {
    uint32_t key, stamp;
    int32_t anchor;
};
SpriteTag s_sprite_tags[4096];

uint32_t s_backdrop_sites[16];
int32_t s_backdrop_site_n = 0;

struct BackdropEvent {
    uint32_t frame, pc;
    int32_t o, fin;
    uint32_t base, dl;
    int32_t k, wc, ext, cam, cnt;
};
BackdropEvent s_bd_ring[512];
uint64_t s_bd_seq = 0;

uint32_t s_bd_frame = 0xFFFFFFFFu;
// Frame the phase flag belongs to. ws_bg_phase_note and psx_ws_prim_in_backdrop both reset the
// flag, whichever sees the new frame first.
uint32_t s_bd_phase_frame = 0xFFFFFFFFu;
uint8_t s_bd_phase_over = 0;

// Insertion slot: the first empty or same-key slot of eight; else the last stale one of the
// seven followers; else the home slot.
template <typename T, typename Key, typename Stamp>
uint32_t insert_slot(const T* table, uint32_t size, uint32_t home, uint32_t key, uint32_t frame,
                     Key key_of, Stamp stamp_of) {
    int32_t stale = -1;
    for (uint32_t k = 0; k < 8; ++k) {
        // The mask wraps the probe at the table's end, which needs a size that is a power of two.
        const uint32_t i = (home + k) & (size - 1);
        const uint32_t kk = key_of(table[i]);
        if (kk == 0 || kk == key) return i;
        // The home slot's age is not looked at because it is the final fallback anyway. A tag
        // three frames old is past every lookup window, so it can be replaced.
        if (k >= 1 && frame - stamp_of(table[i]) >= 3u) stale = (int32_t)i;
    }
    return stale >= 0 ? (uint32_t)stale : home & (size - 1);
}

void hud_insert(WsHudTag* table, uint32_t key, int32_t side, const WsGuard& g) {
    const uint32_t frame = ws_frame();
    const uint32_t i = insert_slot(
        table, 256, (key >> 2) & 0xFF, key, frame,
        [](const WsHudTag& t) { return t.used ? t.key : 0u; },
        [](const WsHudTag& t) { return t.stamp; });
    table[i] = WsHudTag{1, key, frame, side, g};
}

const SpriteTag* sprite_find(uint32_t key) {
    const uint32_t frame = ws_frame();
    const uint32_t home = (key >> 2) & 0xFFF;
    for (uint32_t k = 0; k < 8; ++k) {
        const SpriteTag& t = s_sprite_tags[(home + k) & 0xFFF];
        // A tag serves its own frame and the next two; an older match is passed over and the probe
        // goes on.
        if (t.key == key && frame - t.stamp <= 2u) return &t;
    }
    return nullptr;
}

const SpriteTag* sprite_lookup() {
    const uint32_t s = gpu_core::gp0_cmd_source_addr;
    if (s == kNoSource) return nullptr;
    // Guest code may have named the packet by its list header, one word before the command, so
    // that address is tried first and the command's own address second.
    const SpriteTag* t = sprite_find((s - 4u) & 0x1FFFFCu);
    return t ? t : sprite_find(s & 0x1FFFFCu);
}

// Checks shared by the generated-code tag entry points; fills the command address and words.
bool read_tagged_command(uint32_t packet, uint32_t* address, uint32_t words[16], uint32_t* count) {
    // These tags act only in native-wide mode with an aspect wider than 4:3; otherwise nothing is
    // read or stored.
    if (ws_mode != 2 || 3 * ws_cfg_num <= 4 * ws_cfg_den) return false;
    // The packet must be word-aligned, and packet + 4 must not wrap past the end of the address
    // space.
    if ((packet & 3u) != 0 || packet >= 0xFFFFFFFCu) return false;
    // Removes the segment bits, so cached and uncached addresses of the same word give one key;
    // the next line limits it to 2 MB of RAM.
    const uint32_t a = (packet + 4u) & 0x1FFFFFFCu;
    if (a > 0x1FFFFCu) return false;
    const uint32_t w0 = psx_read_word(packet + 4u);
    // The signed compare does two jobs: opcodes below 0x20 are too small and those from 0x80 up
    // are negative, so polygons, lines and rectangles remain.
    if ((int32_t)w0 < 0x20000000) return false;
    const int n = gp0_command_word_count((uint8_t)(w0 >> 24));
    // The command must fit the 16-word buffer and end inside RAM.
    if (n <= 0 || n > 16 || a + 4u * (uint32_t)n > 0x200000u) return false;
    for (int i = 0; i < n; ++i) words[i] = psx_read_word(packet + 4u + 4u * (uint32_t)i);
    *address = a & 0x1FFFFCu;
    *count = (uint32_t)n;
    return true;
}

// The sequence number runs on and its low nine bits choose the slot, so the newest 512 events
// survive.
void ring_append(const BackdropEvent& e) { s_bd_ring[s_bd_seq++ & 511] = e; }

}  // namespace

WsGuard ws_prepass_packet_guard(const uint32_t* words, uint32_t count) {
    uint64_t h = PSX_FNV1A64_START;
    for (uint32_t i = 0; i < count; ++i) {
        // Bytes are taken lowest first by shifting, so the hash does not depend on the host's byte
        // order.
        const uint8_t b[4] = {(uint8_t)words[i], (uint8_t)(words[i] >> 8),
                              (uint8_t)(words[i] >> 16), (uint8_t)(words[i] >> 24)};
        h = psx_fnv1a64_update(h, b, 4);
    }
    // Mixes in the length, so the count takes part in the hash as well as being stored beside it.
    return WsGuard{count, (h ^ count) * PSX_FNV1A64_PRIME};
}

int32_t ws_hud_anchor_lookup(const WsHudTag* table, uint32_t address, uint32_t count,
                             uint32_t frame, int32_t* side) {
    const uint32_t home = (address >> 2) & 0xFF;
    for (uint32_t k = 0; k < 8; ++k) {
        const WsHudTag& t = table[(home + k) & 0xFF];
        if (!t.used || t.key != address) continue;
        // The second test covers a frame counter that went backwards. A matching address that is
        // too old or of another length ends the search instead of probing on.
        if (frame - t.stamp >= 3u || frame < t.stamp || count != t.guard.count || count > 16)
            return 0;
        // Hashes the decoder's command buffer, so the call is valid only while that buffer still
        // holds the complete command.
        if (ws_prepass_packet_guard(gpu_core::gp0_cmd_buf, count).hash != t.guard.hash) return 0;
        if (side) *side = t.side;
        return 1;
    }
    return 0;
}

extern "C" {

void psx_ws_sprite_tag(CPUState* cpu) {
    if (!cpu || ws_mode == 0 || ws_anchor_addr == 0) return;
    // Register 4 is the first argument in the MIPS calling convention and holds the packet
    // address.
    const uint32_t key = cpu->gpr[4] & 0x1FFFFCu;
    if (key == 0) return;
    // The anchor is the signed low half of a guest word, read now because the guest may have
    // changed it by the time the packet is drawn.
    const int32_t anchor = (int16_t)(cpu->read32(ws_anchor_addr) & 0xFFFF);
    const uint32_t frame = ws_frame();
    const uint32_t i = insert_slot(
        s_sprite_tags, 4096, (key >> 2) & 0xFFF, key, frame,
        [](const SpriteTag& t) { return t.key; }, [](const SpriteTag& t) { return t.stamp; });
    s_sprite_tags[i] = SpriteTag{key, frame, anchor};
    // This stamp is one of the signals ws_game_mode uses to recognise gameplay.
    ws_last_tag_stamp = (int32_t)frame;
}

void gpu_ws_tag_hud_prim(uint32_t packet, int32_t side) {
    uint32_t a, n, w[16];
    if (!read_tagged_command(packet, &a, w, &n)) return;
    hud_insert(ws_hud_anchor_tags, a, side < 0 ? -1 : (side > 0 ? 1 : 0),
               ws_prepass_packet_guard(w, n));
}

void gpu_ws_tag_black_reveal_rect(uint32_t packet) {
    uint32_t a, n, w[16];
    if (!read_tagged_command(packet, &a, w, &n)) return;
    const uint8_t op = (uint8_t)(w[0] >> 24);
    // Accepts textured rectangles of variable size, opaque (0x64) or blended with raw texture
    // (0x65), and ignores other packets.
    if (op != 0x64 && op != 0x65) return;
    hud_insert(ws_reveal_clear_tags, a, 0, ws_prepass_packet_guard(w, n));
}

void gpu_ws_tag_repeat_rect(uint32_t packet, int32_t repeat) {
    if (repeat < 1 || repeat > 4096) return;
    uint32_t a, n, w[16];
    if (!read_tagged_command(packet, &a, w, &n)) return;
    const uint8_t op = (uint8_t)(w[0] >> 24);
    if ((op != 0x64 && op != 0x65) || n < 4) return;
    const uint32_t width = w[3] & 0xFFFF, height = w[3] >> 16;
    if (width < 1 || width > 256 || height < 1 || height > 511) return;
    // The texture span must end inside the 256-texel page: starting at 200, a width of 56 is
    // accepted and 57 is not.
    if ((w[2] & 0xFF) + width > 256) return;
    hud_insert(ws_repeat_rect_tags, a, repeat, ws_prepass_packet_guard(w, n));
}

int32_t ws_bg_phase_note(int32_t op) {
    const uint32_t frame = ws_frame();
    if (s_bd_phase_frame != frame) {
        s_bd_phase_frame = frame;
        s_bd_phase_over = 0;
    }
    // The frame's first shaded polygon ends the backdrop phase; it starts again at the next frame.
    if (op >= 0x30 && op <= 0x3F) {
        s_bd_phase_over = 1;
        ws_last_3d_stamp = (int32_t)frame;
    }
    return (int32_t)frame;
}

int32_t psx_ws_prim_is_tagged(void) { return ws_mode != 0 && sprite_lookup() != nullptr; }

int32_t ws_tagged_anchor(int32_t* anchor) {
    // Stricter than psx_ws_prim_is_tagged, which accepts any nonzero mode: an anchor is handed out
    // only while squashing is live.
    if (!ws_squash_live()) return 0;
    const SpriteTag* t = sprite_lookup();
    if (!t) return 0;
    if (anchor) *anchor = t->anchor;
    return 1;
}

// Empties the three guarded tables. Sprite tags are not touched and run out by age.
void ws_clear_tag_tables(void) {
    for (auto& t : ws_hud_anchor_tags) t.used = 0;
    for (auto& t : ws_reveal_clear_tags) t.used = 0;
    for (auto& t : ws_repeat_rect_tags) t.used = 0;
}

void psx_ws_set_backdrop_sites(const uint32_t* addrs, int32_t count) {
    if (!addrs || count <= 0) count = 0;
    if (count > 16) count = 16;
    // Removes the segment bits as the lookup does, so 0x80010000 and 0x00010000 name the same
    // site.
    for (int32_t i = 0; i < count; ++i) s_backdrop_sites[i] = addrs[i] & 0x1FFFFFFFu;
    s_backdrop_site_n = count;
}

int32_t psx_ws_is_backdrop_site(uint32_t pc) {
    pc &= 0x1FFFFFFFu;
    for (int32_t i = 0; i < s_backdrop_site_n; ++i)
        if (s_backdrop_sites[i] == pc) return 1;
    return 0;
}

int32_t psx_ws_backdrop_x(int32_t x) {
    // Guest coordinates are signed 16-bit values, so the upper half is dropped and the sign
    // extended.
    x = (int16_t)(x & 0xFFFF);
    const int32_t W = ws_disp_w();
    const int32_t b = ws_local_viewport_base() + W / 2;
    if (ws_mode == 2 && !gpu_ws_present_native_43() && W > 0) {
        const int32_t off = ws_nw_configured_offset();
        // Stretches about the screen centre to fill the wide picture. With W = 320 and an offset
        // of 53, x = 0 gives 160 - 160 * 426 / 320 = -53, exactly the new left edge.
        return b + (int32_t)ws_round_div((int64_t)(x - b) * (W + 2 * off), W);
    }
    if (ws_squash_live()) return ws_squash_about(b, x);
    return x;
}

int32_t psx_ws_backdrop_preload(void) {
    return psx_ws_auto_backdrop_on() && ws_mode == 2 && !gpu_ws_present_native_43();
}

// Hands the value back unchanged; the effect is the trace event, recorded in native-wide mode with
// the automatic backdrop on.
int32_t psx_ws_backdrop_value(int32_t value, int32_t flag, int32_t word) {
    if (psx_ws_auto_backdrop_on() && ws_mode == 2 && !gpu_ws_present_native_43()) {
        const int32_t from_interp = g_ws_bd_from_interp;
        g_ws_bd_from_interp = 0;
        if (!from_interp) {
            BackdropEvent e{};
            e.frame = ws_frame();
            e.o = e.fin = value;
            e.k = flag ? 2 : 1;
            e.wc = word < 0 ? -word : word;
            ring_append(e);
        }
    }
    return value;
}

uint32_t psx_ws_backdrop_preload_site(CPUState* cpu, uint32_t pc, int32_t k, int32_t d, uint32_t operand) {
    const uint32_t* g = cpu->gpr;
    const uint32_t v = (uint32_t)psx_ws_backdrop_value((int32_t)operand, k == 2, d);
    // Set after the call above, so it silences the next psx_ws_backdrop_value call and not this
    // one.
    g_ws_bd_from_interp = 1;
    const int32_t s7 = (int16_t)(g[23] & 0xFFFF);
    psx_ws_backdrop_ring_note(pc, k, d, (int32_t)operand, (int32_t)v, s7,
                              (int32_t)(psx_read_word_raw(0x1F800174u) >> 16),
                              (int32_t)(psx_read_byte(g[16]) & 0xFF), g[16], g[20]);
    // The index register is range-checked before it is used to read the guest table whose entry
    // sets the end of the backdrop range.
    if (s7 >= 1 && s7 <= 256) {
        g_ws_backdrop_lo = g[20];
        g_ws_backdrop_hi = g[20] + psx_read_word_raw(g[20] + 4u * (uint32_t)s7) + 1024u;
    }
    return v;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int32_t k, int32_t wc, int32_t o, int32_t fin,
                               int32_t ext, int32_t cam, int32_t cnt, uint32_t base, uint32_t dl) {
    ring_append(BackdropEvent{ws_frame(), pc, o, fin, base, dl, k, wc, ext, cam, cnt});
}

int32_t psx_ws_backdrop_ring_json(char* buf, int32_t size) {
    if (!buf || size <= 0) return 0;
    const uint64_t n = s_bd_seq < 512 ? s_bd_seq : 512;
    int32_t len = std::snprintf(buf, (size_t)size, "\"seq\":%u,\"n\":%d,\"ents\":[",
                                (unsigned)s_bd_seq, (int)n);
    if (len < 0 || len >= size) return size - 1;
    // Goes from the oldest surviving event to the newest; the 200-byte reserve stops the list
    // before an entry would be cut off.
    for (uint64_t i = s_bd_seq - n; i < s_bd_seq && len < size - 200; ++i) {
        const BackdropEvent& e = s_bd_ring[i & 511];
        const int r = std::snprintf(
            buf + len, (size_t)(size - len),
            "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,"
            "\"cam\":%d,\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
            i == s_bd_seq - n ? "" : ",", e.frame, e.pc, e.k, e.wc, (int)(int16_t)e.o,
            (int)(int16_t)e.fin, e.ext, e.cam, e.cnt, e.base, e.dl);
        if (r < 0 || len + r >= size) return size - 1;
        len += r;
    }
    if (len + 1 < size) {
        buf[len++] = ']';
        buf[len] = 0;
    }
    return len;
}

// Returns 0 for no backdrop, 1 for backdrop and 2 for a textured polygon to be handled by its
// edges. It also updates the frame's state, so it is not a plain query.
int32_t psx_ws_prim_in_backdrop(void) {
    using namespace gpu_core;
    const uint32_t frame = ws_frame();
    const bool new_frame = s_bd_frame != frame;
    if (new_frame) {
        s_bd_frame = frame;
        // Starts as an inverted range so that the first source address sets both ends.
        g_ws_backdrop_lo = 0xFFFFFFFFu;
        g_ws_backdrop_hi = 0;
    }
    const uint32_t s = gp0_cmd_source_addr;
    if (s != kNoSource) {
        if (s < g_ws_backdrop_lo) g_ws_backdrop_lo = s;
        if (s > g_ws_backdrop_hi) g_ws_backdrop_hi = s;
    }
    // Matches any textured polygon, opcodes 0x20 to 0x3F with bit 2 set. Returning here leaves the
    // phase state untouched.
    if (ws_nw_textured_edges && (gp0_cmd_buf[0] & 0xE4000000u) == 0x24000000u) return 2;
    if (s_bd_phase_frame != frame) {
        s_bd_phase_frame = frame;
        s_bd_phase_over = 0;
        if (ws_nw_phase_backdrop) return 1;
        return psx_ws_prim_is_tagged();
    }
    // In phase mode everything before the first shaded polygon is backdrop, tagged or not; without
    // it a tag is required as well.
    if (ws_nw_phase_backdrop) {
        if (!s_bd_phase_over) return 1;
    }
    if (s_bd_phase_over) return 0;
    return psx_ws_prim_is_tagged();
}

void gpu_ws_set_nw_hud_corners(int32_t flag) { ws_nw_hud_corners = flag != 0; }
void gpu_ws_set_nw_hud_tag_rects(int32_t flag) { ws_nw_hud_tag_rects = flag != 0; }
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    ws_nw_left_hud_lo = lo & 0x1FFFFFFFu;
    ws_nw_left_hud_hi = hi & 0x1FFFFFFFu;
}
void gpu_ws_set_nw_backdrop(int32_t flag) { ws_nw_backdrop = flag != 0; }
void gpu_ws_set_nw_flat_backdrop(int32_t flag) { ws_nw_flat_backdrop = flag != 0; }
int32_t gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }
void gpu_ws_set_nw_phase_backdrop(int32_t flag) { ws_nw_phase_backdrop = flag != 0; }
int32_t g_ws_tex_edge_pct = 0;
void gpu_ws_set_nw_textured_edges(int32_t flag, int32_t scale) {
    ws_nw_textured_edges = flag != 0;
    // A scale outside 100 to 400 is stored as 0 and not clamped to the nearest limit.
    g_ws_tex_edge_pct = (scale >= 100 && scale <= 400) ? scale : 0;  // the hardware renderers' edge stretch
}
void psx_ws_dbg_gate_frame_snapshot(void) {}

}  // extern "C"
