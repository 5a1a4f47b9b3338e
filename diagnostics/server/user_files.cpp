// The user's own files, which no file-writing command may replace: the memory cards of both
// slots, the savestate folder (states and their thumbnails), the mods folder beside the program,
// the mounted disc image and the files its cue sheet names, and, by their names, the settings,
// key and pad files and the game TOMLs. A client's path is resolved against the working folder
// with links followed, and an existing file is compared by identity, so another spelling of the
// same file (a link, a "./" prefix, a hard link) is refused as well.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cdrom/cdrom.h"
#include "cdrom/cue_sheet.h"
#include "devices/sio/sio_diag.h"
#include "diagnostics/server/debug_server.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "state/state.h"

namespace {

namespace fs = std::filesystem;

fs::path resolved(const fs::path& p)
{
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) return {};
    fs::path c = fs::weakly_canonical(a, ec);
    return ec ? a.lexically_normal() : c;
}

bool same_file(const fs::path& target, const char* user_path)
{
    if (!user_path || !*user_path) return false;
    const fs::path u = resolved(psx_path(user_path));
    if (u.empty()) return false;
    if (u == target) return true;
    std::error_code ec;
    return fs::equivalent(target, u, ec) && !ec;
}

// target lies in the folder (or is the folder itself).
bool inside(const fs::path& target, const char* folder)
{
    if (!folder || !*folder) return false;
    const fs::path f = resolved(psx_path(folder));
    if (f.empty()) return false;
    auto t = target.begin();
    for (auto it = f.begin(); it != f.end(); ++it, ++t) {
        if (it->empty()) continue;  // a trailing separator
        if (t == target.end() || *t != *it) return false;
    }
    return true;
}

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The kind of user file the program keeps under this name, or null.
const char* by_name(const fs::path& target)
{
    const std::string name = lower(psx_path_text(target.filename()));
    if (name == "settings.toml") return "the settings file";
    if (name == "keybinds.ini") return "the key bindings file";
    if (name == "input.ini") return "the pad bindings file";
    if (name == "config.ini") return "the launcher's configuration file";
    const std::string ext = lower(psx_path_text(target.extension()));
    if (ext == ".toml") return "a game configuration file";
    if (ext == ".mcd" || ext == ".mcr") return "a memory card";
    if (ext == ".pst") return "a savestate";
    return nullptr;
}

const char* disc_file(const fs::path& target)
{
    const char* image = cdrom_image_path();
    if (!image || !*image) return nullptr;
    if (same_file(target, image)) return "the disc image";
    const fs::path img = psx_path(image);
    if (!PSXVarnokV4::path_has_extension_ci(img, ".cue")) return nullptr;
    const PSXVarnokV4::CueSheet sheet = PSXVarnokV4::parse_cue_sheet(img);
    for (const PSXVarnokV4::CueFileRef& f : sheet.files)
        if (same_file(target, psx_path_text(f.resolved).c_str())) return "a file of the disc image";
    return nullptr;
}

}  // namespace

extern "C" const char* debug_path_user_file(const char* path)
{
    if (!path || !*path) return nullptr;
    const fs::path target = resolved(psx_path(path));
    if (target.empty()) return nullptr;
    if (const char* kind = by_name(target)) return kind;
    for (int slot = 0; slot < 2; ++slot) {
        const char* card = nullptr;
        uint8_t magic[2];
        int present = 0, dirty = 0;
        if (memcard_debug_info(slot, &card, magic, &present, &dirty) == 0 && same_file(target, card)) return "a memory card";
    }
    if (inside(target, savestate_root_dir()) || inside(target, savestate_dir())) return "the savestate folder";
    const char* exe_dir = psx_platform_executable_dir();
    if (exe_dir && *exe_dir && inside(target, psx_path_text(psx_path(exe_dir) / "mods").c_str())) return "the mods folder";
    return disc_file(target);
}

namespace dbgsrv {

bool user_file_refusal(const char* path, char* text, size_t size)
{
    const char* kind = debug_path_user_file(path);
    if (kind) std::snprintf(text, size, "refused path: %s is %s (user data)", path, kind);
    return kind != nullptr;
}

bool path_refused(int id, const char* path, const char* rule_error)
{
    if (!debug_path_allowed(path)) {
        send_error(id, rule_error);
        return true;
    }
    char e[700];
    if (!user_file_refusal(path, e, sizeof e)) return false;
    send_error(id, e);
    return true;
}

}  // namespace dbgsrv
