// Disc image reader: a CHD, a cue sheet with its track files, or a single raw (2352-byte) or
// cooked (2048-byte) image, presented as sectors addressed by LBA with a track list, user-data
// and raw reads, a synthesised sub-channel Q and ISO9660 file access.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/iso_api.h"

struct chd_file;

namespace PS1 {

struct CDTrack {
    int32_t number = 0;
    bool audio = false;
    uint32_t start_lba = 0;   // INDEX 01
    uint32_t pregap_lba = 0;  // where the pregap begins; start_lba when there is none
};

struct BinSegment {
    std::string path;
    std::unique_ptr<std::ifstream> stream;
    int32_t start_lba = 0;
    uint32_t sector_count = 0;
    bool raw = false;
    // A raw file cut short: the bytes its last, partial sector lacks (that sector is not read).
    uint32_t missing_bytes = 0;
};

enum class CHDTrackMode : int32_t {
    Mode1 = 0,
    Mode1Raw = 1,
    Mode2 = 2,
    Mode2Form1 = 3,
    Mode2Form2 = 4,
    Mode2FormMix = 5,
    Mode2Raw = 6,
    Audio = 7,
};

// Where the 2048 user-data bytes start in a CHD frame of a track of this mode. Cooked modes
// store their sector from the start of the frame (MODE1 and MODE2_FORM1: the user data itself;
// MODE2 and MODE2_FORM_MIX: the 8-byte subheader first); raw modes store the whole sector.
uint32_t CHDUserDataOffset(CHDTrackMode mode);
// True for the modes whose frames hold the whole 2352-byte sector.
bool CHDModeStoresRawSector(CHDTrackMode mode);

struct CHDSpan {
    int32_t start_lba = 0;
    uint32_t count = 0;
    uint64_t first_frame = 0;
    CHDTrackMode mode = CHDTrackMode::Mode1;
    bool has_data = false;
};

struct CHDState {
    chd_file* handle = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;
    uint32_t total_sectors = 0;
    std::vector<uint8_t> hunk_buffer;
    std::vector<CHDSpan> spans;
};

struct ISOFileEntry {
    std::string name;
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_dir = false;
};

struct ISOExtent {
    uint32_t lba = 0;
    uint32_t size = 0;
};

class ISOReader {
public:
    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return is_open; }

    bool ReadSector(uint32_t lba, void* buffer);     // 2048 user-data bytes
    bool ReadRawSector(uint32_t lba, void* buffer);  // 2352 bytes
    bool ReadSubChannelQ(uint32_t lba, void* buffer, bool* valid);  // 12 bytes

    uint32_t GetSectorCount() const;
    int TrackCount() const { return static_cast<int>(tracks.size()); }
    uint32_t TrackStartLBA(int number) const;
    uint32_t TrackPregapLBA(int number) const;
    bool TrackIsAudio(int number) const;
    const BinSegment* SegmentForLBA(uint32_t lba) const;
    std::string GetVolumeID() const { return volume_id; }
    std::string GetBinPath() const { return bin_path; }
    const std::vector<BinSegment>& GetSegments() const { return segments; }
    uint64_t GetRootDirectory() const {
        return static_cast<uint64_t>(root_extent.lba) | (static_cast<uint64_t>(root_extent.size) << 32);
    }

    // ISO9660 file access.
    bool ParseVolumeDescriptor();
    static uint32_t Read733(const uint8_t* bytes);
    static bool ParseDirectoryRecord(const uint8_t* bytes, ISOFileEntry& entry);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& directory);
    bool FindFile(const std::string& path, ISOFileEntry& entry);
    uint32_t ReadFile(const std::string& path, void* buffer, uint32_t max_bytes);
    uint32_t GetFileSize(const std::string& path);

private:
    bool OpenCHD(const std::string& path);
    bool OpenSegments(const std::string& path);
    // raw_only: refuse spans whose frames hold cooked sectors (no sync, header or ECC stored).
    bool ReadCHDRaw(uint32_t lba, uint8_t* out, CHDTrackMode* mode, bool raw_only);

    bool is_open = false;
    std::string volume_id;
    std::string bin_path;
    ISOExtent root_extent;
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> segments;
    std::unique_ptr<CHDState> chd;
};

}  // namespace PS1
