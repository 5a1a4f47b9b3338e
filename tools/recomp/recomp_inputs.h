// Reading the translator's own input formats (see README.md).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/recomp/recomp.h"

namespace recomp {

struct PatchSpec {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
};

// "ADDRESS NAME" lines in hex, as the guest build writes them.
std::map<std::string, uint32_t> read_symbol_map(const std::filesystem::path& path);
// A number in C notation, or @symbol from the map.
uint32_t parse_address(const std::string& tok, const std::map<std::string, uint32_t>& symbols,
                       const std::string& where);
void read_seeds_file(const std::filesystem::path& path, const std::map<std::string, uint32_t>& symbols,
                     Program& p);
// Each patch must find its expected word in the image; any mismatch refuses the build.
void apply_patches(Program& p, const std::vector<PatchSpec>& patches);
std::string sha256_hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::filesystem::path& path);

} // namespace recomp
