/*
 * Saves two kinds of TOML file: the user settings, generated whole from a UserSettings, and a game
 * TOML, in which one boolean under [controller] is set. Both build the complete new text in memory
 * and hand it to replace_file_contents, which writes a synced temporary beside the target and
 * renames it over. If no temporary can be made or moved, the target is rewritten in place with a
 * warning. An interrupted save can leave a temporary behind; a separate clean-up finds those by
 * their name pattern and deletes the ones over an hour old.
 */
#include "config/settings_writer.h"
#include "platform/file_sync.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

namespace {

// Takes over f and closes it on every path, so the caller must not use the handle again. The
// result is true only when the write, the sync and the close have all worked.
bool write_all(std::FILE* f, const std::string& bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fclose(f);
        return false;
    }
    const bool flushed = psx_file_sync(f) && !std::ferror(f);
    // fclose stands on the left so that it runs even after a failed sync; its own result counts
    // because buffered data can still fail to be written there.
    return std::fclose(f) == 0 && flushed;
}

// The fallback: the file is truncated and rewritten where it is. The warning is given only
// when the file was actually opened, i.e. when it has been rewritten without the safety net.
bool write_in_place(const fs::path& path, const std::string& bytes, const char* why) {
    // "wb" empties the file at once, so a failure after this point loses the old contents.
    std::FILE* f = std::fopen(psx_path_text(path).c_str(), "wb");
    if (!f) return false;
    std::fprintf(stderr, "psxvarnok: WARNING: %s %s; rewriting it in place\n", why,
                 psx_path_text(path).c_str());
    return write_all(f, bytes);
}

// A temporary beside the target is named "." + the target's name + ".tmp-" + eight lower-case
// hex digits.
bool is_temporary_of(const std::string& name, const std::string& target_name) {
    // For the target settings.toml, ".settings.toml.tmp-0a1b2c3d" matches. The length must be
    // exact, and upper-case digits fail because the names are made with %08x.
    const std::string head = "." + target_name + ".tmp-";
    if (name.size() != head.size() + 8 || name.compare(0, head.size(), head) != 0) return false;
    for (size_t i = head.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The file a chain of symbolic links ends at (which need not exist yet).
fs::path final_target(const fs::path& path) {
    fs::path p = path;
    // The limit ends a cycle of links, which would otherwise be followed for ever.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) break;
        const fs::path link = fs::read_symlink(p, ec);
        if (ec) break;
        // A relative link counts from the folder that holds it and not from the working directory:
        // conf/a.toml pointing to b.toml gives conf/b.toml.
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p;
}

}  // namespace

bool replace_file_contents(const fs::path& path, const std::string& bytes) {
    // Renaming over a symbolic link would replace the link with a plain file, so the work is done
    // where the chain ends. The temporary goes into that same folder, because a rename cannot
    // cross file systems.
    const fs::path target = final_target(path);
    const fs::path dir = target.parent_path();

    // A file we may not write stays as it is, as it would for a plain rewrite: renaming over
    // it would get round its permissions. Opening for append changes nothing.
    std::error_code ec;
    if (fs::exists(fs::status(target, ec))) {
        std::FILE* probe = std::fopen(psx_path_text(target).c_str(), "ab");
        if (!probe) return false;
        std::fclose(probe);
    }

    // Exclusive creation makes a clash harmless; the stamp only makes one unlikely.
    static unsigned s_serial = 0;
    const auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    fs::path tmp;
    std::FILE* f = nullptr;
    for (int attempt = 0; attempt < 8 && !f; ++attempt) {
        char suffix[32];
        // The stamp is taken once per call, so the serial is what makes the retries differ;
        // multiplying it by an odd number keeps the 32-bit results distinct. %08x pads to exactly
        // eight digits.
        std::snprintf(suffix, sizeof suffix, ".tmp-%08x",  // is_temporary_of's pattern
                      static_cast<unsigned>((stamp * 2654435761ull) >> 7) ^ (++s_serial * 0x9E3779B9u));
        tmp = dir / psx_path("." + psx_path_text(target.filename()) + suffix);
        f = std::fopen(psx_path_text(tmp).c_str(), "wbx");  // never reuse someone else's file
    }
    // A folder that is read-only around a writable file ends up here.
    if (!f) return write_in_place(target, bytes, "no temporary file can be made beside");

    // The mode is copied before the contents go in, so they do not first lie under default
    // permissions, and the rename does not swap the old mode for the default one. An error here is
    // ignored and the save goes on.
    const fs::file_status old = fs::status(target, ec);
    if (!ec && fs::exists(old))
        fs::permissions(tmp, old.permissions(), fs::perm_options::replace, ec);

    if (!write_all(f, bytes)) {
        // The old file is still whole; leave it so.
        fs::remove(tmp, ec);
        return false;
    }
    // The old contents have been left alone until now. write_all has already closed the temporary,
    // which Windows needs before it can be moved.
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return write_in_place(target, bytes, "cannot move a temporary file over");
    }
    return true;
}

// Give it the same path as the save: both follow the links and build the name in the same way.
// Returns the number of files deleted. A file that cannot be examined or removed is skipped.
int remove_stale_settings_temporaries(const fs::path& settings_path) {
    const fs::path target = final_target(settings_path);
    // A bare file name has an empty parent, and an empty path cannot be opened as a directory.
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string name = psx_path_text(target.filename());
    // The hour of grace spares a temporary that another running process may still be writing.
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(1);
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate code for each entry: an error stored in ec would end the whole loop.
        std::error_code fec;
        if (!is_temporary_of(psx_path_text(it->path().filename()), name)) continue;
        // symlink_status does not follow links, so a link whose name fits the pattern is left
        // alone.
        if (!fs::is_regular_file(it->symlink_status(fec)) || fec) continue;
        const auto when = fs::last_write_time(it->path(), fec);
        if (fec || when > cutoff) continue;
        if (fs::remove(it->path(), fec) && !fec) ++removed;
    }
    return removed;
}

namespace {

std::string toml_string(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        // char may be signed. Without the cast a UTF-8 byte such as 0xC3 would be negative, count
        // as below 0x20 and be escaped.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04X", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

// Separators are turned before quoting, so C:\games\a.bin is written as "C:/games/a.bin" and needs
// no escapes.
std::string toml_path(const fs::path& p) {
    std::string text = psx_path_text(p);
    for (char& c : text)
        if (c == '\\') c = '/';
    return toml_string(text);
}

std::string toml_float(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    // %g keeps six significant digits: 0.1234567 is saved as 0.123457.
    std::snprintf(buf, sizeof buf, "%g", v);
    std::string text = buf;
    // TOML would read a bare 1 as an integer, so it is written 1.0. A form such as 1e+20 is
    // already a float.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

const char* toml_bool(bool v) { return v ? "true" : "false"; }

// Collects the file line by line. A TOML key belongs to the last header before it, so a section's
// header must be written before its keys.
class Writer {
public:
    void raw(const std::string& line) { out_ += line; out_ += '\n'; }
    // The value must already be valid TOML, quoted where needed. The blanks line up the equals
    // signs: renderer with 10 and supersampling with 5 both reach column 18.
    void key(const char* name, int blanks, const std::string& value) {
        out_ += name;
        out_.append(static_cast<size_t>(blanks), ' ');
        out_ += "= ";
        out_ += value;
        out_ += '\n';
    }
    // The explicit std::string is needed. A const char* converts to bool in preference to
    // std::string, so without it this overload would call itself without end. For the same reason,
    // do not pass a string literal to key.
    void key(const char* name, int blanks, bool value) { key(name, blanks, std::string(toml_bool(value))); }
    void key(const char* name, int blanks, int32_t value) { key(name, blanks, std::to_string(value)); }
    const std::string& text() const { return out_; }

private:
    std::string out_;
};

// Writes only the settings whose has_ flag is set, so the others override nothing. The [video] and
// [audio] headers are written even when no key follows; the later sections appear only when they
// have one.
std::string settings_text(const UserSettings& u) {
    Writer w;
    w.raw("# psxvarnok user settings - written by the launcher. Safe to hand-edit.");
    w.raw("# Overrides the bundled game.toml; the command line overrides this file.");
    w.raw("");
    w.raw("[video]");
    if (u.has_renderer)
        w.key("renderer", 10, toml_string(u.renderer == 2 ? "vulkan" : u.renderer == 1 ? "opengl" : "software"));
    if (u.has_supersampling) w.key("supersampling", 5, u.supersampling);
    if (u.has_window_width) w.key("window_width", 6, u.window_width);
    if (u.has_antialiasing) w.key("antialiasing", 6, u.antialiasing);
    if (u.has_texture_filtering)
        w.key("texture_filtering", 1, toml_string(u.texture_filtering == 0 ? "nearest" : "bilinear"));
    if (u.has_fmv_filter) {
        static const char* const kNames[] = {"nearest", "bilinear", "sharp"};
        const int32_t f = u.fmv_filter;
        // Any code outside 0..2 becomes "bicubic", which covers 3 and also keeps f from indexing
        // past the array.
        w.key("fmv_filter", 8, toml_string(f >= 0 && f <= 2 ? kNames[f] : "bicubic"));
    }
    if (u.has_geometry_correction) w.key("geometry_correction", 3, u.geometry_correction);
    if (u.has_perspective_texturing) w.key("perspective_texturing", 1, u.perspective_texturing);
    if (u.has_crt_filter) {
        static const char* const kNames[] = {"raw", "crt", "composite", "trinitron"};
        const int32_t f = u.crt_filter;
        // Here a code outside 1..3 falls back to "raw", which covers 0.
        w.key("crt_filter", 8, toml_string(f >= 1 && f <= 3 ? kNames[f] : "raw"));
    }
    if (u.has_scanlines) w.key("scanlines", 9, u.scanlines);
    if (u.has_scanline_strength) w.key("scanline_strength", 1, toml_float(u.scanline_strength));
    if (u.has_auto_skip_fmv) w.key("auto_skip_fmv", 5, u.auto_skip_fmv);
    if (u.has_fast_boot) w.key("fast_boot", 9, u.fast_boot);
    if (u.has_bios_hle) w.key("bios_hle", 10, u.bios_hle);
    if (u.has_fullscreen) w.key("fullscreen", 8, u.fullscreen);
    if (u.has_low_latency_input) w.key("low_latency_input", 1, u.low_latency_input);
    if (u.has_vsync)
        w.key("vsync", 13, toml_string(u.vsync == 0 ? "immediate" : u.vsync < 0 ? "adaptive" : "on"));
    if (u.has_frame_interpolation) w.key("frame_interpolation", 1, u.frame_interpolation);
    if (u.has_frame_interpolation_fps) w.key("frame_interpolation_fps", 1, u.frame_interpolation_fps);
    if (u.has_aspect_ratio)
        w.key("aspect_ratio", 6,
              toml_string(std::to_string(u.aspect_num) + ":" + std::to_string(u.aspect_den)));
    if (u.has_adaptive_view) w.key("adaptive_view", 5, u.adaptive_view);
    if (u.has_rewind) w.key("rewind", 12, u.rewind);
    if (u.has_rewind_depth) w.key("rewind_depth", 6, u.rewind_depth);
    if (u.has_rewind_interval) w.key("rewind_interval", 3, u.rewind_interval);

    w.raw("");
    w.raw("[audio]");
    if (u.has_frequency) w.key("frequency", 1, u.frequency);
    if (u.has_spu_hq) w.key("spu_hq", 1, u.spu_hq);

    // This test must name every key of the section. One added below but not here would be lost
    // whenever it is the only one set.
    if (u.has_rewind_pad || u.has_save_state_menu_pad || u.has_fast_forward_pad ||
        u.has_fast_forward_toggle_pad) {
        w.raw("");
        w.raw("[hotkeys]");
        if (u.has_rewind_pad) w.key("rewind_pad", 1, u.rewind_pad);
        if (u.has_save_state_menu_pad) w.key("save_state_menu_pad", 1, u.save_state_menu_pad);
        if (u.has_fast_forward_pad) w.key("fast_forward_pad", 1, u.fast_forward_pad);
        if (u.has_fast_forward_toggle_pad) w.key("fast_forward_toggle_pad", 1, u.fast_forward_toggle_pad);
    }
    if (u.has_skip_launcher) {
        w.raw("");
        w.raw("[launcher]");
        w.key("skip_launcher", 1, u.skip_launcher);
    }
    // An empty name or URL counts as unset, and the header is left out if neither remains.
    const bool name = u.has_player_name && !u.player_name.empty();
    const bool lobby = u.has_lobby_url && !u.lobby_url.empty();
    if (name || lobby) {
        w.raw("");
        w.raw("[netplay]");
        if (name) w.key("player_name", 1, toml_string(u.player_name));
        if (lobby) w.key("lobby_url", 1, toml_string(u.lobby_url));
    }
    if (u.has_bios_path) {
        w.raw("");
        w.raw("[bios]");
        w.key("path", 1, toml_path(u.bios_path));
    }
    if (u.has_disc_path || u.has_disc_selected) {
        w.raw("");
        w.raw("[disc]");
        if (u.has_disc_path) w.key("path", 1, toml_path(u.disc_path));
        if (u.has_disc_selected) w.key("selected", 1, u.disc_selected);
    }
    if (u.has_memcard_dir || u.has_card1 || u.has_card2 || u.has_enable1 || u.has_enable2) {
        w.raw("");
        w.raw("[memcard]");
        if (u.has_memcard_dir) w.key("dir", 5, toml_path(u.memcard_dir));
        if (u.has_card1) w.key("card1", 3, toml_path(u.card1));
        if (u.has_card2) w.key("card2", 3, toml_path(u.card2));
        if (u.has_enable1) w.key("enable1", 1, u.enable1);
        if (u.has_enable2) w.key("enable2", 1, u.enable2);
    }
    // Gathers the flags of the general keys and of all five pads, to decide whether the section is
    // written at all.
    bool any_pad = u.has_deadzone || u.has_multitap || u.has_multitap_analog;
    for (int p = 0; p < 5; ++p)
        any_pad = any_pad || u.has_pad_device[p] || u.has_pad_mode[p] || u.has_pad_deadzone[p];
    if (any_pad) {
        w.raw("");
        w.raw("[controller]");
        for (int p = 0; p < 5; ++p) {
            if (u.has_pad_device[p]) w.key(kDevKeys[p], 1, toml_string(u.pad_device[p]));
            if (u.has_pad_mode[p])
                w.key(kModeKeys[p], 3, toml_string(u.pad_mode[p] == 2 ? "digital" : "analog"));
            if (u.has_pad_deadzone[p]) w.key(kDzKeys[p], 1, u.pad_deadzone[p]);
        }
        if (u.has_multitap) w.key("multitap", 2, u.multitap);
        if (u.has_multitap_analog) w.key("multitap_analog", 1, u.multitap_analog);
        // Pad 0's own value takes precedence for the general key: with 8000 for pad 0 and 4000 in
        // u.deadzone, 8000 is written.
        if (u.has_deadzone || u.has_pad_deadzone[0])
            w.key("deadzone", 2, u.has_pad_deadzone[0] ? u.pad_deadzone[0] : u.deadzone);
    }
    if (u.has_language) {
        w.raw("");
        w.raw("[localization]");
        w.key("language", 1, toml_string(u.language));
    }
    if (u.has_quillo_mode || u.has_extra_early || u.has_extra_late) {
        w.raw("");
        w.raw("[quillo_timing]");
        if (u.has_quillo_mode) w.key("mode", 1, toml_string(u.quillo_mode));
        if (u.has_extra_early) w.key("extra_early", 1, u.extra_early);
        if (u.has_extra_late) w.key("extra_late", 1, u.extra_late);
    }
    return w.text();
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

size_t first_nonblank(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    return i;
}

bool is_header_line(const std::string& line) {
    const size_t i = first_nonblank(line);
    return i < line.size() && line[i] == '[';
}

bool is_controller_header(const std::string& line) {
    if (!is_header_line(line)) return false;
    // Only the exact name counts, so [controller.x] and [[controller]] are turned down. Text after
    // the closing bracket, such as a comment, does no harm.
    const size_t open = line.find('[');
    const size_t close = line.find(']', open + 1);
    if (close == std::string::npos) return false;
    return line.compare(open + 1, close - open - 1, "controller") == 0 && close - open - 1 == 10;
}

// Does this body line assign key? Besides `key =` and `key=`, any run of blanks before "="
// and the quoted forms count too: they set the same key, and leaving one of them beside our
// new line would make the file unreadable.
bool assigns_key(const std::string& line, const std::string& key) {
    size_t i = first_nonblank(line);
    if (i >= line.size() || line[i] == '#') return false;
    const std::string rest = line.substr(i);
    size_t after = std::string::npos;
    if (rest.compare(0, key.size(), key) == 0) {
        after = key.size();
    } else if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
        const char q = rest[0];
        // The size test comes first so that the closing quote can be indexed; it must be the same
        // kind as the opening one.
        if (rest.size() >= key.size() + 2 && rest.compare(1, key.size(), key) == 0 &&
            rest[key.size() + 1] == q)
            after = key.size() + 2;
    }
    if (after == std::string::npos) return false;
    while (after < rest.size() && is_blank(rest[after])) ++after;
    // This also rules out longer names: looking for p1_analog in "p1_analog_x = 1" stops at the
    // underscore and not at an equals sign.
    return after < rest.size() && rest[after] == '=';
}

}  // namespace

// The text comes from settings alone and the old file is not merged in, so comments and unknown
// keys in it do not survive a save.
bool save_user_settings(const fs::path& path, const UserSettings& settings) {
    std::error_code ec;
    // The error is not tested, because without the folder the write below fails and returns false.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    return replace_file_contents(path, settings_text(settings));
}

// Sets one key and returns false, leaving the file alone, when it cannot be read. The key is
// written unquoted, so it must be a valid bare TOML key. A missing file is created with just this
// table.
bool upsert_game_toml_controller_bool(const fs::path& path, const char* key, bool value) {
    if (!key || !*key) return false;
    const std::string k = key;

    std::string text;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (fs::exists(st)) {
        if (!fs::is_regular_file(st)) return false;
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;  // rewriting from empty text would lose the file
        std::ostringstream buf;
        buf << in.rdbuf();
        if (in.bad()) return false;
        text = buf.str();
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
        return false;
    }

    const std::string new_line = k + " = " + toml_bool(value);

    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // Line ends are removed here and put back as plain newlines when the table exists, so a
        // CRLF file then comes out with LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }

    // The value lines.size() stands for "no such header".
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_controller_header(lines[i])) {
            header = i;
            break;
        }
    }

    std::string result;
    if (header == lines.size()) {
        result = text;
        if (!result.empty() && result.back() != '\n') result += '\n';
        result += "\n[controller]\n" + new_line + "\n";
    } else {
        size_t body_end = header + 1;
        while (body_end < lines.size() && !is_header_line(lines[body_end])) ++body_end;

        bool found = false;
        for (size_t i = header + 1; i < body_end; ++i) {
            if (!assigns_key(lines[i], k)) continue;
            if (!found) {
                found = true;
                // The whole line is replaced, so a trailing comment on it goes too.
                lines[i] = new_line;
            } else {
                // A second assignment of the key is already a broken table: keep one.
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                // The erase has moved the next line into slot i, so step back to see it. i cannot
                // wrap, as the first match lies before it.
                --i;
                --body_end;
            }
        }
        if (!found) {
            // Places the key after the last line of the table that is not blank, so the gap before
            // the next header stays. In an empty table it goes directly below the header.
            size_t at = header + 1;
            for (size_t i = header + 1; i < body_end; ++i)
                if (first_nonblank(lines[i]) < lines[i].size()) at = i + 1;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), new_line);
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) result += '\n';
            result += lines[i];
        }
        // The split leaves no empty last line for a final newline, so it is put back only if the
        // file had one: "a\nb\n" was split into "a" and "b".
        if (!text.empty() && text.back() == '\n') result += '\n';
    }
    return replace_file_contents(path, result);
}

}  // namespace PSXVarnokV4
