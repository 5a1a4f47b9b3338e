/* Launcher screens: the ImGui frame loop, the main layout and footer, the panel registry, dialogs, capture
 * routing of launcher input and the built-in file browser, drawn into the shell's OpenGL window.
 * May call launcher/shell/shell.h, launcher/model/launcher_model.h, launcher/binds/binds.h, launcher/netplay/netplay.h,
 * launcher/emoji/emoji.h, the mod provider's table (mods/provider/mod_provider.h), Dear ImGui and the C library. */
#ifndef PSX_LAUNCHER_UI_UI_H
#define PSX_LAUNCHER_UI_UI_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/binds/binds.h"
#include "launcher/i18n/i18n.h"
#include "launcher/input/input.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/netplay.h"
#include "launcher/shell/shell.h"
#include "mods/provider/mod_provider.h"

/* ---- frame loop, assets and fonts ---- */
const char* launcher_backend_name(void);
/* A launcher asset's path: absolute paths unchanged, relative ones beside the executable. */
std::string asset(const char* path);
/* The executable folder asset() resolves against (tests point it elsewhere; null restores SDL's). */
void launcher_ui_set_base_path(const char* folder);
/* Rebuilds the font atlas and the style for a UI scale; fonts missing on disk are skipped. */
void apply_scale(const LauncherTheme* theme, float scale, const char* latin, const char* japanese, const char* symbols,
                 const char* emoji);
extern const LauncherTheme* g_th;
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_verdict_ok,
    g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
extern ConnectedPad g_pads[8];
extern int g_pad_count;
/* Loads every picture of the run (the context must be current) and frees them again. */
void launcher_ui_load_textures(const LauncherModel* model);
void launcher_ui_free_textures(void);
/* Something more to draw in every frame after the layout (tests and benchmarks; null for none). */
void launcher_ui_set_frame_extra(void (*draw)(void* user), void* user);
/* Milliseconds of the last frame's ImGui build and GL draw (swap excluded) and of its swap. */
double launcher_ui_last_frame_ms(void);
double launcher_ui_last_swap_ms(void);
/* The timings of the last run's frames (at most the last 512): the whole frame (ImGui build and GL
 * draw), its swap and the ImGui build alone; returns their count. */
int launcher_ui_frame_times(const double** frame_ms, const double** swap_ms, const double** build_ms);

/* ---- drawing on OpenGL ---- */
/* The launcher's GL program for a launcher run (the context must be current): the opaque one-pass
 * backdrop. Without it (tests without a renderer, a failed compile) the layout draws the backdrop
 * with ImGui's blended layers. */
bool launcher_render_gl_init(void);
void launcher_render_gl_shutdown(void);
/* Queues the backdrop over (x0, y0)-(x1, y1) on a draw list as one opaque strip; false when it cannot. */
struct ImDrawList;
struct ImDrawData;
bool launcher_backdrop_gl_queue(ImDrawList* list, const LauncherTheme& theme, float x0, float y0, float x1, float y1);
/* The backdrop's colour at height y of a window top..top + height: the clear, the gradient and the glow
 * composited as the blended layers would be. */
void launcher_backdrop_composite(const LauncherTheme& theme, float top, float height, float y, float out_rgb[3]);
/* True when this frame's backdrop was queued and covers the whole display (the clear is then redundant). */
bool launcher_render_backdrop_covers(void);
/* The frame's draw data as one joined list, valid until the next call; ends the frame's backdrop. */
ImDrawData* launcher_render_prepare(ImDrawData* draw_data);

/* ---- main layout ---- */
void draw_ui(LauncherModel* model, const LauncherTheme& theme, float width, float height);
bool neon_cta(const char* id, const char* label, float w, float h, bool enabled);
/* PLAY's launch step: commits the mod provider's plan for the effective disc path (when there is a
 * provider) and sets the result to 1; on a refused commit the provider's error, or "The mod operation
 * failed.", goes to the model's error line and the launcher stays. Returns 1 when launching. */
int launcher_ui_play_commit(LauncherModel* model);
/* The text shown under a disabled PLAY: what blocks it. */
std::string launcher_ui_play_blocker_text(const LauncherModel* model);
extern bool g_game_fill_h, g_save_fill_h;
/* The panel ids a system profile shows on a view (0 dashboard, 1 settings, 2 controller); null-ended. */
const char* const* launcher_ui_profile_panels(const LauncherSystemProfile* profile, int view);
/* Layout facts of the last frame, for tests: the dashboard's column count and the PLAY button's rectangle. */
typedef struct LauncherUiFrameFacts {
    int dashboard_columns;
    float play_x, play_y, play_w, play_h;
    int play_enabled;
    int panels_drawn;
} LauncherUiFrameFacts;
const LauncherUiFrameFacts* launcher_ui_frame_facts(void);

/* ---- panel registry ---- */
typedef struct LauncherPanel {
    const char* id;
    int32_t view;   /* 0 dashboard, 1 settings, 2 controller */
    int32_t column; /* 0 left, 1 middle or right, 2 last */
    int (*avail)(const LauncherModel* model);
    void (*draw)(LauncherModel* model, const LauncherTheme& theme);
} LauncherPanel;
const LauncherPanel* launcher_panels_all(void);
const LauncherPanel* launcher_panel_find(const char* id);
int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);

/* ---- panel widgets ---- */
void eyebrow(const char* text);
/* A muted label ending on the same line: at a fixed label column when column_width > 0, else a gap of 16. */
void row_label(const char* text, const LauncherTheme& theme, float column_width);
/* A picture fitted into max_w x max_h and centred in avail_w; without a usable texture the space is kept. */
void image_fit_centered(const LauncherTexture& texture, float max_w, float max_h, float avail_w);
/* The save block of cartridge systems: the game password row and the battery-save row. */
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);
bool launcher_ui_password_present(const LauncherModel* model);
/* A transfer pak's tile; a click on its cartridge or its button asks for its dialog (g_tpak_open_req). */
void draw_tpak_tile(LauncherModel* model, const LauncherTheme& theme, int index);
extern int g_tpak_open_req;
/* The accessory check's record of a port (false and zeroed when the port has none) and the picture
 * kind of its cartridge (1..4 when one is inserted and recognised, else 0). */
bool launcher_ui_tpak_info(const LauncherModel* model, int port, VarnokLauncherCAccessoryInfo* out);
int launcher_ui_tpak_kind(const LauncherModel* model, int port);
/* "-" value% "+": a click writes -5 or +5 to out_delta, which is left as it was otherwise. */
void stepper(const char* id, int value, int* out_delta);

/* ---- settings panels ---- */
void panel_video_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_aspect_row(LauncherModel* model, const LauncherTheme& theme, float label_column);
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme, float label_column);
void panel_audio_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
int avail_input(const LauncherModel* model);
void panel_input_draw(LauncherModel* model, const LauncherTheme& theme);
int avail_system(const LauncherModel* model);
void panel_system_draw(LauncherModel* model, const LauncherTheme& theme);
int avail_solar(const LauncherModel* model);
void panel_solar_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme& theme);
/* The display and audio panels size themselves to their content when they have anything beyond their
 * fixed rows to show; otherwise the settings layout gives them 240. */
bool launcher_ui_video_sizes_itself(const LauncherModel* model);
bool launcher_ui_audio_sizes_itself(const LauncherModel* model);
/* The hotkeys the panel lists (bit i: hotkey i) and its column count for a width. */
uint32_t launcher_ui_hotkey_mask(const LauncherModel* model);
int launcher_ui_hotkey_columns(float width);
/* The disc verdict: icon and line, the disc choice of a set, the serial / region / ISO header checklist. */
void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);
/* Cuts a path on the left to fit max_width (prefix "..."), never inside a UTF-8 sequence. */
std::string elide_left(const char* path, float max_width);
/* A gamepad code's label into out (at most min(48, size) bytes written). */
void settings_pad_label(int32_t code, char* out, size_t size);
const char* settings_pad_button_label(int button);
/* Player cards: how many per row for a width (in units). */
int launcher_ui_player_cards_per_row(float width);
/* "used / 15" of a memory card's used-block mask (block 0 is the directory). */
std::string launcher_ui_card_blocks_text(uint16_t used_mask);
/* A player card's title: "PLAYER n"; while netplay is offered the first card's is "PLAYER seat / NETPLAY". */
std::string launcher_ui_player_title(const LauncherModel* model, int player);

/* ---- dialogs ---- */
void launcher_ui_draw_dialogs(LauncherModel* model, const LauncherTheme& theme);
/* The transfer pak dialog of the pak g_tpak_open_req names (only with transfer paks). */
void draw_tpak_modal(LauncherModel* model, const LauncherTheme& theme);
void launcher_ui_draw_setup_window(LauncherModel* model, const LauncherTheme& theme);

/* ---- first-run setup (hosts with build support) ---- */
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_setup_disc_frame(LauncherModel* model, const LauncherTheme& theme);
void setup_url_link(const char* label, const char* url);
/* The longest prefix of text (never cut inside a UTF-8 sequence) that with "…" fits width x limit. */
std::string launcher_ui_fit_two_lines(const char* text, float width, float limit);
/* Opens a web page or a "file://" folder with the desktop's opener. */
void launcher_open_url(const char* url);

/* ---- capture routing ---- */
/* One input event as capture routing sees it (read from SDL's queue by the frame loop). */
enum LauncherInputKind {
    LIE_OTHER = 0,
    LIE_KEY_DOWN,
    LIE_KEY_UP,
    LIE_MOUSE_DOWN,
    LIE_PAD_BUTTON_DOWN,
    LIE_PAD_BUTTON_UP,
    LIE_PAD_AXIS,
};
typedef struct LauncherInputEvent {
    int kind;
    uint32_t keycode;
    int32_t scancode;
    uint16_t mod;
    uint8_t repeat;
    int mouse_button;
    uint32_t pad;  /* joystick instance id */
    int button;
    int axis;
    int value;
} LauncherInputEvent;
int launcher_capture_pending(const LauncherModel* model);
void launcher_capture_route(LauncherModel* model, const LauncherInputEvent* event);
void launcher_capture_poll(LauncherModel* model);
/* Where routing asks which buttons a pad holds and whether it is at rest (null: the input room). */
typedef uint32_t (*LauncherPadMaskFn)(int instance_id);
typedef int (*LauncherPadRestFn)(int instance_id);
void launcher_capture_set_pad_queries(LauncherPadMaskFn mask, LauncherPadRestFn rest);
/* Makes the next gamepad input wait until the pad is at rest (Auto Map sets it after each step). */
void launcher_capture_set_await_release(int on);
/* 1 while the next gamepad input waits for the pad to come to rest. */
int launcher_capture_awaiting_release(void);
/* Reads SDL's queue (waiting up to wait_ms for the first event): each event goes to capture routing
 * while a capture is pending, else to ImGui; a close request sets the platform's quit flag. */
void launcher_ui_pump_events(LauncherPlatform* platform, LauncherModel* model, int wait_ms);
/* True when the last pump handed ImGui a press of a gamepad's Start or right face button (the keys
 * that take the footer's primary button). */
bool launcher_ui_pad_start_or_east_pressed(void);

/* ---- file pickers and the built-in browser ---- */
/* PICK_OWN: the pick goes to the deliverer given with the request. */
enum BuiltinPickerKind {
    PICK_GAME = 0, PICK_BIOS = 1, PICK_TOOLCHAIN = 2, PICK_DISC_SLOT = 3, PICK_CARD0 = 10, PICK_CARD1 = 11, PICK_OWN = 12
};
typedef struct PickerEntry {
    std::string path;
    bool is_folder;
} PickerEntry;
typedef std::function<void(LauncherModel*, const char*)> LauncherPickDeliver;
typedef struct LauncherBrowser {
    bool open, in_setup, focus_request;
    int kind;
    char title[96];
    char folder[1024];
    char selected[1024];
    char message[256];
    std::vector<std::string> patterns;
    std::string filter_description;
    LauncherPickDeliver deliver; /* PICK_OWN's deliverer */
    size_t limit;                /* PICK_OWN: the size of the field the path goes to (0: none) */
} LauncherBrowser;
extern LauncherBrowser g_rom_picker;
extern int g_disc_slot_target;
/* Asks for a file: the desktop's dialog when one can be used, else (none found, or it could not start
 * or failed) the built-in browser; the pick is delivered to the model by kind (game, BIOS, toolchain
 * archive, disc slot, memory card). A cancelled dialog ends the request. A path too long for the
 * field it goes to is refused whole (the model's error line says so; the browser stays open). */
void request_file_picker(LauncherModel* model, int kind, const char* title, const char* const* patterns, int pattern_count,
                         const char* filter_description, bool in_setup);
/* The same for a pick of the caller's own (kind PICK_OWN): the chosen path goes to deliver; limit is
 * the size of the field that keeps it (0: none keeps it, any length goes). */
void request_file_picker(LauncherModel* model, const char* title, const char* const* patterns, int pattern_count,
                         const char* filter_description, LauncherPickDeliver deliver, bool in_setup = false,
                         size_t limit = 0);
/* Folder and save pickers, which have no built-in browser: the desktop's dialog; when none can be used
 * the launcher says so (g_picker_notice). 1 with the chosen path in buf, else 0; a path that does not
 * fit buf whole is refused and said in the model's error line (model may be null). */
int launcher_ui_pick_folder(LauncherModel* model, const char* title, char* buf, size_t size);
int launcher_ui_pick_save_file(LauncherModel* model, const char* title, const char* const* patterns, int pattern_count,
                               const char* description, char* buf, size_t size);
/* Why the last folder or save picker opened nothing; empty when there is nothing to tell. The
 * dialogs show it until it is acknowledged. */
extern char g_picker_notice[256];
/* The pattern rule: no patterns match all; "*", "*.*" and "" match all; "*x" matches names ending in x;
 * else the whole name; all ignoring ASCII case. */
bool builtin_picker_matches(const LauncherBrowser* browser, const char* path);
/* Folders first, then files, each by ASCII-lower-cased file name in byte order (a proper prefix first). */
bool builtin_picker_entry_less(const PickerEntry& a, const PickerEntry& b);
/* The browser's listing of its folder, sorted; ok = 0 when the folder cannot be opened. */
std::vector<PickerEntry> builtin_picker_list(const LauncherBrowser* browser, int* ok);
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme, bool in_popup);
/* Hands a chosen path to the model by the browser's kind; 1 when the path was accepted. */
int builtin_picker_deliver(LauncherModel* model, int kind, const char* path);
void launcher_ui_draw_browser(LauncherModel* model, const LauncherTheme& theme);

/* ---- mods page ---- */
typedef struct ModFeatureListItem {
    int32_t provider_index;
    VarnokLauncherCModFeature feature;
} ModFeatureListItem;
void draw_mods(LauncherModel* model, const LauncherTheme& theme);
/* The page's status becomes the provider's error text, or "The mod operation failed.". */
void mod_note_error(LauncherModel* model);
/* Empty search, or the search (ASCII case ignored) inside name, id, author and description. */
bool mod_text_matches(const char* search, const VarnokLauncherCModPackage& package);
/* Group, feature name, package id, feature id; each byte-wise ascending. */
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
/* Switches every feature on or off, all or nothing: a refused switch undoes the others, and any that
 * will not go back are named in the status. Returns the status text. */
const char* set_all_mod_features(LauncherModel* model, bool enable);
/* One option's field; true when the user committed a value, written (at most 128 bytes) into value. */
/* One feature option's editor: draws it and applies a committed change through the provider. */
void draw_mod_feature_option(LauncherModel* model, const VarnokLauncherCModFeature& feature, const VarnokLauncherCModOption& option);
bool draw_mod_text_option(const VarnokLauncherCModOption& option, char* value, size_t size);
bool draw_mod_integer_option(const VarnokLauncherCModOption& option, char* value, size_t size);
/* An integer option's committed value: clamped, then down to the step grid from the minimum. */
int64_t mod_integer_commit_value(int64_t value, int64_t minimum, int64_t maximum, int64_t step);
void draw_mod_feature_diagnostics(const VarnokLauncherCModProvider* provider, const LauncherTheme& theme,
                                  const VarnokLauncherCModFeature& feature);
/* "by: " and the author text with each linked name as a link (earliest first, first link on a tie). */
void draw_linkified_mod_author(const LauncherTheme& theme, const char* author, const VarnokLauncherCModAuthorLink* links,
                               int link_count);

/* ---- controller configuration view ---- */
void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);
/* True while the controller view's Auto Map of a generic profile is not running. */
bool launcher_ui_automap_idle(void);
/* The input-source list of a player's combo: None, Keyboard, remembered and connected gamepads. */
void draw_source_selectables(LauncherModel* model, int player);

/* ---- shader presets ---- */
typedef struct ShaderPresetEntry {
    std::string name;
    std::string path;
} ShaderPresetEntry;
/* The .glsl and .glslp files under root (names beginning "." or "_" skipped at any level), named in
 * Title Case from their relative path and sorted by name in byte order. */
std::vector<ShaderPresetEntry> launcher_shader_presets_scan(const char* root);
/* Rebuilds g_shader_presets from "assets/shaders" under the working directory. */
void refresh_shader_presets(void);
extern std::vector<ShaderPresetEntry> g_shader_presets;

/* ---- netplay screens (reachable only when the host passes a netplay table) ---- */
struct ImGuiInputTextCallbackData;
/* The emoji conversions user text passes through before it is drawn or sent; until they are set the
 * text is shown as it is (invalid UTF-8 replaced). restore writes at most 1024 bytes. */
typedef void (*NpEmojiDisplayFn)(const char* text, char* out, size_t capacity);
typedef void (*NpEmojiRestoreFn)(const char* text, char* out);
typedef int (*NpEmojiInputFn)(struct ImGuiInputTextCallbackData* data);
void np_set_emoji_hooks(NpEmojiDisplayFn display, NpEmojiRestoreFn restore, NpEmojiInputFn input);
/* Host text into display form: cleaned of invalid UTF-8, then the emoji conversion; never cut in a character. */
void np_display_text(const char* text, char* out, size_t capacity);
/* A two-letter region code as a flag (or "[IT]" in the muted colour); the next item follows 6 further on. */
void np_draw_country_flag(const LauncherTheme& theme, const char* code);
/* A read-only field whose text can be selected and copied. */
void np_copyable_readonly_input(const char* id, char* text, size_t size, const LauncherTheme& theme);
/* The chat widget: the host's three chat operations, the caller's input buffer (256 bytes) and scroll state. */
typedef struct ChatPanelIo {
    void* user;
    int (*send)(void* user, const char* text);
    int (*count)(void* user);
    int (*get_line)(void* user, int index, VarnokLauncherCChatLine* line);
} ChatPanelIo;
void draw_chat_panel(LauncherModel* model, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* send_failed, char* input,
                     uint32_t* last_seen_id, uint8_t* refocus);
/* The main layout's lobby switch: into the lobby view while in a lobby, back to the Netplay page after. */
void np_lobby_view_switch(LauncherModel* model);
extern bool g_lobby_settings_synced;
void draw_netplay_page(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby(LauncherModel* model, const LauncherTheme& theme);
/* The lobby view's header label: the lobby's enabled mods ("Mods: ..."), or "LOBBY" without a mod provider. */
std::string np_lobby_header_label(const LauncherModel* model);
/* The footers of the Netplay page (view 3) and of the lobby (view 7) on the footer row. */
void draw_netplay_footer(LauncherModel* model, const LauncherTheme& theme, float x0, float width, float row_top);
void draw_lobby_footer(LauncherModel* model, const LauncherTheme& theme, float x0, float width, float row_top);
/* The five netplay dialogs (player name, network settings, host lobby, join lobby, join direct). */
void draw_netplay_dialogs(LauncherModel* model, const LauncherTheme& theme);
/* Facts of the last netplay frame, for tests. */
typedef struct NetplayFrameFacts {
    int lobby_rows;        /* lobby rows drawn in the browser */
    int online_shown;      /* the online list was drawn */
    int chat_shown;        /* a chat panel was drawn */
    int chat_lines;        /* chat lines drawn */
    int create_enabled;    /* Host Lobby dialog: Create Lobby enabled */
    int join_direct_enabled;
    int play_enabled;      /* lobby footer: PLAY enabled (host) */
    int seat_rows;         /* seat rows drawn in the lobby */
    int chat_scrolled;     /* the chat log was sent to the bottom this frame */
} NetplayFrameFacts;
NetplayFrameFacts* np_frame_facts(void);

#endif
