// Shared between the mod package sources (and their tests and fuzz targets): the TOML value
// kind the readers use, condition reading, the ZIP directory reader and the DEFLATE decoder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <toml.hpp>

#include "mods/mod_packages.h"

namespace PSXVarnokV4 {

// Tables keep their keys in byte order, so every walk over a table is deterministic.
using ModToml = toml::basic_value<toml::discard_comments, std::map, std::vector>;

// A check that ends a read: the readers catch std::exception and prefix the path.
[[noreturn]] inline void mod_fail(const std::string& message) { throw std::runtime_error(message); }

bool toml_has(const ModToml& table, const std::string& key);
// Lenient reads: the default when the key is missing or holds another kind.
std::string toml_lenient_string(const ModToml& table, const std::string& key, const std::string& fallback);
int64_t toml_lenient_int(const ModToml& table, const std::string& key, int64_t fallback);
bool toml_lenient_bool(const ModToml& table, const std::string& key, bool fallback);
// Optional read: the default when missing; the library's type error when present with another kind.
std::string toml_optional_string(const ModToml& table, const std::string& key, const std::string& fallback);

std::string sha256_lower_hex(const void* data, size_t length);

void read_conditions(const ModToml& entry, const ModPackage& package, const std::string& feature_id,
                     ModConditions& conditions, const std::string& subject);

// The owning feature of an option, resource or patch entry: "legacy" in a package without
// [[feature]] entries, else its required "feature" key.
std::string manifest_entry_feature(const ModToml& entry, const ModPackage& package);
// The [[patch]], [[overlay]], [[plugin]] and [[derived_disc]] tables of a manifest.
void read_manifest_content(const ModToml& root, ModPackage& package, int64_t format_version);

// ---- ZIP archives ----
struct ZipEntry {
    std::string name;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool is_directory = false;
    // Where the entry's data starts (after its local header), filled by zip_read_directory.
    uint64_t data_offset = 0;
};

constexpr uint64_t kModArchiveByteLimit = 268435456;  // archive size and expanded size
constexpr uint32_t kZipEntryLimit = 4096;

// Walks the central directory and checks every entry's local header and data range (inside the
// archive, before the central directory, not overlapping another entry). Returns false with the
// message on the first fault; nothing is allocated beyond the checked limits.
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string& error);
// The entry's bytes, decoded and checked against its CRC-32.
bool zip_entry_data(const std::vector<uint8_t>& archive, const ZipEntry& entry, std::vector<uint8_t>& out,
                    std::string& error);

// ---- DEFLATE (RFC 1951) ----
struct DeflateHuffman {
    uint16_t counts[16] = {};
    std::vector<uint16_t> symbols;
};

bool build_huffman(const uint8_t* lengths, size_t count, DeflateHuffman& table);
// Decodes a raw DEFLATE stream into out (capacity bytes at most). False on any malformed input
// or when the output would pass the capacity; *produced gets the output length on success.
bool deflate_decode(const uint8_t* in, size_t in_length, uint8_t* out, size_t capacity, size_t* produced);

}  // namespace PSXVarnokV4
