/*
 * Turns a typed or remembered BIOS path into an existing file, then decides whether this build can
 * run that file. A search tries the path as given, then other spellings of the same model name,
 * then the folders above the executable. Identification reads the file under a 1 MiB bound and
 * matches its length and CRC-32 against psx_bios_registry. The launch check activates the matching
 * backend, while the launcher check fills a verdict record and activates nothing. Both work from
 * the path they are handed, but only the launcher check runs the search itself.
 */
#include "host/startup/bios_resolve.h"

#include <cctype>
#include <system_error>
#include "platform/file_open.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

// A stem without a hyphen is kept whole, so "scph5500.bin" and "bios-jp-scph5500.rom" both give
// "SCPH5500". A stem that ends in a hyphen gives an empty token, which bios_name_matches refuses.
std::string bios_model_token(const fs::path& path) {
    std::string stem = psx_path_text(path.stem());
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem.erase(0, dash + 1);
    // The cast to unsigned char is needed because toupper is undefined for negative char values,
    // which bytes above 0x7F can be.
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stem;
}

bool bios_name_matches(const fs::path& path, const std::string& token) {
    if (token.empty()) return false;
    std::string ext = psx_path_text(path.extension());
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The extension is tested before the token, so a text file or disc image that shares the model
    // name is not taken for a ROM.
    if (ext != ".bin" && ext != ".rom") return false;
    return bios_model_token(path) == token;
}

namespace {

// First regular file in folder whose name carries token; empty when none.
fs::path scan_folder(const fs::path& folder, const std::string& token) {
    std::error_code ec;
    // An empty folder is what parent_path gives for a bare file name; it yields no hit here rather
    // than a scan of the working folder.
    if (folder.empty() || !fs::is_directory(folder, ec)) return {};
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        // Errors on one entry get their own code, so an unreadable entry is skipped while ec keeps
        // reporting the iteration itself.
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || entry_ec) continue;
        // Directory order is unspecified, so with two matching spellings in one folder either may
        // be returned.
        if (bios_name_matches(it->path(), token)) return it->path();
    }
    return {};
}

}  // namespace

fs::path resolve_bios_rom(const fs::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // Anything that exists and is not a folder is accepted here, devices and FIFOs included;
    // psx_read_file_bounded reports those kinds later.
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return path;

    const std::string token = bios_model_token(path);
    const fs::path parent = path.parent_path();
    fs::path hit = scan_folder(parent, token);
    if (!hit.empty()) return hit;
    // For a bare name such as "SCPH1001.BIN" the parent is empty, so this scans "bios" relative to
    // the working folder.
    hit = scan_folder(parent / "bios", token);
    if (!hit.empty()) return hit;
    // Callers detect a miss by comparing the result with what they passed in, so the path must
    // come back unchanged.
    return path;
}

}  // namespace PSXVarnokV4

// ---- sidecar files, the BIOS search and identification ----
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "cdrom/checksum.h"
#include "config/settings_writer.h"
#include "host/startup/startup.h"
#include "launcher/launcher.h"

namespace PSXVarnokV4 {

fs::path sidecar_cfg_path(const char* argv0, const std::string& name) { return exe_dir_from_argv(argv0) / psx_path(name); }

std::string read_cached_path(const char* argv0, const std::string& name)
{
    // One path and its line end: a file longer than the longest path, or of a kind that no read
    // finishes, is said and not used.
    constexpr size_t kLimit = 4096 + 2;
    const std::string file = psx_path_text(sidecar_cfg_path(argv0, name));
    std::string line;
    const char* kind = nullptr;
    const PsxReadStatus st = psx_read_file_bounded(file.c_str(), kLimit, line, &kind);
    if (st == PSX_READ_NOT_REGULAR || st == PSX_READ_TOO_LARGE)
        std::fprintf(stderr, "psxvarnok: %s; not used\n", psx_read_refusal_text(file.c_str(), st, kind, kLimit).c_str());
    if (st != PSX_READ_OK) return {};
    // Without a line end, find returns npos, the largest size_t, and min keeps the whole text. For
    // "a.bin\r\nrest" the text is cut to "a.bin\r", and the loop below drops the carriage return.
    line.resize(std::min(line.size(), line.find('\n')));
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Replaced through a temporary beside it, as settings.toml is; failures are not reported.
void write_cached_path(const char* argv0, const std::string& name, const std::string& path)
{
    // The line end added below is the one read_cached_path cuts off, so a path without line breaks
    // reads back as it was written.
    const fs::path file = sidecar_cfg_path(argv0, name);
    remove_stale_settings_temporaries(file);
    replace_file_contents(file, path + '\n');
}

// Tries the cheapest and most literal meanings first: the name from the working folder, its other
// spellings there, the exact name upward from the executable, other spellings upward, and last a
// "psxvarnok-v4" folder on the way up. An exact name in a higher folder therefore wins over
// another spelling beside the executable.
fs::path resolve_bios_path(const std::string& name, const char* argv0)
{
    if (name.empty()) return {};
    if (path_entry_exists(psx_path(name))) return absolute_or_same(psx_path(name));
    const fs::path r = resolve_bios_rom(psx_path(name));
    // A result that differs from the input is a hit, since resolve_bios_rom returns its argument
    // when it finds nothing.
    if (r != psx_path(name)) return absolute_or_same(r);
    // An absolute name fixes its own folder, so it is not looked up under the executable's
    // folders.
    if (path_is_absolute_for_startup(name)) return psx_path(name);
    std::error_code ec;
    const fs::path exe = absolute_or_same(exe_dir_from_argv(argv0));
    const fs::path d = find_upward(exe, name);
    // find_upward returns the folder in which the name was found, not the file, so the name is
    // joined on again.
    if (!d.empty()) return d / psx_path(name);
    for (fs::path a = exe;;) {
        const fs::path k = a / psx_path(name);
        const fs::path hit = resolve_bios_rom(k);
        if (hit != k && path_entry_exists(hit)) return hit;
        const fs::path p = a.parent_path();
        // The parent of a root is the root itself; without this test the walk would not end.
        if (p.empty() || p == a) break;
        a = p;
    }
    const std::string inner = psx_path_text(fs::path("psxvarnok-v4") / psx_path(name));
    const fs::path d2 = find_upward(exe, inner);
    if (!d2.empty()) return d2 / psx_path(inner);
    return psx_path(name);
}

// A match needs both length and CRC-32. The out values are filled in stages, so a caller that gets
// nullptr can still tell an oversized file, which has a length but no CRC, from a readable file
// that is not in the registry. The caller sets the starting values of out_crc and out_length,
// since early returns leave them untouched.
const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* out_crc, int64_t* out_length,
                                            const char** out_kind)
{
    if (out_kind) *out_kind = nullptr;
    // No image a build is compiled from is larger than 1 MiB: a larger file is only measured.
    constexpr size_t kLimit = 1u << 20;
    const std::string text = psx_path_text(path);
    std::string bytes;
    const PsxReadStatus st = psx_read_file_bounded(text.c_str(), kLimit, bytes, out_kind);
    if (st == PSX_READ_TOO_LARGE) {
        std::error_code ec;
        if (out_length) *out_length = static_cast<int64_t>(fs::file_size(path, ec));
        return nullptr;
    }
    if (st != PSX_READ_OK) return nullptr;
    const auto length = static_cast<std::streamoff>(bytes.size());
    if (out_length) *out_length = static_cast<int64_t>(length);
    if (length <= 0) return nullptr;
    const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    if (out_crc) *out_crc = crc;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        // Registry slots and their image pointers may be null; both are checked before the image
        // is read.
        const PsxBiosImage* img = psx_bios_registry[i] ? psx_bios_registry[i]->image : nullptr;
        if (img && img->rom_length == static_cast<uint64_t>(length) && img->rom_crc32 == crc) return psx_bios_registry[i];
    }
    return nullptr;
}

std::string bios_accepted_images()
{
    std::string out;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosImage* img = psx_bios_registry[i] ? psx_bios_registry[i]->image : nullptr;
        // Built-in images need no file from the user, so they are left out; if nothing remains,
        // the text says that the build ships its own BIOS.
        if (!img || img->built_in) continue;
        if (!out.empty()) out += ", ";
        // The size is shown in whole KB: 524288 / 1024 gives 512.
        out += std::string(img->name ? img->name : "?") + " (" + std::to_string(img->rom_length / 1024) + " KB)";
    }
    return out.empty() ? "(this build ships its own BIOS)" : out;
}

bool validate_bios_for_launch(const std::string& path)
{
    uint32_t crc = 0;
    int64_t length = 0;
    const char* kind = nullptr;
    // Only an activation result of 1 counts as success. On no match, kind separates a file that is
    // not regular, reported on stderr alone, from the mismatch shown through launcher_warning.
    if (const PsxBiosBackend* b = bios_backend_for_file(psx_path(path), &crc, &length, &kind))
        return psx_bios_activate(b) == 1;
    if (kind) {
        std::fprintf(stderr, "psxvarnok: BIOS %s is %s, not a regular file; exiting.\n", path.c_str(), kind);
        return false;
    }
    char text[512];
    // snprintf cuts the text to the buffer, so a long list of accepted images shortens the message
    // instead of overrunning it.
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
                  "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                  static_cast<unsigned long long>(length), crc, bios_accepted_images().c_str());
    launcher_warning("BIOS Mismatch", text);
    return false;
}

}  // namespace PSXVarnokV4

namespace PSXVarnokV4 {

// The verdict is carried by the flags in out, and the return value does not tell good from bad.
// Exceptions derived from std::exception are turned into a message here.
int ae_bios_verify(const char* path, VarnokLauncherCBiosVerify* out)
{
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    // Each call replaces the earlier message and cuts it to the field's size, so the last one said
    // is the one shown.
    auto say = [&](const std::string& text) { std::snprintf(out->message, sizeof out->message, "%s", text.c_str()); };
    try {
        // No path means no file was chosen: usable is set only if OpenBIOS is allowed and is
        // either bundled or the registry is still empty.
        if (!path || !path[0]) {
            if (s_openbios_allowed && psx_bios_bundled()) {
                out->usable = 1;
                say("Using bundled OpenBIOS.");
            } else if (s_openbios_allowed && psx_bios_registry_count == 0) {
                out->usable = 1;
                say("OpenBIOS will be emitted on Generate & rebuild (optional: pick SCPH1001). Play uses "
                    "build-release/ after rebuild.");
            } else {
                say("PlayStation BIOS required (SCPH1001.BIN).");
            }
            return 1;
        }
        fs::path p = resolve_bios_path(path, g_lnch_argv0.c_str());
        if (p.empty()) p = psx_path(path);
        // A FIFO or a device chosen here is refused before anything reads it, so the window
        // never waits on it; no larger file than a BIOS can be is read.
        const std::string file = psx_path_text(p);
        std::string bytes;
        const char* kind = nullptr;
        const PsxReadStatus st = psx_read_file_bounded(file.c_str(), 1u << 20, bytes, &kind);
        if (st == PSX_READ_NOT_REGULAR) {
            say(file + " is " + kind + ", not a regular file.");
            return 1;
        }
        if (st == PSX_READ_CANNOT_OPEN) {
            say("BIOS file not found.");
            return 1;
        }
        std::error_code ec;
        // An oversized file is measured on disk because its contents were refused; for other
        // results ec stays clear and the read status alone decides.
        const long long length = st == PSX_READ_TOO_LARGE ? static_cast<long long>(fs::file_size(p, ec))
                                                           : static_cast<long long>(bytes.size());
        if (st == PSX_READ_FAILED || ec) {
            say("Failed to read BIOS file.");
            return 1;
        }
        // 524288 is 512 * 1024. An oversized file also stops here, so the CRC below is computed
        // only over a complete read.
        if (length != 524288) {
            say("BIOS must be exactly 512 KiB (got " + std::to_string(length) + "). Use SCPH1001.BIN.");
            return 1;
        }
        const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
        char text[160];
        if (crc == kValidatedRetailBiosCrc) {
            out->validated = 1;
            say("SCPH1001.BIN (CRC OK).");
        } else {
            std::snprintf(text, sizeof text, "CRC32 %08X (validated dump is SCPH1001 CRC32 %08X).", crc,
                          kValidatedRetailBiosCrc);
            say(text);
        }
        // An empty registry accepts any 512 KiB image, whatever its CRC. Otherwise the file is
        // identified again by bios_backend_for_file, and a miss replaces the CRC message with the
        // request to rebuild.
        if (psx_bios_registry_count == 0 || bios_backend_for_file(p, nullptr, nullptr)) {
            out->usable = 1;
        } else {
            out->needs_regen = 1;
            say("This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
        }
    } catch (const std::exception& e) {
        say(e.what()[0] ? std::string("BIOS check failed: ") + e.what() : std::string("BIOS check failed."));
    }
    return 1;
}

}  // namespace PSXVarnokV4
