/* The runtime menu's model: sections gathered from the host's items, navigation, value steps through
 * the host's callbacks, the status message, and the standard item set. */
#include "launcher/runtime_menu/runtime_ui.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Both the section list and the item lookups compare names through this function, so an item
   without a section name lands in the same group everywhere. */
static const char* section_name(const VarnokRuntimeUiItem* item)
{
    return item->section && item->section[0] ? item->section : "Settings";
}

/* The description is copied, but its item array and strings are only pointed to, so they must
   outlive the menu. Returns null without items or when an allocation fails. */
VarnokRuntimeUi* varnok_runtime_ui_create(const VarnokRuntimeUiDesc* desc)
{
    if (!desc || !desc->items || desc->item_count == 0) return NULL;
    VarnokRuntimeUi* ui = (VarnokRuntimeUi*)calloc(1, sizeof *ui);
    if (!ui) return NULL;
    ui->desc = *desc;
    /* Each item adds at most one section, so item_count slots are enough. */
    ui->sections = (const char**)calloc(desc->item_count, sizeof *ui->sections);
    if (!ui->sections) {
        free(ui);
        return NULL;
    }
    for (size_t i = 0; i < desc->item_count; ++i) {
        const char* name = section_name(&desc->items[i]);
        /* A linear search keeps the sections in order of first appearance: items in Display,
           Audio, Display give the sections Display, Audio. */
        size_t s = 0;
        while (s < ui->section_count && strcmp(ui->sections[s], name) != 0) ++s;
        if (s == ui->section_count) ui->sections[ui->section_count++] = name;
    }
    return ui;
}

void varnok_runtime_ui_destroy(VarnokRuntimeUi* ui)
{
    if (!ui) return;
    /* An open menu reports that it is closing while its state is still intact, so the host gets a
       hide for the show it was sent. */
    if (ui->open && ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
    /* Only the pointer array is freed here; the names belong to the items. The owned_ fields are
       null in a menu from plain create, and free accepts null. */
    free(ui->sections);
    free(ui->owned_items);
    free(ui->owned_choice_labels);
    free(ui->owned_choice_values);
    free(ui);
}

bool varnok_runtime_ui_is_open(const VarnokRuntimeUi* ui) { return ui && ui->open; }

bool varnok_runtime_ui_wants_text_input(const VarnokRuntimeUi* ui) { return ui && ui->open && ui->text_entry; }

/* Opening starts at the section list but keeps current_section, so the last section used is still
   selected. Calling it on an open menu resets the navigation without a second visibility call. */
void varnok_runtime_ui_open(VarnokRuntimeUi* ui)
{
    if (!ui) return;
    ui->current_item = 0;
    ui->in_section = 0;
    if (!ui->open) {
        ui->open = 1;
        if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 1);
    }
}

/* The host is told only when an open menu closes, so calling this twice is harmless. in_section
   stays as it was, because the next open clears it. */
void varnok_runtime_ui_close(VarnokRuntimeUi* ui)
{
    if (!ui) return;
    ui->text_entry = 0;
    if (ui->open) {
        ui->open = 0;
        if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
    }
}

void varnok_runtime_ui_enter_section(VarnokRuntimeUi* ui, size_t index)
{
    /* An index past the end changes nothing, so the menu stays where it was. */
    if (!ui || index >= ui->section_count) return;
    ui->current_section = index;
    ui->current_item = 0;
    ui->in_section = 1;
}

void varnok_runtime_ui_leave_section(VarnokRuntimeUi* ui)
{
    if (!ui) return;
    ui->in_section = 0;
    ui->current_item = 0;
}

size_t varnok_runtime_ui_section_item_count(const VarnokRuntimeUi* ui, size_t section)
{
    if (!ui || section >= ui->section_count) return 0;
    size_t n = 0;
    for (size_t i = 0; i < ui->desc.item_count; ++i)
        if (strcmp(section_name(&ui->desc.items[i]), ui->sections[section]) == 0) ++n;
    return n;
}

/* n counts only the items of this section, in the host's order. With items in Display, Audio,
   Display, section 0 and n 1 give the third item. */
const VarnokRuntimeUiItem* varnok_runtime_ui_section_item(const VarnokRuntimeUi* ui, size_t section, size_t n)
{
    if (!ui || section >= ui->section_count) return NULL;
    for (size_t i = 0; i < ui->desc.item_count; ++i) {
        if (strcmp(section_name(&ui->desc.items[i]), ui->sections[section]) != 0) continue;
        if (n == 0) return &ui->desc.items[i];
        --n;
    }
    return NULL;
}

const VarnokRuntimeUiItem* varnok_runtime_ui_current_item(const VarnokRuntimeUi* ui)
{
    if (!ui || ui->current_section >= ui->section_count) return NULL;
    return varnok_runtime_ui_section_item(ui, (size_t)ui->current_section, (size_t)ui->current_item);
}

bool varnok_runtime_ui_item_enabled(const VarnokRuntimeUi* ui, const VarnokRuntimeUiItem* item)
{
    if (!ui || !item) return false;
    /* Without an is_enabled callback every item counts as enabled. */
    return ui->desc.is_enabled ? ui->desc.is_enabled(ui->desc.user, item) != 0 : true;
}

/* Read out only after a true result; on false it may never have been written. */
bool varnok_runtime_ui_current_value(const VarnokRuntimeUi* ui, const VarnokRuntimeUiItem* item, int* out)
{
    if (!ui || !item || !out || !ui->desc.get_value) return false;
    return ui->desc.get_value(ui->desc.user, item, out) != 0;
}

void varnok_runtime_ui_current_text(const VarnokRuntimeUi* ui, const VarnokRuntimeUiItem* item, char* buf, size_t len)
{
    if (!buf || len == 0) return;
    buf[0] = '\0';
    if (!ui || !item || !ui->desc.get_text) return;
    /* A refusal by the host discards whatever it had already written to the buffer. */
    if (!ui->desc.get_text(ui->desc.user, item, buf, len)) buf[0] = '\0';
    /* Ends the string even if the host filled the whole buffer. */
    buf[len - 1] = '\0';
}

void varnok_runtime_ui_set_status(VarnokRuntimeUi* ui, const char* text)
{
    if (!ui) return;
    /* Longer text is cut to 75 characters plus the terminator. Null gives an empty status, though
       the countdown still starts. */
    snprintf(ui->status, sizeof ui->status, "%s", text ? text : "");
    ui->status_frames = VARNOK_RUNTIME_UI_STATUS_FRAMES;
}

/* The host may refuse the text by returning 0; then there is no "Saved" status and no changed
   call. Null is passed on as an empty string. */
bool varnok_runtime_ui_commit_text(VarnokRuntimeUi* ui, const VarnokRuntimeUiItem* item, const char* text)
{
    if (!ui || !item || !ui->desc.set_text) return false;
    if (!ui->desc.set_text(ui->desc.user, item, text ? text : "")) return false;
    varnok_runtime_ui_set_status(ui, "Saved");
    if (ui->desc.changed) ui->desc.changed(ui->desc.user);
    return true;
}

/* Turns a value into a label index, then the index into text. Whenever it returns 0 for a usable
   buffer, the buffer holds an empty string. */
int varnok_runtime_ui_choice_text(const VarnokRuntimeUiItem* item, int value, char* buf, size_t len)
{
    if (!buf || len == 0) return 0;
    buf[0] = '\0';
    if (!item) return 0;
    /* The index into choice_labels; -1 means that the value is not in the table. */
    long long position = -1;
    if (item->choice_values) {
        for (uint32_t i = 0; i < item->choice_count; ++i)
            if (item->choice_values[i] == value) {
                position = i;
                break;
            }
    } else {
        /* Without a value table the labels start at min: with min 1, value 3 gives position 2. The
           64-bit subtraction cannot overflow. */
        position = (long long)value - item->min;
    }
    if (!item->choice_labels) {
        /* Without labels the number itself is shown, but if there is a value table the number must
           be in it. */
        if (item->choice_values && position < 0) return 0;
        snprintf(buf, len, "%d", value);
        return 1;
    }
    if (position < 0 || position >= (long long)item->choice_count || !item->choice_labels[position]) return 0;
    snprintf(buf, len, "%s", item->choice_labels[position]);
    return 1;
}

/* In C, % keeps the sign of a, so a plain -1 % 3 is -1; adding n and reducing again gives 2. n
   must be above zero. */
static long long positive_mod(long long a, long long n) { return ((a % n) + n) % n; }

/* Left and right come here with activate false, confirm with activate true and direction 1. Text
   and action items respond only to activate; the other types step either way, so confirm also
   moves a choice or range forward. */
void varnok_runtime_ui_adjust_current(VarnokRuntimeUi* ui, int direction, bool activate, bool repeat)
{
    const VarnokRuntimeUiItem* item = varnok_runtime_ui_current_item(ui);
    if (!item || !varnok_runtime_ui_item_enabled(ui, item)) return;
    void* user = ui->desc.user;
    if (item->type == VARNOK_RUNTIME_UI_TEXT) {
        /* Holding confirm must not restart the text entry and reload the buffer. */
        if (!activate || repeat) return;
        ui->text_buf[0] = '\0';
        /* Editing starts from the host's current text, or from an empty buffer if the host gives
           none. */
        if (ui->desc.get_text && !ui->desc.get_text(user, item, ui->text_buf, sizeof ui->text_buf)) ui->text_buf[0] = '\0';
        ui->text_buf[sizeof ui->text_buf - 1] = '\0';
        ui->text_entry = 1;
        return;
    }
    if (item->type == VARNOK_RUNTIME_UI_ACTION) {
        if (!activate || repeat) return;
        if (ui->desc.activate && ui->desc.activate(user, item)) varnok_runtime_ui_set_status(ui, "Done");
        return;
    }
    if (!ui->desc.set_value) return;
    int value = 0;
    /* A step needs a starting point, so an unreadable value is left alone. */
    if (!varnok_runtime_ui_current_value(ui, item, &value)) return;
    const long long s = direction < 0 ? -1 : 1;
    long long next = value;
    switch (item->type) {
    case VARNOK_RUNTIME_UI_CHOICE: {
        /* Without a choice_count the inclusive range gives the number of choices: min 0 and max 2
           make 3. */
        const long long n = item->choice_count ? (long long)item->choice_count : (long long)item->max - item->min + 1;
        if (n < 1) return;
        if (item->choice_values && item->choice_count) {
            /* A value missing from the table is treated as position 0. */
            long long p = 0;
            for (uint32_t i = 0; i < item->choice_count; ++i)
                if (item->choice_values[i] == value) {
                    p = i;
                    break;
                }
            /* Steps through table positions, not values, and wraps at both ends. With 3 entries,
               left from position 0 gives (3 + 0 - 1) mod 3 = 2, the last one. */
            next = item->choice_values[positive_mod(n + p + s, n)];
        } else {
            /* Wraps within min to min + n - 1. With min 1, n 3 and value 3, right gives (1 + 3 + 3
               - 1) mod 3 = 0, so next is 1. */
            next = item->min + positive_mod(s + value + n - item->min, n);
        }
        break;
    }
    case VARNOK_RUNTIME_UI_RANGE: {
        /* A step of zero or less counts as 1, so a range always moves. */
        const long long step = item->step > 1 ? item->step : 1;
        next = value + s * step;
        /* Ranges stop at their ends instead of wrapping: 98 with step 5 and max 100 becomes 103,
           then 100. The sum is 64-bit, so it cannot overflow before the clamp. */
        if (next < item->min) next = item->min;
        if (next > item->max) next = item->max;
        break;
    }
    case VARNOK_RUNTIME_UI_TOGGLE:
        /* A held key would otherwise flip the setting back and forth. */
        if (repeat) return;
        next = value == 0 ? 1 : 0;
        break;
    default: return;
    }
    /* At the end of a range, or with a single choice, nothing is written and no "Saved" appears. */
    if (next == value) return;
    /* The status and the changed call follow only when the host accepts the value. */
    if (ui->desc.set_value(user, item, (int)next)) {
        varnok_runtime_ui_set_status(ui, "Saved");
        if (ui->desc.changed) ui->desc.changed(user);
    }
}

/* Calls visibility without testing open, so it must be used only on an open menu; handle_input has
   checked that before it gets here. */
static void close_menu(VarnokRuntimeUi* ui)
{
    ui->text_entry = 0;
    ui->open = 0;
    ui->in_section = 0;
    if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
}

/* Moves one place and wraps: with count 3, up from 0 gives 2 and down from 2 gives 0. An index
   that is out of range, or an empty list, gives 0. */
static uint64_t step_index(uint64_t index, size_t count, int s)
{
    if (count == 0 || index >= count) return 0;
    if (s < 0) return index == 0 ? count - 1 : index - 1;
    return index + 1 >= count ? 0 : index + 1;
}

/* True means the menu took the input. A closed menu takes only a fresh press of the menu toggle;
   an open one takes everything, even releases and actions it does not know. */
bool varnok_runtime_ui_handle_input(VarnokRuntimeUi* ui, VarnokRuntimeUiInput action, bool pressed, bool repeat)
{
    if (!ui) return false;
    if (!ui->open) {
        /* Repeats are ignored here and in the closing case below, so holding the key switches the
           menu only once. */
        if (action == VARNOK_RUNTIME_UI_INPUT_TOGGLE_MENU && pressed && !repeat) {
            varnok_runtime_ui_open(ui);
            return true;
        }
        return false;
    }
    if (!pressed) return true;
    switch (action) {
    case VARNOK_RUNTIME_UI_INPUT_TOGGLE_MENU:
        if (!repeat) close_menu(ui);
        break;
    case VARNOK_RUNTIME_UI_INPUT_BACK:
        /* Back goes up one level per press; without this, holding it would leave the section and
           then close the menu. */
        if (repeat) break;
        if (ui->in_section)
            varnok_runtime_ui_leave_section(ui);
        else
            close_menu(ui);
        break;
    case VARNOK_RUNTIME_UI_INPUT_UP:
    case VARNOK_RUNTIME_UI_INPUT_DOWN: {
        const int s = action == VARNOK_RUNTIME_UI_INPUT_UP ? -1 : 1;
        if (ui->in_section) {
            const size_t n = ui->current_section < ui->section_count
                                 ? varnok_runtime_ui_section_item_count(ui, (size_t)ui->current_section)
                                 : 0;
            ui->current_item = step_index(ui->current_item, n, s);
        } else {
            ui->current_section = step_index(ui->current_section, ui->section_count, s);
        }
        break;
    }
    case VARNOK_RUNTIME_UI_INPUT_LEFT:
    case VARNOK_RUNTIME_UI_INPUT_RIGHT:
        /* Left and right do nothing in the section list. Repeats are passed on so that a held key
           keeps stepping ranges and choices. */
        if (ui->in_section) varnok_runtime_ui_adjust_current(ui, action == VARNOK_RUNTIME_UI_INPUT_LEFT ? -1 : 1, false, repeat);
        break;
    case VARNOK_RUNTIME_UI_INPUT_CONFIRM:
        if (ui->in_section)
            varnok_runtime_ui_adjust_current(ui, 1, true, repeat);
        else if (!repeat && ui->current_section < ui->section_count)
            varnok_runtime_ui_enter_section(ui, (size_t)ui->current_section);
        break;
    default: break;
    }
    return true;
}

/* ---- the standard item set ---- */

static const char* const kFullscreenLabels[] = {"Windowed", "Borderless", "Exclusive"};
/* Labels are looked up by value minus min, so their order must match the setting's values and
   their number the row's label_count. */
static const char* const kTextureFilterLabels[] = {"Nearest", "Linear"};
static const char* const kFmvFilterLabels[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

/* The template for one standard item. bit is the item's position in the features mask, not its row
   number; the row order decides the order on screen. */
typedef struct StandardRow {
    int bit;
    const char* key;
    const char* section;
    const char* label;
    const char* help;
    VarnokRuntimeUiItemType type;
    int32_t min, max, step;
    const char* const* labels;
    uint32_t label_count;
} StandardRow;

/* Max of -1 stands for window_scale_max, -2 for resolution_scale_max. Bit 16 sits after bit 6. */
static const StandardRow kStandardRows[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", VARNOK_RUNTIME_UI_CHOICE, 0, 2, 1, kFullscreenLabels, 3},
    {1, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", VARNOK_RUNTIME_UI_RANGE, 1, -1, 1, NULL, 0},
    {2, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", VARNOK_RUNTIME_UI_CHOICE, 0, 2, 1, NULL, 0},
    {3, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", VARNOK_RUNTIME_UI_TOGGLE, 0, 1, 1, NULL, 0},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.", VARNOK_RUNTIME_UI_TOGGLE, 0, 1, 1, NULL, 0},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", VARNOK_RUNTIME_UI_TOGGLE, 0, 1, 1, NULL, 0},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", VARNOK_RUNTIME_UI_CHOICE, 0, 1, 1, kTextureFilterLabels, 2},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", VARNOK_RUNTIME_UI_CHOICE, 0, 3, 1, kFmvFilterLabels, 4},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", VARNOK_RUNTIME_UI_RANGE, 1, -2, 1, NULL, 0},
    {8, "graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.", VARNOK_RUNTIME_UI_TOGGLE, 0, 1, 1, NULL, 0},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", VARNOK_RUNTIME_UI_TOGGLE, 0, 1, 1, NULL, 0},
    {10, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", VARNOK_RUNTIME_UI_TOGGLE, 0, 1, 1, NULL, 0},
    {11, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", VARNOK_RUNTIME_UI_RANGE, 0, 100, 5, NULL, 0},
    {12, "system.resume", "System", "Resume game", "Close settings and return to the game.", VARNOK_RUNTIME_UI_ACTION, 0, 0, 1, NULL, 0},
    {13, "system.save_state", "System", "Save state", "Save the current state.", VARNOK_RUNTIME_UI_ACTION, 0, 0, 1, NULL, 0},
    {14, "system.load_state", "System", "Load state", "Load the current state slot.", VARNOK_RUNTIME_UI_ACTION, 0, 0, 1, NULL, 0},
    {15, "system.reset", "System", "Reset game", "Reset the emulated machine.", VARNOK_RUNTIME_UI_ACTION, 0, 0, 1, NULL, 0},
};

/* Builds the item array from the selected rows and the host's extra items, then hands it to
   varnok_runtime_ui_create. The menu owns the array and the view mode tables, but not the strings
   they point to. */
VarnokRuntimeUi* varnok_runtime_ui_create_standard(const VarnokRuntimeUiStandardDesc* sd)
{
    if (!sd) return NULL;
    const size_t rows = sizeof kStandardRows / sizeof kStandardRows[0];
    /* An upper bound, since rows whose feature bit is clear are skipped. */
    const size_t total = rows + sd->extra_item_count;
    VarnokRuntimeUiItem* items = (VarnokRuntimeUiItem*)calloc(total ? total : 1, sizeof *items);
    const char** labels = (const char**)calloc(3, sizeof *labels);
    int32_t* values = (int32_t*)calloc(3, sizeof *values);
    if (!items || !labels || !values) {
        free(items);
        free(labels);
        free(values);
        return NULL;
    }
    /* The view modes offered: native always, then the fixed and adaptive ones by their flags. */
    uint32_t view_count = 0;
    labels[view_count] = sd->view_native_label ? sd->view_native_label : "Native";
    /* Labels and values are filled in step, and each value keeps its mode number even when a mode
       is left out. Flags of 4 give Native and Adaptive with the values 0 and 2. */
    values[view_count++] = 0;
    if (sd->view_mode_flags & 2) {
        labels[view_count] = sd->view_fixed_label ? sd->view_fixed_label : "16:9 fixed";
        values[view_count++] = 1;
    }
    if (sd->view_mode_flags & 4) {
        labels[view_count] = sd->view_adaptive_label ? sd->view_adaptive_label : "Adaptive";
        values[view_count++] = 2;
    }
    const int32_t window_max = sd->window_scale_max < 1 ? 8 : sd->window_scale_max;
    const int32_t resolution_max = sd->resolution_scale_max < 1 ? 8 : sd->resolution_scale_max;
    size_t n = 0;
    for (size_t r = 0; r < rows; ++r) {
        const StandardRow* row = &kStandardRows[r];
        /* Skipped rows leave no gap, because n advances only for rows that are kept. */
        if (!((sd->features >> row->bit) & 1u)) continue;
        VarnokRuntimeUiItem* it = &items[n++];
        it->key = row->key;
        it->section = row->section;
        it->label = row->label;
        it->help = row->help;
        it->type = row->type;
        it->min = row->min;
        it->max = row->max == -1 ? window_max : row->max == -2 ? resolution_max : row->max;
        it->step = row->step;
        it->choice_labels = row->labels;
        it->choice_count = row->label_count;
        /* The table row has no labels for the view mode. The value table is needed because the
           offered modes may skip 1, so position and value can differ. */
        if (row->bit == VARNOK_RUNTIME_UI_F_VIEW_MODE) {
            it->choice_labels = labels;
            it->choice_count = view_count;
            it->choice_values = values;
        }
    }
    /* Extra items follow the standard ones. One that names an existing section, such as "Audio",
       joins it at the end. A null array is skipped whatever its count. */
    for (size_t e = 0; e < sd->extra_item_count && sd->extra_items; ++e) items[n++] = sd->extra_items[e];
    if (n == 0) {
        free(items);
        free(labels);
        free(values);
        return NULL;
    }
    VarnokRuntimeUiDesc desc = sd->desc;
    /* Replaces any items in the caller's description. */
    desc.items = items;
    desc.item_count = n;
    VarnokRuntimeUi* ui = varnok_runtime_ui_create(&desc);
    /* A failed create has taken nothing over, so the three arrays are freed here. */
    if (!ui) {
        free(items);
        free(labels);
        free(values);
        return NULL;
    }
    /* Ownership passes only once the menu exists; from here destroy frees the arrays, which must
       live as long as the menu because its items point into them. */
    ui->owned_items = items;
    ui->owned_choice_labels = labels;
    ui->owned_choice_values = values;
    return ui;
}
