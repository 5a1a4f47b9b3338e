// Building the model from the host's records, committing the settings back, views, the two
// confirmations and the names the screens show.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"

namespace {

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

bool in_list(int32_t v, const int32_t* list, int n)
{
    for (int i = 0; i < n; ++i)
        if (list[i] == v) return true;
    return false;
}

// Both lists are passed to in_list with their lengths written out by hand, so adding an entry
// means changing the 4 or the 6 in normalise_rewind as well.
const int32_t kRewindDepths[4] = {50, 100, 150, 200};
const int32_t kRewindIntervals[6] = {1, 4, 8, 12, 15, 30};

// A value outside the lists falls back to the default instead of moving to the nearest entry: a
// depth of 120 becomes 50 and an interval of 10 becomes 15. Runs at init and again after the
// defaults are restored.
void normalise_rewind(VarnokLauncherCSettings& s)
{
    if (!in_list(s.rewind_depth, kRewindDepths, 4)) s.rewind_depth = 50;
    if (!in_list(s.rewind_interval, kRewindIntervals, 6)) s.rewind_interval = 15;
}

// Tests for nonzero before narrowing. A plain cast to uint8_t would turn 256 into 0, while here it
// gives 1.
uint8_t flag(int32_t v) { return v ? 1 : 0; }

// Expects a model that is already zeroed: the disc and build fields are written only under their
// conditions and otherwise keep the zeros from launcher_model_init. It reads nothing from the
// settings, which are copied in afterwards.
void copy_descriptor(LauncherModel* m, const VarnokLauncherCDescriptor* d)
{
    lm_copy_text(m->title, sizeof m->title, d->title ? d->title : "Unknown Game");
    lm_copy_text(m->region, sizeof m->region, d->region ? d->region : "");
    lm_copy_text(m->system_name, sizeof m->system_name, d->system_name ? d->system_name : "");
    lm_copy_text(m->media_noun, sizeof m->media_noun, d->media_noun ? d->media_noun : "ROM");
    // The paths are copied: the host's texts need not outlive the model.
    lm_copy_text(m->config_ini_path, sizeof m->config_ini_path, d->config_ini_path);
    lm_copy_text(m->keybinds_path, sizeof m->keybinds_path, d->keybinds_path);
    // Zero means the host gave no count and becomes 2. Other values are held to 1..8, so -3 gives
    // 1 and 12 gives 8.
    m->port_count = d->port_count == 0 ? 2 : clampi(d->port_count, 1, 8);
    m->expected_crc32 = d->expected_crc32;
    m->check_crc32 = flag(d->check_crc32);
    // From here on most pointers are stored as given, not copied, so the lists, labels and texts
    // behind them have to stay valid for as long as the model uses them.
    m->sha256_list = d->sha256_list;
    // A count is dropped to 0 when its list is null, so a loop bounded by the count never touches
    // a null list. The label and device counts below follow the same rule and also turn negative
    // counts into 0.
    m->sha256_count = d->sha256_list ? d->sha256_count : 0;
    m->sha1_list = d->sha1_list;
    m->sha1_count = d->sha1_list ? d->sha1_count : 0;
    m->widescreen_offered = flag(d->widescreen_offered);
    m->msu1_offered = flag(d->msu1_offered);
    m->msu1_hint = d->msu1_hint;
    m->msu1_patch_path = d->msu1_patch_path;
    m->sram_path = d->sram_path;
    m->pad_modes_offered = flag(d->pad_modes_offered);
    m->pad_mode_selectable = flag(d->pad_mode_selectable);
    m->fixed_pad_mode = clampi(d->fixed_pad_mode, 0, 2);
    m->hide_controller_panel = flag(d->hide_controller_panel);
    m->aspect_bits = d->aspect_bits;
    m->window_size_offered = flag(d->window_size_offered);
    m->renderer_offered = flag(d->renderer_offered);
    m->supersampling_offered = flag(d->supersampling_offered);
    m->antialiasing_offered = flag(d->antialiasing_offered);
    m->texture_filter_offered = flag(d->texture_filter_offered);
    m->screen_kind_offered = flag(d->screen_kind_offered);
    m->frame_interp_offered = flag(d->frame_interp_offered);
    m->audio_offered = flag(d->audio_offered);
    m->skip_fmv_offered = flag(d->skip_fmv_offered);
    m->bios_offered = flag(d->bios_offered);
    m->deadzone_offered = flag(d->deadzone_offered);
    m->language_labels = d->language_labels;
    m->language_count = d->language_labels && d->language_count > 0 ? d->language_count : 0;
    m->disc_verify_cb = d->disc_verify;
    m->memcard_inspect_cb = d->memcard_inspect;
    m->boxart_path = d->boxart_path;
    m->aspect_labels = d->aspect_labels;
    m->aspect_label_count = d->aspect_labels && d->aspect_label_count > 0 ? d->aspect_label_count : 0;
    m->aspect_experimental = flag(d->aspect_experimental);
    m->audio_devices = d->audio_devices;
    m->audio_device_count = d->audio_devices && d->audio_device_count > 0 ? d->audio_device_count : 0;
    m->renderer_labels = d->renderer_labels;
    m->renderer_count = d->renderer_labels && d->renderer_count > 0 ? d->renderer_count : 0;
    m->accessory_port_count = clampi(d->accessory_port_count, 0, 4);
    m->accessory_verify_cb = d->accessory_verify;
    m->bind_table_offered = flag(d->bind_table_offered);
    m->mouse_offered = flag(d->mouse_offered);
    m->integer_scale_offered = flag(d->integer_scale_offered);
    m->hd_pack_offered = flag(d->hd_pack_offered);
    m->password_text_path = d->password_text_path;
    m->password_text_label = d->password_text_label;
    m->password_file_path = d->password_file_path;
    m->password_file_label = d->password_file_label;
    m->password_file_size = d->password_file_size;
    m->password_offset = d->password_offset;
    m->zapper_offered = flag(d->zapper_offered);
    m->solar_offered = flag(d->solar_offered);
    m->adaptive_view_offered = flag(d->adaptive_view_offered);
    m->netplay = d->netplay;
    // The lobby works through the netplay callbacks, so an offer without that table is turned off.
    m->lobby_offered = flag(d->lobby_offered && d->netplay);
    m->open_lobby = flag(d->open_lobby);
    lm_copy_text(m->lobby_join_text, sizeof m->lobby_join_text, d->lobby_join_text);
    m->force_setup = flag(d->force_setup);
    m->bios_verify_cb = d->bios_verify;
    m->on_rom_persisted = d->on_rom_persisted;
    m->on_discs_persisted = d->on_discs_persisted;
    m->host_user_data = d->host_user_data;
    m->mod_provider = d->mod_provider;
    m->gyro_offered = flag(d->gyro_offered);
    m->sharp_fractional_offered = flag(d->sharp_fractional_offered);
    m->affine_filter_offered = flag(d->affine_filter_offered);
    m->display_layout_labels = d->display_layout_labels;
    m->display_layout_count = d->display_layout_labels && d->display_layout_count > 0 ? d->display_layout_count : 0;
    m->perspective_offered = flag(d->perspective_offered);
    m->rewind_offered = flag(d->rewind_offered);
    m->vsync_offered = flag(d->vsync_offered);
    m->aspect_row_label = d->aspect_row_label;
    m->aspect_tooltip = d->aspect_tooltip;
    m->assist_page_offered = flag(d->assist_page_offered);
    m->assist_page_text = d->assist_page_text;
    m->credits_text = d->credits_text;
    m->assist_supported = flag(d->assist_supported);
    m->assist_labels = d->assist_labels;
    // The limit of 8 matches the loop in launcher_model_init that fills the default key and pad
    // arrays.
    m->assist_count = clampi(d->assist_count, 0, 8);
    m->identity_offered = flag(d->identity_offered);
    m->identity_note = d->identity_note;
    m->shader_offered = flag(d->shader_offered);
    m->fmv_filter_offered = flag(d->fmv_filter_offered);
    // Keeps the minimum at or below the maximum, which the later clamp of fast_forward_speed
    // depends on. A minimum of 3 with a maximum of 0 gives 3 for both; a missing minimum becomes
    // 2.
    m->fast_forward_min = d->fast_forward_min <= 0 ? 2 : d->fast_forward_min;
    m->fast_forward_max = d->fast_forward_max < m->fast_forward_min ? m->fast_forward_min : d->fast_forward_max;
    m->rom_patch_offered = flag(d->rom_patch_offered);
    m->rom_patch_label = d->rom_patch_label;
    m->rom_patch_cache_dir = d->rom_patch_cache_dir;
    m->rom_patch_expected_sha1 = d->rom_patch_expected_sha1;
    m->icon_path = d->icon_path;
    m->virtual_stylus_offered = flag(d->virtual_stylus_offered);
    m->frame_blend_offered = flag(d->frame_blend_offered);
    // The first entry is tested up front so that discs stays null when there is nothing usable,
    // instead of pointing at a list with a count of 0.
    if (d->discs && d->disc_count > 0 && d->discs[0].expected_path && d->discs[0].expected_path[0]) {
        // Counting stops at the first entry without a path, and at 8. With five entries where the
        // third has no path, disc_count is 2 and the later ones are not reached.
        int n = 0;
        while (n < 8 && n < d->disc_count && d->discs[n].expected_path && d->discs[n].expected_path[0]) ++n;
        m->discs = d->discs;
        m->disc_count = n;
    }
    // Without build support none of these callbacks and texts are taken over, even if the host
    // filled them in. They stay null and the related flags stay 0.
    if (d->build_support) {
        m->build_support = 1;
        m->prepare_disc_cb = d->prepare_disc;
        m->prepare_disc2_cb = d->prepare_disc2;
        m->rebuild_cb = d->rebuild;
        m->pgo_optimize_cb = d->pgo_optimize;
        m->fmv_timing_cb = d->fmv_timing_optimize;
        m->toolchain_check_cb = d->toolchain_check;
        m->toolchain_ensure_cb = d->toolchain_ensure;
        m->build_user_data = d->build_user_data;
        m->prepare_text = d->prepare_text;
        m->prepare_done_text = d->prepare_done_text;
        m->build_text = d->build_text;
        m->build_done_text = d->build_done_text;
        m->pgo_text = d->pgo_text;
        m->pgo_done_text = d->pgo_done_text;
        m->fmv_timing_text = d->fmv_timing_text;
        m->fmv_timing_done_text = d->fmv_timing_done_text;
        m->build_after_prepare = flag(d->build_after_prepare);
        m->restart_after_build = flag(d->restart_after_build);
        m->setup_required = flag(d->setup_required);
        m->toolchain_step = flag(d->toolchain_step);
    }
}

// Brings settings into range only for features the host offers; the others pass through untouched,
// so a value meant for another configuration survives a commit. It reads the profile and the label
// counts, so both must be set before the call.
void normalise_offers(LauncherModel* m)
{
    VarnokLauncherCSettings& s = m->settings;
    // Zero counts as unset and becomes 1. The rest is held to 1..4, so 9 gives 4.
    if (m->supersampling_offered) s.supersampling = s.supersampling == 0 ? 1 : clampi(s.supersampling, 1, 4);
    if (m->screen_kind_offered) {
        // The profile's own list decides how many kinds exist; without one, four are assumed and
        // the highest index is 3.
        const int n = m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0
                          ? m->profile->screen_kind_count
                          : 4;
        s.screen_kind = clampi(s.screen_kind, 0, n - 1);
    }
    if (m->texture_filter_offered) s.texture_filter = s.texture_filter ? 1 : 0;
    // Out of range in either direction leads to 4, not to the nearest end: 0 gives 4, not 1.
    if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    if (m->renderer_offered) {
        // With no labels from the host there are just two renderers, so any nonzero value means
        // the second one.
        if (!m->renderer_count) {
            s.renderer = s.renderer ? 1 : 0;
        } else if (s.renderer < 0 || s.renderer >= m->renderer_count) {
            // An index outside the host's list picks the first label containing "OpenGL", or entry
            // 0 if none does. With labels "Software", "OpenGL", "Vulkan" and a stored 7, the
            // result is 1. Null labels are skipped because strstr cannot take them.
            int pick = 0;
            for (int i = 0; i < m->renderer_count; ++i)
                if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
                    pick = i;
                    break;
                }
            s.renderer = pick;
        }
    }
    // The accepted values for interp_fps. Anything else, such as 100, goes back to 0.
    static const int32_t kFps[6] = {0, 90, 120, 144, 165, 240};
    if (m->frame_interp_offered && !in_list(s.interp_fps, kFps, 6)) s.interp_fps = 0;
    if (m->vsync_offered && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
    // The count has to be above zero here, otherwise the upper bound would be -1 and the index
    // could become negative.
    if (m->language_count > 0) s.language = clampi(s.language, 0, m->language_count - 1);
    if (m->deadzone_offered) {
        // Clamped to 0..50 and then rounded down to a step of 5: 37 loses its remainder of 2 and
        // becomes 35. The first pad's value is written to both pads, so they cannot differ
        // afterwards.
        int32_t dz = clampi(s.pad_deadzone[0], 0, 50);
        dz -= dz % 5;
        s.pad_deadzone[0] = s.pad_deadzone[1] = dz;
    }
}

}  // namespace

extern "C" {

// Cuts the text to fit and terminates it whenever there is room for at least one byte. A null
// source gives an empty string, which callers rely on for optional texts.
void lm_copy_text(char* dst, size_t size, const char* src)
{
    if (!dst || !size) return;
    if (!src) {
        dst[0] = 0;
        return;
    }
    size_t n = std::strlen(src);
    if (n > size - 1) {
        // The cut may fall inside a UTF-8 character, so the length moves back to a character
        // start. With size 4 and the bytes 'a', 'b', C3, A9, n starts at 3, src[3] is a
        // continuation byte, n drops to 2, and "ab" is stored.
        n = size - 1;
        // Never keep the first bytes of a sequence whose rest was cut away.
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    // memmove, unlike memcpy, allows source and destination to overlap, as when a field of the
    // model is copied onto itself.
    std::memmove(dst, src, n);
    dst[n] = 0;
}

// Two nulls do not count as equal: a missing text matches nothing. The casts to unsigned char are
// needed because tolower is undefined for negative values, which plain char can hold for bytes
// above 127.
int lps_streq_ci(const char* a, const char* b)
{
    if (!a || !b) return 0;
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return 0;
    // The loop ends when either text ends, so this is true only if both did. "abc" against "ab"
    // compares 'c' with the terminator and gives 0.
    return *a == *b;
}

// The order of the steps matters. The descriptor comes first because the settings are checked
// against what it offers, the profile is looked up before pad modes and offers are normalised, and
// the ROM and BIOS state is settled before the first-run test at the end.
void launcher_model_init(LauncherModel* m, const VarnokLauncherCSettings* settings,
                         const VarnokLauncherCDescriptor* d, const char* initial_game_path)
{
    if (!m) return;
    std::memset(m, 0, sizeof *m);
    // Without a descriptor only the fields that must not be zero or empty are filled; every offer
    // stays off.
    if (!d) {
        lm_copy_text(m->title, sizeof m->title, "Unknown Game");
        m->port_count = 2;
        lm_copy_text(m->media_noun, sizeof m->media_noun, "ROM");
        m->fast_forward_min = m->fast_forward_max = 2;
    } else {
        copy_descriptor(m, d);
    }
    VarnokLauncherCSettings& s = m->settings;
    // The model works on its own copy, and the caller's record changes only through
    // launcher_model_commit. With no settings given, the zeros from the memset go through the
    // checks below and pick up defaults there.
    if (settings) s = *settings;
    m->disc_selected = -1;
    // disc_number counts from 1 and disc_selected from 0, with -1 for no discs. Zero or less
    // selects the first disc; number 3 with two discs is clamped to 2 and gives index 1.
    if (m->disc_count > 0) m->disc_selected = s.disc_number <= 0 ? 0 : clampi(s.disc_number, 1, m->disc_count) - 1;
    normalise_rewind(s);
    // With patches offered, a missing path switches patching off but a stored path is kept. When
    // they are not offered, the path is erased too, so nothing stale is committed.
    if (m->rom_patch_offered) {
        if (!s.rom_patch_path[0]) s.rom_patch_enabled = 0;
    } else {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = 0;
    }
    if (s.fast_forward_speed <= 0) s.fast_forward_speed = m->fast_forward_min;
    s.fast_forward_speed = clampi(s.fast_forward_speed, m->fast_forward_min, m->fast_forward_max);
    // These three are results of launcher_model_prepare_rom_patch. They are emptied so that values
    // left from an earlier session cannot be mistaken for a patch prepared in this one.
    s.rom_patch_source[0] = 0;
    s.rom_patch_sha1[0] = 0;
    s.rom_patch_crc32[0] = 0;
    // The host's defaults are used only when both arrays are present. All eight are remembered,
    // but only the first assist_count bindings are filled in, and just where the setting is 0, so
    // a user's own choice is kept.
    if (d && d->assist_default_keys && d->assist_default_pads) {
        for (int i = 0; i < 8; ++i) {
            m->assist_default_keys[i] = d->assist_default_keys[i];
            m->assist_default_pads[i] = d->assist_default_pads[i];
        }
        for (int i = 0; i < m->assist_count; ++i) {
            if (!s.assist_keys[i]) s.assist_keys[i] = m->assist_default_keys[i];
            if (!s.assist_pads[i]) s.assist_pads[i] = m->assist_default_pads[i];
        }
    } else {
        // With no defaults from the host, the bindings that came with the settings serve as the
        // defaults.
        std::memcpy(m->assist_default_keys, s.assist_keys, sizeof m->assist_default_keys);
        std::memcpy(m->assist_default_pads, s.assist_pads, sizeof m->assist_default_pads);
    }
    if (m->sharp_fractional_offered) {
        s.linear_filter = s.linear_filter ? 1 : 0;
        // The two filters exclude each other and linear wins: if both are on, sharp_fractional
        // becomes 0. linear_filter is reduced to 0 or 1 first.
        s.sharp_fractional = s.sharp_fractional && !s.linear_filter ? 1 : 0;
    }
    if (m->frame_blend_offered) s.frame_blend = s.frame_blend ? 1 : 0;
    std::memset(s.netplay_launch, 0, sizeof s.netplay_launch);
    lm_copy_text(m->lobby_name, sizeof m->lobby_name, s.netplay_name);
    // The title is built only from a name that exists; otherwise it stays empty instead of reading
    // "'s Lobby".
    if (m->lobby_name[0]) std::snprintf(m->lobby_title, sizeof m->lobby_title, "%s's Lobby", m->lobby_name);
    lm_copy_text(m->lobby_host_port, sizeof m->lobby_host_port, "7777");
    lm_copy_text(m->lobby_join_port, sizeof m->lobby_join_port, "7777");
    lm_copy_text(m->lobby_status, sizeof m->lobby_status, "Detecting...");
    lm_copy_text(m->lobby_host, sizeof m->lobby_host, "127.0.0.1");
    // A lobby needs at least two seats, so a port count of 1 still gives 2. This uses the host's
    // count, before the profile's player limit is applied further down.
    m->lobby_seats = m->port_count <= 0 ? 2 : clampi(m->port_count, 2, 8);
    np_model_init(m);
    // Kept as a full copy, so the host's record need not stay around. has_defaults decides whether
    // the restore functions do anything.
    if (d && d->defaults) {
        m->defaults = *d->defaults;
        m->has_defaults = 1;
    }
    s.adaptive_view = m->adaptive_view_offered && s.adaptive_view ? 1 : 0;
    for (int i = 0; i < 2; ++i) s.card_inserted[i] = s.card_inserted[i] >= 0 ? 1 : 0;
    m->profile = launcher_profile_for(d);
    // A profile can only lower the port count: 8 ports with a limit of 2 become 2. A limit of 0
    // leaves the count as it is.
    if (m->profile->max_players > 0) m->port_count = clampi(m->port_count, 1, m->profile->max_players);
    // Three cases: a fixed mode overrides every player's choice; a profile with its own list
    // accepts only ids from that list and falls back to its first; otherwise 0 becomes 1, and a
    // player whose source is 1 is put on mode 2.
    if (m->pad_modes_offered) {
        for (int p = 0; p < 8; ++p) {
            if (!m->pad_mode_selectable) {
                s.pad_mode[p] = m->fixed_pad_mode;
            } else if (m->profile->pad_modes && m->profile->pad_mode_count > 0) {
                bool known = false;
                for (int k = 0; k < m->profile->pad_mode_count; ++k) known |= m->profile->pad_modes[k].id == s.pad_mode[p];
                if (!known) s.pad_mode[p] = m->profile->pad_modes[0].id;
            } else {
                if (s.pad_mode[p] == 0) s.pad_mode[p] = 1;
                if (s.player_source[p] == 1) s.pad_mode[p] = 2;
            }
        }
    }
    // Runs once the settings are in place, since the check reads the stored ROM and save paths of
    // each port.
    for (int port = 0; port < m->accessory_port_count; ++port) lm_check_accessory(m, port);
    // Labels from the host take precedence over the aspect bits, and then the index only has to
    // lie inside the label list.
    if (m->aspect_label_count > 0) {
        s.aspect = clampi(s.aspect, 0, m->aspect_label_count - 1);
    } else if (m->aspect_bits) {
        s.aspect = clampi(s.aspect, 0, 2);
        // Steps down to what is offered: 2 falls back to 1 if that is available, else to 0, and 1
        // falls back to 0.
        if (s.aspect == 2 && !launcher_model_aspect_offered(m, 2)) s.aspect = launcher_model_aspect_offered(m, 1) ? 1 : 0;
        else if (s.aspect == 1 && !launcher_model_aspect_offered(m, 1)) s.aspect = 0;
    }
    s.display_layout = m->display_layout_count > 0 ? clampi(s.display_layout, 0, m->display_layout_count - 1) : 0;
    // Only four widths are accepted, and any other goes to 960 instead of the closest: a stored
    // 1900 gives 960, not 1920.
    if (m->window_size_offered && s.window_width != 960 && s.window_width != 1280 && s.window_width != 1600 &&
        s.window_width != 1920)
        s.window_width = 960;
    normalise_offers(m);
    if (m->mouse_offered) {
        // A sensitivity of zero or less is taken as mouse settings that were never filled in, so
        // the whole group gets its defaults, including the first player's source. A positive value
        // leaves the group alone and is only limited to 0.01..0.5.
        if (s.mouse_sensitivity <= 0.0f) {
            s.player_source[0] = 1;
            s.mouse_enabled = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_bind[0] = 0;
            s.mouse_bind[1] = 2;
            s.mouse_bind[2] = -1;
        } else {
            s.mouse_sensitivity = s.mouse_sensitivity < 0.01f ? 0.01f : s.mouse_sensitivity > 0.5f ? 0.5f : s.mouse_sensitivity;
        }
    }
    // Zero or less means unset and becomes 1.0; the rest is held to 0.25..4.0, so 0.1 gives 0.25.
    if (m->gyro_offered)
        s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f
                             : s.gyro_sensitivity < 0.25f ? 0.25f
                             : s.gyro_sensitivity > 4.0f  ? 4.0f
                                                          : s.gyro_sensitivity;
    if (m->profile->ws_cells_offered) s.ws_cells = s.ws_cells == 0 ? 8 : clampi(s.ws_cells, 1, 16);

    launcher_model_set_rom(m, initial_game_path);
    launcher_model_password_reload(m);
    lm_inspect_memcard(m, 0);
    lm_inspect_memcard(m, 1);

    // Set after the loading steps above, so the model starts on view 0 with no result unless the
    // lobby check below picks view 3.
    m->view = 0;
    m->result = 0;
    m->config_player = 0;
    m->job_progress = -1.0f;
    launcher_model_refresh_bios_status(m);
    // A host that starts in its lobby: the Netplay view first, when the table says it is connected.
    if (m->open_lobby) {
        const VarnokLauncherCNetplayCallbacks* t = np_table(m);
        if (t && t->is_connected && t->is_connected(t->user)) m->view = 3;
    }
    if (m->build_support) {
        // First run: the setup opens when asked for, when the host says setup is still needed,
        // or when nothing playable has been chosen yet.
        const bool missing = !m->rom_loaded || (m->bios_offered && !m->bios_usable);
        if (m->force_setup || m->setup_required || missing) {
            m->setup_open = 1;
            // Setup starts at step 0 only if the host asked for the toolchain step and the
            // toolchain is not ready; otherwise it goes straight to step 1.
            m->setup_step = m->toolchain_step && !m->toolchain_ready ? 0 : 1;
        }
    }

    static const char* const kDefaultKeys[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                                 "S",  "A",    "D",    "C",     "Enter", "RShift"};
    // At most 24 rows are filled, whatever the profile's button count. With 16 buttons, rows 0 to
    // 11 of the first player's keys get the names above and rows 12 to 15 read "(unbound)".
    const int actions = m->profile ? (m->profile->button_count < 24 ? m->profile->button_count : 24) : 12;
    for (int a = 0; a < actions; ++a) {
        lm_copy_text(m->key_labels[0][a], 32, a < 12 ? kDefaultKeys[a] : "(unbound)");
        lm_copy_text(m->key_labels[1][a], 32, "(unbound)");
        lm_copy_text(m->pad_labels[0][a], 32, "(unbound)");
        lm_copy_text(m->pad_labels[1][a], 32, "(unbound)");
    }
    // What the host has to say before the user does anything (a --disc it did not use).
    if (d && d->notice && d->notice[0])
        lm_copy_text(m->rom_patch_status, sizeof m->rom_patch_status, d->notice);
}

int lm_path_fits(LauncherModel* m, const char* path, size_t size)
{
    // The size includes the terminator, so with 512 a path of 511 bytes fits and one of 512 is
    // refused. A null path counts as length 0.
    const size_t n = path ? std::strlen(path) : 0;
    if (n < size) return 1;
    // The model is needed only for the message; without one the answer is the same. Telling the
    // user matters because lm_copy_text would otherwise shorten the path silently into a different
    // one.
    if (m)
        std::snprintf(m->rom_patch_status, sizeof m->rom_patch_status,
                      "The chosen path is %zu bytes long; the launcher holds paths of at most %zu bytes. Nothing was changed.",
                      n, size - 1);
    return 0;
}

void launcher_model_commit(const LauncherModel* m, VarnokLauncherCSettings* destination)
{
    // Only the settings leave the model; view, status texts and check results stay behind. If
    // either pointer is null, the destination is left unchanged.
    if (!m || !destination) return;
    *destination = m->settings;
}

void launcher_model_set_view(LauncherModel* m, int32_t view)
{
    // An unknown view is ignored, not clamped, so the current one stays. The range matches the
    // eight names in launcher_view_name.
    if (!m || view < 0 || view > 7) return;
    // Has to run before the view is overwritten, because it compares old and new: leaving view 3
    // drops a pending lobby_auto_open, while selecting 3 again keeps it.
    if (m->view == 3 && view != 3) m->lobby_auto_open = 0;
    m->view = view;
}

void launcher_model_open_config(LauncherModel* m, int32_t player)
{
    if (!m) return;
    // An out-of-range player is clamped, so the controller view opens on an existing index.
    m->config_player = clampi(player, 0, 7);
    m->view = 2;
}

int launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults ? 1 : 0; }

void launcher_model_request_restore_defaults(LauncherModel* m)
{
    // Only opens the question. The settings are replaced in launcher_model_restore_defaults, and
    // cancelling changes nothing else.
    if (m && m->has_defaults) m->restore_confirm_open = 1;
}

void launcher_model_restore_defaults(LauncherModel* m)
{
    if (!m || !m->has_defaults) return;
    // Replaces the whole settings record, so paths and bindings change along with the options. The
    // defaults were stored exactly as the host gave them, which is why the rewind values are
    // checked again.
    m->settings = m->defaults;
    normalise_rewind(m->settings);
    m->restore_confirm_open = 0;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m)
{
    if (m) m->restore_confirm_open = 0;
}

void launcher_model_request_skip_toggle(LauncherModel* m)
{
    if (!m) return;
    // Switching the skip off takes effect at once, while switching it on only opens the question.
    // The flag itself is set in launcher_model_skip_confirm.
    if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
    else m->skip_confirm_open = 1;
}

void launcher_model_skip_confirm(LauncherModel* m)
{
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel* m)
{
    if (m) m->skip_confirm_open = 0;
}

const char* launcher_view_name(int32_t id)
{
    // The position in the list is the view number used by launcher_model_set_view, so the order
    // must not change. Ids outside the list give "?", never null.
    static const char* const k[8] = {"Dashboard", "Settings", "Controller", "Netplay",
                                     "Mods",      "Assist Tools", "Credits", "Lobby"};
    return id >= 0 && id < 8 ? k[id] : "?";
}

const char* launcher_button_name(int32_t id)
{
    static const char* const k[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
    return id >= 0 && id < 12 ? k[id] : "?";
}

const char* launcher_hotkey_name(int32_t id)
{
    // Indexed by hotkey id; a new name needs the array size and the bound in the return line
    // raised together.
    static const char* const kHotkeyNames[16] = {
        "Fullscreen",    "Reset",       "Pause",           "Pause (dimmed)",   "Fast-forward",
        "Window bigger", "Window smaller", "Volume up",    "Volume down",      "FPS readout",
        "Toggle renderer", "Solar level up", "Solar level down", "Resume live solar", "Rewind",
        "Save states menu"};
    return id >= 0 && id < 16 ? kHotkeyNames[id] : "?";
}

}  // extern "C"
