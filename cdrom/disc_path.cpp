/*
 * Decides which file is mounted and which one is read as data for a chosen path. resolve_disc_path
 * starts with both set to the chosen path and then changes them by extension: a cue sheet leads to
 * its data file or to a fallback image, and a track image leads to the cue sheet that lists it.
 * The helpers mostly use the error-code forms of the file system calls, so an unreadable directory
 * ends a search instead of raising an exception.
 */
#include "cdrom/disc_path.h"

#include <system_error>

#include "cdrom/cue_sheet.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

namespace {

// An empty path stays empty, which resolve_disc_path tests for. If the conversion fails, the path
// is used as given.
fs::path absolute_or_self(const fs::path& p) {
    if (p.empty()) return p;
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

// When both files exist the file system decides, so links and different spellings of one file
// compare equal. Otherwise the normalised texts are compared: "a/./b.bin" equals "a/b.bin".
bool same_file_path(const fs::path& a, const fs::path& b) {
    std::error_code e1, e2, e3;
    if (fs::exists(a, e1) && fs::exists(b, e2)) {
        bool eq = fs::equivalent(a, b, e3);
        if (!e3) return eq;
    }
    return a.lexically_normal() == b.lexically_normal();
}

bool exists_not_dir(const fs::path& p) {
    std::error_code e1, e2;
    return fs::exists(p, e1) && !fs::is_directory(p, e2);
}

// A sheet that is not usable owns nothing, so a track file is not replaced by a sheet that could
// not be mounted.
bool owns(const fs::path& cue, const fs::path& chosen) {
    CueSheet sheet = parse_cue_sheet(cue);
    if (!sheet.usable()) return false;
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.resolved, chosen)) return true;
    return false;
}

// The cue sheet that lists the chosen track file, or an empty path.
fs::path find_owning_cue(const fs::path& chosen) {
    // The sheet with the same stem is tried first, which avoids parsing every cue sheet in the
    // directory in the usual case.
    fs::path sibling = chosen;
    sibling.replace_extension(".cue");
    if (exists_not_dir(sibling) && owns(sibling, chosen)) return sibling;

    fs::path dir = chosen.parent_path();
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return {};
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        fs::path p = it->path();
        if (!path_has_extension_ci(p, ".cue")) continue;
        // The sibling was already tested above.
        if (same_file_path(p, sibling)) continue;
        if (owns(p, chosen)) return p;
    }
    return {};
}

bool is_image_extension(const fs::path& p) {
    return path_has_extension_ci(p, ".bin") || path_has_extension_ci(p, ".img") ||
           path_has_extension_ci(p, ".iso") || path_has_extension_ci(p, ".car");
}

// Tries candidates from the most to the least specific: the data file of the sheet, another
// existing binary file it names, an image with the same stem, and last a directory scan.
fs::path find_cue_fallback(const fs::path& cue, const CueSheet& sheet) {
    size_t di = sheet.data_file_index();
    // An index outside the file list means that there is no data file, so the bound is checked
    // before the access.
    if (di < sheet.files.size() && sheet.files[di].is_binary && sheet.files[di].exists) return sheet.files[di].resolved;
    for (const CueFileRef& f : sheet.files)
        if (f.is_binary && f.exists) return f.resolved;
    for (const char* ext : {".bin", ".img", ".iso", ".car"}) {
        fs::path c = cue;
        c.replace_extension(ext);
        if (exists_not_dir(c)) return c;
    }
    fs::path dir = cue.parent_path();
    std::error_code ec;
    if (!dir.empty() && fs::is_directory(dir, ec)) {
        std::string stem = psx_path_text(cue.stem());
        fs::directory_iterator it(dir, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            fs::path p = it->path();
            // Catches names such as "Game.BIN", which the lower-case extensions above miss on a
            // case-sensitive file system. The stem must match exactly, and directory order decides
            // between several hits.
            if (psx_path_text(p.stem()) == stem && is_image_extension(p)) return p;
        }
    }
    return {};
}

std::string quoted_name(const fs::path& p) { return "\"" + psx_path_text(p.filename()) + "\""; }

// Tests the causes in order, as an unread sheet has no entries worth judging. Missing files are
// listed by the name written in the sheet, not by the resolved path.
std::string cue_error(const fs::path& cue, const CueSheet& sheet) {
    std::string head = "The cue sheet " + quoted_name(cue);
    if (!sheet.opened) return head + " could not be read.";
    if (sheet.has_non_binary_file())
        return head + " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be mounted.";
    if (!sheet.files.empty()) {
        std::string m = head + " references files that are not next to it: ";
        bool first = true;
        for (const CueFileRef& f : sheet.files) {
            if (f.exists) continue;
            if (!first) m += ", ";
            m += "\"" + f.name + "\"";
            first = false;
        }
        return m + ".";
    }
    return head + " names no FILE.";
}

fs::path data_path_of(const CueSheet& sheet, const fs::path& requested) {
    size_t di = sheet.data_file_index();
    return di < sheet.files.size() ? sheet.files[di].resolved : requested;
}

}  // namespace

// The requested path is kept unchanged in the result, so callers can tell what was chosen from
// what is mounted.
DiscPathResolution resolve_disc_path(const fs::path& chosen) {
    DiscPathResolution r;
    r.requested = absolute_or_self(chosen);
    r.mount_path = r.data_path = r.requested;
    // A CHD holds its own track list and needs no cue sheet.
    if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd")) return r;

    if (path_has_extension_ci(r.requested, ".cue")) {
        CueSheet sheet = parse_cue_sheet(r.requested);
        if (sheet.usable()) {
            r.uses_cue = true;
            r.data_path = data_path_of(sheet, r.requested);
            return r;
        }
        fs::path fallback = find_cue_fallback(r.requested, sheet);
        if (!fallback.empty()) {
            // The image replaces the sheet for mounting as well as for data, and uses_cue stays
            // false.
            r.mount_path = r.data_path = absolute_or_self(fallback);
            r.binary_fallback = true;
            r.message = "The cue sheet " + quoted_name(r.requested) +
                        " does not resolve to a usable BINARY payload; falling back to " + quoted_name(fallback) +
                        ". CD audio tracks described by the cue will not be available.";
        } else {
            // Without a fallback both paths still name the sheet, and the message carries the
            // reason.
            r.message = cue_error(r.requested, sheet);
        }
        return r;
    }

    if (is_image_extension(r.requested)) {
        fs::path owner = find_owning_cue(r.requested);
        if (owner.empty()) return r;
        // The search returns just the path, so the sheet is parsed again here for its tracks and
        // data file.
        CueSheet sheet = parse_cue_sheet(owner);
        r.mount_path = absolute_or_self(owner);
        r.data_path = data_path_of(sheet, r.requested);
        r.uses_cue = r.cue_substituted = true;
        // With a single track the replacement changes nothing the user would notice, so no message
        // is given.
        if (sheet.tracks.size() > 1)
            r.message = "Mounting " + quoted_name(owner) + " instead of " + quoted_name(r.requested) + " so the disc's " +
                        std::to_string(sheet.tracks.size()) + " tracks (including CD audio) are available.";
    }
    return r;
}

}  // namespace PSXVarnokV4
