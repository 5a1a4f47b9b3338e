// Second phase of start-up: the game TOML, settings.toml, the writable-state folder, game
// options and the mod runtime; and the executable-relative lookups every phase uses.
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "config/codegen_hash.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "host/startup/startup.h"
#include "launcher/launcher.h"
#include "host/startup/startup_services.h"
#include "platform/dialogs.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

// Empty when no game TOML was found.
std::string g_active_config_path;
std::string g_lnch_settings_path;
// Keeps this default unless the game TOML supplies a name.
std::string s_picker_game_name = "PSXVarnok";

namespace {

// a lies at or below b.
bool is_within(const fs::path& a, const fs::path& b)
{
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

}  // namespace

// Does not follow links, so a dangling link counts as existing, and so does a folder. An entry
// that cannot be examined counts as missing.
bool path_entry_exists(const fs::path& p)
{
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

fs::path absolute_or_same(const fs::path& p)
{
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

// weakly_canonical resolves links in the part that exists and normalizes the rest, so it also
// works for a path not yet created.
fs::path canonical_or_absolute(const fs::path& p)
{
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? absolute_or_same(p) : c;
}

// "discs/Game (Disc 1).cue" gives "GAME (DISC 1)".
std::string upper_disc_stem(const std::string& path)
{
    std::string s = psx_path_text(psx_path(path).stem());
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Recognizes "//server" and "C:/" forms on every platform, also where the library's own test would
// call them relative. "C:game.bin" has no slash after the colon and is left to that test.
bool path_is_absolute_for_startup(const std::string& text)
{
    if (text.size() >= 2 && (text[0] == '/' || text[0] == '\\') && (text[1] == '/' || text[1] == '\\')) return true;
    if (text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
        (text[2] == '/' || text[2] == '\\'))
        return true;
    return psx_path(text).is_absolute();
}

// Falls back step by step: the platform's answer, the AppImage's own location, the folder part of
// argv0, and then the working folder. The result is never empty, so callers can join names to it
// directly.
fs::path exe_dir_from_argv(const char* argv0)
{
    const char* dir = psx_platform_executable_dir();
    if (dir && dir[0]) return psx_path(dir);
    // An AppImage runs from a temporary mount, and APPIMAGE names the image file itself, so files
    // beside that image can be found.
    const char* app = psx_env_get("APPIMAGE");
    if (app && app[0]) {
        fs::path p = psx_path(app).parent_path();
        if (!p.empty()) return p;
    }
    if (argv0 && argv0[0]) {
        fs::path p = psx_path(argv0).parent_path();
        // A program started by bare name has no folder part in argv0 and falls through to ".".
        if (!p.empty()) return p;
    }
    return fs::path(".");
}

// Returns the folder that holds name, not the joined path; empty means that no folder up to the
// root has it. The name may have several components, such as "bios/x.bin".
fs::path find_upward(const fs::path& start_in, const std::string& name)
{
    std::error_code ec;
    fs::path start = fs::absolute(start_in, ec);
    if (ec) start = fs::current_path(ec);
    // A start that is not a folder, such as a file path, is replaced by its parent before the
    // climb.
    if (!fs::is_directory(start, ec)) start = start.parent_path();
    for (;;) {
        if (path_entry_exists(start / psx_path(name))) return start;
        fs::path p = start.parent_path();
        // At the root the parent equals the path itself, which ends the climb.
        if (p.empty() || p == start) return {};
        start = p;
    }
}

// Looks from the working folder, then beside the executable, then in the folders above it. Unlike
// resolve_bios_path it returns empty on a miss, so the caller must handle that case.
fs::path resolve_existing_runtime_path(const std::string& name, const char* argv0)
{
    if (name.empty()) return {};
    if (path_entry_exists(psx_path(name))) return absolute_or_same(psx_path(name));
    // An absolute name that does not exist has no other place to be looked for.
    if (path_is_absolute_for_startup(name)) return {};
    const fs::path d = exe_dir_from_argv(argv0);
    if (path_entry_exists(d / psx_path(name))) return absolute_or_same(d / psx_path(name));
    const fs::path f = find_upward(d, name);
    if (!f.empty()) return absolute_or_same(f / psx_path(name));
    return {};
}

// True only for a folder strictly above the executable's or the working folder. With the
// executable in "/opt/app/bin", "/opt/app" gives true, "/opt/app/bin" gives false, and an
// unrelated folder gives false.
bool folder_is_ancestor_only(const fs::path& folder, const char* argv0)
{
    std::error_code ec;
    const fs::path f = canonical_or_absolute(folder);
    const fs::path e = canonical_or_absolute(exe_dir_from_argv(argv0));
    const fs::path c = canonical_or_absolute(fs::current_path(ec));
    // This must come before the ancestor test, because is_within also accepts equal paths.
    if (f == e || f == c) return false;
    return is_within(e, f) || is_within(c, f);
}

void refuse_ancestor_key(const char* key, const std::string& file)
{
    std::fprintf(stderr,
                 "psxvarnok: ignoring %s from %s: a file found above the executable's folder may not name a command "
                 "or a folder to write to\n",
                 key, file.c_str());
}

// The text is written and flushed before the box opens, so it is already in the log while the box
// waits for the user.
void launcher_warning(const std::string& caption, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    if (!g_headless) psx_platform_message_box(1, caption.c_str(), text.c_str());
}

namespace {

// Keys of a game TOML found in a folder above the executable's and the working folder that
// would name a command to run or a folder to write to: dropped, one message per key.
void drop_ancestor_keys(GameConfig& g, const std::string& file)
{
    auto refuse = [&](const char* key) { refuse_ancestor_key(key, file); };
    RuntimeConfig& r = g.runtime;
    if (r.has_overlay_autocompile_cmd) {
        refuse("[runtime] overlay_autocompile_cmd");
        r.has_overlay_autocompile_cmd = false;
        r.overlay_autocompile_cmd.clear();
    }
    if (r.has_overlay_autocompile_cmd_tcc) {
        refuse("[runtime] overlay_autocompile_cmd_tcc");
        r.has_overlay_autocompile_cmd_tcc = false;
        r.overlay_autocompile_cmd_tcc.clear();
    }
    if (r.has_memcard_dir) {
        refuse("[runtime] memcard_dir");
        r.has_memcard_dir = false;
        r.memcard_dir.clear();
    }
    // This key has no flag; a non-empty text is what marks it as given.
    if (!r.overlay_capture_persist_dir.empty()) {
        refuse("[runtime] overlay_capture_persist_dir");
        r.overlay_capture_persist_dir.clear();
    }
}

// Hands the options to game_options_configure as parallel arrays in which index n describes the
// same option throughout. It needs the final card_dir and game_id, so it runs after the writable
// folder is settled.
void arm_game_options(const fs::path& toml, const StartupOptions& o)
{
    GameOptions defs;
    try {
        defs = load_game_options(toml.parent_path() / "game_options.toml");
    } catch (const std::exception& e) {
        // A file that cannot be loaded costs only the persistence of options; start-up goes on.
        std::fprintf(stderr, "psxvarnok: game_options.toml ignored: %s\n", e.what());
        return;
    }
    if (defs.empty()) return;
    std::vector<uint32_t> addrs;
    std::vector<int32_t> sizes, mins, maxs;
    std::vector<const char*> names;
    for (const GameOption& d : defs) {
        addrs.push_back(d.addr);
        sizes.push_back(d.size);
        // These pointers refer to strings inside defs, so defs must not be changed while names is
        // in use.
        names.push_back(d.name.c_str());
        // An option without a range gets the full int32_t span, so these limits exclude no value.
        mins.push_back(d.has_range ? static_cast<int32_t>(d.min) : INT32_MIN);
        maxs.push_back(d.has_range ? static_cast<int32_t>(d.max) : INT32_MAX);
    }
    // A game_id of "ABC" gives "ABC.options" in the card folder; without an id the name is
    // "game.options".
    const fs::path store = o.card_dir / psx_path((o.game_id.empty() ? std::string("game") : o.game_id) + ".options");
    const int count = static_cast<int>(defs.size());
    game_options_configure(psx_path_text(store).c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(),
                           count);
    std::printf("psxvarnok: game options persistence armed (%d field(s)) -> %s\n", count, psx_path_text(store).c_str());
}

}  // namespace

// The numbered steps depend on their order: the merges fill o, the folder step fixes card_dir, and
// the options, mods and overlay worker then use the result. A return of 1 stops start-up; a broken
// settings file or failed mods do not.
int startup_configure(int, char** argv, StartupOptions& o)
{
    const char* argv0 = argv[0];
    // 1. Locate the game TOML; note whether it was found by the upward search.
    std::optional<std::string> toml;
    bool searched = false;
    const std::string wanted = o.game_config_arg ? *o.game_config_arg : "game_ita.toml";
    if (o.game_config_arg && path_is_absolute_for_startup(*o.game_config_arg)) {
        toml = *o.game_config_arg;
    } else {
        const fs::path r = resolve_existing_runtime_path(wanted, argv0);
        // True when the name was not found from the working folder. That includes a hit beside the
        // executable, which folder_is_ancestor_only sorts out later.
        searched = !r.empty() && !path_entry_exists(psx_path(wanted));
        // A --game value that was not found is kept as typed, so loading it fails with a message.
        // A missing default file just leaves toml unset, and start-up continues without it.
        if (!r.empty())
            toml = psx_path_text(r);
        else if (o.game_config_arg)
            toml = *o.game_config_arg;
    }
    o.game_config_path = toml;
    g_active_config_path = toml ? *toml : std::string();

    // 2. Defaults that do not depend on the game TOML.
    o.p1_source = "keyboard";
    o.p2_source = "none";
    o.language = "en";
    o.window_title = "Wexli! 2 (Italian) Recompiled";

    // 3. The game TOML and its values.
    if (toml) {
        GameConfig g;
        try {
            g = load_game_config(psx_path(*toml));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "psxvarnok: failed to load --game %s: %s\n", toml->c_str(), e.what());
            return 1;
        }
        // Applies only to a file found by searching, not to an absolute path the user gave or one
        // that exists from the working folder.
        if (searched && folder_is_ancestor_only(psx_path(*toml).parent_path(), argv0)) drop_ancestor_keys(g, *toml);
        startup_merge_game(g, o);
        o.overlay.argv0 = argv0 ? argv0 : "";
        o.overlay.game_config_path = toml;
        std::printf("psxvarnok: loaded game config %s (%s, %s)\n", toml->c_str(), o.game_name.c_str(),
                    o.game_id.c_str());
    }

    // 4-6. settings.toml, set aside when it does not parse.
    launcher_boot_timing_mark("host:game_config_done");
    if (!o.game_name.empty()) s_picker_game_name = o.game_name;
    const fs::path settings_path = exe_dir_from_argv(argv0) / "settings.toml";
    g_lnch_settings_path = psx_path_text(settings_path);
    remove_stale_settings_temporaries(settings_path);
    const UserSettings s = load_user_settings(settings_path);
    if (s.syntax_error) {
        const std::string bad = psx_path_text(settings_path) + ".bad";
        std::error_code ec;
        // An older ".bad" file is removed, so only the latest broken one is kept. The rename
        // overwrites ec, so the message depends on the rename alone.
        fs::remove(psx_path(bad), ec);
        fs::rename(settings_path, psx_path(bad), ec);
        const std::string tail = ec ? "The broken file was left at:\n" + psx_path_text(settings_path)
                                    : "The broken file was preserved as:\n" + bad;
        const std::string text =
            "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, BIOS/disc "
            "paths, everything).\n\n" +
            tail +
            "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a fresh "
            "settings.toml will be written).";
        launcher_warning("Settings file ignored", text);
    }

    // 7-8. Merge, corrections, environment.
    startup_merge_settings(s, o);
    startup_merge_corrections(o);
    startup_merge_environment();

    // 9. Writable-state folder.
    if (o.memcard_dir_arg) {
        fs::path d = psx_path(*o.memcard_dir_arg);
        // A relative folder is taken from the executable's folder, not the working folder:
        // "../saves" with "/opt/app" becomes "/opt/saves" after normalizing.
        if (!path_is_absolute_for_startup(*o.memcard_dir_arg)) d = exe_dir_from_argv(argv0) / d;
        o.card_dir = d.lexically_normal();
        // Card paths from the earlier merges are dropped, since they could point outside the
        // folder given on the command line.
        o.card1_path.clear();
        o.card2_path.clear();
        std::error_code ec;
        // A folder that already exists is not an error here; a real failure ends start-up.
        fs::create_directories(o.card_dir, ec);
        if (ec) {
            std::fprintf(stderr, "psxvarnok: cannot create --memcard-dir %s: %s\n", psx_path_text(o.card_dir).c_str(),
                         ec.message().c_str());
            return 1;
        }
        std::printf("psxvarnok: CLI writable-state directory = %s\n", psx_path_text(o.card_dir).c_str());
    } else if (o.card_dir.empty()) {
        o.card_dir = exe_dir_from_argv(argv0);
    }

    // 10. Game options (only with a game TOML).
    if (toml) arm_game_options(psx_path(*toml), o);

    // 11. Mods.
    std::string err;
    // A failure leaves the game without mods but does not stop it.
    if (!mod_runtime_initialize(exe_dir_from_argv(argv0) / "mods", o.game_id, o.entry_pc, o.program_path, err))
        std::fprintf(stderr, "psxvarnok: mods unavailable: %s\n", err.c_str());

    // 12. The overlay worker, when the overlay cache is on.
    launcher_boot_timing_mark("host:pre_overlay_worker");
    // Started last, once the settings, the writable folder and the mods have been dealt with.
    if (o.overlay_cache) startup_overlay_worker_start(o);
    return kContinue;
}

}  // namespace PSXVarnokV4
