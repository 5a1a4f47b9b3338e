/*
 * Checks the CRC-32 and SHA-256 routines against known results and, for the CRC, against zlib.
 * Both are driven in one call over the whole message and again in pieces, and the two ways must
 * agree. The CRC's running state is a plain integer that the caller seeds and inverts, while the
 * SHA-256 context goes through init, update and final in that order.
 */
#include "cdrom/checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// High nibble first and lower case, because the result is compared as text with the digests in the
// tables.
std::string hex(const uint8_t d[32]) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; ++i) { s += k[d[i] >> 4]; s += k[d[i] & 15]; }
    return s;
}

TEST(Crc32, CheckValueAndZlibAgreement) {
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute("", 0), 0u);
    // Every length 0..300 over a pseudo-random buffer, against zlib (covers the 8-byte path and tails).
    std::vector<uint8_t> buf(300);
    uint32_t x = 12345;
    // Unsigned wrap-around is well defined, so the buffer is the same on every run and platform.
    for (auto& b : buf) { x = x * 1103515245u + 12345u; b = uint8_t(x >> 16); }
    for (size_t n = 0; n <= buf.size(); ++n)
        ASSERT_EQ(crc32_compute(buf.data(), n), uint32_t(::crc32(0, buf.data(), uInt(n)))) << n;
    // Piecewise: start with 0xFFFFFFFF, invert once.
    uint32_t r = 0xFFFFFFFFu;
    r = crc32_update(r, buf.data(), 13);
    r = crc32_update(r, buf.data() + 13, 287);
    EXPECT_EQ(~r, crc32_compute(buf.data(), 300));
}

TEST(Sha256, Fips180Vectors) {
    struct Case { std::string msg; const char* digest; } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        uint8_t d[32];
        psx_sha256_compute(c.msg.data(), c.msg.size(), d);
        EXPECT_EQ(hex(d), c.digest);
        // Streaming in odd-sized pieces gives the same digest.
        psx_sha256_ctx ctx;
        psx_sha256_init(&ctx);
        size_t off = 0, step = 1;
        // An empty message skips this loop, so final then runs straight after init.
        while (off < c.msg.size()) {
            size_t n = std::min(step, c.msg.size() - off);
            psx_sha256_update(&ctx, c.msg.data() + off, n);
            off += n;
            // The steps run 1, 4, 13, 40, 121, 102 and so on. The remainder plus one stays within
            // 1 to 131, so a piece is never empty and the loop ends.
            step = step * 3 % 131 + 1;
        }
        psx_sha256_final(&ctx, d);
        EXPECT_EQ(hex(d), c.digest);
    }
}

TEST(Sha256, PaddingBoundaries) {
    // Lengths around the one/two-block padding boundary; digests from sha256sum.
    struct Case { size_t n; const char* digest; } cases[] = {
        {55, "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {56, "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {57, "ae14a2563ccf969d99aca69ce6bb74981f734bbf9f655f73b8f06db68cab5217"},
        {63, "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
        {64, "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
        {65, "9537c5fdf120482f7d58d25e9ed583f52c02b4e304ea814db1633ad565aed7e9"},
        {119, "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
        {120, "13f05a0b594787f5ecd315edc96141bd3243203d1b7d4f0836f37308b276ba98"},
        {128, "24da1b81d0b16df6428eee73c69fcb2a93c76bc6df706f0c6670fe6bfe800464"},
    };
    // Padding adds one marker byte and an 8-byte length: 55 + 9 = 64 just fits one block, 56 needs
    // a second, 119 + 9 = 128 fills two and 120 needs a third.
    for (const auto& c : cases) {
        std::string m(c.n, 'x');
        uint8_t a[32], b[32];
        psx_sha256_compute(m.data(), c.n, a);
        psx_sha256_ctx ctx;
        psx_sha256_init(&ctx);
        psx_sha256_update(&ctx, m.data(), c.n / 2);
        psx_sha256_update(&ctx, m.data() + c.n / 2, c.n - c.n / 2);
        psx_sha256_final(&ctx, b);
        EXPECT_EQ(hex(a), c.digest) << c.n;
        EXPECT_EQ(hex(b), c.digest) << c.n;
    }
}

}  // namespace
