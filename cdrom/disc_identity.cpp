/*
 * Opens a disc image once to read its track layout and again to look for the volume descriptor and
 * boot serial, and gathers the findings in one DiscIdentity. identify_disc resolves the path,
 * hashes a text form of the TOC, then passes the record to chd_route or file_route by the
 * extension of the resolved mount path. Both routes work in the same order: volume descriptor,
 * serial scan, region, optional CRC. A failing step writes its message over id.error, so the last
 * failure is the one reported, and fields filled before it keep their values.
 */
#include "cdrom/disc_identity.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "cdrom/checksum.h"
#include "cdrom/cue_sheet.h"
#include "cdrom/disc_path.h"
#include "cdrom/iso_reader.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

namespace {

// The two limits cover the same amount of data, since 8192 sectors of 2048 bytes are 16 MiB. In a
// raw image file the same 16 MiB also hold sync and header bytes, so they reach about 7133
// sectors.
constexpr size_t kScanBytes = 16u << 20;
constexpr uint32_t kScanSectors = 8192;

std::string upper_copy(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Uses memchr to jump to the next byte equal to the first one of s and compares the rest there.
// The size check up front keeps last from falling before first, and an empty s counts as not
// found.
bool contains_bytes(const std::vector<uint8_t>& buf, const std::string& s) {
    if (s.empty() || s.size() > buf.size()) return false;
    const uint8_t* first = buf.data();
    const uint8_t* last = buf.data() + buf.size() - s.size();
    for (const uint8_t* p = first; p <= last; ++p) {
        p = static_cast<const uint8_t*>(std::memchr(p, static_cast<unsigned char>(s[0]), static_cast<size_t>(last - p) + 1));
        if (!p) return false;
        if (std::memcmp(p, s.data(), s.size()) == 0) return true;
    }
    return false;
}

// Type 1, the identifier CD001 and version 1 mark a primary volume descriptor. The caller must
// supply at least 7 readable bytes.
bool is_pvd(const uint8_t* b) { return b[0] == 1 && std::memcmp(b + 1, "CD001", 5) == 0 && b[6] == 1; }

// The volume identifier is a space-padded field of 32 bytes at offset 40. Just trailing spaces and
// tabs are cut, so inner spaces stay.
std::string volume_id_of(const uint8_t* pvd) {
    std::string id(reinterpret_cast<const char*>(pvd + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    return id;
}

// Finds the first "cdrom:" path, in any letter case, whose file name has the form of a serial. For
// example "cdrom:\SLUS_005.94;1" is collected as "SLUS_005.94", reduced to "SLUS00594" and
// returned as "SLUS-00594". Returns an empty string when no candidate fits.
std::string scan_boot_serial(const std::vector<uint8_t>& buf) {
    const size_t n = buf.size();
    // The bound keeps all six compared bytes and at least one byte after the colon inside the
    // buffer, and it also covers buffers shorter than that.
    for (size_t i = 0; i + 6 < n; ++i) {
        if (std::tolower(buf[i]) != 'c' || std::tolower(buf[i + 1]) != 'd' || std::tolower(buf[i + 2]) != 'r' ||
            std::tolower(buf[i + 3]) != 'o' || std::tolower(buf[i + 4]) != 'm' || buf[i + 5] != ':')
            continue;
        size_t j = i + 6;
        while (j < n && (buf[j] == '\\' || buf[j] == '/')) ++j;
        std::string collected;
        // The length cap ends the collection when binary data without a terminator follows the
        // colon. The semicolon ends the name before its ISO9660 version number.
        while (j < n && collected.size() < 33) {
            uint8_t c = buf[j];
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            collected.push_back(static_cast<char>(c));
            ++j;
        }
        // Drops leading directories, so a boot file in a subdirectory yields its own name.
        size_t sep = collected.find_last_of("\\/");
        if (sep != std::string::npos) collected = collected.substr(sep + 1);
        std::string alnum;
        for (char c : collected)
            if (std::isalnum(static_cast<unsigned char>(c))) alnum.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        // Four letters and five digits are required, and characters after the ninth are ignored. A
        // candidate that fails does not end the search; the outer loop goes on from the next byte.
        if (alnum.size() >= 9) {
            bool ok = true;
            for (int k = 0; k < 4; ++k) ok = ok && std::isalpha(static_cast<unsigned char>(alnum[k]));
            for (int k = 4; k < 9; ++k) ok = ok && std::isdigit(static_cast<unsigned char>(alnum[k]));
            if (ok) return alnum.substr(0, 4) + "-" + alnum.substr(4, 5);
        }
    }
    return {};
}

// Maps the four-letter prefix to a region. An unknown prefix or a serial shorter than four
// characters gives an empty region.
std::string region_from_serial(const std::string& serial) {
    if (serial.size() < 4) return {};
    std::string p = upper_copy(serial.substr(0, 4));
    if (p == "SCUS" || p == "SLUS" || p == "LSP9") return "NTSC-U";
    if (p == "SCES" || p == "SLES" || p == "SCED" || p == "SLED") return "PAL";
    if (p == "SCPS" || p == "SLPS" || p == "SLPM" || p == "SCPM" || p == "ESPM") return "NTSC-J";
    return {};
}

// Looks for the expected serial in two spellings, because the disc may hold it as a boot file
// name: "SLUS-00594" is also tried as "SLUS_005.94". The byte search is case-sensitive against the
// upper-case forms. The last test accepts a serial that scan_boot_serial normalised from some
// other spelling.
bool serial_matches(const std::vector<uint8_t>& buf, const std::string& expected, const std::string& serial) {
    std::string up = upper_copy(expected);
    std::string alt = up;
    if (up.size() == 10 && up[4] == '-') alt = up.substr(0, 4) + "_" + up.substr(5, 3) + "." + up.substr(8, 2);
    return contains_bytes(buf, up) || contains_bytes(buf, alt) || (!serial.empty() && serial == up);
}

// Builds the exact text that is hashed into the fingerprint. Any change to its wording, order or
// line ends changes every fingerprint, and values stored in NetplayDiscExpect would then stop
// matching.
std::string toc_text(PS1::ISOReader& reader, uint32_t tracks, uint32_t leadout) {
    std::string t = "psxvarnok-toc-v1\n";
    t += "tracks=" + std::to_string(tracks) + "\n";
    t += "leadout=" + std::to_string(leadout) + "\n";
    for (uint32_t i = 1; i <= tracks; ++i) {
        int n = static_cast<int>(i);
        t += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(n) ? "1" : "0") +
             ",start=" + std::to_string(reader.TrackStartLBA(n)) + ",pregap=" + std::to_string(reader.TrackPregapLBA(n)) + "\n";
    }
    return t;
}

// Returns 64 lower-case hex digits, high nibble first. Fingerprints are compared as plain strings,
// so an expected value must be lower case too.
std::string sha256_hex(const std::string& text) {
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

// The match is evaluated only when a serial was expected; otherwise serial_match keeps its default
// of false.
void finish_serial(DiscIdentity& id, const std::vector<uint8_t>& buf, const std::string& expected) {
    id.serial = scan_boot_serial(buf);
    if (id.serial_expected) id.serial_match = serial_matches(buf, expected, id.serial);
}

// Works through ISOReader alone, since a CHD has no plain file offsets to seek to. Errors are left
// in id and the remaining steps are skipped or cut short.
void chd_route(DiscIdentity& id, const fs::path& mount, const std::string& expected, uint32_t expected_crc,
               bool check_crc, bool compute_crc) {
    PS1::ISOReader reader;
    if (!reader.Open(psx_path_text(mount))) {
        id.error = "Could not open or decode the CHD disc image.";
        return;
    }
    id.readable = true;
    uint8_t pvd[2048];
    // Sector 16 is where ISO9660 puts the first volume descriptor. Without it the region can still
    // be derived from the expected serial.
    if (!reader.ReadSector(16, pvd) || !is_pvd(pvd)) {
        id.error = "No ISO9660 CD001 header was found in the CHD data track.";
        id.region = region_from_serial(expected);
        return;
    }
    id.iso_found = true;
    id.volume_id = volume_id_of(pvd);

    uint32_t count = reader.GetSectorCount();
    // Clamps the scan to the disc length, so a disc of 5000 sectors is scanned in full and a
    // longer one up to sector 8191.
    uint32_t n = count < kScanSectors ? count : kScanSectors;
    std::vector<uint8_t> buf(static_cast<size_t>(n) * 2048);
    bool scanned = true;
    for (uint32_t i = 0; i < n && scanned; ++i) scanned = reader.ReadSector(i, buf.data() + static_cast<size_t>(i) * 2048);
    if (!scanned)
        id.error = "The CHD header is present, but its data track could not be scanned.";
    else
        finish_serial(id, buf, expected);
    // A serial found on the disc outranks the expected one, which serves as the fallback.
    id.region = !id.serial.empty() ? region_from_serial(id.serial) : region_from_serial(expected);

    if (compute_crc) {
        uint8_t raw[2352];
        // CRC-32 starts from all ones and is complemented at the end. The sum runs over the
        // 2352-byte form of each sector, so it describes the decoded disc and not the bytes of the
        // CHD file.
        uint32_t crc = 0xFFFFFFFFu;
        bool ok = true;
        for (uint32_t i = 0; i < count && ok; ++i) {
            ok = reader.ReadRawSector(i, raw);
            if (ok) crc = crc32_update(crc, raw, sizeof raw);
        }
        // One undecodable sector voids the whole sum, so a partial value is not stored.
        if (ok) {
            id.image_crc = ~crc;
            id.crc_computed = true;
            if (check_crc) id.crc_match = id.image_crc == expected_crc;
        } else {
            id.crc_computed = false;
            id.error = "The CHD opened, but a raw sector could not be decoded.";
        }
    }
}

// Reads exactly n bytes or reports failure. The state is cleared on entry because a seek does
// nothing while the fail bit of an earlier short read is set, and cleared on exit so the stream
// stays usable.
bool read_exact(std::ifstream& in, uint64_t offset, void* buf, size_t n) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) {
        in.clear();
        return false;
    }
    in.read(static_cast<char*>(buf), static_cast<std::streamsize>(n));
    bool ok = in.gcount() == static_cast<std::streamsize>(n);
    in.clear();
    return ok;
}

// Reads res.data_path directly as a file. When a cue sheet names several files, the scan and the
// CRC therefore cover that one file, while the TOC fields in id describe the whole sheet.
void file_route(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected, uint32_t expected_crc,
                bool check_crc, bool compute_crc, const NetplayDiscExpect* expect) {
    std::error_code ec;
    std::ifstream in;
    // An unusable cue sheet with no fallback leaves the sheet itself as the data path: its text
    // is not a disc, so it counts as a data file that cannot be opened.
    bool sheet_only = PSXVarnokV4::path_has_extension_ci(res.data_path, ".cue");
    if (!sheet_only && !fs::is_directory(res.data_path, ec)) in.open(res.data_path, std::ios::binary);
    if (!in.is_open() || !in) {
        // A message from the path resolution is preferred, as it says why the cue sheet could not
        // be used.
        id.error = !res.message.empty() ? res.message : "Could not open the disc image or its CUE-referenced BIN file.";
        if (expect)
            apply_netplay_disc_expect(id, *expect);
        else if (!id.toc_mounted)
            id.netplay_ok = false;
        return;
    }
    id.readable = true;
    in.seekg(0, std::ios::end);
    std::streamoff end = in.tellg();
    in.clear();
    // tellg gives -1 on failure. Treating that as size 0 makes both descriptor probes below be
    // skipped.
    uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;

    uint8_t pvd[2048];
    bool found = false;
    // In a raw image sector 16 has its user data at 16 * 2352 + 24 = 37656, and the file must
    // reach 37656 + 2048 = 39704 bytes.
    if (size >= 39704) found = read_exact(in, 37656, pvd, sizeof pvd) && is_pvd(pvd);
    // With 2048-byte sectors the descriptor sits at 16 * 2048 = 32768 and ends at 34816. This is
    // tried after the raw position has failed.
    if (!found && size >= 34816) found = read_exact(in, 32768, pvd, sizeof pvd) && is_pvd(pvd);
    if (!found) {
        id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        id.region = region_from_serial(expected);
        if (expect) apply_netplay_disc_expect(id, *expect);
        return;
    }
    id.iso_found = true;
    id.volume_id = volume_id_of(pvd);

    std::vector<uint8_t> buf(static_cast<size_t>(size < kScanBytes ? size : kScanBytes));
    if (!read_exact(in, 0, buf.data(), buf.size()))
        id.error = "The ISO header is present, but the image could not be scanned.";
    else
        finish_serial(id, buf, expected);
    id.region = !id.serial.empty() ? region_from_serial(id.serial) : region_from_serial(expected);

    if (compute_crc) {
        // The file is summed in 1 MiB pieces to bound memory. The last read is usually short and
        // sets the fail bit, yet its bytes still count because gcount is used before the loop
        // condition is tested again.
        std::vector<uint8_t> piece(1u << 20);
        uint32_t crc = 0xFFFFFFFFu;
        in.clear();
        in.seekg(0);
        while (in) {
            in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
            std::streamsize got = in.gcount();
            if (got <= 0) break;
            crc = crc32_update(crc, piece.data(), static_cast<size_t>(got));
        }
        in.clear();
        id.image_crc = ~crc;
        id.crc_computed = true;
        if (check_crc) id.crc_match = id.image_crc == expected_crc;
    }
    if (expect) apply_netplay_disc_expect(id, *expect);
}

}  // namespace

// Resets the verdict and then reports the first requirement that fails. The mount test has to come
// first, because the track count, lead-out and fingerprint hold just their defaults when the TOC
// was not mounted.
void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
    id.netplay_ok = true;
    id.netplay_message.clear();
    char msg[160];
    if (!id.toc_mounted) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (expect.require_cue && (id.binary_fallback || !id.uses_cue)) {
        id.netplay_ok = false;
        id.netplay_message = "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
    } else if (expect.tracks >= 1 && id.tracks != static_cast<uint32_t>(expect.tracks)) {
        id.netplay_ok = false;
        std::snprintf(msg, sizeof msg, "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      static_cast<int>(id.tracks), static_cast<int>(expect.tracks));
        id.netplay_message = msg;
    } else if (expect.check_leadout && id.leadout != expect.leadout) {
        id.netplay_ok = false;
        std::snprintf(msg, sizeof msg, "Disc lead-out LBA %u != required %u.", id.leadout, expect.leadout);
        id.netplay_message = msg;
    } else if (!expect.fingerprint.empty() && expect.fingerprint != id.toc_fingerprint) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    }
}

// The reader for the TOC lives in its own block, so it closes the image before a route opens it
// again.
DiscIdentity identify_disc(const fs::path& path, const std::string& expected_serial, uint32_t expected_crc, bool check_crc,
                           bool compute_crc, const NetplayDiscExpect* expect) {
    DiscIdentity id;
    // File system and allocation errors derive from std::exception and end up in id.error,
    // together with whatever was filled in before them.
    try {
        id.netplay_ok = true;
        id.serial_expected = !expected_serial.empty();
        id.crc_expected = check_crc;
        DiscPathResolution res = resolve_disc_path(path);
        id.uses_cue = res.uses_cue;
        id.binary_fallback = res.binary_fallback;
        id.cue_substituted = res.cue_substituted;

        {
            PS1::ISOReader reader;
            if (reader.Open(psx_path_text(res.mount_path))) {
                id.toc_mounted = true;
                int tc = reader.TrackCount();
                // A count below one is raised to one, so the TOC text has at least one track line.
                id.tracks = tc > 1 ? static_cast<uint32_t>(tc) : 1u;
                id.leadout = reader.GetSectorCount();
                id.toc_fingerprint = sha256_hex(toc_text(reader, id.tracks, id.leadout));
            } else {
                id.toc_mounted = false;
                id.error = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
            }
        }

        // The extension is taken from the mount path, not from the path the caller passed, and is
        // upper-cased to accept any letter case.
        std::string ext = upper_copy(psx_path_text(res.mount_path.extension()));
        if (ext == ".CHD")
            chd_route(id, res.mount_path, expected_serial, expected_crc, check_crc, compute_crc);
        else
            file_route(id, res, expected_serial, expected_crc, check_crc, compute_crc, expect);
    } catch (const std::exception& e) {
        id.error = e.what();
    }
    return id;
}

}  // namespace PSXVarnokV4
