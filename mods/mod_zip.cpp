// Package archive install: the ZIP central directory reader (sizes, methods and checksums from
// the central directory only), extraction into a private staging folder and the move into
// "installed"/<id>/<version>. Every failure leaves the package trees as they were.
#include <algorithm>
#include <cstdio>

#include "cdrom/checksum.h"
#include "mods/mod_packages_internal.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

#ifdef _WIN32
// Names Windows gives another meaning: an alternate data stream after a colon, a device (CON,
// NUL, COM1 ... with or without an extension), or an element whose trailing dots or blanks the
// file system would drop.
static bool windows_special_element(const std::string& e)
{
    if (e.find(':') != std::string::npos) return true;
    // Needs a non-empty element, which safe_archive_name ensures before it calls.
    if (e.back() == '.' || e.back() == ' ') return true;
    // Cuts at the first dot and then drops blanks, so "con.tar.gz" and "nul .txt" are both
    // recognised as devices.
    std::string stem = e.substr(0, e.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : kDevices)
        if (stem == d) return true;
    // "com1.txt" is refused, while "com10" has five characters and passes.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '0' &&
           stem[3] <= '9';
}
#endif

// Accepts only relative names that stay below the folder they are extracted to. Directory names
// must come without their trailing slash, since it would give an empty last element, which is
// refused.
bool safe_archive_name(const std::string& name)
{
    if (name.empty() || name.size() > 512 || name[0] == '/' || name[0] == '\\') return false;
    // A NUL inside the name would end the path early in C file calls, so the file opened would not
    // be the one checked here.
    if (name.find('\0') != std::string::npos) return false;
    const unsigned char c0 = static_cast<unsigned char>(name[0]);
    // Drive prefixes such as "C:x" are refused on every platform.
    if (name.size() >= 2 && ((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z')) && name[1] == ':') return false;
    // Normalising first folds inner steps: "a/../b" becomes "b" and passes, "../b" keeps its ".."
    // and is refused, and "a/.." becomes "." and is refused too.
    for (const fs::path& element : psx_path(name).lexically_normal()) {
        const std::string e = psx_path_text(element);
        if (e.empty() || e == "." || e == "..") return false;
#ifdef _WIN32
        if (windows_special_element(e)) return false;
#endif
    }
    return true;
}

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndRecord = 22;
// The end record is followed by a comment whose length is a 16-bit field, so the record starts at
// most this many bytes before the end of the archive.
constexpr size_t kEndSearch = 22 + 65535;

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Reads little-endian bytes one by one, so neither alignment nor host byte order matters. The top
// byte is cast because shifting 0x80 or more by 24 would overflow an int. Callers check the range
// first.
uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool fail(std::string& error, const std::string& message)
{
    error = message;
    return false;
}

// Local headers and data ranges: inside the archive, before the central directory, and no two
// entries sharing bytes (overlapping entries would let a small archive expand many times over).
bool check_layout(const std::vector<uint8_t>& archive, uint64_t cd_offset, std::vector<ZipEntry>& entries,
                  std::string& error)
{
    // A half-open byte range from the local header to the end of the data; index leads back to the
    // entry for the message.
    struct Span {
        uint64_t begin, end;
        size_t index;
    };
    std::vector<Span> spans;
    spans.reserve(entries.size());
    const uint64_t size = archive.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        ZipEntry& e = entries[i];
        // Directories carry no data that extraction reads, so their data_offset stays unset.
        if (e.is_directory) continue;
        const uint64_t lho = e.local_header_offset;
        // The fixed part of a local header is 30 bytes and must lie in the archive before any
        // field is read. The sum is 64-bit, so an offset near 4 GiB cannot wrap.
        if (lho + 30 > size || rd32(&archive[lho]) != kLocalSignature) return fail(error, "ZIP local entry is invalid");
        // Name and extra lengths come from the local header, as its extra field may differ from
        // the central one. With the header at 0, the name "manifest.toml" and no extra field, data
        // starts at 30 + 13 = 43.
        e.data_offset = lho + 30 + rd16(&archive[lho + 26]) + rd16(&archive[lho + 28]);
        const uint64_t data_end = e.data_offset + e.compressed_size;
        if (data_end > size) return fail(error, "ZIP entry payload is invalid");
        if (data_end > cd_offset) return fail(error, "ZIP entry data runs into the central directory: " + e.name);
        spans.push_back({lho, data_end, i});
    }
    // Once sorted by start, comparing neighbours is enough: if each range starts at or after the
    // end of the one before, no two overlap. Ranges 100 to 150 and 150 to 200 touch and pass.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].begin < spans[i - 1].end)
            return fail(error, "ZIP entries overlap: " + entries[std::max(spans[i].index, spans[i - 1].index)].name);
    return true;
}

}  // namespace

// Finds the end record, walks the central directory it points to, then lets check_layout fill in
// the data offsets. Entries are usable only after a true result, as a failure can leave the list
// partly filled.
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string& error)
{
    entries.clear();
    const size_t size = archive.size();
    // Fewer than 22 bytes cannot hold an end record, and the subtractions below would wrap.
    if (size <= 21) return fail(error, "not a ZIP archive");
    const uint8_t* a = archive.data();
    size_t end_record = size;
    if (rd32(a + size - kEndRecord) == kEndSignature) {
        end_record = size - kEndRecord;
    } else {
        const size_t lowest = size > kEndSearch ? size - kEndSearch : 0;
        // Searches backwards, so the signature nearest the end wins. The last 22 bytes were tested
        // above, so for 100 bytes this tries 77 down to 0, and the record's fixed fields are in
        // range at each hit.
        for (size_t pos = size - kEndRecord; pos-- > lowest;)
            if (rd32(a + pos) == kEndSignature) {
                end_record = pos;
                break;
            }
    }
    if (end_record == size) return fail(error, "ZIP end record is missing");
    const uint32_t total = rd16(a + end_record + 10);
    const uint64_t cd_size = rd32(a + end_record + 12);
    const uint64_t cd_offset = rd32(a + end_record + 16);
    if (total > kZipEntryLimit || cd_offset + cd_size > size) return fail(error, "ZIP central directory is invalid");
    entries.reserve(total);
    uint64_t pos = cd_offset, expanded = 0;
    for (uint32_t i = 0; i < total; ++i) {
        // The order matters: size - pos would wrap if pos were beyond size. 46 bytes is the fixed
        // part of a central record.
        if (pos > size || size - pos < 46 || rd32(a + pos) != kCentralSignature)
            return fail(error, "ZIP entry record is invalid");
        const uint8_t* h = a + pos;
        if (rd16(h + 8) & 1u) return fail(error, "encrypted ZIP entries are not supported");
        ZipEntry e;
        e.method = rd16(h + 10);
        if (e.method != 0 && e.method != 8) return fail(error, "ZIP compression method is not supported");
        // Lengths of the name, extra field and comment that follow the fixed part. The next record
        // starts after all three, so a 13-byte name alone gives a step of 59.
        const uint64_t n = rd16(h + 28), m = rd16(h + 30), k = rd16(h + 32);
        if (pos + 46 + n + m + k > size) return fail(error, "ZIP entry name is truncated");
        e.crc32 = rd32(h + 16);
        e.compressed_size = rd32(h + 20);
        e.uncompressed_size = rd32(h + 24);
        e.local_header_offset = rd32(h + 42);
        e.name.assign(reinterpret_cast<const char*>(h + 46), n);
        // Done before the directory test and the name check, so both see the name in the form used
        // for extraction.
        std::replace(e.name.begin(), e.name.end(), '\\', '/');
        e.is_directory = !e.name.empty() && e.name.back() == '/';
        if (!safe_archive_name(e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name))
            return fail(error, "unsafe ZIP path: " + e.name);
        // Adds up the declared sizes before anything is inflated. zip_entry_data refuses an entry
        // whose output differs from its declared size, so the limit also holds for the real data.
        expanded += e.uncompressed_size;
        if (expanded > kModArchiveByteLimit) return fail(error, "expanded archive exceeds the size limit");
        entries.push_back(std::move(e));
        pos += 46 + n + m + k;
    }
    return check_layout(archive, cd_offset, entries, error);
}

// Needs a file entry from a successful zip_read_directory, because data_offset is used unchecked.
bool zip_entry_data(const std::vector<uint8_t>& archive, const ZipEntry& entry, std::vector<uint8_t>& out,
                    std::string& error)
{
    const uint8_t* data = archive.data() + entry.data_offset;
    if (entry.method == 0) {
        if (entry.compressed_size != entry.uncompressed_size)
            return fail(error, "stored ZIP entry has inconsistent size");
        out.assign(data, data + entry.compressed_size);
    } else {
        // The buffer has exactly the declared size and its length is passed on as the decoder's
        // limit. Producing fewer bytes is a failure as well.
        out.resize(entry.uncompressed_size);
        size_t produced = 0;
        if (!deflate_decode(data, entry.compressed_size, out.data(), out.size(), &produced) ||
            produced != entry.uncompressed_size)
            return fail(error, "cannot inflate ZIP entry: " + entry.name);
    }
    if (crc32_compute(out.data(), out.size()) != entry.crc32) return fail(error, "ZIP entry checksum failed: " + entry.name);
    return true;
}

namespace {

bool write_whole_file(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(psx_path_text(path).c_str(), "wb");
    if (!f) return false;
    // An empty entry skips fwrite, as data() may then be null, but still yields an empty file.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Does not follow links, so a dangling link counts as present. A failed query counts as present
// too, which makes the installer refuse rather than write there.
bool exists_any(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// A version text becomes one folder name: no separators, no control characters.
bool safe_version_folder(const std::string& version)
{
    for (unsigned char c : version)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

bool extract_entries(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries, const fs::path& staging,
                     std::string& error)
{
    std::vector<uint8_t> data;
    for (const ZipEntry& e : entries) {
        const fs::path target = staging / psx_path(e.name);
        std::error_code ec;
        if (e.is_directory) {
            fs::create_directories(target, ec);
            if (ec) return fail(error, "cannot create archive directory: " + ec.message());
            continue;
        }
        if (!zip_entry_data(archive, e, data, error)) return false;
        // An archive need not list its folders, so the parent is created for each file.
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
        if (!write_whole_file(target, data)) return fail(error, "cannot extract archive entry: " + e.name);
    }
    return true;
}

}  // namespace

// Checks the archive in memory, unpacks it under root/.staging, reads the manifest there and moves
// the folder to its final place with one rename. The catalogue changes only after that.
bool ModPackageManager::install_archive(const fs::path& archive_path, std::string* package_id, std::string* version,
                                        std::string* error)
{
    std::string message;
    fs::path staging;
    // Deletes the staging folder only while staging is set, so a refusal before this call has made
    // its own folder removes nothing.
    auto refuse = [&](const std::string& text) {
        if (!staging.empty()) {
            std::error_code ec;
            fs::remove_all(staging, ec);
        }
        if (error) *error = text;
        return false;
    };
    try {
        std::vector<uint8_t> archive;
        if (!read_file(archive_path, archive, &message)) return refuse(message);
        std::vector<ZipEntry> entries;
        if (!zip_read_directory(archive, entries, message)) return refuse(message);
        // Only a manifest at the archive's root counts; "mod/manifest.toml" does not. Tested
        // before any folder is created.
        const bool has_manifest = std::any_of(entries.begin(), entries.end(), [](const ZipEntry& e) {
            return !e.is_directory && e.name == "manifest.toml";
        });
        if (!has_manifest) return refuse("archive root does not contain manifest.toml");
        std::error_code ec;
        const fs::path staging_root = root / ".staging";
        fs::create_directories(staging_root, ec);
        if (ec) return refuse("cannot create install staging root: " + ec.message());
        // The name comes from the archive's checksum, so the same archive maps to the same folder,
        // and a left-over one is noticed and not unpacked into.
        const fs::path candidate =
            staging_root / psx_path("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
        if (exists_any(candidate)) return refuse("install staging path already exists; remove " + psx_path_text(candidate));
        fs::create_directory(candidate, ec);
        if (ec) return refuse("cannot create staging directory: " + ec.message());
        staging = candidate;
        if (!extract_entries(archive, entries, staging, message)) return refuse(message);
        archive.clear();
        archive.shrink_to_fit();

        ModPackage package;
        if (!read_manifest(staging / "manifest.toml", package, &message)) return refuse(message);
        // The strip runs only where developer features are unavailable; it is refused when nothing
        // usable remains.
        if (!developer_features_available && !strip_developer_features(package))
            return refuse("this package contains only developer-channel features, which are not available in this build");
        if (!safe_version_folder(package.version)) return refuse("package version cannot name a folder");
        const fs::path target = installed_root() / psx_path(package.id) / psx_path(package.version);
        if (exists_any(target)) return refuse("package version is already installed");
        // Creates only the parent. The target itself must stay absent, as the rename puts the
        // staged folder there.
        fs::create_directories(target.parent_path(), ec);
        if (ec) return refuse("cannot create package directory: " + ec.message());
        fs::rename(staging, target, ec);
        if (ec) return refuse("cannot publish installed package: " + ec.message());
        // The folder has moved, so the clean-up in refuse is switched off from here on.
        staging.clear();
        package.directory = target;
        package.origin = ModPackageOrigin::installed;
        if (package_id) *package_id = package.id;
        if (version) *version = package.version;
        const std::string id = package.id, ver = package.version;
        // The selection is not touched. With no pin, the new version is the selected one as soon
        // as it is the highest installed.
        packages[id][ver] = std::move(package);
        return true;
    } catch (const std::exception& e) {
        return refuse(std::string("cannot install archive: ") + e.what());
    }
}

}  // namespace PSXVarnokV4
