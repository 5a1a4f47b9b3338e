// Disc identity: whether an image mounts, its TOC fingerprint, ISO9660 volume, boot serial,
// region, optional whole-image CRC-32 and a netplay verdict.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace PSXVarnokV4 {

struct DiscIdentity {
    bool readable = false;
    bool iso_found = false;
    std::string volume_id;
    std::string serial;
    std::string region;
    bool serial_expected = false;
    bool serial_match = false;
    bool crc_computed = false;
    uint32_t image_crc = 0;
    bool crc_expected = false;
    bool crc_match = false;
    bool uses_cue = false;
    bool binary_fallback = false;
    bool cue_substituted = false;
    bool toc_mounted = false;
    uint32_t tracks = 0;
    uint32_t leadout = 0;
    std::string toc_fingerprint;
    bool netplay_ok = true;
    std::string netplay_message;
    std::string error;
};

struct NetplayDiscExpect {
    bool require_cue = false;
    int32_t tracks = 0;  // below 1: any
    bool check_leadout = false;
    uint32_t leadout = 0;
    std::string fingerprint;  // empty: any
};

// Never throws; problems are reported in the result.
DiscIdentity identify_disc(const std::filesystem::path& path, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect);
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

}  // namespace PSXVarnokV4
