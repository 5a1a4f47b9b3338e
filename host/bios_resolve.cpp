/*
 * Turns a requested BIOS path into one that exists, comparing model tokens instead of whole file
 * names. The request and each candidate go through the same token function, so prefix and case
 * drop out on both sides. File system errors count as "not found" and are not thrown.
 */
#include "host/bios_resolve.h"

#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

std::string bios_model_token(const fs::path& path) {
    std::string stem = path.stem().string();
    // Without a dash the whole stem is the token.
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem.erase(0, dash + 1);
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stem;
}

bool bios_name_matches(const fs::path& path, const std::string& token) {
    if (token.empty()) return false;
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".bin" && ext != ".rom") return false;
    return bios_model_token(path) == token;
}

namespace {

// First regular file in folder whose name carries token; empty when none.
fs::path scan_folder(const fs::path& folder, const std::string& token) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return {};
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    // increment(ec) reports a failure through ec, where ++ would throw.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        // A separate error code, so one unreadable entry is skipped without ending the scan.
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || entry_ec) continue;
        if (bios_name_matches(it->path(), token)) return it->path();
    }
    return {};
}

}  // namespace

fs::path resolve_bios_rom(const fs::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return path;

    const std::string token = bios_model_token(path);
    // For a bare file name the parent is empty: the first scan finds nothing and the second looks
    // in "bios" under the working directory.
    const fs::path parent = path.parent_path();
    fs::path hit = scan_folder(parent, token);
    if (!hit.empty()) return hit;
    hit = scan_folder(parent / "bios", token);
    if (!hit.empty()) return hit;
    return path;
}

}  // namespace PSXVarnokV4
