/*
 * Presents a CHD, a cue sheet with its files or a bare image as one run of sectors numbered from
 * LBA 0. Open fills either the CHD state or the segment and track lists, and the read methods pick
 * the branch by whether chd is set. For file images SegmentForLBA finds the file that holds a
 * sector, and the offset follows from that file's sector size. Reads move the shared position of
 * each file stream, so one reader must not be used from several threads without a lock.
 */
#include "cdrom/iso_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cdrom/chd/chd.h"
#include "cdrom/cue_sheet.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PS1 {

namespace {

constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kCookedBytes = 2048;
// A CD has at most 99 tracks; a sheet naming more files than that is not a disc.
constexpr size_t kMaxSegments = 99;
// The largest value of a signed 32-bit integer, so each sector number fits start_lba and the int
// results of the C interface.
constexpr uint64_t kMaxLba = 0x7FFFFFFF;

// The 12 bytes that open each raw CD data sector. Audio sectors have no such mark.
const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Adds 6 for each full ten: 59 becomes 59 + 30 = 89, which is 0x59. The result is valid for 0 to
// 99.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(v + 6 * (v / 10)); }

// CRC-16 with polynomial 0x1021, highest bit first, starting from zero. The caller complements the
// result.
uint16_t crc16_zero_init(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (static_cast<uint16_t>(p[i]) << 8));
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

bool starts_with_sync(std::ifstream& in) {
    uint8_t head[12];
    in.clear();
    in.seekg(0);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    bool ok = in.gcount() == static_cast<std::streamsize>(sizeof head) && std::memcmp(head, kSync, sizeof head) == 0;
    in.clear();
    return ok;
}

// Succeeds when all bytes were read; after a failure the buffer may be partly overwritten.
// Clearing the state on both sides keeps one read past the end from blocking later reads.
bool read_at(std::ifstream& in, uint64_t offset, void* buffer, uint32_t bytes) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    bool ok = false;
    if (in) {
        in.read(static_cast<char*>(buffer), bytes);
        ok = in.gcount() == static_cast<std::streamsize>(bytes);
    }
    in.clear();
    return ok;
}

}  // namespace

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() { Close(); }

// Can be called repeatedly, and on a reader that was not opened. The CHD handle has to be closed
// before the object that holds it is dropped.
void ISOReader::Close() {
    if (chd) {
        if (chd->handle) chd_close(chd->handle);
        chd.reset();
    }
    segments.clear();
    tracks.clear();
    volume_id.clear();
    bin_path.clear();
    root_extent = ISOExtent{};
    is_open = false;
}

// Drops any earlier image first, so a failed Open leaves the reader closed and not on the old
// disc.
bool ISOReader::Open(const std::string& path) {
    Close();
    std::error_code ec;
    fs::file_status st = fs::status(psx_path(path), ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return false;

    bool ok = PSXVarnokV4::path_has_extension_ci(psx_path(path), ".chd") ? OpenCHD(path) : OpenSegments(path);
    if (!ok) {
        Close();
        return false;
    }
    // Must be set before the descriptor is parsed, because ReadSector refuses to work on a closed
    // reader.
    is_open = true;
    // A disc without an ISO9660 volume still opens; it just has no volume name and no root
    // directory.
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_extent = ISOExtent{};
    }
    return true;
}

// Lays the files end to end in sheet order, each starting where the one before it ended. One file
// that cannot be used fails the whole image, since a gap would shift all later sectors.
bool ISOReader::OpenSegments(const std::string& path) {
    std::vector<std::string> files;
    std::vector<bool> raw_tracks;  // the cue names only 2352-byte modes for the file
    PSXVarnokV4::CueSheet sheet;
    bool is_cue = PSXVarnokV4::path_has_extension_ci(psx_path(path), ".cue");
    if (is_cue) {
        sheet = PSXVarnokV4::parse_cue_sheet(psx_path(path));
        if (!sheet.opened || sheet.files.empty() || sheet.has_non_binary_file()) return false;
        if (sheet.files.size() > kMaxSegments) return false;
        for (const auto& f : sheet.files) {
            files.push_back(psx_path_text(f.resolved));
            raw_tracks.push_back(f.raw_tracks);
        }
    } else {
        files.push_back(path);
        raw_tracks.push_back(false);
    }

    uint64_t next = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        std::error_code ec;
        if (fs::is_directory(psx_path(file), ec)) return false;
        BinSegment seg;
        seg.path = file;
        seg.stream = std::make_unique<std::ifstream>(file, std::ios::binary);
        if (!*seg.stream) return false;
        seg.stream->seekg(0, std::ios::end);
        std::streamoff size = seg.stream->tellg();
        seg.stream->clear();
        if (size <= 0) return false;
        uint64_t usize = static_cast<uint64_t>(size);
        // A size can suit both formats: 301056 bytes are 128 raw sectors or 147 of 2048 bytes. For
        // files from a cue sheet a multiple of 2352 is taken as raw without further checks.
        seg.raw = usize % kRawBytes == 0;
        // A single image of a size that suits both sector sizes is raw only if it starts with a sync pattern.
        if (seg.raw && !is_cue && usize % kCookedBytes == 0) seg.raw = starts_with_sync(*seg.stream);
        // A file the cue sheet gives 2352-byte sectors is raw also when it ends in a partial
        // sector, unless it reads whole as 2048-byte sectors and has no sync pattern to say it is raw.
        if (!seg.raw && raw_tracks[i] && usize > kRawBytes &&
            (usize % kCookedBytes != 0 || starts_with_sync(*seg.stream))) {
            seg.raw = true;
            // The remainder is not zero here, because a file from a sheet with an even multiple
            // was already marked raw. A remainder of 1000 bytes gives 1352.
            seg.missing_bytes = kRawBytes - static_cast<uint32_t>(usize % kRawBytes);
        }
        uint64_t count = seg.raw ? usize / kRawBytes : usize / kCookedBytes;
        if (count > kMaxLba || next + count > kMaxLba) return false;
        seg.sector_count = static_cast<uint32_t>(count);
        seg.start_lba = static_cast<int32_t>(next);
        next += count;
        segments.push_back(std::move(seg));
    }
    // The list has at least one entry, as a sheet without files was rejected above.
    bin_path = segments.front().path;

    for (const auto& t : sheet.tracks) {
        // Skips a track whose file index has no segment, which would otherwise read outside the
        // list.
        if (t.file_index >= segments.size()) continue;
        uint32_t base = static_cast<uint32_t>(segments[t.file_index].start_lba);
        CDTrack track;
        track.number = t.number;
        track.audio = t.audio;
        // Index positions in the sheet count from the start of their own file. If the second file
        // begins at sector 1000 and has INDEX 00 at 0 and INDEX 01 at 150, the pregap is at 1000
        // and the track starts at 1150.
        track.start_lba = base + static_cast<uint32_t>(t.index1);
        track.pregap_lba = t.has_index0 ? base + static_cast<uint32_t>(t.index0) : track.start_lba;
        tracks.push_back(track);
    }
    // A bare image gets a single data track that starts at sector 0.
    if (tracks.empty()) tracks.push_back(CDTrack{1, false, 0, 0});
    return true;
}

// The end of a segment is exclusive, and the 64-bit start keeps the sum from wrapping. Returns
// null past the last segment.
const BinSegment* ISOReader::SegmentForLBA(uint32_t lba) const {
    for (const BinSegment& s : segments) {
        uint64_t start = static_cast<uint32_t>(s.start_lba);
        if (lba >= start && lba < start + s.sector_count) return &s;
    }
    return nullptr;
}

// Delivers 2048 bytes of user data, so the buffer must hold that many. The CHD branch decodes a
// raw sector first and copies the part that the track mode points to.
bool ISOReader::ReadSector(uint32_t lba, void* buffer) {
    if (!buffer || !is_open) return false;
    if (chd) {
        uint8_t raw[kRawBytes];
        CHDTrackMode mode = CHDTrackMode::Mode1;
        if (!ReadCHDRaw(lba, raw, &mode, false)) return false;
        std::memcpy(buffer, raw + CHDUserDataOffset(mode), kCookedBytes);
        return true;
    }
    // The lookup is const, but reading moves the stream, hence the cast.
    BinSegment* seg = const_cast<BinSegment*>(SegmentForLBA(lba));
    if (!seg) return false;
    uint64_t rel = lba - static_cast<uint32_t>(seg->start_lba);
    // The 24 bytes are sync (12), header (4) and subheader (8) of a Mode 2 sector. Sector 16 of a
    // first raw file is thus read at 37656.
    uint64_t off = seg->raw ? rel * kRawBytes + 24 : rel * kCookedBytes;
    return read_at(*seg->stream, off, buffer, kCookedBytes);
}

bool ISOReader::ReadRawSector(uint32_t lba, void* buffer) {
    if (!buffer || !is_open) return false;
    if (chd) {
        CHDTrackMode mode = CHDTrackMode::Mode1;
        return ReadCHDRaw(lba, static_cast<uint8_t*>(buffer), &mode, true);
    }
    BinSegment* seg = const_cast<BinSegment*>(SegmentForLBA(lba));
    // Files with 2048-byte sectors do not hold the sync and header bytes, so there is no raw form
    // to return.
    if (!seg || !seg->raw) return false;
    uint64_t rel = lba - static_cast<uint32_t>(seg->start_lba);
    return read_at(*seg->stream, rel * kRawBytes, buffer, kRawBytes);
}

uint32_t ISOReader::GetSectorCount() const {
    if (!is_open) return 0;
    if (chd) return chd->total_sectors;
    if (segments.empty()) return 0;
    const BinSegment& last = segments.back();
    // Segments are contiguous, so the end of the last one is the total.
    return static_cast<uint32_t>(last.start_lba) + last.sector_count;
}

// An unknown track number gives 0, which is also the start of a track at the beginning of the
// disc.
uint32_t ISOReader::TrackStartLBA(int number) const {
    for (const CDTrack& t : tracks)
        if (t.number == number) return t.start_lba;
    return 0;
}

// For tracks of a cue sheet this equals the start sector when the sheet gives no INDEX 00.
uint32_t ISOReader::TrackPregapLBA(int number) const {
    for (const CDTrack& t : tracks)
        if (t.number == number) return t.pregap_lba;
    return 0;
}

bool ISOReader::TrackIsAudio(int number) const {
    for (const CDTrack& t : tracks)
        if (t.number == number) return t.audio;
    return false;
}

// Computes the position data from the track list instead of reading it from the image.
bool ISOReader::ReadSubChannelQ(uint32_t lba, void* buffer, bool* valid) {
    if (!buffer || !valid || !is_open) return false;
    int32_t d = 1;
    for (const CDTrack& t : tracks) {
        // Stopping at the first later track relies on the list being in ascending order. A sector
        // in the pregap of track 2 still counts as track 1, because the start and not the pregap
        // is compared.
        if (lba < t.start_lba) break;
        d = t.number;
    }
    const CDTrack* track = nullptr;
    for (const CDTrack& t : tracks)
        if (t.number == d) {
            track = &t;
            break;
        }
    uint32_t rel = lba;
    if (track) rel = lba >= track->start_lba ? lba - track->start_lba : 0;
    // Absolute disc time runs two seconds, or 150 sectors, ahead of the LBA, so LBA 0 is 00:02:00.
    uint32_t abs = lba + 150;

    uint8_t q[12];
    // The high nibble 4 marks a data track and 0 an audio track; the low nibble 1 says that the
    // entry holds a position.
    q[0] = (track && track->audio) ? 0x01 : 0x41;
    q[1] = bcd(static_cast<uint32_t>(d));
    q[2] = 0x01;
    // There are 75 sectors in a second and 4500 in a minute. LBA 5000 in a track starting at 0
    // gives a track time of 01:06:50 and an absolute time of 01:08:50.
    q[3] = bcd(rel / 4500);
    q[4] = bcd((rel / 75) % 60);
    q[5] = bcd(rel % 75);
    q[6] = bcd(abs / 4500);
    q[7] = bcd((abs / 75) % 60);
    q[8] = bcd(abs % 75);
    q[9] = 0x00;
    // The checksum covers the ten bytes before it, so it has to be computed after they are all
    // set.
    uint16_t check = static_cast<uint16_t>(~crc16_zero_init(q, 10));
    q[10] = static_cast<uint8_t>(check & 0xFF);
    q[11] = static_cast<uint8_t>(check >> 8);
    std::memcpy(buffer, q, sizeof q);
    *valid = true;
    return true;
}

}  // namespace PS1
