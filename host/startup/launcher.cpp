// Launcher hand-off: whether the launcher opens, the BIOS it is offered first, the settings block
// and descriptor it is given, and what its result means for start-up: a launch copies the
// edited settings back into the run and settings.toml.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "cdrom/checksum.h"
#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "core/exec/dispatch.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "host/frontend/frontend.h"
#include "host/sdl3/adapter.h"
#include "host/startup/bios_resolve.h"
#include "host/startup/startup.h"
#include "host/startup/startup_services.h"
#include "launcher/launcher.h"
#include "mods/provider/mod_provider.h"
#include "platform/dialogs.h"
#include "platform/env.h"
#include "renderers/gl/gl_renderer.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

// Expectations shared outside this source through external linkage. startup_launcher fills the
// four g_lnch_ values from the options before it opens the window, so they already describe the
// current game when the window runs. g_netplay_from_lobby is cleared by copy_back on a launch.
std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
std::string g_lnch_argv0;
bool g_netplay_from_lobby = false;

namespace {


// The error_code overload keeps a missing or unreadable path from throwing; such a path counts as
// not regular.
bool is_regular(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Cuts text that does not fit and terminates the result in both cases: with size 8, a 10-byte
// source leaves 7 bytes and the terminator. size must be at least 1, because size - 1 is unsigned
// and would wrap at 0.
void copy_text(char* dst, size_t size, const std::string& src)
{
    // The cut counts bytes, not characters, so a multi-byte character at the limit can be split.
    const size_t n = src.size() < size - 1 ? src.size() : size - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Maps a device text to the block's player_source: 0 for none or empty, 1 for keyboard, 2 for
// anything else, including the identifier of one particular pad. copy_back reverses the mapping.
int32_t source_kind(const std::string& text)
{
    const std::string t = normalize_launcher_device(text);
    if (t.empty() || t == "none") return 0;
    return t == "keyboard" ? 1 : 2;
}

// The four host shortcuts' pad codes: a code outside 0, 1..26, 100..111 and 1001 up is replaced.
bool pad_code_ok(int32_t c) { return c == 0 || (c >= 1 && c <= 26) || (c >= 100 && c <= 111) || c > 1000; }
// Used in both directions, by fill_block for the codes shown and by copy_back for the codes
// stored. Code 50 lies in a gap between the ranges and gives the replacement; 0 is accepted and
// stays 0.
int32_t pad_code(int32_t c, int32_t replacement) { return pad_code_ok(c) ? c : replacement; }
// Indexed like assist_pads and the shortcut labels in startup_launcher: rewind, save states,
// fast-forward, fast-forward toggle. The order has to match in all of these places.
constexpr int32_t kPadCodeDefaults[4] = {1272, 2040, 1528, 0};

// Region text from the serial when the game TOML names none.
std::string region_text(const StartupOptions& o)
{
    // A region the game names itself wins over anything derived from the serial.
    if (!o.game_region.empty()) return o.game_region;
    if (o.game_id.size() <= 2) return {};
    // Upper-casing a copy lets a lower-case serial match too: "slps-01234" becomes "SLPS-01234",
    // whose first four letters give "(Japan)". An unlisted prefix gives an empty text, which
    // startup_launcher passes on as a null region.
    std::string u = o.game_id;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (char& c : u) c = (char)std::toupper((unsigned char)c);
    const std::string four = u.substr(0, 4);
    if (four == "SCUS" || four == "SLUS" || u.compare(0, 3, "LSP") == 0) return "(USA)";
    if (four == "SCES" || four == "SLES") return "(Europe)";
    if (four == "SCPS" || four == "SLPS" || four == "SLPM") return "(Japan)";
    return {};
}

// Rounds a raw dead zone of 0 to 32767 to the nearest percent by adding half the divisor: 8000
// gives 816383 / 32767 = 24. copy_back turns 24 into 7864, which shows as 24 again, so repeated
// launches do not make the percentage drift.
int32_t dz_percent(int32_t dz) { return (int32_t)(((int64_t)dz * 100 + 16383) / 32767); }

// The settings block as start-up offers it: the seed's values and the run's current choices.
void fill_block(const UserSettings& seed, bool file_named_renderer, const StartupOptions& o, VarnokLauncherCSettings& b)
{
    // Everything not assigned below stays zero, including the text buffers; later code relies on
    // this for an empty pad_guid and for language index 0.
    std::memset(&b, 0, sizeof b);
    const int32_t w = seed.window_width;
    // Whole multiples of 320, held between 1 and 4: 960 gives 3, 200 gives 1, and 1280 or more
    // gives 4.
    b.window_scale = w >= 1280 ? 4 : (w / 320 > 1 ? w / 320 : 1);
    b.fullscreen = seed.fullscreen;
    b.linear_filter = seed.texture_filtering != 0;
    // Cross-multiplying compares the ratio without division, so 32:18 counts as 16:9 just as 16:9
    // does.
    b.widescreen = seed.aspect_num * 9 == seed.aspect_den * 16;
    b.sample_rate = seed.frequency;
    // Volume comes from the host and not from the seed; copy_back likewise hands it straight back
    // with host_volume_set.
    b.volume = host_volume_get();
    b.player_source[0] = source_kind(o.p1_source);
    b.player_source[1] = source_kind(o.p2_source);
    b.pad_deadzone[0] = dz_percent(o.p1_deadzone);
    b.pad_deadzone[1] = dz_percent(o.p2_deadzone);
    b.skip_launcher = seed.skip_launcher ? 1 : 0;
    b.pad_mode[0] = o.p1_pad_mode;
    b.pad_mode[1] = o.p2_pad_mode;
    // 2 stands for 21:9, 1 for 16:9 and 0 for any other ratio. copy_back reads 0 as 4:3.
    b.aspect = seed.aspect_num * 9 == seed.aspect_den * 21 ? 2 : seed.aspect_num * 9 == seed.aspect_den * 16 ? 1 : 0;
    b.window_width = seed.window_width;
    // The highest renderer index that may be offered; it has to agree with renderer_count in the
    // descriptor, which is one more.
    const int32_t top = o.offer_vulkan ? 2 : 1;
    // An index out of range becomes 1, for example 2 when Vulkan is not offered. Index 0, the
    // software renderer, is kept only if settings.toml named a renderer; otherwise 1 is offered in
    // its place.
    b.renderer = seed.renderer < 0 || seed.renderer > top ? 1 : (seed.renderer == 0 && !file_named_renderer ? 1 : seed.renderer);
    b.supersampling = seed.supersampling;
    b.anti_aliasing = seed.antialiasing ? 1 : 0;
    b.texture_filter = seed.texture_filtering;
    b.screen_kind = seed.crt_filter;
    b.frame_interp = seed.frame_interpolation ? 1 : 0;
    b.interp_fps = seed.frame_interpolation_fps;
    b.spu_hq = seed.spu_hq ? 1 : 0;
    b.skip_fmv = seed.auto_skip_fmv ? 1 : 0;
    b.turbo_loads = seed.turbo_loads ? 1 : 0;
    // The block carries an index into o.languages, not the code. If no entry matches, the index
    // stays 0 from the memset, so the first language is the one offered; if several match, the
    // last wins.
    for (size_t i = 0; i < o.languages.size(); ++i)
        if (o.languages[i].code == o.language) b.language = (int32_t)i;
    // seed_from_run does not set a BIOS path. It is present here only if startup_launcher found
    // one and added it to the seed.
    copy_text(b.bios_path, sizeof b.bios_path, seed.has_bios_path ? psx_path_text(seed.bios_path) : std::string());
    // Without a configured card the default file in card_dir is shown. On a launch copy_back
    // stores that text as the card's path, so the default then becomes an explicit setting.
    copy_text(b.card_path[0], sizeof b.card_path[0],
              seed.has_card1 ? psx_path_text(seed.card1) : psx_path_text(o.card_dir / "card1.mcd"));
    copy_text(b.card_path[1], sizeof b.card_path[1],
              seed.has_card2 ? psx_path_text(seed.card2) : psx_path_text(o.card_dir / "card2.mcd"));
    // An absent card is -1 rather than 0; copy_back takes only a value above 0 as inserted.
    b.card_inserted[0] = seed.enable1 ? 1 : -1;
    b.card_inserted[1] = seed.enable2 ? 1 : -1;
    for (int p = 0; p < 2; ++p)
        if (b.player_source[p] == 2) {
            // Only a particular device goes into pad_guid. The generic words leave it empty, which
            // tells copy_back to work from the existing source text instead.
            const std::string dev = normalize_launcher_device(p == 0 ? o.p1_source : o.p2_source);
            if (dev != "auto" && dev != "gamepad" && dev != "controller") copy_text(b.pad_guid[p], sizeof b.pad_guid[p], dev);
        }
    copy_text(b.netplay_name, sizeof b.netplay_name, seed.has_player_name ? seed.player_name : std::string());
    b.geometry_correction = seed.geometry_correction ? 1 : 0;
    b.perspective_texturing = seed.perspective_texturing ? 1 : 0;
    b.multitap = seed.multitap ? 1 : 0;
    b.multitap_analog = seed.multitap_analog ? 1 : 0;
    // A depth or interval of 0 or less is shown as its default, 50 or 15; copy_back applies the
    // same two defaults to what comes back.
    b.rewind_depth = seed.rewind_depth > 0 ? seed.rewind_depth : 50;
    b.rewind_interval = seed.rewind_interval > 0 ? seed.rewind_interval : 15;
    // The block counts filters from 1 and the setting from 0: 0 to 3 become 1 to 4, and anything
    // above 3 becomes 1. copy_back subtracts the 1 again.
    b.fmv_filter = seed.fmv_filter < 4 ? seed.fmv_filter + 1 : 1;
    b.rewind_enabled = seed.rewind ? 1 : 0;
    // Listed in the order of kPadCodeDefaults, so that each code is checked against the default of
    // its own shortcut.
    const int32_t pads[4] = {seed.rewind_pad, seed.save_state_menu_pad, seed.fast_forward_pad,
                             seed.fast_forward_toggle_pad};
    for (int i = 0; i < 4; ++i) b.assist_pads[i] = pad_code(pads[i], kPadCodeDefaults[i]);
    b.disc_number = o.disc_number;
}

// The seed: every setting's value now in effect, each marked present. Movie skipping and load
// acceleration belong to mods: their values are shown, never written back. The settings the
// launcher neither shows nor edits (input latency, VSync, adaptive view, the timing window, players
// 3 to 5, the lobby address) stay as settings.toml holds them, so a launch does not lose them.
void seed_from_run(const StartupOptions& o, const UserSettings& file, UserSettings& seed)
{
    // Starts from a blank object, so nothing the caller put in the seed earlier survives. That is
    // why startup_launcher adds the BIOS path only after this call.
    seed = UserSettings{};
    seed.has_renderer = true, seed.renderer = g_video_renderer;
    seed.has_supersampling = true, seed.supersampling = g_video_scale;
    // A width that is not positive is left out, and the seed then keeps the default of
    // UserSettings.
    if (g_video_win_w > 0) seed.has_window_width = true, seed.window_width = g_video_win_w;
    seed.has_antialiasing = true, seed.antialiasing = g_video_aa != 0;
    seed.has_texture_filtering = true, seed.texture_filtering = g_video_texfilter;
    seed.has_fmv_filter = true, seed.fmv_filter = g_video_fmv_filter;
    seed.has_geometry_correction = true, seed.geometry_correction = g_video_geometry_correction != 0;
    seed.has_perspective_texturing = true, seed.perspective_texturing = g_video_perspective_texturing != 0;
    seed.has_crt_filter = true, seed.crt_filter = g_video_screen;
    seed.has_scanlines = true, seed.scanlines = g_video_scanlines;
    // The file's own text of the strength when it is the value in effect (no float rounding noise).
    seed.has_scanline_strength = true;
    // With 0.3 in the file, the float in effect equals (float)0.3 and 0.3 itself is kept; widening
    // the float would store about 0.3000000119. A strength changed during the run no longer
    // compares equal and is taken from the run.
    seed.scanline_strength = file.has_scanline_strength && (float)file.scanline_strength == g_video_scanline_strength
                                 ? file.scanline_strength
                                 : (double)g_video_scanline_strength;
    seed.auto_skip_fmv = g_auto_skip_fmv != 0;
    seed.turbo_loads = g_turbo_loads_enabled != 0;
    seed.has_fast_boot = true, seed.fast_boot = o.fast_boot;
    seed.has_bios_hle = true, seed.bios_hle = o.bios_hle;
    seed.has_fullscreen = true, seed.fullscreen = g_fullscreen;
    // The presence flag is copied along with the value, so a setting absent from the file remains
    // absent rather than being written out as a default.
    seed.has_low_latency_input = file.has_low_latency_input, seed.low_latency_input = file.low_latency_input;
    seed.has_vsync = file.has_vsync, seed.vsync = file.vsync;
    seed.has_frame_interpolation = true, seed.frame_interpolation = g_frame_interpolation != 0;
    seed.has_frame_interpolation_fps = true, seed.frame_interpolation_fps = g_frame_interpolation_fps;
    seed.has_skip_launcher = true, seed.skip_launcher = o.skip_launcher;
    if (o.has_settings_player_name) seed.has_player_name = true, seed.player_name = o.settings_player_name;
    if (file.has_lobby_url && !file.lobby_url.empty()) seed.has_lobby_url = true, seed.lobby_url = file.lobby_url;
    seed.has_aspect_ratio = true, seed.aspect_num = g_video_aspect_num, seed.aspect_den = g_video_aspect_den;
    seed.has_adaptive_view = file.has_adaptive_view, seed.adaptive_view = file.adaptive_view;
    seed.has_rewind = true, seed.rewind = g_rewind_enabled != 0;
    seed.has_rewind_depth = true, seed.rewind_depth = g_rewind_depth;
    seed.has_rewind_interval = true, seed.rewind_interval = g_rewind_interval;
    seed.has_rewind_pad = seed.has_save_state_menu_pad = seed.has_fast_forward_pad = true;
    seed.has_fast_forward_toggle_pad = true;
    // Taken over unchecked; fill_block and copy_back each replace unusable codes on their own
    // side.
    seed.rewind_pad = g_hotkey_pad_rewind;
    seed.save_state_menu_pad = g_hotkey_pad_save_state_menu;
    seed.fast_forward_pad = g_hotkey_pad_fast_forward;
    seed.fast_forward_toggle_pad = g_hotkey_pad_fast_forward_toggle;
    seed.has_spu_hq = true, seed.spu_hq = g_audio_spu_hq;
    seed.has_frequency = true, seed.frequency = g_audio_freq;
    if (!o.disc_path.empty()) seed.has_disc_path = true, seed.disc_path = o.disc_path;
    seed.has_disc_selected = true, seed.disc_selected = o.disc_number;
    seed.has_memcard_dir = true, seed.memcard_dir = o.card_dir;
    seed.has_enable1 = true, seed.enable1 = o.card1_enabled;
    seed.has_enable2 = true, seed.enable2 = o.card2_enabled;
    seed.has_multitap = true, seed.multitap = o.multitap_enabled;
    seed.has_multitap_analog = true, seed.multitap_analog = o.multitap_analog;
    // An empty path leaves the card unmarked, which makes fill_block show the default file name.
    if (!o.card1_path.empty()) seed.has_card1 = true, seed.card1 = o.card1_path;
    if (!o.card2_path.empty()) seed.has_card2 = true, seed.card2 = o.card2_path;
    seed.has_language = true, seed.language = o.language;
    const std::string* sources[2] = {&o.p1_source, &o.p2_source};
    const int32_t modes[2] = {o.p1_pad_mode, o.p2_pad_mode}, dzs[2] = {o.p1_deadzone, o.p2_deadzone};
    for (int p = 0; p < 2; ++p) {
        seed.has_pad_device[p] = seed.has_pad_mode[p] = seed.has_pad_deadzone[p] = true;
        seed.pad_device[p] = *sources[p];
        seed.pad_mode[p] = modes[p];
        seed.pad_deadzone[p] = dzs[p];
    }
    // Starts at index 2 because the first two players came from the run above; the array's own
    // size sets the end.
    for (size_t p = 2; p < seed.pad_device.size(); ++p) {
        seed.has_pad_device[p] = file.has_pad_device[p], seed.pad_device[p] = file.pad_device[p];
        seed.has_pad_mode[p] = file.has_pad_mode[p], seed.pad_mode[p] = file.pad_mode[p];
        seed.has_pad_deadzone[p] = file.has_pad_deadzone[p], seed.pad_deadzone[p] = file.pad_deadzone[p];
    }
    // The single shared dead zone follows player 1 here and again in copy_back.
    seed.has_deadzone = true, seed.deadzone = o.p1_deadzone;
    seed.has_quillo_mode = file.has_quillo_mode, seed.quillo_mode = file.quillo_mode;
    seed.has_extra_early = file.has_extra_early, seed.extra_early = file.extra_early;
    seed.has_extra_late = file.has_extra_late, seed.extra_late = file.extra_late;
}

// A launch: the block's values into the seed and the run, then settings.toml.
void copy_back(const VarnokLauncherCSettings& b, const char* out_path, const char* argv0, bool user_bios,
               UserSettings& seed, StartupOptions& o)
{
    // Works in three stages whose order matters: the block goes into the seed, the seed into the
    // globals and options, and the finished seed into settings.toml. A new setting needs a step in
    // the first two stages, or the edit is stored without taking effect in this run.
    seed.has_player_name = true;
    // strnlen bounds the read by the buffer, so a name that fills it without a terminator is still
    // read correctly. An empty name is marked present too, so clearing the field is kept.
    seed.player_name = std::string(b.netplay_name, strnlen(b.netplay_name, sizeof b.netplay_name));
    // An empty out_path means no disc was handed back, and the disc path already in the seed
    // stays.
    if (out_path && out_path[0]) {
        seed.has_disc_path = true;
        seed.disc_path = out_path;
    }
    // Uses the same two-disc threshold as the list built in startup_launcher. Disc numbers count
    // from 1, so 0 means no choice and leaves the earlier selection.
    if (o.disc_list.size() >= 2 && b.disc_number > 0) {
        seed.has_disc_selected = true;
        seed.disc_selected = o.disc_number = b.disc_number;
    }
    seed.has_fullscreen = true, seed.fullscreen = b.fullscreen;
    seed.has_frequency = true, seed.frequency = b.sample_rate;
    seed.has_skip_launcher = true, seed.skip_launcher = b.skip_launcher != 0;
    seed.has_aspect_ratio = true;
    // This line and the next must use the same numbering as fill_block: 2 is 21:9, 1 is 16:9,
    // anything else 4:3. The widescreen field is not read back.
    seed.aspect_num = b.aspect == 2 ? 21 : b.aspect == 1 ? 16 : 4;
    seed.aspect_den = b.aspect == 2 ? 9 : b.aspect == 1 ? 9 : 3;
    std::string* sources[2] = {&o.p1_source, &o.p2_source};
    int32_t* dzs[2] = {&o.p1_deadzone, &o.p2_deadzone};
    int32_t* modes[2] = {&o.p1_pad_mode, &o.p2_pad_mode};
    for (int p = 0; p < 2; ++p) {
        const int32_t kind = b.player_source[p];
        // Begins with the old text so that a generic pad choice can survive. For a gamepad without
        // a pad_guid, "auto" stays "auto", while a player who had "keyboard", "none" or nothing
        // gets "gamepad".
        std::string text = *sources[p];
        if (kind == 0) text = "none";
        else if (kind == 1) text = "keyboard";
        else if (b.pad_guid[p][0]) text = std::string(b.pad_guid[p], strnlen(b.pad_guid[p], sizeof b.pad_guid[p]));
        else if (const std::string n = normalize_launcher_device(text); n.empty() || n == "keyboard" || n == "none")
            text = "gamepad";
        *sources[p] = text;
        // The reference writes through to the game's own mode, and a locked game keeps that mode
        // whatever the block says. A mod override of 0 or more then decides the mode in effect
        // without altering the game's mode: with 1 chosen and an override of 2, game_mode is 1 and
        // the run uses 2.
        int32_t& game_mode = p == 0 ? o.game_p1_mode : o.game_p2_mode;
        if (!o.pad_mode_locked) game_mode = b.pad_mode[p];
        *modes[p] = g_mod_controller_mode_override[p] >= 0 ? g_mod_controller_mode_override[p] : game_mode;
        *dzs[p] = (int32_t)((int64_t)b.pad_deadzone[p] * 32767 / 100);
        seed.has_pad_device[p] = seed.has_pad_mode[p] = seed.has_pad_deadzone[p] = true;
        seed.pad_device[p] = text;
        seed.pad_mode[p] = *modes[p];
        seed.pad_deadzone[p] = *dzs[p];
    }
    seed.has_deadzone = true, seed.deadzone = o.p1_deadzone;
    seed.has_window_width = true, seed.window_width = b.window_width;
    seed.has_renderer = true, seed.renderer = b.renderer;
    seed.has_supersampling = true, seed.supersampling = b.supersampling;
    seed.has_antialiasing = true, seed.antialiasing = b.anti_aliasing != 0;
    // Stored as off or on; any nonzero block value becomes 1.
    seed.has_texture_filtering = true, seed.texture_filtering = b.texture_filter != 0;
    seed.has_geometry_correction = true, seed.geometry_correction = b.geometry_correction != 0;
    seed.has_perspective_texturing = true, seed.perspective_texturing = b.perspective_texturing != 0;
    seed.has_crt_filter = true, seed.crt_filter = b.screen_kind;
    seed.has_frame_interpolation = true, seed.frame_interpolation = b.frame_interp != 0;
    seed.has_frame_interpolation_fps = true, seed.frame_interpolation_fps = b.interp_fps;
    seed.has_spu_hq = true, seed.spu_hq = b.spu_hq != 0;
    seed.has_rewind = true, seed.rewind = b.rewind_enabled != 0;
    // Held to at least 1, so a 0 or negative value from the block falls back to 50, and the
    // interval below to 15.
    seed.has_rewind_depth = true, seed.rewind_depth = b.rewind_depth < 1 ? 50 : b.rewind_depth;
    seed.has_rewind_interval = true, seed.rewind_interval = b.rewind_interval < 1 ? 15 : b.rewind_interval;
    // Undoes the shift made in fill_block: 1 to 4 become 0 to 3, and a value outside that range
    // selects 0.
    seed.has_fmv_filter = true, seed.fmv_filter = b.fmv_filter >= 1 && b.fmv_filter <= 4 ? b.fmv_filter - 1 : 0;
    seed.has_rewind_pad = seed.has_save_state_menu_pad = seed.has_fast_forward_pad = true;
    seed.has_fast_forward_toggle_pad = true;
    // Checked again because the block may have been edited since fill_block checked it.
    seed.rewind_pad = pad_code(b.assist_pads[0], kPadCodeDefaults[0]);
    seed.save_state_menu_pad = pad_code(b.assist_pads[1], kPadCodeDefaults[1]);
    seed.fast_forward_pad = pad_code(b.assist_pads[2], kPadCodeDefaults[2]);
    seed.fast_forward_toggle_pad = pad_code(b.assist_pads[3], kPadCodeDefaults[3]);
    // Takes effect at once and does not pass through the seed.
    host_volume_set(b.volume);
    const std::string bios(b.bios_path, strnlen(b.bios_path, sizeof b.bios_path));
    // user_bios must be the value startup_launcher computed before the window opened. When it is
    // false, any path in the block is ignored and the BIOS setting is cleared, just as for an
    // empty path.
    if (!bios.empty() && user_bios) {
        const fs::path r = resolve_bios_path(bios, argv0);
        seed.has_bios_path = true;
        // An existing file is stored as a full path, which does not depend on the working
        // directory. A path that cannot be found is kept as entered instead of being dropped.
        seed.bios_path = !r.empty() && path_entry_exists(r) ? canonical_or_absolute(r) : psx_path(bios);
    } else {
        seed.has_bios_path = false;
        seed.bios_path.clear();
    }
    seed.has_enable1 = true, seed.enable1 = b.card_inserted[0] > 0;
    seed.has_enable2 = true, seed.enable2 = b.card_inserted[1] > 0;
    seed.has_multitap = true, seed.multitap = b.multitap != 0;
    // The analog choice counts only where the game allows it; the masked value goes to the
    // settings, to the SIO code and to the run.
    seed.has_multitap_analog = true, seed.multitap_analog = b.multitap_analog != 0 && o.multitap_analog_allowed;
    sio_set_multitap_analog(seed.multitap_analog ? 1 : 0);
    // The game's TOML receives the choice as made in the launcher, without the
    // multitap_analog_allowed mask. Nothing is written when there is no game file or when the pad
    // lock forces digital. The pointer-like test has to come before the dereference.
    if (o.game_config_path && !o.game_config_path->empty() && !o.pad_lock_forces_digital)
        upsert_game_toml_controller_bool(*o.game_config_path, "multitap_analog", b.multitap_analog != 0);
    for (int c = 0; c < 2; ++c) {
        const std::string path(b.card_path[c], strnlen(b.card_path[c], sizeof b.card_path[c]));
        // An emptied field does not erase a card: the path the seed already holds stays in force.
        if (path.empty()) continue;
        (c == 0 ? seed.has_card1 : seed.has_card2) = true;
        (c == 0 ? seed.card1 : seed.card2) = path;
    }
    // The sign is tested first, since a negative index cast to size_t would become a huge number.
    // An index outside the list leaves the language unchanged.
    if (b.language >= 0 && (size_t)b.language < o.languages.size()) {
        seed.has_language = true;
        seed.language = o.languages[(size_t)b.language].code;
    }
    // Netplay: this host hands the launcher no netplay table, so its lobby pages never choose a
    // session and the block's netplay request stays as the model zeroed it.
    g_netplay_from_lobby = false;
    // Into the run: the video, audio, rewind and shortcut configuration the front end reads.
    g_video_renderer = seed.renderer;
    // From here on the seed is the source and the block is done with, apart from out_path, so the
    // run gets the checked values and not the raw ones.
    g_video_scale = seed.supersampling;
    g_video_aa = seed.antialiasing ? 1 : 0;
    g_video_texfilter = seed.texture_filtering;
    g_video_fmv_filter = seed.fmv_filter;
    g_video_geometry_correction = seed.geometry_correction;
    g_video_perspective_texturing = seed.perspective_texturing;
    g_video_screen = seed.crt_filter;
    // The launcher does not edit the scanlines; these values come from seed_from_run and pass
    // through unchanged except for the strength's conversion to float.
    if (seed.has_scanlines) g_video_scanlines = seed.scanlines;
    if (seed.has_scanline_strength) g_video_scanline_strength = (float)seed.scanline_strength;
    // Called after both globals are updated, because it passes their new values to the GL
    // renderer.
    gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
    g_auto_skip_fmv = 0;  // movie skipping and turbo loads belong to mods
    g_turbo_loads_enabled = 0;
    if (seed.has_fast_boot) o.fast_boot = seed.fast_boot;
    if (seed.has_bios_hle) o.bios_hle = seed.bios_hle;
    g_fullscreen = seed.fullscreen;
    g_frame_interpolation = seed.frame_interpolation ? 1 : 0;
    g_frame_interpolation_fps = seed.frame_interpolation_fps;
    g_video_aspect_num = seed.aspect_num;
    g_video_aspect_den = seed.aspect_den;
    g_audio_freq = seed.frequency;
    g_audio_spu_hq = seed.spu_hq;
    g_rewind_enabled = seed.rewind ? 1 : 0;
    g_rewind_depth = seed.rewind_depth > 0 ? seed.rewind_depth : 50;
    g_rewind_interval = seed.rewind_interval > 0 ? seed.rewind_interval : 15;
    g_hotkey_pad_rewind = seed.rewind_pad;
    g_hotkey_pad_save_state_menu = seed.save_state_menu_pad;
    g_hotkey_pad_fast_forward = seed.fast_forward_pad;
    g_hotkey_pad_fast_forward_toggle = seed.fast_forward_toggle_pad;
    // A chosen BIOS is marked explicit and cached beside the program, where the next start-up can
    // read it. Without one the cached path is blanked and the run falls back to the OpenBIOS file,
    // marked as not explicit.
    if (seed.has_bios_path) {
        o.bios_path = psx_path_text(seed.bios_path);
        o.bios_explicit = true;
        write_cached_path(argv0, "bios.cfg", o.bios_path);
    } else {
        write_cached_path(argv0, "bios.cfg", "");
        o.bios_path = "bios/openbios.bin";
        o.bios_explicit = false;
    }
    if (seed.has_disc_path) {
        // The run and disc.cfg get the normalized path, while the seed keeps the path as it was
        // handed back.
        o.disc_path = psx_path_text(normalize_disc_path_for_launch(seed.disc_path));
        write_cached_path(argv0, "disc.cfg", o.disc_path);
    }
    // The disc the launcher showed at PLAY is the disc that runs, also over a --disc.
    if (out_path && out_path[0]) o.disc_arg = o.disc_path;
    else o.disc_arg.reset();
    o.card1_enabled = seed.enable1;
    o.card2_enabled = seed.enable2;
    if (seed.has_card1) o.card1_path = psx_path_text(seed.card1);
    if (seed.has_card2) o.card2_path = psx_path_text(seed.card2);
    if (seed.has_language) o.language = seed.language;
    o.multitap_enabled = seed.multitap;
    o.multitap_analog = seed.multitap_analog;
    o.skip_launcher = seed.skip_launcher;
    g_video_win_w = seed.window_width;
    // Comes last so that the file receives every value gathered above, together with those
    // seed_from_run carried over from the old file.
    save_user_settings(exe_dir_from_argv(argv0) / "settings.toml", seed);
}

}  // namespace

// Searches the given folder and then each parent up to the root, returning the first acceptable
// file or an empty path. The nearest folder wins, and within a folder the order of kSubdirs and
// then of kNames decides.
fs::path discover_retail_bios_near(const fs::path& folder)
{
    // The empty entry stands for the folder itself, tried after its bios subfolder.
    static const char* const kSubdirs[] = {"bios", "", "system", "firmware", "psxvarnok/bios", "psxvarnok-v4/bios"};
    // Differing only in case and hyphen, the spellings are needed on file systems that distinguish
    // case. A matching name merely selects a candidate; the contents decide below.
    static const char* const kNames[] = {"SCPH1001.BIN",  "scph1001.bin",  "SCPH-1001.BIN",
                                         "scph-1001.bin", "SCPH1001.bin", "scph1001.BIN"};
    // The bundled BIOS is recognized so that a copy of it on disk is not reported as a retail one.
    const PsxBiosBackend* builtin = psx_bios_bundled();
    for (fs::path a = folder;;) {
        for (const char* sub : kSubdirs)
            for (const char* name : kNames) {
                const fs::path c = (sub[0] ? a / sub : a) / name;
                if (!is_regular(c)) continue;
                // With registered backends a file is accepted if one of them recognizes it and it
                // is not the bundled one.
                if (psx_bios_registry_count > 0) {
                    const PsxBiosBackend* b = bios_backend_for_file(c, nullptr, nullptr);
                    if (b && b != builtin) return c;
                } else {
                    // With an empty registry there is no backend to match, so the call serves to
                    // obtain checksum and length. Both must fit: exactly 524288 bytes, which is
                    // 512 KiB, and the validated checksum.
                    uint32_t crc = 0;
                    int64_t len = 0;
                    bios_backend_for_file(c, &crc, &len);
                    if (len == 524288 && crc == kValidatedRetailBiosCrc) return c;
                }
            }
        // The three tests end the walk for absolute and relative paths alike. The parent of "/" is
        // "/" itself, and "a/b" goes to "a", whose parent is empty.
        const fs::path p = a.parent_path();
        if (a == a.root_path() || p.empty() || p == a) break;
        a = p;
    }
    return {};
}

// Callback given to the launcher in the descriptor. Returns 1 with the record filled, or 0 with
// the record untouched for a null or empty path, a null record or a card that cannot be
// summarized.
int ae_memcard_inspect(const char* path, VarnokLauncherCMemcard* record)
{
    if (!path || !path[0] || !record) return 0;
    MemcardSummary summary{};
    // The senses are opposite: memcard_summary_path reports success as 0, this function as 1.
    if (memcard_summary_path(path, &summary) != 0) return 0;
    record->valid = summary.valid;
    record->used_blocks = summary.used_blocks;
    // The size is that of the destination, so both used arrays must keep the same layout and
    // length.
    std::memcpy(record->used, summary.used, sizeof record->used);
    return 1;
}

// Returns kContinue when start-up should go on, with or without a launcher having been shown, 1
// when the disc is refused and 0 when the player closes the window. Options can change before the
// window opens, as with a --disc; the launcher's edits reach them only through copy_back.
int startup_launcher(char** argv, StartupOptions& o)
{
    const char* argv0 = argv[0];
    // force_launcher overrides all three reasons to skip: the environment variable, the saved
    // setting and the no_launcher option.
    const bool skip = !o.force_launcher && (psx_env_get("PSX_NO_LAUNCHER") || o.skip_launcher || o.no_launcher);
    if (skip) return kContinue;

    launcher_boot_timing_mark("host:before_sdl_init");
    // A failed initialization does not end the program; start-up simply goes on without a
    // launcher.
    if (!sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO | sdl3::SDL_INIT_GAMEPAD)) return kContinue;
    launcher_boot_timing_mark("host:after_sdl_init");
    // SDL's drivers without a display open windows nobody sees: for the launcher that is a
    // window that could not open, and the game window's start-up says what is wrong.
    if (const char* driver = sdl3::SDL_GetCurrentVideoDriver())
        if (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) return kContinue;
    varnok_launcher_set_preserve_sdl(1);

    // True if a BIOS can be selected or no backend is registered at all. If false, no path is
    // seeded, searched for or accepted back.
    const bool user_bios = psx_bios_has_selectable() || psx_bios_registry_count == 0;
    std::string seed_bios;
    if (user_bios && o.bios_explicit && !o.bios_path.empty()) seed_bios = o.bios_path;
    // The cached path is read only when no explicit one was given, so an explicit path that turns
    // out to be missing does not fall back to bios.cfg.
    if (user_bios && seed_bios.empty()) seed_bios = read_cached_path(argv0, "bios.cfg");
    if (!seed_bios.empty()) {
        const fs::path r = resolve_bios_path(seed_bios, argv0);
        std::error_code ec;
        // symlink_status looks at the link itself, so a symbolic link counts as present even if
        // its target is not. A path that is not found is cleared, which may let the search below
        // run.
        seed_bios = (!r.empty() && fs::symlink_status(r, ec).type() != fs::file_type::not_found)
                        ? psx_path_text(canonical_or_absolute(r))
                        : std::string();
    }
    std::error_code ec;
    // The search is for a first start only. An existing bios.cfg prevents it even if it holds no
    // usable path, so a choice the player cleared is not replaced by a file found nearby.
    if (user_bios && seed_bios.empty() &&
        fs::symlink_status(sidecar_cfg_path(argv0, "bios.cfg"), ec).type() == fs::file_type::not_found) {
        const fs::path hit = discover_retail_bios_near(exe_dir_from_argv(argv0));
        if (!hit.empty()) {
            seed_bios = psx_path_text(canonical_or_absolute(hit));
            // Cached straight away, so the BIOS found is remembered even if the player closes the
            // launcher without starting a game.
            write_cached_path(argv0, "bios.cfg", seed_bios);
            std::fprintf(stderr, "psxvarnok: setup adopted retail BIOS %s\n", seed_bios.c_str());
        }
    }

    g_lnch_expected_serial = o.game_id;
    g_lnch_expected_crc = o.disc_crc;
    g_lnch_has_crc = o.has_disc_crc;
    g_lnch_argv0 = argv0 ? argv0 : "";
    const std::string title = (o.game_name.empty() ? std::string("PSX") : o.game_name) + " - Launcher";

    // A disc named on the command line is the one the launcher shows and checks; one too long for the
    // launcher's game field would be shown and handed back cut, so it is refused. A --disc that is not
    // used is said on standard error and in the launcher's error line, with the reason.
    std::string notice;
    if (o.disc_arg && !o.disc_arg->empty()) {
        // Normalized before measuring, since this is the text the launcher will hold.
        const std::string p = psx_path_text(normalize_disc_path_for_launch(psx_path(*o.disc_arg)));
        // The limit includes the terminator, so the longest usable path is one byte shorter than
        // VARNOK_LAUNCHER_GAME_PATH_SIZE. On either refusal o.disc_path keeps its earlier value.
        if (p.size() >= VARNOK_LAUNCHER_GAME_PATH_SIZE) {
            notice = "--disc not used: the path is " + std::to_string(p.size()) + " bytes long; the launcher holds at most " +
                     std::to_string(VARNOK_LAUNCHER_GAME_PATH_SIZE - 1) + ": " + p;
        } else if (path_entry_exists(psx_path(p))) {
            o.disc_path = p;
        } else {
            notice = "--disc not used: no such file: " + p;
        }
        // Standard error says either case in one form; a window says a path that does not fit.
        if (!notice.empty()) {
            std::fprintf(stderr, "psxvarnok: %s\n", notice.c_str());
            std::fflush(stderr);
        }
        if (p.size() >= VARNOK_LAUNCHER_GAME_PATH_SIZE && !g_headless)
            psx_platform_message_box(1, "Disc path too long",
                                     ("The --disc path is " + std::to_string(p.size()) +
                                      " bytes long; the launcher holds at most " +
                                      std::to_string(VARNOK_LAUNCHER_GAME_PATH_SIZE - 1) +
                                      ". It is not used: choose the disc in the launcher.")
                                         .c_str());
    }

    // The launcher checks the disc it shows by reading it: one that no read could finish ends
    // start-up here, as the launch checks would, before the window opens.
    if (!o.disc_path.empty() && startup_refuse_endless_disc(o.disc_path)) return 1;

    // The seed: the values in effect; settings.toml keeps what the launcher does not edit.
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    // Kept apart from the seed because it answers two questions the run cannot: what the settings
    // outside the launcher were, and whether a renderer was named in the file at all.
    const UserSettings file = load_user_settings(exe_dir / "settings.toml");
    UserSettings seed;
    seed_from_run(o, file, seed);
    // Has to follow seed_from_run, which resets the seed, and precede fill_block, which copies the
    // path into the block.
    if (!seed_bios.empty()) seed.has_bios_path = true, seed.bios_path = seed_bios;
    VarnokLauncherCSettings block;
    fill_block(seed, file.has_renderer, o, block);

    static const char* const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
    // The descriptor holds bare pointers into these strings and into the vectors below, so they
    // must stay alive and unchanged until the window call returns.
    const std::string keybinds = psx_path_text(exe_dir / "keybinds.ini"), config_ini = psx_path_text(exe_dir / "config.ini");
    std::vector<std::string> language_texts;
    std::vector<const char*> language_labels;
    for (const auto& l : o.languages) language_texts.push_back(l.label);
    // A second loop is needed: taking c_str() while language_texts is still growing could leave
    // pointers to strings that a reallocation has moved.
    for (const std::string& t : language_texts) language_labels.push_back(t.c_str());
    std::vector<VarnokLauncherCDisc> discs;
    std::vector<std::string> disc_paths;
    if (o.disc_list.size() >= 2) {
        // All paths are collected before any pointer is taken, for the same reason as with the
        // language labels.
        for (const std::string& d : o.disc_list) disc_paths.push_back(psx_path_text(normalize_disc_path_for_launch(psx_path(d))));
        for (size_t i = 0; i < disc_paths.size(); ++i)
            discs.push_back(VarnokLauncherCDisc{(int32_t)i + 1, nullptr, disc_paths[i].c_str()});
    }
    VarnokLauncherCDescriptor d;
    // Fields not set below reach the launcher as zero or null.
    std::memset(&d, 0, sizeof d);
    d.title = o.game_name.empty() ? nullptr : o.game_name.c_str();
    const std::string region = region_text(o);
    d.region = region.empty() ? nullptr : region.c_str();
    d.port_count = o.players;
    d.system_name = "PLAYSTATION";
    d.system_id = "psx";
    d.config_ini_path = config_ini.c_str();
    d.keybinds_path = keybinds.c_str();
    d.pad_modes_offered = 1;
    d.pad_mode_selectable = o.pad_mode_locked ? 0 : 1;
    d.fixed_pad_mode = o.game_p1_mode;
    d.window_size_offered = d.renderer_offered = d.supersampling_offered = d.antialiasing_offered = 1;
    d.texture_filter_offered = d.screen_kind_offered = d.audio_offered = 1;
    d.fmv_filter_offered = d.rewind_offered = d.vsync_offered = d.perspective_offered = 1;
    // Narrower than user_bios: with an empty registry a BIOS path is still seeded, but this flag
    // stays 0.
    d.bios_offered = psx_bios_has_selectable() ? 1 : 0;
    d.deadzone_offered = 1;
    d.media_noun = "Disc";
    d.language_labels = language_labels.empty() ? nullptr : language_labels.data();
    d.language_count = (int32_t)language_labels.size();
    d.disc_verify = ae_disc_verify;
    d.memcard_inspect = ae_memcard_inspect;
    d.bios_verify = ae_bios_verify;
    // Label i belongs to assist_pads[i], so reordering the labels means reordering the codes in
    // fill_block and copy_back and the defaults too.
    static const char* const kPsxHostShortcutLabels[] = {"Rewind", "Save states", "Fast-forward",
                                                         "Fast-forward toggle"};
    d.assist_supported = 1;
    d.assist_labels = kPsxHostShortcutLabels;
    d.assist_count = 4;
    const std::string icon = psx_window_icon_path(argv0) ? psx_window_icon_path(argv0) : "";
    d.icon_path = icon.empty() ? nullptr : icon.c_str();
    d.renderer_labels = kPsxRendererLabels;
    // Leaving out Vulkan works by shortening the count, which requires it to be the last label.
    // The position of a label is also the renderer number stored in the settings.
    d.renderer_count = o.offer_vulkan ? 3 : 2;
    d.discs = discs.empty() ? nullptr : discs.data();
    d.disc_count = (int32_t)discs.size();
    d.mod_provider = mod_runtime_launcher_provider();
    d.notice = notice.empty() ? nullptr : notice.c_str();

    // Zeroed so that it reads as an empty string if the launcher writes no path; copy_back then
    // keeps the disc already set.
    char out_path[1024] = {};
    launcher_boot_timing_mark("host:setup_checks_done");
    launcher_boot_timing_mark("host:before_run_window");
    // The block is both input and output: it goes in with the values from fill_block and holds the
    // edits afterwards.
    const int result = varnok_launcher_run_window(title.c_str(), &block, &d, exe_dir.c_str(), o.disc_path.c_str(),
                                                  out_path, sizeof out_path);
    launcher_boot_timing_mark("host:after_run_window");
    // Closing the window drops the edits, as copy_back is not reached. The overlay worker is
    // joined before returning so that it does not outlive start-up.
    if (result == 1) {
        std::printf("psxvarnok: launcher closed; exiting.\n");
        std::fflush(stdout);
        startup_overlay_worker_join(o);
        return 0;
    }
    // 2 (window failed) and 3 (relaunch requested) go on unchanged, nothing saved.
    if (result == 0) copy_back(block, out_path, argv0, user_bios, seed, o);
    return kContinue;
}

}  // namespace PSXVarnokV4
