// A minimal CHD v5 writer for tests: header, metadata chain, hunk payloads and a compressed
// map, each piece written from the container's description so tests can also damage them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disc_test {

uint16_t crc16_ccitt_false(const uint8_t* data, size_t n);  // bit by bit

struct ChdHunkPlan {
    uint8_t type = 4;              // 0-3 codec slot, 4 stored, 5 self reference
    std::vector<uint8_t> payload;  // compressed bytes (0-3) or the raw hunk (4)
    uint16_t crc = 0;              // CRC-16 of the decompressed hunk (0-4)
    uint32_t self = 0;             // hunk referred to (5)
};

struct ChdMetaPlan {
    uint32_t tag = 0;
    std::string text;  // stored with a terminating NUL
};

struct ChdPlan {
    uint32_t version = 5;
    uint32_t compressors[4] = {0x7A6C6962, 0, 0, 0};  // zlib
    uint32_t hunk_bytes = 19584;
    uint32_t unit_bytes = 2448;
    uint64_t logical_bytes = 0;  // 0: hunks x hunk_bytes
    std::vector<ChdMetaPlan> metadata;
    std::vector<ChdHunkPlan> hunks;
    bool parent = false;
};

// Offsets of the pieces in the written file, for tests that damage them.
struct ChdLayout {
    uint64_t map_offset = 0;
    uint64_t first_payload = 0;
    uint64_t meta_offset = 0;
};

std::vector<uint8_t> build_chd(const ChdPlan& plan, ChdLayout* layout = nullptr);

// Helpers to fill a plan: a stored hunk and the frame of track metadata text.
ChdHunkPlan stored_hunk(const std::vector<uint8_t>& raw);
std::string cht2(int track, const char* type, int frames, int pregap = 0, const char* pgtype = "MODE1");

}  // namespace disc_test
