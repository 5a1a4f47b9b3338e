// Launch checks: the overlay worker's join, the BIOS, the disc and the mods, with the dialogs
// and messages of each failure; and the disc helpers the device start-up reuses.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "cdrom/cue_sheet.h"
#include "cdrom/disc_path.h"
#include "core/exec/dispatch.h"
#include "host/startup/bios_resolve.h"
#include "host/frontend/frontend.h"
#include "host/frontend/input/input.h"
#include "host/startup/startup.h"
#include "launcher/launcher.h"
#include "host/startup/startup_services.h"
#include "platform/dialogs.h"
#include "platform/file_open.h"
#include "platform/path_text.h"
#include "platform/signals.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

// ae_disc_verify clears this and the flag below once it has identified a new pick, so that a
// result for an earlier disc does not stay with the next.
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok = false;

namespace {

std::string upper(std::string s)
{
    // The cast to unsigned char is needed: toupper is undefined for the negative values that bytes
    // above 0x7F take where char is signed.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The match is exact, so callers pass the key in upper case, and the first of two equal keys wins.
// The result points into the table and is good only as long as the table is not changed.
const std::string* lookup(const std::vector<std::pair<std::string, std::string>>& table, const std::string& key)
{
    for (const auto& [k, v] : table)
        if (k == key) return &v;
    return nullptr;
}

// Asks for a file with the platform's dialog. False means that no file was chosen or that the run
// is headless, and it is what ends the callers' retry loops; out is written only on success.
bool pick_runtime_file(const std::string& title, const char* filter_name, const char* patterns, std::string& out,
                       const char* option_name)
{
    if (g_headless) {
        std::fprintf(stderr,
                     "psxvarnok: headless — cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   "
                     "(or set it in game.toml).\n",
                     title.c_str(), option_name);
        return false;
    }
    char buf[4096];
    if (psx_platform_open_file(title.c_str(), filter_name, patterns, buf, sizeof buf) != PSX_DIALOG_CHOSEN) return false;
    out = buf;
    return true;
}

// The text goes to standard error in either mode, so a headless run has it too; the box is shown
// only when there is a window.
void inform(const std::string& caption, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (!g_headless) psx_platform_message_box(0, caption.c_str(), text.c_str());
}

// The BIOS to boot, or "" when none can be chosen.
std::string choose_bios(const char* argv0, StartupOptions& o)
{
    const PsxBiosBackend* bundled = psx_bios_bundled();
    // True only with a bundled backend. Each way to the built-in route at the end has this set,
    // which is why that route can use bundled without a null test.
    const bool builtin_only = s_openbios_allowed && bundled;
    const bool selectable = psx_bios_has_selectable() != 0;
    if (selectable || !builtin_only) {
        std::string candidate;
        if (o.bios_explicit && !o.bios_path.empty()) {
            // A BIOS the user named shuts out the cached one: if the named file does not exist,
            // bios.cfg is not consulted, and the built-in BIOS or the picker comes next.
            candidate = psx_path_text(resolve_bios_path(o.bios_path, argv0));
        } else {
            const std::string cached = read_cached_path(argv0, "bios.cfg");
            if (!cached.empty() && path_entry_exists(psx_path(cached))) candidate = cached;
        }
        if (!candidate.empty() && path_entry_exists(psx_path(candidate))) {
            if (validate_bios_for_launch(candidate)) return candidate;
            // A file that exists but fails validation ends the choice without a picker, unless the
            // built-in BIOS can take over.
            if (!builtin_only) return {};
        } else if (!builtin_only) {
            // With no BIOS backend registered there is nothing a dump could be matched to, so the
            // picker is not offered.
            if (psx_bios_registry_count == 0) {
                launcher_warning("Setup host — finish Generate & rebuild",
                                 "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse "
                                 "Generate & rebuild in the launcher. After that succeeds, open this same shortcut "
                                 "again — it starts the game from build-release/ (where bios/, mods/, and settings "
                                 "live).\n\nOr run build-release/<game>.exe directly.");
                return {};
            }
            const std::string a = bios_accepted_images(), n = s_picker_game_name;
            inform(n + " — PlayStation BIOS needed",
                   n + " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn the next window, select "
                       "your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
                       a +
                       ". Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console or otherwise "
                       "legally obtain it.\n\n(This is NOT the game disc — that is asked for next.)");
            std::string pick;
            // Asks again after each file that fails validation, until one passes or the dialog
            // gives none. Only a validated path is written to bios.cfg, which the next start reads
            // before it asks.
            while (pick_runtime_file(n + " — Step 1 of 2: select PlayStation BIOS (" + a + ")",
                                     "PlayStation BIOS (*.bin)", "*.bin", pick, "--bios")) {
                if (validate_bios_for_launch(pick)) {
                    write_cached_path(argv0, "bios.cfg", pick);
                    return pick;
                }
            }
            return {};
        }
    }
    // Built-in route.
    const fs::path r = resolve_bios_path(s_bundled_bios_rel, argv0);
    // The order matters: the file must exist and belong to the bundled backend before that backend
    // is activated, so a missing or foreign image activates nothing.
    if (path_entry_exists(r) && bios_backend_for_file(r, nullptr, nullptr) == bundled && psx_bios_activate(bundled) == 1) {
        // A BIOS the user named is not considered here: say so, and which one boots instead.
        if (!selectable && o.bios_explicit && !o.bios_path.empty())
            std::fprintf(stderr,
                         "psxvarnok: BIOS %s (%s) not used: the game TOML selects the built-in %s and this build "
                         "has no other BIOS image to select; booting %s\n",
                         o.bios_path.c_str(), o.bios_from_command_line ? "from the command line" : "from settings.toml",
                         bundled->image->name ? bundled->image->name : "BIOS", psx_path_text(r).c_str());
        return psx_path_text(r);
    }
    launcher_warning("Bundled BIOS Missing",
                     std::string("This build ships its own BIOS (") + (bundled->image->name ? bundled->image->name : "?") +
                         "), but the bundled image is missing or does not match.\n\nExpected next to the "
                         "executable:\n" +
                         s_bundled_bios_rel + "\n\nReinstall or rebuild.");
    return {};
}

// The first of a chosen disc image, the cue sheet it is mounted through and the files that sheet
// names that is of a kind no read could finish, with its kind; false when there is none. cue is
// the sheet that named the file, empty when the file is the image or its sheet itself.
bool endless_disc_file(const std::string& chosen, fs::path& file, fs::path& cue, const char*& kind)
{
    // A match fills file, cue and kind together. kind is overwritten on each call, so it is null
    // again after a test that found nothing.
    auto endless = [&](const fs::path& f, const fs::path& sheet) {
        kind = psx_endless_file_kind(psx_path_text(f).c_str());
        if (!kind) return false;
        file = f;
        cue = sheet;
        return true;
    };
    if (chosen.empty()) return false;
    if (endless(psx_path(chosen), {})) return true;
    // Cue sheets are only read when they are regular files, so the resolution itself cannot block.
    const DiscPathResolution r = resolve_disc_path(psx_path(chosen));
    // The resolved path can differ from the chosen one, as when an image is mounted through its
    // cue sheet, so it is tested in its own right.
    if (endless(r.mount_path, {})) return true;
    // Parsing has to read the sheet, so it comes only after the sheet itself has passed the test
    // above.
    if (path_has_extension_ci(r.mount_path, ".cue"))
        for (const CueFileRef& f : parse_cue_sheet(r.mount_path).files)
            if (endless(f.resolved, r.mount_path)) return true;
    return false;
}

// A chosen disc image, the cue sheet it is mounted through and the files that sheet names are
// judged before anything opens them: one of a kind that no read could finish ends start-up.
bool refuse_endless_disc_files(const std::string& chosen)
{
    fs::path file, cue;
    const char* kind = nullptr;
    // False lets the caller go on, also for an empty path. True comes after the message has been
    // printed, so callers simply return.
    if (!endless_disc_file(chosen, file, cue, kind)) return false;
    if (cue.empty())
        std::fprintf(stderr, "psxvarnok: disc image %s is %s, not a disc image file; exiting.\n",
                     psx_path_text(file).c_str(), kind);
    else
        std::fprintf(stderr, "psxvarnok: cue sheet %s names %s, which is %s, not a disc image file; exiting.\n",
                     psx_path_text(cue).c_str(), psx_path_text(file).c_str(), kind);
    return true;
}

// Without a game TOML and a disc the console comes up in its BIOS with an empty drive.
void say_no_game_no_disc()
{
    std::fprintf(stderr,
                 "psxvarnok: no game TOML (game_ita.toml, or --game FILE) and no disc image (--disc FILE): "
                 "starting the BIOS with an empty drive\n");
}

// Settles o.disc_path from the command line, the configured path, the cached path or the picker,
// in that order. False ends start-up. True with an empty path means the BIOS starts with an empty
// drive, which is possible only without a game TOML.
bool choose_disc(const char* argv0, StartupOptions& o)
{
    std::string chosen;
    if (!o.game_config_path && !o.disc_arg) {
        // With neither a TOML nor a disc argument, an empty path means the bare BIOS and opens no
        // picker. A configured path still goes through the checks below.
        if (o.disc_path.empty()) {
            say_no_game_no_disc();
            return true;
        }
    }
    // A disc named on the command line is final: if it fails, chosen stays empty and neither the
    // cache nor the picker is tried. An empty argument counts as none and takes the other branch.
    if (o.disc_arg && !o.disc_arg->empty()) {
        if (refuse_endless_disc_files(*o.disc_arg)) return false;
        const std::string p = psx_path_text(normalize_disc_path_for_launch(psx_path(*o.disc_arg)));
        if (validate_disc_for_launch(p, o.game_id)) chosen = p;
    } else {
        bool done = false;
        if (!o.disc_path.empty()) {
            if (!path_is_absolute_for_startup(o.disc_path)) {
                const fs::path r = resolve_existing_runtime_path(o.disc_path, argv0);
                // An empty result keeps the relative path as it was; the existence test below then
                // decides about it.
                if (!r.empty()) o.disc_path = psx_path_text(r);
            }
            // Has to come before normalizing and validating, which may open the file. A refusal
            // ends start-up at once and does not fall back to the cache.
            if (refuse_endless_disc_files(o.disc_path)) return false;
            const std::string p = psx_path_text(normalize_disc_path_for_launch(psx_path(o.disc_path)));
            o.disc_path = p;
            // Existence is tested first, so that a configured disc which has gone missing moves on
            // to the cache without a warning dialog.
            if (path_entry_exists(psx_path(p)) && validate_disc_for_launch(p, o.game_id)) {
                chosen = p;
                done = true;
            }
        }
        if (!done) {
            // disc.cfg is written only after a pick in the dialog below has been validated, so it
            // holds the last disc accepted there.
            const std::string cached = read_cached_path(argv0, "disc.cfg");
            if (!cached.empty()) {
                if (refuse_endless_disc_files(cached)) return false;
                const std::string p = psx_path_text(normalize_disc_path_for_launch(psx_path(cached)));
                if (path_entry_exists(psx_path(p)) && validate_disc_for_launch(p, o.game_id)) {
                    chosen = p;
                    done = true;
                }
            }
        }
        if (!done) {
            const std::string n = s_picker_game_name, s = o.game_id;
            inform(n + " — game disc image needed",
                   "Step 2 of 2 — game disc image\n\nIn the next window, select your " + n +
                       (s.empty() ? std::string() : " (" + s + ")") +
                       " disc image ripped from your own disc.\n\nAccepted formats: .cue (preferred, with its .bin "
                       "next to it), .bin, .img, .iso, .car (Steam), or .chd.\n\n(This is NOT the BIOS — the BIOS "
                       "was already chosen.)");
            std::string pick;
            while (pick_runtime_file(n + " — Step 2 of 2: select " + n +
                                         " disc image (.cue / .bin / .img / .iso / .car / .chd)",
                                     "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)",
                                     "*.cue *.bin *.img *.iso *.car *.chd", pick, "--disc")) {
                // A file that no read could finish ends start-up even here, while a disc that only
                // fails validation gets its warning and the picker opens again.
                if (refuse_endless_disc_files(pick)) return false;
                const std::string p = psx_path_text(normalize_disc_path_for_launch(psx_path(pick)));
                if (validate_disc_for_launch(p, o.game_id)) {
                    // The normalized path is kept and not the pick itself, so the next start
                    // begins with the file that is mounted.
                    write_cached_path(argv0, "disc.cfg", p);
                    chosen = p;
                    break;
                }
            }
        }
    }
    // Replaces whatever path was tried above, so a disc that failed the checks leaves an empty
    // path and not a stale one.
    o.disc_path = chosen;
    if (o.game_config_path && chosen.empty()) {
        std::fprintf(stderr, "psxvarnok: no disc image selected; exiting.\n");
        return false;
    }
    if (chosen.empty()) say_no_game_no_disc();
    return true;
}

}  // namespace

bool startup_refuse_endless_disc(const std::string& chosen) { return refuse_endless_disc_files(chosen); }

// Keeps only the path to mount and drops the resolver's message; startup_devices resolves again
// when it needs that text.
fs::path normalize_disc_path_for_launch(const fs::path& path) { return resolve_disc_path(path).mount_path; }

// Once a table of serials exists, the default no longer counts: a disc whose upper-case stem is
// not listed gets an empty serial, which validate_disc_for_launch takes as nothing to compare.
std::string expected_serial_for_disc(const std::string& path, const std::string& default_serial)
{
    if (g_disc_serials.empty()) return default_serial;
    const std::string* v = lookup(g_disc_serials, upper_disc_stem(path));
    return v ? *v : std::string();
}

// A disc that is not listed keeps the start-up expectation, unlike with the serials above; a
// listed one replaces only the fingerprint.
NetplayDiscExpect netplay_expect_for_disc(const std::string& path)
{
    NetplayDiscExpect e = startup_netplay_disc_expect();
    if (const std::string* v = lookup(g_disc_netplay_fps, upper_disc_stem(path))) e.fingerprint = *v;
    return e;
}

// Refuses only an image that cannot be read. One with the wrong serial or no ISO file system gets
// a warning and still returns true, so true is no proof that it is the right game.
bool validate_disc_for_launch(const std::string& path, const std::string& default_serial)
{
    const std::string serial = expected_serial_for_disc(path, default_serial);
    const DiscIdentity id = identify_disc(psx_path(path), serial, 0, false, false, nullptr);
    const bool serial_ok = serial.empty() || id.serial_match;
    // The error from identify_disc takes precedence; the text about the game ID is used only when
    // there was none.
    std::string message = id.error;
    if (id.readable && id.iso_found && !serial_ok && message.empty())
        message = "The disc header is readable, but it does not contain the expected game ID " + upper(serial) +
                  " in the early disc metadata.";
    if (id.readable) {
        if (!(id.iso_found && serial_ok))
            launcher_warning("Disc Image Warning",
                             message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run "
                                       "it anyway.");
        return true;
    }
    launcher_warning("Disc Image Not Found", message + "\n\nSelected path:\n" + path);
    return false;
}

// Judges a pick for the launcher. Returns 0 with the record untouched when an argument is missing,
// otherwise 1 with a verdict: 1 when nothing speaks against the disc, 2 when only its CRC differs,
// 3 when it cannot be used or is the wrong game.
int ae_disc_verify(const char* path, VarnokLauncherCDiscVerify* record)
{
    if (!path || !path[0] || !record) return 0;
    // Cleared first, so the early return below hands back empty strings and zero flags beside its
    // verdict.
    std::memset(record, 0, sizeof *record);
    // A pick that no read could finish is judged unusable without being opened (the window would
    // wait on it); start-up refuses it the same way.
    fs::path file, cue;
    const char* kind = nullptr;
    if (endless_disc_file(path, file, cue, kind)) {
        record->verdict = 3;
        return 1;
    }
    const std::string serial = expected_serial_for_disc(path, g_lnch_expected_serial);
    const DiscIdentity id = identify_disc(psx_path(path), serial, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc, nullptr);
    // Shows the serial read from the disc, or the expected one when none was read. A text longer
    // than the field is cut and still terminated.
    std::snprintf(record->serial, sizeof record->serial, "%s", (id.serial.empty() ? serial : id.serial).c_str());
    std::snprintf(record->region, sizeof record->region, "%s", id.region.c_str());
    record->iso_header_ok = id.iso_found ? 1 : 0;
    record->mount_ok = 1;
    g_session_disc_fp.clear();
    g_session_netplay_disc_ok = false;
    // A serial that differs counts only where one was expected. Likewise a CRC lowers the verdict
    // to 2 only if it was both expected and computed; one that was not computed leaves 1.
    if (!id.readable || !id.iso_found || (id.serial_expected && !id.serial_match))
        record->verdict = 3;
    else
        record->verdict = id.crc_expected && id.crc_computed && !id.crc_match ? 2 : 1;
    return 1;
}

// Returns kContinue when the boot may go on, 1 after a failure, and 0 when a stop request cut the
// mod commit short. What it settles goes into o and the globals, from which startup_devices then
// sets up the machine.
int startup_launch_checks(char** argv, StartupOptions& o)
{
    const char* argv0 = argv[0];
    // The worker's error is read only after the join, when the worker can no longer be writing it.
    // It is then rethrown on this thread to get at its text.
    startup_overlay_worker_join(o);
    if (o.overlay.error) {
        try {
            std::rethrow_exception(o.overlay.error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "psxvarnok: overlay cache init failed: %s\n", e.what());
            return 1;
        }
    }
    const std::string bios = choose_bios(argv0, o);
    if (bios.empty()) {
        std::fprintf(stderr, "psxvarnok: no BIOS selected; exiting.\n");
        return 1;
    }
    o.bios_path = bios;
    // The disc has to be settled before the mods, because the commit below takes its path.
    if (!choose_disc(argv0, o)) return 1;

    std::string err;
    if (o.netplay.enabled) {
        // A netplay session runs without mods, so clearing them takes the place of the commit.
        if (!mod_runtime_clear_for_netplay(&err)) {
            std::fprintf(stderr, "psxvarnok: cannot clear mods for netplay: %s\n", err.c_str());
            return 1;
        }
    } else if (!mod_runtime_commit(o.disc_path, &err)) {
        // A stop during the commit (a long disc fingerprint) ends start-up as any stop does.
        if (psx_platform_stop_requested()) return 0;
        std::fprintf(stderr, "psxvarnok: cannot launch with selected mods: %s\n", err.c_str());
        return 1;
    }
    // Mod-owned values start from their defaults; the plugins then choose, and what they chose
    // becomes the run's pad modes and load acceleration.
    for (int p = 0; p < 2; ++p) {
        // -1 stands for no choice; the tests for 0 or more after the plugins have run rely on it.
        g_mod_controller_mode_override[p] = -1;
        g_mod_controller_policy[p] = ModControllerPolicy{nullptr, 1, false};
    }
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    // A divisor of 0 is a real choice, so "none" has to be negative. startup_devices reads both
    // values when it sets the CD speed.
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    g_turbo_audio_sink_enabled = g_turbo_audio_sink_config_enabled;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = 6;
    g_turbo_loads_enabled = 0;
    g_frame_interpolation_blend = 0;
    // The resets must stay above this call and the reads below it; a reset moved down would wipe
    // out what a plugin has just chosen.
    mod_runtime_activate_plugins();
    apply_netplay_local_viewport_aspect(o.netplay.enabled != 0);
    // The mod's mode replaces the configured one in o, from where startup_devices copies it into
    // the player slot.
    if (g_mod_controller_mode_override[0] >= 0) o.p1_pad_mode = g_mod_controller_mode_override[0];
    if (g_mod_controller_mode_override[1] >= 0) o.p2_pad_mode = g_mod_controller_mode_override[1];
    if (g_mod_load_wall_multiplier >= 0) {
        const int32_t m = g_mod_load_wall_multiplier;
        g_turbo_loads_enabled = 1;
        g_turbo_load_wall_multiplier = m;
        g_turbo_load_release_frames = g_mod_load_release_frames;
        // The sink is on from 2x upwards: a multiplier of 2 gives 1, while 1 and the uncapped 0
        // give 0. This replaces the configured value restored above.
        g_turbo_audio_sink_enabled = m >= 2 ? 1 : 0;
        if (m != 0)
            std::printf("psxvarnok: mod selected %dx load acceleration (%d release frames)\n", m,
                        g_turbo_load_release_frames);
        else
            std::printf("psxvarnok: mod selected uncapped load acceleration (%d release frames)\n",
                        g_turbo_load_release_frames);
    }

    text_xlate_set_language(o.language.c_str());
    // A negative choice means that none was made, while 0 is a real one, the software renderer. It
    // must be stored before startup_devices picks the backend.
    if (o.renderer_choice >= 0) g_video_renderer = o.renderer_choice;
    if (o.window_title_arg) o.window_title = *o.window_title_arg;
    if (o.memcard_dir_arg) {
        fs::path d = psx_path(*o.memcard_dir_arg);
        // A relative directory counts from the executable's folder and not the working directory,
        // so the same option finds the same cards wherever the program is started from.
        if (!path_is_absolute_for_startup(*o.memcard_dir_arg)) d = exe_dir_from_argv(argv0) / d;
        // Folds "." and ".." by the text alone, without touching the disk, so the directory does
        // not have to exist yet.
        o.card_dir = d.lexically_normal();
        // The paths of single cards are dropped, so that they cannot point away from the directory
        // just given; startup_devices then passes null for both.
        o.card1_path.clear();
        o.card2_path.clear();
    }
    return kContinue;
}

}  // namespace PSXVarnokV4
