/* Launcher model: the launcher's whole state for one window run and every operation the screens call on it.
 * May call launcher/launcher.h (host records), launcher/netplay/netplay.h (its state record), launcher/media/media.h,
 * launcher/binds/binds.h (the light gun flags only), platform/ and the C/C++ library; no window.
 * Holds the descriptor copies, system profile, game file, disc set, BIOS, cards, settings, views, setup and jobs. */
#ifndef PSX_LAUNCHER_MODEL_LAUNCHER_MODEL_H
#define PSX_LAUNCHER_MODEL_LAUNCHER_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher.h"
#include "launcher/netplay/netplay.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherModel LauncherModel;

typedef struct LauncherButton {
    const char* name;
    int32_t id;
} LauncherButton;

typedef struct LauncherPadMode {
    int32_t id;
    const char* name;
    int32_t button_count;
} LauncherPadMode;

/* One constant record per game system the launcher library knows. */
typedef struct LauncherSystemProfile {
    const char* id;
    const char* name;
    const LauncherButton* buttons;
    int32_t button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t max_players;
    int32_t key_slots;
    const LauncherPadMode* pad_modes;
    int32_t pad_mode_count;
    int32_t pad_binds_offered;
    int32_t save_kind; /* 2 memory cards, 1 battery save, else none */
    int32_t card_slots;
    int (*card_inspect)(const LauncherModel* model, int slot, uint16_t* used_mask);
    int32_t ws_cells_offered;
    int32_t is_disc;
    int (*verify)(const LauncherModel* model, const char* path, VarnokLauncherCDiscVerify* out);
    int32_t hotkey_mask;
    /* The panel ids (the screens' registry names) each view shows, in order; null-ended lists. */
    const char* const* panels_dashboard;
    const char* const* panels_settings;
    const char* const* panels_controller;
    const char* const* screen_kinds;
    int32_t screen_kind_count;
    const char* const* file_patterns;
    int32_t file_pattern_count;
    const char* file_filter_name;
    const char* const* renderer_labels; /* indexed by renderer; entry 0 unused */
    int32_t audio_device_choice;
    const char* brand_image;
    const char* wordmark_image;
} LauncherSystemProfile;

extern const LauncherSystemProfile kLauncherProfilePsx;
/* The profile whose id is given ("psx", "snes", ...), or null. */
const LauncherSystemProfile* launcher_profile_by_id(const char* id);
/* The profile the model would choose for a system name and the descriptor's offers. */
const LauncherSystemProfile* launcher_profile_for(const VarnokLauncherCDescriptor* descriptor);

struct LauncherModel {
    /* 1. Descriptor copies. */
    char title[256];
    char region[64];
    char system_name[64];
    char config_ini_path[1024];
    char keybinds_path[1024];
    uint8_t widescreen_offered, msu1_offered, hide_controller_panel, window_size_offered, renderer_offered,
        supersampling_offered, antialiasing_offered, texture_filter_offered, screen_kind_offered,
        frame_interp_offered, audio_offered, skip_fmv_offered, bios_offered, deadzone_offered,
        aspect_experimental, bind_table_offered, mouse_offered, integer_scale_offered, hd_pack_offered,
        zapper_offered, solar_offered, adaptive_view_offered, lobby_offered, open_lobby, force_setup,
        gyro_offered, sharp_fractional_offered, affine_filter_offered, perspective_offered, rewind_offered,
        vsync_offered, assist_page_offered, assist_supported, identity_offered, shader_offered,
        fmv_filter_offered, rom_patch_offered, virtual_stylus_offered, frame_blend_offered;
    const char* msu1_hint;
    const char* msu1_patch_path;
    const char* sram_path;
    const char* boxart_path;
    const char* icon_path;
    const char* const* aspect_labels;
    int32_t aspect_label_count;
    const char* aspect_row_label;
    const char* aspect_tooltip;
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    int32_t accessory_port_count;
    const char* password_text_path;
    const char* password_text_label;
    const char* password_file_path;
    const char* password_file_label;
    int32_t password_file_size;
    int32_t password_offset;
    const char* const* display_layout_labels;
    int32_t display_layout_count;
    const char* assist_page_text;
    const char* credits_text;
    const char* const* assist_labels;
    int32_t assist_count;
    const char* identity_note;
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    const char* rom_patch_label;
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;
    char lobby_join_text[96];
    VarnokLauncherDiscVerifyFn disc_verify_cb;
    VarnokLauncherMemcardInspectFn memcard_inspect_cb;
    VarnokLauncherBiosVerifyFn bios_verify_cb;
    VarnokLauncherAccessoryVerifyFn accessory_verify_cb;
    VarnokLauncherRomPersistedFn on_rom_persisted;
    VarnokLauncherDiscsPersistedFn on_discs_persisted;
    void* host_user_data;
    const struct VarnokLauncherCNetplayCallbacks* netplay;
    const struct VarnokLauncherCModProvider* mod_provider;
    /* 2. Small state of other systems. */
    uint8_t msu1_pending, msu1_declined, zapper_mouse, zapper_crosshair;
    char password_text[128];
    uint8_t accessory_result[4][256];
    uint8_t accessory_valid[4];
    /* 3. Memory-card summaries. */
    uint16_t card_used_mask[2];
    uint8_t card_created[2];
    uint8_t card_valid[2];
    uint8_t card_inspected[2];
    /* A new card asked for over an existing file: waits for the user's yes. */
    uint8_t card_replace_open;
    int32_t card_replace_slot;
    char card_replace_path[512];
    /* 4. Setup flow and jobs (only with build support). */
    uint8_t build_support;
    uint8_t setup_open;
    int32_t setup_step; /* 0 build tools, 1 BIOS and disc */
    uint8_t build_ready;
    uint8_t pgo_confirm_open, fmv_timing_confirm_open;
    uint8_t toolchain_download, toolchain_ready, toolchain_update_available, toolchain_update_skipped;
    char toolchain_zip_path[512];
    /* The installed and the latest toolchain's version texts (empty: not known; no host record here
     * carries them). */
    char toolchain_installed_version[32];
    char toolchain_latest_version[32];
    uint8_t job_running;
    float job_anim;
    float job_progress;
    char job_label[64];
    char job_status[256];
    char job_error[256];
    char relaunch_exe[512];
    VarnokLauncherJobFn prepare_disc_cb, prepare_disc2_cb, rebuild_cb, pgo_optimize_cb, fmv_timing_cb;
    VarnokLauncherToolchainCheckFn toolchain_check_cb;
    VarnokLauncherToolchainEnsureFn toolchain_ensure_cb;
    void* build_user_data;
    const char *prepare_text, *prepare_done_text, *build_text, *build_done_text, *pgo_text, *pgo_done_text,
        *fmv_timing_text, *fmv_timing_done_text;
    uint8_t build_after_prepare, restart_after_build, setup_required, toolchain_step;
    /* The setup window's build step runs on the disc already chosen (1) or asks for one (0); the host
     * records carry no word for it, so it stays 0 unless the model is told otherwise. */
    uint8_t build_uses_current_disc;
    /* 5. ROM patch state. */
    char rom_patch_status[256];
    char effective_rom_path[512];
    char effective_rom_sha1[41];
    /* 6. Assist-control defaults. */
    int32_t assist_default_keys[8];
    int32_t assist_default_pads[8];
    /* 7. Ports and identity checks. */
    int32_t port_count;
    uint32_t expected_crc32;
    uint8_t check_crc32;
    const uint8_t (*sha256_list)[32];
    size_t sha256_count;
    const char* const* sha1_list;
    size_t sha1_count;
    uint8_t pad_modes_offered, pad_mode_selectable;
    int32_t fixed_pad_mode;
    int32_t aspect_bits;
    char media_noun[32];
    const char* const* language_labels;
    int32_t language_count;
    /* 8. */
    const LauncherSystemProfile* profile;
    /* 9. Game file. */
    uint8_t rom_loaded;
    char rom_path[VARNOK_LAUNCHER_GAME_PATH_SIZE];
    char rom_sha1_hex[41];
    char rom_name[128];
    char rom_size_text[48];
    uint8_t rom_crc_ok, rom_sha256_ok, rom_sha1_ok;
    /* 10. Disc set. */
    const VarnokLauncherCDisc* discs;
    int32_t disc_count;
    int32_t disc_selected;
    char disc_paths[8][512];
    char disc_label_buf[8][32];
    /* 11. */
    VarnokLauncherCDiscVerify disc_verify;
    /* 12, 13. */
    VarnokLauncherCSettings settings;
    VarnokLauncherCSettings defaults;
    uint8_t has_defaults;
    /* 14. */
    int32_t view; /* 0 Dashboard .. 7 Lobby */
    int32_t result; /* 0 running, 1 launch, 2 quit, 3 relaunch */
    int32_t config_player;
    uint8_t skip_confirm_open;
    /* 15. BIOS status and switching. */
    uint8_t bios_usable, bios_validated, bios_needs_regen;
    char bios_message[256];
    uint8_t bios_confirm_open;
    char bios_pending_path[512];
    uint8_t bios_prev_saved;
    char bios_prev_path[512];
    uint8_t bios_regen_requested;
    uint8_t bios_play_prompt_open;
    /* 16. Lobby state (dormant here). */
    char lobby_name[64];
    char lobby_server[256];
    char lobby_title[96];
    char lobby_host_port[16];
    char lobby_join_port[16];
    char lobby_status[64];
    char lobby_host[64];
    int32_t lobby_seats;
    uint8_t lobby_auto_open;
    /* 17. */
    uint8_t restore_confirm_open;
    int32_t pad_instance_id[8];
    char pad_name[8][64];
    /* 18. Capture state. */
    uint8_t capture_active;
    int32_t capture_action;
    int32_t capture_alt;
    uint8_t capture_pad;
    uint8_t map_all_active;
    uint8_t map_all_pad;
    int32_t map_all_index;
    uint8_t capture_mouse_ok;
    uint8_t camera_capture;
    int32_t camera_index;
    uint8_t assist_capture;
    uint8_t hk_capture;
    int32_t hk_index;
    /* 19. Label texts. */
    char key_labels[8][24][32];
    char key_alt_labels[8][24][32];
    char pad_labels[8][24][32];
    char camera_labels[12][32];
    char hotkey_labels[16][32];
    /* 20. Netplay pages (dormant here: no host passes a netplay table). */
    LauncherNetplayState np;
    /* 21. Mods page (launcher/ui's mods page reads and writes these). */
    int32_t mods_page_mode; /* 0 features, 1 installed packages */
    int32_t mods_selected_feature;
    int32_t mods_selected_package;
    char mods_search[96];
    char mods_status[256];
};

/* Text helpers: copies at most size - 1 bytes, never cutting a UTF-8 sequence, always ended. */
void lm_copy_text(char* dst, size_t size, const char* src);
int lps_streq_ci(const char* a, const char* b);
/* 1 when path fits a field of size bytes whole; else 0, and the error line (rom_patch_status) names
 * the path's length and the limit. A chosen path that does not fit is refused, never cut. */
int lm_path_fits(LauncherModel* model, const char* path, size_t size);

/* Model life. */
void launcher_model_init(LauncherModel* model, const VarnokLauncherCSettings* settings,
                         const VarnokLauncherCDescriptor* descriptor, const char* initial_game_path);
void launcher_model_commit(const LauncherModel* model, VarnokLauncherCSettings* destination);
/* Waits for a background job of this model and drops it; the window entry calls it before it
 * returns, so no worker outlives the call that owns the model. */
void launcher_model_shutdown(LauncherModel* model);
void launcher_model_set_view(LauncherModel* model, int32_t view);
void launcher_model_open_config(LauncherModel* model, int32_t player);
int launcher_model_can_restore_defaults(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);
const char* launcher_view_name(int32_t id);
const char* launcher_button_name(int32_t id);
const char* launcher_hotkey_name(int32_t id);

/* Game file, disc set, BIOS and sidecar files. */
void launcher_model_set_rom(LauncherModel* model, const char* path);
const char* launcher_model_rom_path(LauncherModel* model);
const char* launcher_model_effective_rom_path(const LauncherModel* model);
int launcher_model_rom_verified(const LauncherModel* model);
int launcher_model_disc_count(const LauncherModel* model);
int launcher_model_disc_selected(const LauncherModel* model);
int launcher_model_disc_number(const LauncherModel* model, int slot);
const char* launcher_model_disc_label(LauncherModel* model, int slot);
const char* launcher_model_disc_path(const LauncherModel* model, int slot);
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int slot);
int launcher_model_disc_ready(const LauncherModel* model, int slot);
int launcher_model_discs_ready_count(const LauncherModel* model);
void launcher_model_select_disc(LauncherModel* model, int slot);
void launcher_model_set_disc_path(LauncherModel* model, int slot, const char* path);
int launcher_model_autofill_sibling_discs(LauncherModel* model);
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
void launcher_model_refresh_bios_status(LauncherModel* model);
void lm_persist_setup_sidecars(LauncherModel* model);
void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value);
void launcher_model_password_reload(LauncherModel* model);
void launcher_model_password_commit(LauncherModel* model, const char* text);

/* Settings operations: toggles. */
void launcher_model_toggle_texture_filter(LauncherModel* model);
void launcher_model_toggle_frame_interp(LauncherModel* model);
void launcher_model_toggle_spu_hq(LauncherModel* model);
void launcher_model_toggle_skip_fmv(LauncherModel* model);
void launcher_model_toggle_turbo_loads(LauncherModel* model);
void launcher_model_toggle_geometry_correction(LauncherModel* model);
void launcher_model_toggle_perspective_texturing(LauncherModel* model);
void launcher_model_toggle_fullscreen(LauncherModel* model);
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);
void launcher_model_toggle_rewind_enabled(LauncherModel* model);
void launcher_model_toggle_vsync(LauncherModel* model);
void launcher_model_toggle_filter(LauncherModel* model);
/* Cycles. */
void launcher_model_cycle_scale(LauncherModel* model);
void launcher_model_cycle_fullscreen(LauncherModel* model);
void launcher_model_cycle_freq(LauncherModel* model);
void launcher_model_cycle_window_size(LauncherModel* model);
void launcher_model_cycle_supersampling(LauncherModel* model);
void launcher_model_cycle_aa(LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
void launcher_model_cycle_interp_fps(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
void launcher_model_cycle_vsync(LauncherModel* model);
void launcher_model_cycle_deadzone_pct(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
void launcher_model_cycle_screen_kind(LauncherModel* model);
void launcher_model_cycle_language(LauncherModel* model);
void launcher_model_toggle_renderer(LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
void launcher_model_cycle_aspect(LauncherModel* model);
void launcher_model_cycle_view_mode(LauncherModel* model);
/* Deltas and setters. */
void launcher_model_volume_delta(LauncherModel* model, int32_t delta);
void launcher_model_ws_cells_delta(LauncherModel* model, int32_t delta);
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
int launcher_model_aspect_offered(const LauncherModel* model, int32_t choice);
int launcher_model_geometry_correction_inert(const LauncherModel* model);
/* Labels: valid until the next call of the same function. */
const char* launcher_model_scale_label(const LauncherModel* model);
const char* launcher_model_freq_label(const LauncherModel* model);
const char* launcher_model_window_size_label(const LauncherModel* model);
const char* launcher_model_renderer_label(const LauncherModel* model);
const char* launcher_model_supersampling_label(const LauncherModel* model);
const char* launcher_model_aa_label(const LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
const char* launcher_model_scaling_filter_label(const LauncherModel* model);
const char* launcher_model_screen_kind_label(const LauncherModel* model);
const char* launcher_model_interp_fps_label(const LauncherModel* model);
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
const char* launcher_model_rewind_interval_label(const LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);
const char* launcher_model_fullscreen_label(const LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);
const char* launcher_model_ws_cells_label(const LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
const char* launcher_model_view_mode_label(const LauncherModel* model);
const char* launcher_model_display_layout_label(const LauncherModel* model);

/* Memory cards. */
void lm_inspect_memcard(LauncherModel* model, int slot);
void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
/* A new card at path: 1 formatted and selected, 0 failed (nothing changes; a path too long for the
 * card field or a file that cannot be made is said in the error line), 2 when a file is already
 * there: nothing is written until launcher_model_new_memcard_confirm (the user's yes) formats it;
 * launcher_model_new_memcard_cancel leaves the file and the slot as they are. */
int launcher_model_new_memcard(LauncherModel* model, int slot, const char* path);
int launcher_model_new_memcard_confirm(LauncherModel* model);
void launcher_model_new_memcard_cancel(LauncherModel* model);
void launcher_model_toggle_memcard(LauncherModel* model, int slot);
uint16_t launcher_model_memcard_blocks_used(const LauncherModel* model, int slot);
/* Multitap and players. */
int launcher_model_multitap_available(const LauncherModel* model);
int launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int launcher_model_visible_player_count(const LauncherModel* model);
int launcher_model_multitap_analog_available(const LauncherModel* model);
int launcher_model_multitap_analog_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);
int launcher_model_virtual_stylus_available(const LauncherModel* model);
int launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);
void launcher_model_set_source(LauncherModel* model, int player, int kind, int32_t instance_id, const char* name,
                               const char* guid);
void launcher_model_cycle_player_src(LauncherModel* model, int player);
void launcher_model_set_pad_mode(LauncherModel* model, int player, int32_t mode);
int launcher_model_active_button_count(const LauncherModel* model, int player);
void launcher_model_deadzone_delta(LauncherModel* model, int player, int32_t delta);
void launcher_model_set_mouse_source(LauncherModel* model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, int button, int32_t action);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value);
const char* launcher_model_player_src_label(const LauncherModel* model, int player);
/* Binding capture. */
void launcher_model_begin_capture(LauncherModel* model, int32_t action);
void launcher_model_begin_capture_slot(LauncherModel* model, int32_t action, int32_t slot);
void launcher_model_begin_pad_capture(LauncherModel* model, int32_t action);
void launcher_model_begin_assist_capture(LauncherModel* model, int32_t control, int pad);
void launcher_model_set_captured_key(LauncherModel* model, int32_t code);
void launcher_model_set_captured_pad(LauncherModel* model, int32_t code);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);
void launcher_model_reset_player_bindings(LauncherModel* model, int player);
void launcher_model_reset_assist_bindings(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int32_t hotkey);
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int32_t binding);
void launcher_model_cancel_camera_capture(LauncherModel* model);
extern const int32_t kPsxGamepadBindOrder[24];

/* BIOS choice, PLAY gate, first-run setup and background jobs. */
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
int launcher_model_bios_blocks_play(const LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
void lm_bios_kick_generate(LauncherModel* model);
void lm_bios_revert_uncommitted(LauncherModel* model);
int launcher_model_can_launch(const LauncherModel* model);
/* Why PLAY is refused (null when it is allowed): the first condition that fails. */
const char* launcher_model_launch_blocker(const LauncherModel* model);
int launcher_model_can_finish_setup(const LauncherModel* model);
int launcher_model_netplay_disc_ok(const LauncherModel* model);
int launcher_model_setup_media_confirm_only(const LauncherModel* model);
int launcher_model_setup_needs_bios_regen(const LauncherModel* model);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
int launcher_model_can_start_bios_regen(const LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);
int launcher_model_can_advance_toolchain(const LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_begin_rebuild_locked(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
void launcher_model_poll_prepare_disc(LauncherModel* model);

/* ---- cartridge systems' settings (dormant for the console's profile) ---- */
/* Clears a port's accessory check and asks the host's check again for its cartridge (and save). */
void lm_check_accessory(LauncherModel* model, int port);
void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int port);
void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path);
int launcher_model_tpak_enabled(const LauncherModel* model, int port);
void launcher_model_toggle_tpak(LauncherModel* model, int port);
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* model);
void launcher_model_import_sram(LauncherModel* model, const char* source);
void launcher_model_clear_sram(LauncherModel* model);
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* dir);
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);
void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int32_t value);
void launcher_model_set_solar_manual_step(LauncherModel* model, int32_t value);
void launcher_model_set_solar_full_sun(LauncherModel* model, int32_t value);
void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* dir);
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);
void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
/* 1 when launching may go on (the status says why not). */
int launcher_model_prepare_rom_patch(LauncherModel* model);
/* The whole file into a new buffer (free it); 0 when it cannot be read completely. */
int lm_read_whole_file(const char* path, uint8_t** out, size_t* out_length);
/* The file name's last ".ext" when it has at most 12 characters with the dot, else ".rom". */
const char* lm_path_extension(const char* path);
int lm_copy_file(const char* source, const char* destination);
/* dir/game.sfc -> dir/game.msu1.sfc */
void lm_msu1_target_path(const char* game_path, char buffer[600]);

#ifdef __cplusplus
}
#endif

#endif
