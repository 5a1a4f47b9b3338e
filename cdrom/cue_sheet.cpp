/*
 * Reads a cue sheet line by line into a list of files and a list of tracks, and finds each named
 * file on disk. The parser carries the file and track in force from line to line: a FILE line
 * opens a file, a TRACK line sets the number and mode, and INDEX 01 turns them into a track entry.
 * Keywords are matched on an upper-case copy, while file names are taken from the original line.
 * Malformed lines are skipped without an error.
 */
#include "cdrom/cue_sheet.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

namespace {

// A real sheet is a few kilobytes; anything far larger is not a cue sheet and is not read.
constexpr std::uintmax_t kMaxCueBytes = 1u << 20;

std::string upper_copy(const std::string& s) {
    std::string u = s;
    // The cast matters because toupper is undefined for negative char values. One byte maps to one
    // byte, so positions found in the copy also hold in the original.
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Position of the first non-blank character.
size_t skip_blanks(const std::string& s, size_t i) {
    while (i < s.size() && is_blank(s[i])) ++i;
    return i;
}

// Moves i just past the word, so repeated calls walk along the line. At the end of the text the
// result is empty.
std::string next_word(const std::string& s, size_t& i) {
    i = skip_blanks(s, i);
    size_t b = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    return s.substr(b, i - b);
}

// The keyword must open the line (after blanks) and stand as a word of its own.
bool starts_with_keyword(const std::string& upper, const char* keyword, size_t* after) {
    size_t i = skip_blanks(upper, 0);
    size_t n = std::char_traits<char>::length(keyword);
    if (upper.compare(i, n, keyword) != 0) return false;
    size_t e = i + n;
    // A quote may follow directly, so FILE"A.BIN" matches, but FILENAME does not.
    if (e < upper.size() && !is_blank(upper[e]) && upper[e] != '"') return false;
    *after = e;
    return true;
}

}  // namespace

// Demands that every file is BINARY and present; one bad file spoils the sheet, and so does an
// empty list.
bool CueSheet::usable() const {
    if (!opened || files.empty()) return false;
    for (const CueFileRef& f : files)
        if (!f.is_binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const CueFileRef& f : files)
        if (!f.is_binary) return true;
    return false;
}

// Picks the file of the first data track. The fallback of 0 is also returned when there are no
// files, so it is not proof that an entry exists.
size_t CueSheet::data_file_index() const {
    for (const CueTrackRef& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

bool path_has_extension_ci(const fs::path& path, const std::string& extension) {
    std::string ext = psx_path_text(path.extension());
    // path.extension() keeps its dot, so the argument needs one too, as in ".cue".
    if (ext.size() != extension.size()) return false;
    return upper_copy(ext) == upper_copy(extension);
}

fs::path resolve_cue_relative_file(const fs::path& cue_directory, const std::string& name) {
    std::string n = name;
    for (char& c : n)
        if (c == '\\') c = '/';
    // Names such as C:\x\a.bin or \\host\a.bin already say where they start, so the sheet's
    // directory is not put in front.
    bool drive_absolute = n.size() >= 3 && n[1] == ':' && n[2] == '/';
    bool network = n.size() >= 2 && n[0] == '/' && n[1] == '/';
    fs::path candidate = (drive_absolute || network) ? psx_path(n) : cue_directory / psx_path(n);

    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;

    fs::path parent = candidate.parent_path();
    if (parent.empty()) parent = ".";
    ec.clear();
    // No exact match, so the directory is searched for the name without regard to case. Only the
    // last path component is treated this way; the folders above it must match as written.
    if (fs::is_directory(parent, ec)) {
        std::string want = upper_copy(psx_path_text(candidate.filename()));
        fs::directory_iterator it(parent, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            fs::path entry = it->path();
            if (upper_copy(psx_path_text(entry.filename())) == want) {
                // Returns the spelling found on disk, joined to the directory as it was first
                // written, without the "." used for searching.
                return candidate.parent_path().empty() ? entry.filename() : candidate.parent_path() / entry.filename();
            }
        }
    }
    // Returned even though nothing was found, so the caller has to test for existence.
    return candidate;
}

// A directory, an unreadable path or an oversized file gives a sheet with opened still false. Once
// the stream opens, opened stays true even if no line is understood.
CueSheet parse_cue_sheet(const fs::path& path) {
    CueSheet sheet;
    std::error_code ec;
    if (fs::is_directory(path, ec)) return sheet;
    ec.clear();
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxCueBytes) return sheet;
    std::ifstream in(path, std::ios::binary);
    if (!in) return sheet;
    sheet.opened = true;
    fs::path dir = path.parent_path();

    int current = -1;
    bool current_audio = false;
    // What the TRACK lines under the FILE in force name: a 2352-byte mode, any other mode. The
    // TRACK lines after an ignored FILE line belong to no file.
    bool file_in_force = false, file_raw_mode = false, file_other_mode = false;
    // raw_tracks depends on all TRACK lines under a file, so it can be settled only at the next
    // FILE line or at the end of the sheet.
    auto close_file = [&] {
        if (file_in_force) sheet.files.back().raw_tracks = file_raw_mode && !file_other_mode;
        file_in_force = file_raw_mode = file_other_mode = false;
    };
    bool have_index0 = false;
    int32_t index0 = 0;

    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string upper = upper_copy(line);
        size_t after = 0;

        if (starts_with_keyword(upper, "FILE", &after)) {
            close_file();
            current = -1;
            // Index positions count from the start of their file, so an INDEX 00 seen under the
            // previous file must not carry over.
            have_index0 = false;
            index0 = 0;
            // The name is cut from the original line to keep its letter case.
            std::string rest = line.substr(after);
            std::string name;
            size_t i = 0;
            size_t q = rest.find('"');
            if (q != std::string::npos) {
                size_t q2 = rest.find('"', q + 1);
                if (q2 == std::string::npos || q2 == q + 1) continue;
                name = rest.substr(q + 1, q2 - q - 1);
                i = q2 + 1;
            } else {
                name = next_word(rest, i);
                if (name.empty()) continue;
            }
            std::string type = next_word(rest, i);
            CueFileRef ref;
            ref.name = name;
            ref.is_binary = upper_copy(type) == "BINARY";
            ref.resolved = resolve_cue_relative_file(dir, name);
            std::error_code e1, e2;
            ref.exists = fs::exists(ref.resolved, e1) && !fs::is_directory(ref.resolved, e2);
            sheet.files.push_back(std::move(ref));
            file_in_force = true;
            continue;
        }

        int number = 0;
        char mode[32] = {};
        if (starts_with_keyword(upper, "TRACK", &after) &&
            std::sscanf(upper.c_str(), " TRACK %d %31s", &number, mode) == 2) {
            // Track numbers outside 1-99 do not exist on a CD; their INDEX lines are ignored.
            current = (number >= 1 && number <= 99) ? number : -1;
            const std::string m = mode;
            current_audio = m.find("AUDIO") != std::string::npos;
            (m == "MODE1/2352" || m == "MODE2/2352" || m == "AUDIO" ? file_raw_mode : file_other_mode) = true;
            have_index0 = false;
            index0 = 0;
            continue;
        }

        int idx = 0, mm = 0, ss = 0, ff = 0;
        if (starts_with_keyword(upper, "INDEX", &after) &&
            std::sscanf(upper.c_str(), " INDEX %d %d:%d:%d", &idx, &mm, &ss, &ff) == 4) {
            // An INDEX needs a valid TRACK before it and at least one file.
            if (current <= 0 || sheet.files.empty()) continue;
            if (mm < 0 || ss < 0 || ff < 0) continue;
            // Converts minutes, seconds and frames to frames, at 75 a second: 03:10:25 is 13500 +
            // 750 + 25 = 14275. The 64-bit sum lets the range check below run before the value is
            // narrowed.
            long long pos = static_cast<long long>(mm) * 4500 + static_cast<long long>(ss) * 75 + ff;
            if (pos > INT32_MAX) continue;
            // INDEX 00 is only remembered; the track is recorded when INDEX 01 arrives. Higher
            // index numbers have no effect.
            if (idx == 0) {
                index0 = static_cast<int32_t>(pos);
                have_index0 = true;
            } else if (idx == 1) {
                CueTrackRef t;
                t.number = current;
                t.audio = current_audio;
                t.file_index = sheet.files.size() - 1;
                t.index1 = static_cast<int32_t>(pos);
                t.index0 = have_index0 ? index0 : 0;
                t.has_index0 = have_index0;
                sheet.tracks.push_back(t);
                // Ends the track, so a repeated INDEX 01 cannot add it twice.
                current = -1;
            }
        }
    }
    // The last file has no FILE line after it to settle its raw_tracks.
    close_file();
    return sheet;
}

}  // namespace PSXVarnokV4
