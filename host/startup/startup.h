// Start-up and run control: main's phases from the command line to the scheduler run; they may
// call every subsystem, in the order start-up fixes, and the front end through its face.
// Start-up and run control of psxvarnok-game: the options record main keeps for the whole of
// start-up, the shared path and warning helpers, and one entry per phase. Each phase returns
// an exit status when start-up must end there (kContinue otherwise).
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cdrom/disc_identity.h"
#include "config/runtime_config.h"
#include "state/state.h"

namespace PSXVarnokV4 {

struct StartupOptions {
    // Command line.
    std::string bios_path = "bios/SCPH1001.BIN";
    bool bios_explicit = false;
    bool bios_from_command_line = false;
    std::optional<std::string> game_config_arg;
    std::optional<std::string> disc_arg;
    std::optional<std::string> memcard_dir_arg;
    int renderer_choice = -1;
    std::optional<std::string> window_title_arg;
    bool force_launcher = false;
    bool no_launcher = false;
    NetplayConfig netplay{};
    std::vector<std::string> owned_values;

    // Configuration phase and value merge.
    std::optional<std::string> game_config_path;
    std::string game_name, game_id, game_region;
    int32_t players = 1;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::vector<std::string> disc_list;
    std::string disc_path;
    int32_t disc_number = 1;
    std::filesystem::path card_dir;
    std::string card1_path, card2_path;
    bool card1_enabled = true, card2_enabled = true;
    std::string window_title;
    std::string language = "en";
    std::vector<RuntimeConfig::LanguageOption> languages;
    std::string disc_speed;
    uint32_t instant_max_per_frame = 0;
    std::vector<RuntimeConfig::WarmCdRoute> warm_cd_routes;
    bool fast_boot = false, bios_hle = false, bios_hle_keep_intro = false;
    std::string program_path;
    uint32_t load_address = 0, entry_pc = 0;
    std::string p1_source = "keyboard", p2_source = "none";
    int32_t p1_pad_mode = 1, p2_pad_mode = 1;
    int32_t game_p1_mode = 1, game_p2_mode = 1;
    bool pad_mode_locked = false, pad_device_locked = false, pad_lock_forces_digital = false;
    bool multitap_enabled = true, multitap_analog = true, multitap_analog_allowed = true;
    int32_t shared_deadzone = -1, p1_deadzone = 3277, p2_deadzone = 3277;
    bool has_settings_player_name = false;
    std::string settings_player_name;
    bool skip_launcher = false;
    bool offer_vulkan = false;

    // Overlay worker inputs (recorded only when the overlay cache is on).
    bool overlay_cache = false;
    struct OverlayInputs {
        std::string argv0;
        std::filesystem::path project_root;
        std::string game_id;
        bool capture_history = false;
        std::string capture_persist_dir;
        uint32_t codegen_hash = 0;
        std::vector<uint32_t> native_block;
        std::string backend;
        bool has_autocompile_cmd = false;
        std::string autocompile_cmd;
        bool has_autocompile_cmd_tcc = false;
        std::string autocompile_cmd_tcc;
        std::optional<std::string> game_config_path;
        std::exception_ptr error;
    } overlay;
};

inline constexpr int kContinue = -1;

// Set by "--headless" and PSX_HEADLESS: no message box anywhere, no launcher unless forced.
extern bool g_headless;
// The active game TOML path ("" without one) and the settings.toml path.
extern std::string g_active_config_path;
extern std::string g_lnch_settings_path;
extern std::string s_picker_game_name;
extern const char* const s_bundled_bios_rel;
extern bool s_openbios_allowed;
// Launcher statics read by the later phases (set only when the launcher opens).
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;
extern std::string g_lnch_argv0;
extern bool g_netplay_from_lobby;
// A display aspect other than 4:3 is in force (the front end clears it at game entry).
extern "C" int32_t g_ws_engaged;
// Session disc state for the netplay admission.
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;

// Per-disc tables of the game TOML, keyed by the upper-cased disc file stem.
extern std::vector<std::pair<std::string, std::string>> g_disc_serials, g_disc_netplay_fps;
NetplayDiscExpect startup_netplay_disc_expect();

// ---- shared helpers ----
std::string trim_copy(const std::string& text);
std::string normalize_launcher_device(const std::string& text);
uint64_t env_uint_or(const char* name, uint64_t fallback);
std::filesystem::path exe_dir_from_argv(const char* argv0);
std::filesystem::path find_upward(const std::filesystem::path& start, const std::string& name);
std::filesystem::path resolve_existing_runtime_path(const std::string& name, const char* argv0);
void launcher_warning(const std::string& caption, const std::string& text);
// Any file-system entry at p (a failed status counts as none).
bool path_entry_exists(const std::filesystem::path& p);
// The absolute form of p, or p when none can be made; the weakly canonical form likewise.
std::filesystem::path absolute_or_same(const std::filesystem::path& p);
std::filesystem::path canonical_or_absolute(const std::filesystem::path& p);
// A disc path's file stem, upper-cased: the key of the per-disc tables.
std::string upper_disc_stem(const std::string& path);
// Absolute in the sense start-up uses: a root directory, or a network root of two separators.
bool path_is_absolute_for_startup(const std::string& text);
// True when folder is neither the executable's folder nor the working folder nor below them:
// a file found there came from an ancestor folder.
bool folder_is_ancestor_only(const std::filesystem::path& folder, const char* argv0);
// The one message for a key such a file may not set.
void refuse_ancestor_key(const char* key, const std::string& file);

// ---- disc helpers of the launch checks ----
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);
std::string expected_serial_for_disc(const std::string& path, const std::string& default_serial);
NetplayDiscExpect netplay_expect_for_disc(const std::string& path);
bool validate_disc_for_launch(const std::string& path, const std::string& default_serial);

}  // namespace PSXVarnokV4

struct VarnokLauncherCDiscVerify;
struct VarnokLauncherCMemcard;

namespace PSXVarnokV4 {

// The launcher's callbacks: the disc check of a picked image and the memory-card summary; 0
// without a path or a record, else 1 with the record filled.
int ae_disc_verify(const char* path, VarnokLauncherCDiscVerify* record);
int ae_memcard_inspect(const char* path, VarnokLauncherCMemcard* record);
// The first retail BIOS file this build accepts near folder or in a folder above it.
std::filesystem::path discover_retail_bios_near(const std::filesystem::path& folder);

// ---- phases, in the order main runs them ----
int startup_parse_command_line(int argc, char** argv, StartupOptions& o);
int startup_configure(int argc, char** argv, StartupOptions& o);
// Game TOML and settings steps of the value merge; the corrections follow the settings step.
void startup_merge_game(const struct GameConfig& g, StartupOptions& o);
void startup_merge_settings(const struct UserSettings& s, StartupOptions& o);
void startup_merge_corrections(StartupOptions& o);
void startup_merge_environment();
void apply_netplay_local_viewport_aspect(bool active);
void startup_overlay_worker_start(StartupOptions& o);
void startup_overlay_worker_join(StartupOptions& o);
int startup_launcher(char** argv, StartupOptions& o);
// True, after one start-up line, when the disc path, the cue sheet it is mounted through or a file
// that sheet names is a FIFO, a socket or a character device: no read of it could finish.
bool startup_refuse_endless_disc(const std::string& chosen);
int startup_launch_checks(char** argv, StartupOptions& o);
int startup_devices(char** argv, StartupOptions& o);
int startup_frontend(char** argv, StartupOptions& o);
int startup_run(char** argv, StartupOptions& o);
void shutdown_runtime();

}  // namespace PSXVarnokV4
