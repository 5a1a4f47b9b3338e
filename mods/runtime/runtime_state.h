// Inside the mod runtime room only: the process-wide runtime state every hook reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/resolve/mod_resolution.h"

namespace PSXVarnokV4 {

using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

struct RuntimeMods {
    ModPackageManager manager;
    ModResolution active;
    ModResolution pending;
    ModSectorIndex raw_write_index;
    ModSectorIndex user_write_index;
    ModSectorIndex raw_overlay_index;
    ModSectorIndex user_overlay_index;
    std::string game_id;
    std::string last_error;
    std::string exe_sha256;
    std::string disc_sha256;
    std::filesystem::path stock_disc_path;
    std::filesystem::path effective_disc_path;
    uint32_t entry_pc = 0;
    bool initialized = false;
    bool boot_writes_handled = false;
    bool boot_writes_applied = false;  // the decision, once boot_writes_handled is set
    bool disc_patches_enabled = false;
    bool disc_rejected = false;
    const ModResolution::Plugin* current_plugin = nullptr;
};

RuntimeMods& state();
// Keeps g_mod_boot_entry_watch after a write of entry_pc, initialized or boot_writes_handled.
void note_boot_entry_watch(const RuntimeMods& s);

// The cache step of a commit: the verified derived image for the plan, or false with last_error set.
bool build_derived_disc(RuntimeMods& s, const ModResolution::DerivedDisc& disc, const std::string& fingerprint,
                        std::filesystem::path& out);
// The file is a regular file of exactly output_size bytes.
bool valid_cached_disc(const std::filesystem::path& path, const ModResolution::DerivedDisc& disc);
bool run_xdelta_decode(const std::filesystem::path& decoder, const std::filesystem::path& source,
                       const std::filesystem::path& patch, const std::filesystem::path& output);

}  // namespace PSXVarnokV4
