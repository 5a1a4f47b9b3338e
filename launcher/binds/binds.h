/* Launcher bindings: the keyboard, gamepad and hotkey binding files and the layer that keeps the model's labels.
 * May call launcher/model/launcher_model.h, launcher/input/input.h (the pad list), host/sdl3/adapter.h (key, button and axis names only), the C library and POSIX (folders, process ids).
 * Every file is rewritten through a temporary file and a rename, so a reader sees the old or the new text. */
#ifndef PSX_LAUNCHER_BINDS_BINDS_H
#define PSX_LAUNCHER_BINDS_BINDS_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
#include <string>
#endif

#include "launcher/input/input.h"
#include "launcher/model/launcher_model.h"

/* ---- whole-file helpers ---- */
/* The whole file, zero-ended, newly allocated (free it); null and 0 when it cannot be opened. */
char* read_whole(const char* path, size_t* count);
/* Writes the bytes to a temporary file beside path and renames it over path. Returns 1 on success;
 * on failure the old file stays, the temporary is removed and a line goes to standard error. */
int launcher_write_file_atomic(const char* path, const char* data, size_t size);
/* Start-up clean-up after a save that was killed midway: removes the regular files
 * "<path>.tmp<pid>" whose writing process no longer runs. Returns how many were removed. */
int launcher_remove_stale_temporaries(const char* path);
/* Sets one key of one section of an INI file in place (value null means empty). 1 written, 0 not. */
int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);

/* ---- generic two-player keyboard store (keybinds.ini with [player1] and [player2]) ---- */
void varnokui_keybinds_init(const char* path_hint);
const int32_t (*varnokui_keybinds_get(void))[16];
unsigned varnokui_keybinds_button_count(void);
const char* varnokui_keybinds_button_name(unsigned index);
int32_t varnokui_keybinds_get_button(int player, unsigned index);
void varnokui_keybinds_set_button(int player, unsigned index, int scancode);
void varnokui_keybinds_reset_player(int player);
int varnokui_keybinds_save(void);
uint16_t varnokui_keybinds_read_player(const uint8_t* key_state, int player);

/* ---- the console's keyboard store: five players, 24 actions, a primary and an alternate each ---- */
enum { VUI_PSX_KB_PLAYERS = 5, VUI_PSX_KB_ACTIONS = 24 };
extern const char* const kPsxKbKeyName[VUI_PSX_KB_ACTIONS];
extern const int32_t kPsxDefaults[VUI_PSX_KB_ACTIONS];
void vui_psx_binds_init(const char* path);
int32_t vui_psx_binds_get(const char* path, int player, int action);
void vui_psx_binds_set(const char* path, int player, int action, int32_t code);
int32_t vui_psx_binds_get_slot(const char* path, int player, int action, int slot);
void vui_psx_binds_set_slot(const char* path, int player, int action, int slot, int32_t code);
int vui_psx_binds_save(const char* path);
void vui_psx_binds_reset(const char* path, int player);
/* Text of a bind code as the file writes it ("None", "Mouse1".."Mouse5", SDL's scancode name). */
const char* psx_kb_code_name(int32_t code, char* buffer, size_t size);
int32_t psx_kb_name_to_scancode(const char* name);

/* ---- gamepad mapping store (input.ini) ---- */
enum { VUI_PAD_MAX_KEYS = 24, VUI_PAD_MAX_MAPS = 16, VUI_PAD_MAX_STORES = 4 };
typedef struct PadBindSpec {
    const char* const* key_names;
    const char* const* defaults;
    uint32_t count;
    int32_t cardinal_count;
    uint32_t default_deadzone;
    int32_t key_column_width;
    const char* seed_text;
    const char* const* legacy_probe;
    int32_t cardinal_start;
} PadBindSpec;
typedef struct PadBindMap {
    char guid[40];
    char name[64];
    uint32_t name_custom;
    int32_t deadzone;
    char sources[VUI_PAD_MAX_KEYS][48];
    uint32_t used;
} PadBindMap;
typedef struct PadBindStore {
    const PadBindSpec* spec;
    char default_row[VUI_PAD_MAX_KEYS][48];
    PadBindMap maps[VUI_PAD_MAX_MAPS];
    int32_t loaded;
    char path[1024];
} PadBindStore;
extern const PadBindSpec kPsxPadSpec;
extern const char* const kPsxPadKeyName[24];
extern const char* const kPsxPadDefaults[24];

void vui_pad_binds_init(const PadBindSpec* spec, const char* path);
void vui_pad_binds_label(const PadBindSpec* spec, const char* path, const char* guid, int key, char* buffer, size_t size);
void vui_pad_binds_set(const PadBindSpec* spec, const char* path, const char* guid, int key, int kind, int number,
                       int direction);
void vui_pad_binds_reset(const PadBindSpec* spec, const char* path, const char* guid);
void vui_pad_binds_remember(const PadBindSpec* spec, const char* path, const char* guid, const char* name, int deadzone);
void vui_pad_binds_save_profile(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                                int custom, int deadzone);
void vui_pad_binds_rename(const PadBindSpec* spec, const char* path, const char* guid, const char* name);
void vui_pad_binds_delete(const PadBindSpec* spec, const char* path, const char* guid);
int vui_pad_binds_known_count(const PadBindSpec* spec, const char* path);
int vui_pad_binds_known_at(const PadBindSpec* spec, const char* path, int index, char* guid, size_t guid_size,
                           char* name, size_t name_size);
void vui_pad_binds_name(const PadBindSpec* spec, const char* path, const char* guid, char* buffer, size_t size);
int vui_pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid);
int vui_pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* guid);
void vui_pad_binds_sibling_path(const char* path, const char* file_name, char* buffer, size_t size);
#ifdef __cplusplus
/* The same, whole however long. */
std::string vui_pad_binds_sibling(const char* path, const char* file_name);
#endif
/* One row healed in place: 1 when a cardinal key went back to its default. */
int heal_cardinals(const PadBindSpec* spec, char (*sources)[48]);
/* The store's memory (tests and the bindings layer read it); null when the pool is full. */
const PadBindStore* vui_pad_binds_store(const PadBindSpec* spec, const char* path);

void vui_psx_pad_binds_init(const char* path);
void vui_psx_pad_binds_label(const char* path, const char* guid, int key, char* buffer, size_t size);
void vui_psx_pad_binds_set(const char* path, const char* guid, int key, int kind, int number, int direction);
void vui_psx_pad_binds_reset(const char* path, const char* guid);
void vui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void vui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
void vui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void vui_psx_pad_binds_delete(const char* path, const char* guid);
int vui_psx_pad_binds_known_count(const char* path);
int vui_psx_pad_binds_known_at(const char* path, int index, char* guid, size_t guid_size, char* name, size_t name_size);
void vui_psx_pad_binds_name(const char* path, const char* guid, char* buffer, size_t size);
int vui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int vui_psx_pad_binds_deadzone(const char* path, const char* guid);

/* ---- the library's other systems (never reached by this program's "psx" profile) ---- */
enum { VUI_N64_INPUTS = 18, VUI_NES_ACTIONS = 8, VUI_NES_CAMERA_KEYS = 12, VUI_GEN_BUTTONS = 12, VUI_GB_ACTIONS = 8 };
/* N64 input.cfg: devices 0 keyboard, 1 the shared pad; slot kinds 0 none, 1 key, 2 button, 3 axis+,
 * 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis-. */
extern const char* const kN64InputKey[VUI_N64_INPUTS];
void vui_n64_binds_init(const char* path);
void vui_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* value);
void vui_n64_binds_set(const char* path, int device, int input, int slot, int kind, int value);
void vui_n64_binds_reset_device(const char* path, int device);
void vui_n64_binds_label(int kind, int value, char* buffer, size_t size);
extern const PadBindSpec kN64PadSpec;
extern const PadBindSpec kSnesPadSpec;
/* input.ini beside input.cfg. */
void vui_n64_pad_binds_path(const char* input_cfg, char* buffer, size_t size);
const char* vui_snes_pad_binds_legacy_token(const char* token);
extern const int32_t kSnesUiToGamepadConfig[12];
int vui_snes_pad_binds_index_from_ui(int row);
/* NES keybinds.ini: players 0 and 1, the light gun flags and 12 camera keys. */
extern const char* const kNesAction[VUI_NES_ACTIONS];
extern const char* const kNesCameraKey[VUI_NES_CAMERA_KEYS];
void vui_nes_binds_init(const char* path);
int32_t vui_nes_binds_get(const char* path, int player, int action);
void vui_nes_binds_set(const char* path, int player, int action, int32_t code);
void vui_nes_binds_reset(const char* path, int player);
void vui_nes_zapper_get(const char* path, int* mouse, int* crosshair);
void vui_nes_zapper_set(const char* path, int mouse, int crosshair);
int32_t vui_nes_camera_bind_get(const char* path, int index);
void vui_nes_camera_bind_set(const char* path, int index, int32_t code);
void vui_nes_camera_bind_reset(const char* path);
/* Genesis settings.ini: [input.p1] and [input.p2]; pad kinds 0 none, 1 button, 2 axis. */
extern const char* const kGenKeyName[VUI_GEN_BUTTONS];
void vui_genesis_binds_init(const char* path);
int32_t vui_genesis_binds_get_key(const char* path, int player, int button);
void vui_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* number, int* direction);
void vui_genesis_binds_set_key(const char* path, int player, int button, int32_t code);
void vui_genesis_binds_set_pad(const char* path, int player, int button, int kind, int number, int value);
void vui_genesis_binds_reset(const char* path, int player);
/* Game Boy runtime_prefs.ini: one player, 8 actions. */
extern const char* const kGbAction[VUI_GB_ACTIONS];
void vui_gb_binds_init(const char* path);
int32_t vui_gb_binds_get(const char* path, int action);
void vui_gb_binds_set(const char* path, int action, int32_t code);
void vui_gb_binds_reset(const char* path);

/* ---- hotkeys in [KeyMap] of config.ini ---- */
enum { LAUNCHER_HOTKEY_COUNT = 16 };
extern const char* const kHotkeyKey[LAUNCHER_HOTKEY_COUNT];
extern const char* const kHotkeyDefaultLabel[LAUNCHER_HOTKEY_COUNT];
/* The [KeyMap] text of a key code with modifiers ("Ctrl+Shift+F5"); empty when SDL cannot name the key. */
void launcher_hotkey_value(uint32_t keycode, uint16_t modifiers, char* buffer, size_t size);
void launcher_binds_read_hotkey_labels(LauncherModel* model);

/* ---- the bindings layer over the model ---- */
/* ConnectedPad: a connected gamepad as the input poll lists it (launcher/input/input.h). */

extern const char* g_launcher_config_path;
extern const char* g_launcher_keybinds_path;

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* model);
void launcher_binds_set_button(LauncherModel* model, int player, int action, int32_t code);
void launcher_binds_set_button_slot(LauncherModel* model, int player, int action, int slot, int32_t code);
void launcher_binds_set_pad_button(LauncherModel* model, int player, int action, int kind, int number, int direction);
void launcher_binds_reset_player(LauncherModel* model, int player);
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const ConnectedPad* pads, int count);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_save_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* model, int player);
void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_prepare_psx_launch(LauncherModel* model, const ConnectedPad* pads, int count);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int index, char* guid, size_t guid_size, char* name, size_t name_size);
int launcher_binds_psx_name_is_custom(const char* guid);
void launcher_binds_set_hotkey(LauncherModel* model, int hotkey, uint32_t keycode, uint16_t modifiers);
/* The other systems' operations (the console's profile never reaches them). */
void launcher_binds_set_field(LauncherModel* model, int player, int input, int slot, int kind, int value);
void launcher_binds_set_zapper(int mouse, int crosshair);
void launcher_binds_set_camera(LauncherModel* model, int index, int32_t code);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_refresh_camera(LauncherModel* model);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const ConnectedPad* pads, int count);
int launcher_binds_snes_profile_exists(const char* guid);
/* The layer's dispatch for profiles other than the console's (players 1-based, relabel 0-based). */
void launcher_binds_other_load(LauncherModel* model);
void launcher_binds_other_relabel(LauncherModel* model, int player_index);
void launcher_binds_other_set_button(LauncherModel* model, int player, int action, int32_t code);
void launcher_binds_other_set_pad_button(LauncherModel* model, int player, int action, int kind, int number,
                                         int direction);
void launcher_binds_other_reset_player(LauncherModel* model, int player);
/* The display name a pad gets when none is known ("Controller", "Controller <guid>", "Controller …<last 8>"). */
void launcher_pad_fallback_name(const char* guid, char* buffer, size_t size);

#endif
