/* The launcher's interface to start-up: the records the host fills (descriptor, settings block,
 * the results of its disc, memory-card and BIOS checks, the disc set) and the entry functions.
 * The launcher window is not built yet: running it answers "window failed to open" (2), so
 * start-up goes on with the settings as they were. Both sides use these one definitions. */
#ifndef PSX_LAUNCHER_LAUNCHER_H
#define PSX_LAUNCHER_LAUNCHER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherModel;
struct VarnokLauncherCModProvider;      /* the mod runtime's table; the launcher only keeps it */
struct VarnokLauncherCNetplayCallbacks; /* the lobby pages' table; no host of this build passes one */

/* Result of the host's BIOS check (also asked with "" for the built-in BIOS). */
typedef struct VarnokLauncherCBiosVerify {
    int32_t usable;      /* the image can be played with */
    int32_t validated;   /* a known good dump */
    char message[160];   /* shown under the BIOS row */
    int32_t needs_regen; /* valid, but not compiled into this build */
} VarnokLauncherCBiosVerify;

/* Result of the host's disc check. */
typedef struct VarnokLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t iso_header_ok;
    int32_t verdict; /* 1 accepted, 2 accepted with a warning, 3 rejected (0: no check) */
    int32_t track_count;
    int32_t mount_ok;
    char toc_fingerprint[65];
    char netplay_note[163];
} VarnokLauncherCDiscVerify;

/* Result of the host's memory-card summary. */
typedef struct VarnokLauncherCMemcard {
    int32_t valid; /* a 131072-byte image with the card header */
    int32_t used_blocks;
    uint8_t used[15]; /* per directory block: 1 when in use */
} VarnokLauncherCMemcard;

/* One disc of a multi-disc set. */
typedef struct VarnokLauncherCDisc {
    int32_t number;            /* <= 0: slot index + 1 */
    const char* label;         /* null or empty: "Disc %d" */
    const char* expected_path; /* used until the user chooses a path */
} VarnokLauncherCDisc;

/* The host-owned settings block: copied into the launcher at start, back on launch. */
typedef struct VarnokLauncherCSettings {
    int32_t window_scale;
    int32_t fullscreen;
    int32_t linear_filter;
    int32_t widescreen;
    int32_t sample_rate;
    int32_t volume;
    int32_t player_source[8];
    int32_t pad_deadzone[8];
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[512];
    int32_t pad_mode[8];
    int32_t aspect;
    int32_t window_width;
    int32_t renderer;
    int32_t supersampling;
    int32_t anti_aliasing;
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interp;
    int32_t interp_fps;
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;
    char bios_path[512];
    char card_path[2][512];
    int32_t card_inserted[2];
    char audio_device[128];
    char accessory_rom[4][512];
    char accessory_save[4][512];
    int32_t accessory_enabled[4];
    int32_t mouse_enabled;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_bind[3];
    int32_t integer_scale;
    int32_t hd_pack;
    char hd_pack_dir[512];
    int32_t ws_cells;
    int32_t adaptive_view;
    char netplay_name[64];
    uint8_t netplay_launch[236];
    char pad_guid[8][40];
    float gyro_sensitivity;
    int32_t sharp_fractional;
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;
    int32_t solar_manual_step;
    int32_t solar_full_sun;
    int32_t display_layout;
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_enabled;
    int32_t key_binds[8][24];
    int32_t pad_binds[8][24];
    int32_t fast_forward_speed;
    int32_t assist_keys[8];
    int32_t assist_pads[8];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char identity_text[64];
    char shader_path[512];
    int32_t fmv_filter;
    int32_t vsync;
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_source[512];
    char rom_patch_sha1[41];
    char rom_patch_crc32[11];
    int32_t rewind_enabled;
    int32_t disc_number;
    int32_t virtual_stylus;
    int32_t frame_blend;
} VarnokLauncherCSettings;

typedef int (*VarnokLauncherDiscVerifyFn)(const char* path, VarnokLauncherCDiscVerify* out);
typedef int (*VarnokLauncherMemcardInspectFn)(const char* path, VarnokLauncherCMemcard* out);
typedef int (*VarnokLauncherBiosVerifyFn)(const char* path, VarnokLauncherCBiosVerify* out);
typedef int (*VarnokLauncherAccessoryVerifyFn)(const char* rom_path, const char* save_path, void* out_record);
/* What the accessory check writes into its (zeroed, 256-byte) result record: the cartridge's picture
 * kind (1..4, 0 not recognised), its title, and the trainer its save names (known flag, name, id). */
typedef struct VarnokLauncherCAccessoryInfo {
    int32_t kind;
    char title[96];
    int32_t trainer_known;
    char trainer_name[64];
    char trainer_id[32];
} VarnokLauncherCAccessoryInfo;
typedef void (*VarnokLauncherRomPersistedFn)(void* user, const char* game_path, const char* bios_path);
typedef void (*VarnokLauncherDiscsPersistedFn)(void* user, const char* const* disc_paths, int32_t count,
                                               const char* bios_path);
/* Background jobs (only with build support): progress is 0..1 or -1 unknown; text may be null. */
typedef void (*VarnokLauncherProgressFn)(void* job, float progress, const char* text);
typedef int (*VarnokLauncherJobFn)(const char* input_path, char* out_path, size_t out_size, char* message,
                                   size_t message_size, VarnokLauncherProgressFn progress, void* job);
typedef int (*VarnokLauncherToolchainEnsureFn)(int32_t mode, const char* zip_path, char* message,
                                               size_t message_size, VarnokLauncherProgressFn progress, void* job);
typedef int (*VarnokLauncherToolchainCheckFn)(struct LauncherModel* model);

/* What the host tells the launcher about the game and the features it offers; zero-filled and
 * then filled by the host, read-only to the launcher, valid while the launcher runs. */
typedef struct VarnokLauncherCDescriptor {
    const char* title;
    const char* region;
    uint32_t expected_crc32;
    int32_t check_crc32;
    const uint8_t (*sha256_list)[32];
    size_t sha256_count;
    const char* const* sha1_list;
    size_t sha1_count;
    int32_t widescreen_offered;
    int32_t port_count;
    int32_t msu1_offered;
    const char* msu1_hint;
    const char* msu1_patch_path;
    const char* sram_path;
    const char* system_name;
    const char* system_id;
    const char* config_ini_path;
    const char* keybinds_path;
    int32_t pad_modes_offered;
    int32_t pad_mode_selectable;
    int32_t fixed_pad_mode;
    int32_t hide_controller_panel;
    int32_t aspect_bits;
    int32_t window_size_offered;
    int32_t renderer_offered;
    int32_t supersampling_offered;
    int32_t antialiasing_offered;
    int32_t texture_filter_offered;
    int32_t screen_kind_offered;
    int32_t frame_interp_offered;
    int32_t audio_offered;
    int32_t skip_fmv_offered;
    int32_t bios_offered;
    int32_t deadzone_offered;
    const char* media_noun;
    const char* const* language_labels;
    int32_t language_count;
    VarnokLauncherDiscVerifyFn disc_verify;
    VarnokLauncherMemcardInspectFn memcard_inspect;
    const char* boxart_path;
    const char* const* aspect_labels;
    int32_t aspect_label_count;
    int32_t aspect_experimental;
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    int32_t accessory_port_count;
    VarnokLauncherAccessoryVerifyFn accessory_verify;
    int32_t bind_table_offered;
    int32_t mouse_offered;
    int32_t integer_scale_offered;
    int32_t hd_pack_offered;
    const char* password_text_path;
    const char* password_text_label;
    const char* password_file_path;
    const char* password_file_label;
    int32_t password_file_size;
    int32_t password_offset;
    int32_t zapper_offered;
    int32_t solar_offered;
    int32_t adaptive_view_offered;
    int32_t lobby_offered;
    const struct VarnokLauncherCNetplayCallbacks* netplay;
    int32_t open_lobby;
    const char* lobby_join_text;
    int32_t force_setup;
    VarnokLauncherBiosVerifyFn bios_verify;
    /* Build support, first part: texts shown while and after preparing and building, switches. */
    const char* prepare_text;
    const char* prepare_done_text;
    const char* build_text;
    const char* build_done_text;
    int32_t build_after_prepare;
    int32_t restart_after_build;
    int32_t setup_required;
    VarnokLauncherRomPersistedFn on_rom_persisted;
    void* host_user_data;
    const struct VarnokLauncherCModProvider* mod_provider;
    int32_t gyro_offered;
    int32_t sharp_fractional_offered;
    int32_t affine_filter_offered;
    const char* const* display_layout_labels;
    int32_t display_layout_count;
    /* Build support, second part: job callbacks and their texts, the toolchain step. */
    VarnokLauncherJobFn prepare_disc;
    VarnokLauncherJobFn rebuild;
    VarnokLauncherJobFn pgo_optimize;
    VarnokLauncherJobFn fmv_timing_optimize;
    VarnokLauncherToolchainCheckFn toolchain_check;
    VarnokLauncherToolchainEnsureFn toolchain_ensure;
    const char* pgo_text;
    const char* pgo_done_text;
    const char* fmv_timing_text;
    const char* fmv_timing_done_text;
    int32_t toolchain_step;
    int32_t perspective_offered;
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t build_support;
    /* Build support, third part: the host's job data and the preferred prepare form. */
    void* build_user_data;
    VarnokLauncherJobFn prepare_disc2;
    const char* aspect_row_label;
    const char* aspect_tooltip;
    const VarnokLauncherCSettings* defaults;
    int32_t assist_page_offered;
    const char* assist_page_text;
    const char* credits_text;
    int32_t assist_supported;
    const char* const* assist_labels;
    int32_t assist_count;
    int32_t identity_offered;
    const char* identity_note;
    int32_t shader_offered;
    int32_t fmv_filter_offered;
    const int32_t* assist_default_keys;
    const int32_t* assist_default_pads;
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t rom_patch_offered;
    const char* rom_patch_label;
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;
    const VarnokLauncherCDisc* discs;
    int32_t disc_count;
    const char* icon_path;
    VarnokLauncherDiscsPersistedFn on_discs_persisted;
    int32_t virtual_stylus_offered;
    int32_t frame_blend_offered;
    /* Shown in the launcher's error line when it opens (null or empty: nothing to say). */
    const char* notice;
} VarnokLauncherCDescriptor;

/* Records a boot-timing label when PSX_LAUNCHER_BOOT_TIMING (else LQT_BOOT_TIMING) is on. */
void launcher_boot_timing_mark(const char* label);
void varnok_launcher_set_preserve_sdl(int on);
/* The executable a relaunch asked for: 1 and the path in buf, else 0. */
int varnok_launcher_relaunch_exe(char* buf, size_t size);
/* The longest game or disc path the launcher holds whole, in bytes with the terminator: a longer
 * initial_disc would be shown, checked and handed back cut. */
enum { VARNOK_LAUNCHER_GAME_PATH_SIZE = 512 };
/* 0 launch, 1 quit, 2 the window failed to open, 3 relaunch requested. */
int varnok_launcher_run_window(const char* title, VarnokLauncherCSettings* settings,
                               const VarnokLauncherCDescriptor* descriptor, const char* folder,
                               const char* initial_disc, char* out_path, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
