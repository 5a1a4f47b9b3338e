// ISO9660 file access on top of ReadSector: the primary volume descriptor, directory listings
// of the root and of one directory level below it, and file reads.
#include <cctype>
#include <cstring>

#include "cdrom/iso_reader.h"

namespace PS1 {

namespace {

constexpr uint32_t kSectorBytes = 2048;
// Directories of a CD are a few sectors; this bounds the buffer a damaged record could ask for.
constexpr uint32_t kMaxDirectoryBytes = 16u << 20;

std::string upper_copy(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

}  // namespace

uint32_t ISOReader::Read733(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

bool ISOReader::ParseVolumeDescriptor() {
    uint8_t pvd[kSectorBytes];
    if (!ReadSector(16, pvd)) return false;
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
    volume_id.clear();
    for (int i = 40; i < 72; ++i)
        if (pvd[i] != 0x20 && pvd[i] != 0x00) volume_id.push_back(static_cast<char>(pvd[i]));
    root_extent.lba = Read733(pvd + 158);
    root_extent.size = Read733(pvd + 166);
    return true;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* bytes, ISOFileEntry& entry) {
    // The caller guarantees the record's length bytes lie inside its buffer; no field is read
    // before that length is known to cover it. The identifier must lie inside the record.
    const uint8_t length = bytes[0];
    if (length <= 32) return false;
    const uint8_t id_length = bytes[32];
    if (id_length == 0 || 33u + id_length > length) return false;
    entry.lba = Read733(bytes + 2);
    entry.size = Read733(bytes + 10);
    entry.is_dir = (bytes[25] & 0x02) != 0;
    const char* id = reinterpret_cast<const char*>(bytes + 33);
    if (id_length == 1 && id[0] == 0x00) {
        entry.name.assign(1, '.');
    } else if (id_length == 1 && id[0] == 0x01) {
        entry.name.assign(2, '.');
    } else {
        size_t n = 0;
        while (n < id_length && id[n] != ';') ++n;
        entry.name.assign(id, n);
    }
    return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> out;
    if (size == 0 || lba == 0 || !is_open) return out;
    uint64_t sectors = (static_cast<uint64_t>(size) + kSectorBytes - 1) / kSectorBytes;
    if (size > kMaxDirectoryBytes || lba + sectors > GetSectorCount()) return out;
    std::vector<uint8_t> buf(static_cast<size_t>(sectors) * kSectorBytes);
    for (uint64_t i = 0; i < sectors; ++i)
        if (!ReadSector(static_cast<uint32_t>(lba + i), buf.data() + i * kSectorBytes)) return out;

    uint64_t c = 0;
    while (c < size) {
        uint8_t length = buf[c];
        if (length == 0) {
            if (c % kSectorBytes == 0) break;
            c = (c / kSectorBytes + 1) * kSectorBytes;
            continue;
        }
        // The whole record must lie in what is left of the buffer before any field is read.
        if (length > buf.size() - c) break;
        uint64_t record = c;
        c += length;
        ISOFileEntry e;
        if (!ParseDirectoryRecord(buf.data() + record, e)) continue;
        if (e.name == "." || e.name == "..") continue;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
    if (!is_open) return {};
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_extent.lba, root_extent.size);
    if (directory.empty()) return root;
    std::string want = upper_copy(directory);
    for (const ISOFileEntry& e : root)
        if (e.is_dir && upper_copy(e.name) == want) return ListFilesByLBA(e.lba, e.size ? e.size : kSectorBytes);
    return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& entry) {
    if (!is_open) return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    std::vector<ISOFileEntry> list;
    std::string want;
    if (sep == std::string::npos) {
        list = ListFiles("");
        want = upper_copy(path);
    } else {
        list = ListFiles(path.substr(0, sep));
        want = upper_copy(path.substr(sep + 1));
    }
    for (const ISOFileEntry& e : list)
        if (upper_copy(e.name) == want) {
            entry = e;
            return true;
        }
    return false;
}

uint32_t ISOReader::ReadFile(const std::string& path, void* buffer, uint32_t max_bytes) {
    ISOFileEntry e;
    if (!buffer || !FindFile(path, e)) return 0;
    uint32_t n = max_bytes < e.size ? max_bytes : e.size;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint8_t sector[kSectorBytes];
    uint32_t done = 0;
    for (uint32_t i = 0; done < n; ++i) {
        if (!ReadSector(e.lba + i, sector)) break;
        uint32_t take = n - done < kSectorBytes ? n - done : kSectorBytes;
        std::memcpy(out + done, sector, take);
        done += take;
    }
    return done;
}

uint32_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry e;
    return FindFile(path, e) ? e.size : 0;
}

}  // namespace PS1
