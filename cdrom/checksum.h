// CRC-32 (reflected, polynomial 0xEDB88320, the zlib/IEEE 802.3 CRC) and SHA-256 (FIPS 180-4).
#pragma once
#include <cstddef>
#include <cstdint>

// Raw register in, raw register out: no inversion at either end.
uint32_t crc32_update(uint32_t crc, const void* data, size_t length);
// Whole-buffer CRC-32: ~crc32_update(0xFFFFFFFF, data, length), equal to zlib's crc32(0, data, length).
uint32_t crc32_compute(const void* data, size_t length);

struct psx_sha256_ctx {
    uint32_t state[8];
    uint64_t total_bytes;
    uint8_t buffer[64];
    uint64_t buffered;
};

void psx_sha256_init(psx_sha256_ctx* ctx);
void psx_sha256_update(psx_sha256_ctx* ctx, const void* data, size_t length);
void psx_sha256_final(psx_sha256_ctx* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, size_t length, uint8_t out[32]);
