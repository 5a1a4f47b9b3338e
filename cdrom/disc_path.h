// Which file to mount for a chosen disc path: a chosen track file is replaced by the cue sheet
// that owns it, an unusable cue sheet falls back to its data file or a sibling image.
#pragma once

#include <filesystem>
#include <string>

namespace PSXVarnokV4 {

struct DiscPathResolution {
    std::filesystem::path requested;
    std::filesystem::path mount_path;
    std::filesystem::path data_path;
    bool uses_cue = false;
    bool cue_substituted = false;
    bool binary_fallback = false;
    std::string message;
};

DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen);

}  // namespace PSXVarnokV4
