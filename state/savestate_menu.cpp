// The savestate menu image: 640 x 480 ARGB with three slot cards, thumbnails and save times, a
// header and a legend. It only draws; the front end opens it and moves the selection.
#include "state/state.h"
#include "state/state_internal.h"

#include <cstdio>
#include <ctime>

namespace {

// Paints a window of three cards onto the twelve slots into one static buffer, and repaints only
// when an image is asked for and the last one is out of date. The setters store the open state and
// selection and clear s_dirty; the overlay getter then runs redraw and hands out a pointer to the
// shared buffer. Thumbnails and times come from the slot files during redraw.
constexpr int kW = 640, kH = 480;
bool s_open = false;
int s_selected = 0;
bool s_dirty = false;  // true while the image is current
uint32_t s_panel[kW * kH];
uint32_t s_thumbs[SAVESTATE_SLOTS][SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
bool s_have_thumb[SAVESTATE_SLOTS];

void redraw()
{
    const OsdImage im{s_panel, kW, kH};
    osd_fill_rect(im, 0, 0, kW, kH, 0xFF0F1118u);
    osd_fill_rect(im, 0, 0, kW, 46, 0xFF171B25u);
    osd_draw_text(im, 24, 14, "SAVE STATES", 0xFFFFD24Du, 2);
    char text[96];
    const char* label = host_keymap_label(6);
    std::snprintf(text, sizeof text, "%s MENU", label && label[0] ? label : "F7");
    osd_draw_text(im, 432, 18, text, 0xFFB8BDC8u, 1);
    // Reads the thumbnails of all slots, not just the three in view. Any result but 1 leaves the
    // slot with the NEW placeholder.
    for (int s = 0; s < SAVESTATE_SLOTS; ++s)
        s_have_thumb[s] = savestate_read_thumb(s, s_thumbs[s], SAVESTATE_THUMB_W, SAVESTATE_THUMB_H) == 1;
    // Keeps the selection in the middle card except at the ends: selection 0 gives first 0, 5
    // gives 4 (shown as 05-07), and 11 is held to 10 and gives 9, so first + 2 never passes slot
    // 11.
    const int first = (s_selected < 1 ? 1 : s_selected > 10 ? 10 : s_selected) - 1;
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, 12);
    osd_draw_text(im, 24, 42, text, 0xFF7F8796u, 1);
    for (int i = 0; i < 3; ++i) {
        const int s = first + i, y = 58 + 114 * i;
        const bool sel = s == s_selected;
        osd_fill_rect(im, 28, y, 584, 108, sel ? 0xFF2B2830u : 0xFF191D27u);
        osd_stroke_rect(im, 28, y, 584, 108, sel ? 0xFFFFD24Du : 0xFF303746u);
        std::snprintf(text, sizeof text, "SLOT %02d", s + 1);
        osd_draw_text(im, 46, y + 18, text, sel ? 0xFFFFD24Du : 0xFFE2E5EBu, 1);
        if (s_have_thumb[s]) {
            osd_blit_thumb(im, 146, y + 3, 136, 102, s_thumbs[s]);
        } else {
            osd_fill_rect(im, 146, y + 3, 136, 102, 0xFF242A35u);
            osd_stroke_rect(im, 146, y + 3, 136, 102, 0xFF3A4352u);
            osd_draw_text(im, 197, y + 46, "NEW", 0xFF707887u, 1);
        }
        int64_t t = 0;
        // Judged apart from the thumbnail: a state whose thumbnail cannot be read shows its date
        // beside the NEW box.
        if (savestate_slot_mtime(s, &t)) {
            const std::time_t tt = static_cast<std::time_t>(t);
            std::tm lt{};
            localtime_r(&tt, &lt);
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &lt);
        } else {
            std::snprintf(text, sizeof text, "NEW SLOT");
        }
        osd_draw_text(im, 306, y + 42, text, sel ? 0xFFFFFFFFu : 0xFFB2B8C2u, 1);
        if (sel) osd_draw_text(im, 524, y + 82, "SELECT", 0xFFFFD24Du, 1);
    }
    osd_fill_rect(im, 0, 410, kW, 70, 0xFF171B25u);
    const uint32_t legend = 0xFFE2E5EBu;
    osd_draw_psx_button(im, 32, 428, 'd');
    osd_draw_text(im, 56, 428, "SLOT", legend, 1);
    osd_draw_psx_button(im, 132, 428, 'x');
    osd_draw_text(im, 156, 428, "LOAD", legend, 1);
    osd_draw_psx_button(im, 230, 428, 's');
    osd_draw_text(im, 254, 428, "SAVE", legend, 1);
    osd_draw_psx_button(im, 328, 428, 'o');
    osd_draw_text(im, 352, 428, "BACK", legend, 1);
    osd_draw_text(im, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", 0xFFB8BDC8u, 1);
    s_dirty = true;
}

}  // namespace

extern "C" {

void psx_savestate_menu_set_state(int open, int slot)
{
    if (slot < 0) slot = 0;
    if (slot > 11) slot = 11;
    const bool o = open != 0;
    // Repeating the same state keeps the current image and costs no repaint.
    if (o == s_open && slot == s_selected) return;
    s_open = o;
    s_selected = slot;
    s_dirty = false;
}

// File changes are not detected here, so whoever writes a slot must have this called or an open
// menu goes on showing the old card.
void psx_savestate_menu_note_slots_changed(void) { s_dirty = false; }
int psx_savestate_menu_needs_present(void) { return s_open; }

int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height)
{
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    // A closed menu returns 0 with the outputs already set to null and 0 x 0.
    if (!s_open) return 0;
    if (!s_dirty) redraw();
    if (pixels) *pixels = s_panel;
    if (width) *width = kW;
    if (height) *height = kH;
    return 1;
}

}  // extern "C"
