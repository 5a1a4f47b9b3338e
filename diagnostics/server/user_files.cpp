// The user's own files, which no file-writing command may replace: the memory cards of both
// slots, the savestate folder (states and their thumbnails), the mods folder beside the program,
// the mounted disc image and the files its cue sheet names, the BIOS image in use, the game's
// program file, the program itself and every disc of the game's disc set (with the files their
// cue sheets name), and, by their names, the settings,
// key and pad files, the BIOS, disc and game path files (bios.cfg, disc.cfg, rom.cfg, wherever
// they stand: the working folder, beside the program, the launcher's folder) and the game TOMLs.
// A client's path is resolved against the working folder with links followed, and an existing
// file is compared by identity, so another spelling of the same file (a link, a "./" prefix, a
// hard link) is refused as well. Where a name reaches a user's file only through a hard link
// that no rule sees, the write itself keeps the file: every command writes beside its target and
// renames over it (FileBeside), which replaces the link instead of writing through it.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cue_sheet.h"
#include "devices/sio/sio_diag.h"
#include "diagnostics/server/debug_server.h"
#include "platform/crash_signals.h"
#include "platform/job.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "state/state.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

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
    if (name == "bios.cfg") return "the BIOS path file";
    if (name == "disc.cfg") return "the disc path file";
    if (name == "rom.cfg") return "the game path file";
    const std::string ext = lower(psx_path_text(target.extension()));
    if (ext == ".toml") return "a game configuration file";
    if (ext == ".mcd" || ext == ".mcr") return "a memory card";
    if (ext == ".pst") return "a savestate";
    return nullptr;
}

// The image itself (whole_kind) or a file its cue sheet names (part_kind), else null.
const char* image_file(const fs::path& target, const char* image, const char* whole_kind, const char* part_kind)
{
    if (!image || !*image) return nullptr;
    if (same_file(target, image)) return whole_kind;
    const fs::path img = psx_path(image);
    if (!PSXVarnokV4::path_has_extension_ci(img, ".cue")) return nullptr;
    const PSXVarnokV4::CueSheet sheet = PSXVarnokV4::parse_cue_sheet(img);
    for (const PSXVarnokV4::CueFileRef& f : sheet.files)
        if (same_file(target, psx_path_text(f.resolved).c_str())) return part_kind;
    return nullptr;
}

const char* disc_file(const fs::path& target)
{
    return image_file(target, cdrom_image_path(), "the disc image", "a file of the disc image");
}

// The running game's files that start-up names: the BIOS image, the game's program file and the
// discs of its disc set.
std::string s_bios_file, s_program_file;
std::vector<std::string> s_disc_set;

const char* game_file(const fs::path& target)
{
    if (same_file(target, s_bios_file.c_str())) return "the BIOS image in use";
    if (same_file(target, s_program_file.c_str())) return "the game's program file";
    if (same_file(target, psx_platform_executable_path())) return "the program itself";
    for (const std::string& d : s_disc_set)
        if (const char* kind = image_file(target, d.c_str(), "a disc of the game's disc set", "a file of a disc of the game's disc set"))
            return kind;
    return nullptr;
}

}  // namespace

extern "C" void debug_server_set_game_files(const char* bios, const char* program, const char* const* discs, int count)
{
    s_bios_file = bios ? bios : "";
    s_program_file = program ? program : "";
    s_disc_set.clear();
    for (int i = 0; discs && i < count; ++i)
        if (discs[i] && *discs[i]) s_disc_set.emplace_back(discs[i]);
}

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
    if (const char* kind = disc_file(target)) return kind;
    return game_file(target);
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
    if (!debug_text_is_utf8(path)) {
        // A reply is UTF-8 JSON text: a name that is not could be neither echoed nor named.
        send_error(id, "refused path (not UTF-8 text)");
        return true;
    }
    if (!debug_path_allowed(path)) {
        send_error(id, rule_error);
        return true;
    }
    char e[700];
    if (!user_file_refusal(path, e, sizeof e)) return false;
    send_error(id, e);
    return true;
}

int path_member_text(const char* request, const char* name, char* out, size_t capacity)
{
    char t[1025];
    if (capacity == 0 || capacity >= sizeof t) return -1;
    out[0] = 0;
    // Only a whole quoted string is a name: json_get_str would hand out the part of a cut string
    // and turn an unquoted run of digits into a hexadecimal number.
    switch (json_member_form(request, name)) {
    case JSON_MEMBER_ABSENT: return 0;
    case JSON_MEMBER_UNCLOSED: return -2;
    case JSON_MEMBER_UNQUOTED: return -3;
    default: break;
    }
    if (!json_get_str(request, name, t, static_cast<unsigned>(capacity + 1))) return 0;
    const size_t n = std::strlen(t);
    if (n >= capacity) return -1;
    std::memcpy(out, t, n + 1);
    return 1;
}

void path_member_error_text(char* text, size_t size, size_t capacity, int got)
{
    if (got == -2) std::snprintf(text, size, "refused path (no closing quote: cut by the request line's limit or a NUL byte)");
    else if (got == -3) std::snprintf(text, size, "refused path (not a quoted string)");
    else std::snprintf(text, size, "refused path (longer than %zu bytes)", capacity - 1);
}

bool path_member_refused(int id, const char* request, const char* name, const char* dflt, char* out, size_t capacity,
                         const char* rule_error)
{
    const int got = path_member_text(request, name, out, capacity);
    if (got < 0) {
        char e[96];
        path_member_error_text(e, sizeof e, capacity, got);
        send_error(id, e);
        return true;
    }
    if (got == 0) std::snprintf(out, capacity, "%s", dflt);
    return path_refused(id, out, rule_error);
}

FileBeside::FileBeside(const char* path) : path_(path)
{
    tmp_[0] = 0;
    if (!path || !*path) return;
    // A short name of its own in the target's folder: a target name of the longest length the
    // file system takes still has room beside it, and a writer that allows plain names only
    // (no folder, no "..") takes the temporary of a plain name as well.
    const char* slash = std::strrchr(path, '/');
    const int folder = slash ? static_cast<int>(slash - path + 1) : 0;
    const long pid = psx_process_id();
    for (int k = 0; k < 8; ++k) {
        const int n = std::snprintf(tmp_, sizeof tmp_, "%.*spsx-%ld-%d.part", folder, path, pid, k);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof tmp_) break;
        // Created new: an existing file (or a link) under the temporary name is never opened.
        const int fd = ::open(tmp_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            made_ = true;
            return;
        }
        if (errno != EEXIST) break;
    }
    tmp_[0] = 0;
}

FileBeside::~FileBeside() { discard(); }

bool FileBeside::empty() const
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(psx_path(tmp_), ec);
    return !made_ || ec || n == 0;
}

bool FileBeside::commit()
{
    if (!made_) return false;
    made_ = false;
    if (psx_platform_file_rename(tmp_, path_) == 0) return true;
    std::remove(tmp_);
    return false;
}

void FileBeside::discard()
{
    if (!made_) return;
    made_ = false;
    std::remove(tmp_);
}

}  // namespace dbgsrv
