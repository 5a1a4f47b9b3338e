/* In-game runtime menu: a host-described list of settings sections laid over the running game, its
 * pad/keyboard navigation, and two renderers (a 32-bit ARGB software painter with its own 5x7 font,
 * and an ImGui window). May call the C library; the ImGui renderer also Dear ImGui and
 * launcher/shell/shell.h (the launcher's theme). Plain C records and unmangled functions. */
#ifndef PSX_LAUNCHER_RUNTIME_MENU_RUNTIME_UI_H
#define PSX_LAUNCHER_RUNTIME_MENU_RUNTIME_UI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum VarnokRuntimeUiItemType {
    VARNOK_RUNTIME_UI_TOGGLE = 0,
    VARNOK_RUNTIME_UI_RANGE = 1,
    VARNOK_RUNTIME_UI_CHOICE = 2,
    VARNOK_RUNTIME_UI_ACTION = 3,
    VARNOK_RUNTIME_UI_TEXT = 4
} VarnokRuntimeUiItemType;

typedef enum VarnokRuntimeUiInput {
    VARNOK_RUNTIME_UI_INPUT_TOGGLE_MENU = 0,
    VARNOK_RUNTIME_UI_INPUT_BACK = 1,
    VARNOK_RUNTIME_UI_INPUT_UP = 2,
    VARNOK_RUNTIME_UI_INPUT_DOWN = 3,
    VARNOK_RUNTIME_UI_INPUT_LEFT = 4,
    VARNOK_RUNTIME_UI_INPUT_RIGHT = 5,
    VARNOK_RUNTIME_UI_INPUT_CONFIRM = 6
} VarnokRuntimeUiInput;

/* One setting. */
typedef struct VarnokRuntimeUiItem {
    const char* key;     /* "display.fullscreen" */
    const char* section; /* null or empty: "Settings" */
    const char* label;
    const char* help; /* optional */
    VarnokRuntimeUiItemType type;
    int32_t min, max, step;
    const char* const* choice_labels;
    uint32_t choice_count;
    const int32_t* choice_values; /* optional */
} VarnokRuntimeUiItem;

/* Bit 0 of flags: the touch layout of the ImGui renderer. */
enum { VARNOK_RUNTIME_UI_FLAG_TOUCH = 1u };

/* The host's description: every callback is optional. */
typedef struct VarnokRuntimeUiDesc {
    const char* title; /* null: "Settings" */
    const char* subtitle;
    const VarnokRuntimeUiItem* items;
    size_t item_count;
    void* user;
    int (*get_value)(void* user, const VarnokRuntimeUiItem* item, int* out);
    int (*set_value)(void* user, const VarnokRuntimeUiItem* item, int value);
    int (*activate)(void* user, const VarnokRuntimeUiItem* item);
    int (*is_enabled)(void* user, const VarnokRuntimeUiItem* item);
    void (*changed)(void* user);
    void (*visibility)(void* user, int open);
    int (*get_text)(void* user, const VarnokRuntimeUiItem* item, char* buf, size_t len);
    int (*set_text)(void* user, const VarnokRuntimeUiItem* item, const char* text);
    const char* system_id;    /* chooses the colours */
    const char* select_label; /* null: "Select" */
    const char* back_label;   /* null: "Back" */
    uint32_t flags;
} VarnokRuntimeUiDesc;

enum { VARNOK_RUNTIME_UI_STATUS_MAX = 76, VARNOK_RUNTIME_UI_TEXT_MAX = 128, VARNOK_RUNTIME_UI_STATUS_FRAMES = 90 };

/* The menu (allocated zeroed by create, freed by destroy). */
typedef struct VarnokRuntimeUi {
    VarnokRuntimeUiDesc desc;
    const char** sections;
    size_t section_count;
    uint64_t current_section;
    uint64_t current_item; /* within the current section */
    uint32_t open;
    uint32_t in_section;
    uint32_t status_frames; /* render calls the status stays */
    char status[VARNOK_RUNTIME_UI_STATUS_MAX];
    uint32_t text_entry;
    char text_buf[VARNOK_RUNTIME_UI_TEXT_MAX];
    /* A menu made by varnok_runtime_ui_create_standard owns these. */
    VarnokRuntimeUiItem* owned_items;
    const char** owned_choice_labels;
    int32_t* owned_choice_values;
} VarnokRuntimeUi;

/* The standard set: a description (its items ignored) and the feature bits below. */
typedef struct VarnokRuntimeUiStandardDesc {
    VarnokRuntimeUiDesc desc;
    uint64_t features;
    int32_t view_mode_flags; /* bit 1 the fixed widescreen mode, bit 2 the adaptive one */
    const char* view_native_label;
    const char* view_fixed_label;
    const char* view_adaptive_label;
    int32_t window_scale_max;     /* 8 when below 1 */
    int32_t resolution_scale_max; /* 8 when below 1 */
    const VarnokRuntimeUiItem* extra_items;
    size_t extra_item_count;
} VarnokRuntimeUiStandardDesc;

enum {
    VARNOK_RUNTIME_UI_F_FULLSCREEN = 0,
    VARNOK_RUNTIME_UI_F_WINDOW_SCALE = 1,
    VARNOK_RUNTIME_UI_F_VIEW_MODE = 2,
    VARNOK_RUNTIME_UI_F_WIDESCREEN_HUD = 3,
    VARNOK_RUNTIME_UI_F_INTEGER_SCALE = 4,
    VARNOK_RUNTIME_UI_F_LINEAR_FILTER = 5,
    VARNOK_RUNTIME_UI_F_TEXTURE_FILTER = 6,
    VARNOK_RUNTIME_UI_F_RESOLUTION_SCALE = 7,
    VARNOK_RUNTIME_UI_F_COLOR_CORRECTION = 8,
    VARNOK_RUNTIME_UI_F_LCD_GHOSTING = 9,
    VARNOK_RUNTIME_UI_F_AUDIO = 10,
    VARNOK_RUNTIME_UI_F_VOLUME = 11,
    VARNOK_RUNTIME_UI_F_RESUME = 12,
    VARNOK_RUNTIME_UI_F_SAVE_STATE = 13,
    VARNOK_RUNTIME_UI_F_LOAD_STATE = 14,
    VARNOK_RUNTIME_UI_F_RESET = 15,
    VARNOK_RUNTIME_UI_F_FMV_FILTER = 16
};

VarnokRuntimeUi* varnok_runtime_ui_create(const VarnokRuntimeUiDesc* desc);
VarnokRuntimeUi* varnok_runtime_ui_create_standard(const VarnokRuntimeUiStandardDesc* desc);
void varnok_runtime_ui_destroy(VarnokRuntimeUi* ui);
bool varnok_runtime_ui_is_open(const VarnokRuntimeUi* ui);
bool varnok_runtime_ui_wants_text_input(const VarnokRuntimeUi* ui);
void varnok_runtime_ui_open(VarnokRuntimeUi* ui);
void varnok_runtime_ui_close(VarnokRuntimeUi* ui);
void varnok_runtime_ui_enter_section(VarnokRuntimeUi* ui, size_t index);
void varnok_runtime_ui_leave_section(VarnokRuntimeUi* ui);
size_t varnok_runtime_ui_section_item_count(const VarnokRuntimeUi* ui, size_t section);
const VarnokRuntimeUiItem* varnok_runtime_ui_section_item(const VarnokRuntimeUi* ui, size_t section, size_t n);
bool varnok_runtime_ui_item_enabled(const VarnokRuntimeUi* ui, const VarnokRuntimeUiItem* item);
bool varnok_runtime_ui_current_value(const VarnokRuntimeUi* ui, const VarnokRuntimeUiItem* item, int* out);
void varnok_runtime_ui_current_text(const VarnokRuntimeUi* ui, const VarnokRuntimeUiItem* item, char* buf, size_t len);
bool varnok_runtime_ui_commit_text(VarnokRuntimeUi* ui, const VarnokRuntimeUiItem* item, const char* text);
void varnok_runtime_ui_adjust_current(VarnokRuntimeUi* ui, int direction, bool activate, bool repeat);
bool varnok_runtime_ui_handle_input(VarnokRuntimeUi* ui, VarnokRuntimeUiInput action, bool pressed, bool repeat);

/* The current item (null outside a valid section and item). */
const VarnokRuntimeUiItem* varnok_runtime_ui_current_item(const VarnokRuntimeUi* ui);
/* Sets the status text with its countdown (renderers show it and count it down). */
void varnok_runtime_ui_set_status(VarnokRuntimeUi* ui, const char* text);
/* The value text both renderers share: choices by label; "?"/unavailable texts when unreadable.
 * Returns 0 when the value cannot be read or the choice is not found (buf then holds `unknown`). */
int varnok_runtime_ui_choice_text(const VarnokRuntimeUiItem* item, int value, char* buf, size_t len);

/* ---- renderers ---- */
/* Paints the open menu over a 32-bit 0xAARRGGBB buffer (rows pitch_bytes apart). */
void varnok_runtime_ui_render_argb8888(VarnokRuntimeUi* ui, uint32_t* pixels, int width, int height, int pitch_bytes);
/* ASCII text in the 5x7 font at scale; stops before a glyph that would pass right_limit. */
void varnok_runtime_ui_draw_text(uint32_t* pixels, int width, int height, int pitch_bytes, int x, int y, int scale,
                                 uint32_t rgb, const char* text, int right_limit);
/* The software palette for a system id: text, dim, accent, panel, rule, highlight (0xRRGGBB). */
void varnok_runtime_ui_palette(const char* system_id, uint32_t out[6]);
/* Draws the open menu as an ImGui window into the current frame (nothing without a context). */
void varnok_runtime_ui_render_imgui(VarnokRuntimeUi* ui);

#ifdef __cplusplus
}
#endif

#endif
