// The launcher's digests: CRC-32 and SHA-256 are the disc code's (cdrom/checksum.h); SHA-1
// (FIPS 180-4) in one pass.
#include <cstdio>
#include <cstring>

#include "cdrom/checksum.h"
#include "launcher/media/media.h"

namespace {

// n must be 1 to 31, since 0 would shift right by 32, which C++ leaves undefined. The SHA-1 rounds
// pass 1, 5 and 30.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Feeds the message and its padding (0x80, zeros, 64-bit big-endian bit length) to a block
// function block by block, without copying the message.
template <typename Block>
void md_pad_run(const uint8_t* data, size_t length, Block&& block)
{
    // Whole blocks are read in place. Only the last 0 to 63 bytes are copied, into a zeroed tail
    // that then takes the padding.
    size_t full = length / 64;
    for (size_t i = 0; i < full; ++i) block(data + i * 64);
    uint8_t tail[128] = {};
    const size_t rest = length - full * 64;
    if (rest) std::memcpy(tail, data + full * 64, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8-byte bit count must fit behind the remainder. With 55 bytes left, 55
    // + 1 + 8 = 64 fits one block; with 56 it makes 65, so a second block is needed.
    const size_t tail_len = rest + 1 + 8 <= 64 ? 64 : 128;
    const uint64_t bits = uint64_t(length) * 8;
    for (int k = 0; k < 8; ++k) tail[tail_len - 1 - k] = uint8_t(bits >> (8 * k));
    block(tail);
    if (tail_len == 128) block(tail + 64);
}


}  // namespace

extern "C" uint32_t varnokui_crc32_compute(const void* data, size_t length)
{
    if (!length || !data) return 0;
    return crc32_compute(data, length);
}

extern "C" void varnokui_sha256_compute(const void* data, size_t length, uint8_t digest[32])
{
    if (!digest) return;
    // Null data is hashed as an empty message, so digest is still filled.
    psx_sha256_compute(data ? data : "", data ? length : 0, digest);
}

extern "C" void varnokui_sha1_compute(const void* data, size_t length, uint8_t digest[20])
{
    if (!digest) return;
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    // h is captured by reference, so each call continues from the state the previous block left.
    // Blocks must therefore arrive in message order.
    auto block = [&h](const uint8_t* b) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(b + 4 * i);
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) f = (bb & c) | (~bb & d), k = 0x5A827999;
            else if (i < 40) f = bb ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60) f = (bb & c) | (bb & d) | (c & d), k = 0x8F1BBCDC;
            else f = bb ^ c ^ d, k = 0xCA62C1D6;
            const uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(bb, 30);
            bb = a;
            a = t;
        }
        h[0] += a, h[1] += bb, h[2] += c, h[3] += d, h[4] += e;
    };
    md_pad_run(static_cast<const uint8_t*>(data), data ? length : 0, block);
    for (int i = 0; i < 5; ++i) store_be32(digest + 4 * i, h[i]);
}

extern "C" void varnokui_sha1_hex(const uint8_t digest[20], char text[41])
{
    if (!text) return;
    text[0] = 0;
    // text is already an empty string here, so a null digest gives "" and not stale characters.
    if (!digest) return;
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        // High half first: the byte 0xA9 becomes "a9".
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    text[40] = 0;
}
