/*
 * Computes CRC-32 with lookup tables built once on first use, and SHA-256 either in pieces or in
 * one call. The CRC tables are the only shared mutable state, and std::call_once guards their
 * construction. For hashing in pieces, the context must go through init, then updates in data
 * order, then final. Both SHA-256 routes compress 64-byte blocks with the same function and share
 * the same padding step.
 */
#include "cdrom/checksum.h"

#include <cstring>
#include <mutex>

namespace {

uint32_t s_table[256];
uint32_t s_table8[8][256];
bool s_table_ready = false;
bool s_table8_ready = false;
std::once_flag s_tables_once;

void build_tables() {
    if (!s_table_ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // The low bit is the next one out, so each step shifts right and applies the
            // polynomial only when a 1 falls off.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            s_table[i] = c;
        }
        s_table_ready = true;
    }
    if (!s_table8_ready) {
        for (int i = 0; i < 256; ++i) s_table8[0][i] = s_table[i];
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i) {
                uint32_t prev = s_table8[k - 1][i];
                // s_table8[k][i] is the CRC effect of byte i followed by k zero bytes. Each table
                // extends the one before it by one zero byte, so they must be filled in order.
                s_table8[k][i] = (prev >> 8) ^ s_table[prev & 0xFF];
            }
        s_table8_ready = true;
    }
}

// Builds the word byte by byte, so neither alignment nor the host's byte order matters.
inline uint32_t rd_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// The returned register can be passed back in to continue with the next piece of data; a length of
// 0 returns it unchanged.
uint32_t crc32_update(uint32_t crc, const void* data, size_t length) {
    std::call_once(s_tables_once, build_tables);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (length >= 8) {
        uint32_t w = crc ^ rd_le32(p);
        // Eight bytes are folded at once. The first byte has seven more after it and so uses table
        // 7, while the last uses table 0. The old register affects only the first four bytes,
        // which is why it is mixed into w alone.
        crc = s_table8[7][w & 0xFF] ^ s_table8[6][(w >> 8) & 0xFF] ^ s_table8[5][(w >> 16) & 0xFF] ^
              s_table8[4][w >> 24] ^ s_table8[3][p[4]] ^ s_table8[2][p[5]] ^ s_table8[1][p[6]] ^
              s_table8[0][p[7]];
        p += 8;
        length -= 8;
    }
    while (length--) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t crc32_compute(const void* data, size_t length) {
    return ~crc32_update(0xFFFFFFFFu, data, length);
}

namespace {

const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const uint32_t H0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie between 1 and 31, as a shift by 32 is undefined.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void block(uint32_t state[8], const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 |
               uint32_t(p[4 * i + 3]);
    // Stretches the 16 message words to the 64 that the rounds use, each from four earlier words.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g; g = f; f = e; e = d + t1;
        d = c; c = b; b = a; a = t1 + t2;
    }
    // Adding the result to the old state chains this block to those before it.
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}

// Pads the buffered tail (left untouched in the context) and writes the digest.
void finish(uint32_t state[8], uint64_t total_bytes, const uint8_t* tail, size_t tail_len, uint8_t out[32]) {
    // Zero-filled for the padding and sized for two blocks; tail_len must be below 64.
    uint8_t pad[128] = {};
    std::memcpy(pad, tail, tail_len);
    pad[tail_len] = 0x80;
    // The 0x80 byte and the 8-byte bit length must fit behind the tail. 55 bytes fill one block
    // exactly (55 + 1 + 8 = 64); 56 need a second.
    size_t blocks = tail_len < 56 ? 1 : 2;
    uint64_t bits = total_bytes * 8;
    // Writes the length big-endian, working back from the last byte of the final block.
    for (int i = 0; i < 8; ++i) pad[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t i = 0; i < blocks; ++i) block(state, pad + 64 * i);
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = uint8_t(state[i] >> 24);
        out[4 * i + 1] = uint8_t(state[i] >> 16);
        out[4 * i + 2] = uint8_t(state[i] >> 8);
        out[4 * i + 3] = uint8_t(state[i]);
    }
}

}  // namespace

void psx_sha256_init(psx_sha256_ctx* ctx) {
    std::memcpy(ctx->state, H0, sizeof H0);
    ctx->total_bytes = 0;
    ctx->buffered = 0;
}

void psx_sha256_update(psx_sha256_ctx* ctx, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    ctx->total_bytes += length;
    // A partly filled buffer must be completed first to keep the bytes in order. If the new data
    // does not fill it, nothing is compressed yet.
    if (ctx->buffered) {
        size_t take = 64 - ctx->buffered;
        if (take > length) take = length;
        std::memcpy(ctx->buffer + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        length -= take;
        if (ctx->buffered < 64) return;
        block(ctx->state, ctx->buffer);
        ctx->buffered = 0;
    }
    while (length >= 64) {
        block(ctx->state, p);
        p += 64;
        length -= 64;
    }
    if (length) std::memcpy(ctx->buffer, p, length);
    // Holds fewer than 64 bytes after every update, as the padding step requires.
    ctx->buffered = length;
}

// Runs the padding blocks through ctx->state itself, so the context needs a new init before it is
// used again.
void psx_sha256_final(psx_sha256_ctx* ctx, uint8_t out[32]) {
    finish(ctx->state, ctx->total_bytes, ctx->buffer, size_t(ctx->buffered), out);
}

void psx_sha256_compute(const void* data, size_t length, uint8_t out[32]) {
    uint32_t state[8];
    std::memcpy(state, H0, sizeof H0);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Rounds down to whole blocks: 130 bytes give 128 here and a tail of 2.
    size_t whole = length & ~size_t(63);
    for (size_t i = 0; i < whole; i += 64) block(state, p + i);
    finish(state, length, p + whole, length - whole, out);
}
