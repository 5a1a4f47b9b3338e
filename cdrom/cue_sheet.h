// Cue sheets: the FILE, TRACK and INDEX lines of a sheet, with every named file located beside
// the sheet even when its letter case or separators differ from the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXVarnokV4 {

struct CueFileRef {
    std::string name;  // as written in the sheet, without quotes
    std::filesystem::path resolved;
    bool is_binary = false;
    bool exists = false;
    // The TRACK lines under this FILE name only modes of 2352-byte sectors (MODE1/2352,
    // MODE2/2352, AUDIO), and at least one: the file is raw whatever its size.
    bool raw_tracks = false;
};

struct CueTrackRef {
    int32_t number = 0;
    bool audio = false;
    size_t file_index = 0;
    int32_t index1 = 0;
    int32_t index0 = 0;
    bool has_index0 = false;
};

struct CueSheet {
    bool opened = false;
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks;

    bool usable() const;
    bool has_non_binary_file() const;
    size_t data_file_index() const;
};

CueSheet parse_cue_sheet(const std::filesystem::path& path);
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& cue_directory, const std::string& name);
bool path_has_extension_ci(const std::filesystem::path& path, const std::string& extension);

}  // namespace PSXVarnokV4
