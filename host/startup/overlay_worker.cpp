// The overlay worker thread: the capture store, the shard loader, the native block list and the
// compile job, prepared while the launcher runs; joined before the launch checks. The packaged
// toolchain is the folder "overlay_toolchain" beside the executable: compile_overlays.py, the
// recompiler psx_recomp and the shard headers in "include"; python3, gcc and tcc come from PATH.
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "core/exec/dispatch.h"
#include "host/startup/startup.h"
#include "overlay/overlay.h"
#include "platform/env.h"
#include "platform/file_open.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

namespace {

// Prepares the overlay system on one background thread: worker_body settles where captures are
// stored, configures capture history and the shard loader, then picks and configures the compile
// command. Inputs arrive through the overlay record inside StartupOptions, which the thread reads
// by pointer, and a failure goes back through that record's error field. Start and join share
// s_worker and s_started without a lock, so both belong on the same calling thread. The record
// must stay alive and untouched between the two calls.
std::thread s_worker;
// Lets join return at once when no worker was started or when it was already joined; joining a
// thread object that holds no thread would throw.
bool s_started = false;

// Turns an unset variable into an empty string, so callers treat unset and empty alike.
std::string env_text(const char* name)
{
    const char* v = psx_env_get(name);
    return v ? v : "";
}

bool env_nonempty(const char* name) { return !env_text(name).empty(); }

// Leaves absolute text alone and hangs relative text under base: "caps/a.json" with base "/proj"
// becomes "/proj/caps/a.json".
fs::path resolve_against(const fs::path& base, const std::string& text)
{
    if (path_is_absolute_for_startup(text)) return psx_path(text);
    return base / psx_path(text);
}

// Reads the two capture keys from one environment file; true when either got a value.
bool read_env_file(const fs::path& file, std::string& captures, std::string& root)
{
    // A few lines of settings: no more than 64 KiB of one is read, and a FIFO or a device is not
    // waited on.
    constexpr size_t kLimit = 64u << 10;
    const std::string path = psx_path_text(file);
    std::string text;
    const char* kind = nullptr;
    const PsxReadStatus st = psx_read_file_bounded(path.c_str(), kLimit, text, &kind);
    if (st == PSX_READ_NOT_REGULAR || st == PSX_READ_TOO_LARGE)
        std::fprintf(stderr, "psxvarnok: %s; not read\n", psx_read_refusal_text(path.c_str(), st, kind, kLimit).c_str());
    // A file that could not be read counts as one without settings, so the caller's search moves
    // on to the next candidate. Only the two refusals above are reported.
    if (st != PSX_READ_OK) return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The carriage return is in the set so that a file with CRLF line ends leaves no stray
        // character at the end of a value.
        const char* ws = " \t\v\f\r";
        const size_t b = line.find_first_not_of(ws);
        if (b == std::string::npos) continue;
        line = line.substr(b, line.find_last_not_of(ws) - b + 1);
        if (line.empty() || line[0] == '#') continue;
        // Splitting at the first equals sign lets a value contain more of them: "A=b=c" gives key
        // "A" and value "b=c".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto trim = [&](std::string t) {
            const size_t s = t.find_first_not_of(ws);
            if (s == std::string::npos) return std::string();
            return t.substr(s, t.find_last_not_of(ws) - s + 1);
        };
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        // Removes one matching pair of quotes. The length test keeps a lone quote character from
        // counting as both ends. Trimming came earlier, so spaces inside the quotes survive.
        if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // A key given twice takes its last value, and an empty last value counts as not set in the
        // result below.
        if (key == "PSX_OVERLAY_CAPTURES") captures = value;
        if (key == "PSX_OVERLAY_CAPTURE_ROOT") root = value;
    }
    return !captures.empty() || !root.empty();
}

// One word of the compile command: single-quoted, so the command's shell-style split gives the
// path back unchanged whatever it holds (no shell ever runs it).
std::string qpath(const fs::path& p)
{
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so each one closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : psx_path_text(p)) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs once per start, on the worker thread. Most failures fall back to a default with a message;
// the one explicit throw is for a capture path that is refused even at the default location.
void worker_body(const StartupOptions::OverlayInputs& in)
{
    const char* argv0 = in.argv0.c_str();
    const fs::path exe = exe_dir_from_argv(argv0);
    const fs::path cache_root = exe / "cache";
    const fs::path default_store = exe / "overlay_captures.json";
    const fs::path toolchain = exe / "overlay_toolchain";
    const fs::path script = toolchain / "compile_overlays.py";

    // Either variable being set skips the files altogether, so a value from the environment is not
    // combined with one from a file. Relative values then resolve against the project root.
    std::string captures = env_text("PSX_OVERLAY_CAPTURES"), root = env_text("PSX_OVERLAY_CAPTURE_ROOT");
    fs::path base = in.project_root;
    if (captures.empty() && root.empty()) {
        // Search order matters, because the first file that supplies a value wins. The project
        // root comes first, then the executable's folder and up to seven folders above it. Plain
        // ".env" is looked for only in the project root.
        std::vector<fs::path> files = {in.project_root / ".psxvarnok.env", in.project_root / ".env"};
        fs::path d = exe;
        for (int n = 0; n < 8; ++n) {
            files.push_back(d / ".psxvarnok.env");
            const fs::path p = d.parent_path();
            // The parent of a root folder is the folder itself, so this ends the climb before the
            // same file is listed again.
            if (p.empty() || p == d) break;
            d = p;
        }
        for (const fs::path& f : files) {
            std::string c, r;
            // From here on the file decides the outcome, even when it is refused below: that case
            // also ends the search and leaves both values empty, which selects the default store.
            if (!read_env_file(f, c, r)) continue;
            // A file above the executable's and the working folder may not pick where we write.
            if (folder_is_ancestor_only(f.parent_path(), argv0)) {
                if (!c.empty()) refuse_ancestor_key("PSX_OVERLAY_CAPTURES", psx_path_text(f));
                if (!r.empty()) refuse_ancestor_key("PSX_OVERLAY_CAPTURE_ROOT", psx_path_text(f));
                break;
            }
            captures = c;
            root = r;
            // Relative paths in a settings file are taken from that file's own folder, not from
            // the project root.
            base = f.parent_path();
            break;
        }
    }
    // The captures key names the store file itself and beats the root key. A root gets a folder
    // per game: root "caps", base "/p" and game id "X" give "/p/caps/X/overlay_captures.json".
    fs::path store = !captures.empty() ? resolve_against(base, captures)
                     : !root.empty()   ? resolve_against(base, root) / psx_path(in.game_id) / "overlay_captures.json"
                                       : default_store;
    std::error_code ec;
    fs::create_directories(store.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "psxvarnok: cannot create overlay capture store %s: %s\n",
                     psx_path_text(store.parent_path()).c_str(), ec.message().c_str());
        store = default_store;
    } else {
        store = store.lexically_normal();
    }
    // A zero result means the path was refused. The default is tried once, and store is updated
    // with it, because the compile command and the cache paths below must name the same file that
    // capture writes.
    if (!overlay_capture_set_path(psx_path_text(store).c_str())) {
        store = default_store;
        if (!overlay_capture_set_path(psx_path_text(store).c_str()))
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    overlay_capture_set_enabled(1);
    std::printf("psxvarnok: additive overlay capture store = %s (+ .d history)\n", psx_path_text(store).c_str());

    if (!in.capture_history) {
        overlay_capture_configure_history(0, nullptr, in.game_id.c_str());
    } else if (in.capture_persist_dir.empty()) {
        overlay_capture_configure_history(1, nullptr, in.game_id.c_str());
    } else {
        const fs::path dir = in.project_root / psx_path(in.capture_persist_dir);
        fs::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "psxvarnok: cannot create overlay capture history %s: %s\n", psx_path_text(dir).c_str(),
                         ec.message().c_str());
            // A folder that cannot be created costs only the persistent directory; history itself
            // stays on.
            overlay_capture_configure_history(1, nullptr, in.game_id.c_str());
        } else {
            overlay_capture_configure_history(1, psx_path_text(dir).c_str(), in.game_id.c_str());
        }
    }
    overlay_loader_init(psx_path_text(cache_root).c_str(), in.game_id.c_str(), in.codegen_hash);
    for (uint32_t a : in.native_block) overlay_loader_native_block_add(a);
    if (!in.native_block.empty())
        std::printf("psxvarnok: overlay native blocklist seeded with %zu entr%s\n", in.native_block.size(),
                    in.native_block.size() == 1 ? "y" : "ies");
    // Automatic capture stays off until a compile command has been configured further down, so a
    // run without one leaves it off.
    overlay_autocapture_set_enabled(0);

    // The link itself is examined, not its target, so a dangling link still counts as present. A
    // status error counts as absent.
    const bool present = fs::symlink_status(script, ec).type() != fs::file_type::not_found && !ec;
    // The toolchain is probed only when a bundled script or a configured command could make use of
    // it.
    const int gcc_ok = (present || in.has_autocompile_cmd) ? autocompile_toolchain_available() : 0;
    const char* backend = in.backend.empty() ? nullptr : in.backend.c_str();
    const int tier = overlay_backend_resolve(backend, gcc_ok);
    // Captures by reference, so it must be called after store has its final value. Every path goes
    // through qpath, since a folder with a space would otherwise split into two arguments.
    auto built = [&](const char* compiler) {
        std::string c = "python3 " + qpath(script);
        c += " --captures " + qpath(store);
        c += " --game-toml " + qpath(in.game_config_path ? psx_path(*in.game_config_path) : fs::path("game.toml"));
        c += " --recompiler " + qpath(toolchain / "psx_recomp");
        c += " --runtime-include " + qpath(toolchain / "include");
        c += " --project-root " + qpath(toolchain);
        c += " --out-dir " + qpath(cache_root);
        if (g_psx_cps_mode != 0) c += " --cps";
        c += std::string(" --compiler ") + compiler;
        if (std::string(compiler) == "tcc") c += " --tcc tcc";
        return c;
    };
    std::string command;
    if (tier == 3) {
        // In this tier a configured tcc command beats the bundled toolchain. The general
        // autocompile command is not consulted, so with neither source the command stays empty.
        if (in.has_autocompile_cmd_tcc) {
            command = in.autocompile_cmd_tcc;
        } else if (present) {
            command = built("tcc");
            std::printf("psxvarnok: tcc tier using bundled toolchain (%s)\n", psx_path_text(toolchain).c_str());
        } else {
            std::printf("psxvarnok: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        psx_path_text(toolchain).c_str());
        }
    } else if (in.has_autocompile_cmd) {
        command = in.autocompile_cmd;
    } else if (present) {
        command = built("gcc");
        std::printf("psxvarnok: gcc tier using bundled toolchain (%s) with gcc from PATH\n", psx_path_text(toolchain).c_str());
    }
    // The environment replaces whatever was chosen above, in any tier, and also supplies a command
    // where none was found.
    if (env_nonempty("PSX_OVERLAY_AUTOCOMPILE_CMD")) {
        command = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD");
        std::printf("psxvarnok: overlay autocompile command overridden by environment\n");
    }
    const std::string off = env_text("PSX_OVERLAY_AUTOCOMPILE_OFF");
    // Only the first character counts: "1" or "yes" disables compiling, while "0", an empty value
    // or no variable leaves it on. This beats every source of a command.
    if (!off.empty() && off[0] != '0') {
        std::printf("psxvarnok: overlay autocompile disabled by environment\n");
    } else if (!command.empty()) {
        autocompile_set_cache_paths(psx_path_text(cache_root).c_str(), psx_path_text(store).c_str());
        const std::string cwd =
            env_nonempty("PSX_OVERLAY_AUTOCOMPILE_CWD") ? env_text("PSX_OVERLAY_AUTOCOMPILE_CWD") : psx_path_text(in.project_root);
        autocompile_configure(command.c_str(), cwd.c_str());
        // Turned on last, once the cache paths and the command are in place.
        overlay_autocapture_set_enabled(1);
        std::printf("psxvarnok: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(tier),
                    psx_path_text(cache_root).c_str(), psx_path_text(store).c_str());
    }
    std::fflush(stdout);
    // Reached with or without a compile command, and given the same backend and probe result as
    // the tier choice above.
    code_provider_init(backend, gcc_ok);
}

}  // namespace

// Must not be called again before a join, because assigning over a running thread ends the
// process. The lambda keeps a pointer into o, so o has to outlive the worker.
void startup_overlay_worker_start(StartupOptions& o)
{
    StartupOptions::OverlayInputs* in = &o.overlay;
    s_worker = std::thread([in] {
        try {
            worker_body(*in);
        } catch (...) {
            // An exception leaving a thread's function would terminate the process, so it is
            // parked here for the starting thread to examine after the join.
            in->error = std::current_exception();
        }
    });
    s_started = true;
}

// Waits for the worker but does not rethrow; the caller has to look at the record's error field
// itself. Once this returns, the worker's writes are visible to the caller.
void startup_overlay_worker_join(StartupOptions&)
{
    if (!s_started) return;
    s_worker.join();
    s_started = false;
}

}  // namespace PSXVarnokV4
