// Whole-file reading, the temporary-file-and-rename writer every binding file goes through, the
// in-place INI key writer and the hotkey map of [KeyMap].
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/sdl3/adapter.h"
#include "platform/file_open.h"
#include "launcher/binds/binds.h"

char* read_whole(const char* path, size_t* count)
{
    if (count) *count = 0;
    if (!path) return nullptr;
    // A settings file of the launcher is a few kilobytes: no more than 1 MiB of one is read,
    // and a FIFO or device is said and not read.
    constexpr size_t kLimit = 1u << 20;
    std::string data;
    const char* kind = nullptr;
    const PsxReadStatus st = psx_read_file_bounded(path, kLimit, data, &kind);
    if (st == PSX_READ_NOT_REGULAR || st == PSX_READ_TOO_LARGE)
        std::fprintf(stderr, "psxvarnok: %s; not read\n", psx_read_refusal_text(path, st, kind, kLimit).c_str());
    if (st != PSX_READ_OK) return nullptr;
    char* out = (char*)std::malloc(data.size() + 1);
    if (!out) return nullptr;
    std::memcpy(out, data.data(), data.size());
    out[data.size()] = '\0';
    if (count) *count = data.size();
    return out;
}

int launcher_write_file_atomic(const char* path, const char* data, size_t size)
{
    if (!path || !path[0]) return 0;
    // The whole name, however long: a cut one could be some other file.
    const std::string tmp_name = std::string(path) + ".tmp" + std::to_string((long)getpid());
    const char* tmp = tmp_name.c_str();
    // Whatever stands at the name goes first (unlinking never follows a link: a link planted
    // there cannot redirect the write), then the file is made new, so nothing there is reused.
    ::unlink(tmp);
    std::FILE* f = std::fopen(tmp, "wbxe");
    if (!f) {
        std::fprintf(stderr, "[binds] could not write %s: %s\n", path, std::strerror(errno));
        return 0;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmp, path) == 0) return 1;
    std::fprintf(stderr, "[binds] could not write %s: %s\n", path, std::strerror(errno));
    std::remove(tmp);
    return 0;
}

int launcher_remove_stale_temporaries(const char* path)
{
    if (!path || !path[0]) return 0;
    const char* slash = std::strrchr(path, '/');
    const std::string dir = slash ? std::string(path, (size_t)(slash - path + 1)) : std::string("./");
    const std::string head = std::string(slash ? slash + 1 : path) + ".tmp";
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (const dirent* e = readdir(d)) {
        const char* name = e->d_name;
        if (std::strncmp(name, head.c_str(), head.size()) != 0) continue;
        const char* digits = name + head.size();
        long pid = 0;
        bool number = *digits >= '1' && *digits <= '9';
        for (const char* c = digits; number && *c; ++c) {
            number = *c >= '0' && *c <= '9' && pid <= 99999999;
            pid = pid * 10 + (*c - '0');
        }
        if (!number || pid == (long)getpid()) continue;
        // A writer that still runs owns its file (a process of another user counts as running).
        if (kill((pid_t)pid, 0) == 0 || errno == EPERM) continue;
        const std::string full = dir + name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (std::remove(full.c_str()) == 0) ++removed;
    }
    closedir(d);
    return removed;
}

namespace {

bool ieq_n(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

size_t skip_blanks(const std::string& s, size_t i = 0)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

bool is_header(const std::string& line) { return skip_blanks(line) < line.size() && line[skip_blanks(line)] == '['; }

std::string header_name(const std::string& line)
{
    const size_t open = skip_blanks(line) + 1;
    const size_t close = line.find(']', open);
    return line.substr(open, close == std::string::npos ? std::string::npos : close - open);
}

// After position i: the key (ignoring case), optional blanks, then "=".
bool key_assign_at(const std::string& line, size_t i, const char* key)
{
    const size_t n = std::strlen(key);
    if (line.size() < i + n || !ieq_n(line.c_str() + i, key, n)) return false;
    i = skip_blanks(line, i + n);
    return i < line.size() && line[i] == '=';
}

bool blank_line(const std::string& s) { return skip_blanks(s) == s.size(); }

}  // namespace

int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value)
{
    if (!path || !section || !key) return 0;
    size_t size = 0;
    char* raw = read_whole(path, &size);
    std::vector<std::string> lines;
    if (raw) {
        size_t start = 0;
        for (size_t i = 0; i <= size; ++i) {
            if (i == size || raw[i] == '\n') {
                if (i == size && start == size) break;
                std::string line(raw + start, i - start);
                if (i < size && !line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
                start = i + 1;
            }
        }
        std::free(raw);
    }
    char entry[768];
    std::snprintf(entry, sizeof entry, "%s = %s", key, value ? value : "");

    size_t head = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (is_header(lines[i]) && lps_streq_ci(header_name(lines[i]).c_str(), section)) {
            head = i;
            break;
        }
    if (head == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.emplace_back(entry);
    } else {
        size_t end = head + 1;
        while (end < lines.size() && !is_header(lines[end])) ++end;
        // Readers take a key's last assignment in any section of that name, so that is the one
        // to change.
        size_t hit = end;
        bool inside = false;
        for (size_t i = head; i < lines.size(); ++i) {
            if (is_header(lines[i])) {
                inside = lps_streq_ci(header_name(lines[i]).c_str(), section);
                continue;
            }
            const size_t b = skip_blanks(lines[i]);
            if (inside && b < lines[i].size() && lines[i][b] != '#' && key_assign_at(lines[i], b, key)) hit = i;
        }
        for (size_t i = head + 1; i < end && hit == end; ++i) {
            size_t b = skip_blanks(lines[i]);
            if (b < lines[i].size() && lines[i][b] == '#' && key_assign_at(lines[i], skip_blanks(lines[i], b + 1), key))
                hit = i;
        }
        if (hit != end) {
            lines[hit] = entry;
        } else {
            size_t after = head;
            for (size_t i = head + 1; i < end; ++i)
                if (!blank_line(lines[i])) after = i;
            lines.insert(lines.begin() + (long)after + 1, std::string(entry));
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return launcher_write_file_atomic(path, out.data(), out.size());
}

// ---- hotkeys ----

const char* const kHotkeyKey[LAUNCHER_HOTKEY_COUNT] = {
    "Fullscreen", "Reset",       "Pause",          "PauseDimmed",   "Turbo",      "WindowBigger",
    "WindowSmaller", "VolumeUp", "VolumeDown",     "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer", "SolarLive",  "Rewind",         "SaveStateMenu"};
const char* const kHotkeyDefaultLabel[LAUNCHER_HOTKEY_COUNT] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -", "F", "R", "", "", "", "F8", "F7"};

void launcher_hotkey_value(uint32_t keycode, uint16_t modifiers, char* buffer, size_t size)
{
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    if (keycode == 0) return;
    const char* name = sdl3::SDL_GetKeyName(keycode);
    if (!name || !name[0]) return;
    // A key named by a control character (a line break would end the line) has no text here.
    for (const char* c = name; *c; ++c)
        if ((unsigned char)*c < 0x20 || *c == 0x7F) return;
    std::string text;
    if (modifiers & sdl3::SDL_KMOD_CTRL) text += "Ctrl+";
    if (modifiers & sdl3::SDL_KMOD_ALT) text += "Alt+";
    if (modifiers & sdl3::SDL_KMOD_SHIFT) text += "Shift+";
    // "," separates bindings and "#" starts a comment in [KeyMap]; such keys are written as
    // words the front end reads back ("Comma", "Keypad Hash").
    for (const char* c = name; *c; ++c) {
        if (*c == ',') text += "Comma";
        else if (*c == '#') text += "Hash";
        else text += *c;
    }
    if (text.size() > 63) text.resize(63);
    lm_copy_text(buffer, size, text.c_str());
}

void launcher_binds_read_hotkey_labels(LauncherModel* model)
{
    if (!model) return;
    for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i)
        lm_copy_text(model->hotkey_labels[i], sizeof model->hotkey_labels[i], kHotkeyDefaultLabel[i]);
    const char* path = g_launcher_config_path && g_launcher_config_path[0] ? g_launcher_config_path : "config.ini";
    size_t size = 0;
    char* raw = read_whole(path, &size);
    if (!raw) return;
    bool active = false;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i != size && raw[i] != '\n') continue;
        // A line ends at a zero byte too, as the front end reads it.
        std::string line(raw + start, strnlen(raw + start, i - start));
        start = i + 1;
        if (i < size && !line.empty() && line.back() == '\r') line.pop_back();
        line.erase(0, skip_blanks(line));
        // Section names as launcher_ini_kv_write reads them (blanks after a name without "]" count).
        if (!line.empty() && line[0] == '[') {
            active = lps_streq_ci(header_name(line).c_str(), "KeyMap");
            continue;
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (!active || eq == std::string::npos) continue;
        std::string k = line.substr(0, eq);
        while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.pop_back();
        std::string v = line.substr(skip_blanks(line, eq + 1));
        const size_t hash = v.find('#');
        if (hash != std::string::npos) v.resize(hash);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
        for (int h = 0; h < LAUNCHER_HOTKEY_COUNT; ++h)
            if (lps_streq_ci(k.c_str(), kHotkeyKey[h])) {
                if (v.size() > 31) v.resize(31);
                lm_copy_text(model->hotkey_labels[h], sizeof model->hotkey_labels[h], v.c_str());
            }
    }
    std::free(raw);
}

void launcher_binds_set_hotkey(LauncherModel* model, int hotkey, uint32_t keycode, uint16_t modifiers)
{
    if (!model || hotkey < 0 || hotkey >= LAUNCHER_HOTKEY_COUNT) return;
    char value[64];
    launcher_hotkey_value(keycode, modifiers, value, sizeof value);
    const char* path = g_launcher_config_path && g_launcher_config_path[0] ? g_launcher_config_path : "config.ini";
    launcher_ini_kv_write(path, "KeyMap", kHotkeyKey[hotkey], value);
    lm_copy_text(model->hotkey_labels[hotkey], sizeof model->hotkey_labels[hotkey], value[0] ? value : "(unbound)");
}
