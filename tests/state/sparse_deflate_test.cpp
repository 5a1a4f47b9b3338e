// The zlib streams for mostly-zero sections: zlib's own inflate reads back every layout of zero
// runs and data (runs at the start, in the middle, at the end, a run whose last piece is too
// short for a match, incompressible data between runs), and data without a long zero run is
// left to the ordinary compressor.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "state/state_internal.h"

namespace {

constexpr size_t kPage = 4096;

// A layout: runs of pages, 'z' zero, 'd' compressible data, 'r' random bytes, 'e' zero but for
// its last byte.
std::vector<uint8_t> build(const std::vector<std::pair<char, size_t>>& runs)
{
    std::vector<uint8_t> v;
    std::mt19937 rng(7);
    for (const auto& [kind, pages] : runs) {
        const size_t at = v.size();
        v.resize(at + pages * kPage, 0);
        for (size_t i = at; i < v.size(); ++i) {
            if (kind == 'd') v[i] = static_cast<uint8_t>((i / 7) % 13);
            if (kind == 'r') v[i] = static_cast<uint8_t>(rng());
        }
        if (kind == 'e') v.back() = 0x5A;
    }
    return v;
}

struct Case {
    const char* name;
    std::vector<std::pair<char, size_t>> runs;
};

}  // namespace

TEST(SparseDeflate, EveryLayoutInflatesToTheSameBytes)
{
    const Case cases[] = {
        {"all zero", {{'z', 16}}},
        {"zero run first", {{'z', 8}, {'d', 3}}},
        {"data, run, data", {{'d', 2}, {'z', 6}, {'r', 1}, {'d', 2}}},
        {"run last", {{'r', 2}, {'z', 5}}},
        {"exactly the shortest run", {{'d', 1}, {'z', 4}, {'d', 1}}},
        {"run ending in a 2-byte remainder", {{'d', 1}, {'z', 129}, {'d', 1}}},
        {"runs near the start, under 32 KiB of history", {{'d', 1}, {'z', 4}, {'d', 1}, {'z', 4}, {'r', 9}}},
        {"many runs", {{'z', 4}, {'d', 1}, {'z', 5}, {'r', 2}, {'z', 7}, {'e', 1}, {'z', 4}}},
        {"a RAM image", {{'d', 12}, {'z', 300}, {'r', 4}, {'z', 150}, {'d', 8}, {'z', 38}}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> in = build(c.runs);
        std::vector<uint8_t> out(compressBound(static_cast<uLong>(in.size())));
        size_t len = out.size();
        ASSERT_EQ(sparse_zlib_compress(out.data(), &len, in.data(), in.size()), 1) << c.name;
        ASSERT_LE(len, out.size()) << c.name;
        EXPECT_EQ((out[0] * 256 + out[1]) % 31, 0) << c.name;  // a valid zlib header
        std::vector<uint8_t> back(in.size() + 1);
        uLongf got = static_cast<uLongf>(back.size());
        ASSERT_EQ(uncompress(back.data(), &got, out.data(), static_cast<uLong>(len)), Z_OK) << c.name;
        ASSERT_EQ(got, in.size()) << c.name;
        back.resize(got);
        EXPECT_TRUE(back == in) << c.name;
        // Zero runs cost next to nothing: at most 40 bytes per 4 KiB page and a few bytes at each
        // change of kind, over what zlib makes of the rest.
        size_t zero_pages = 0;
        for (const auto& [kind, pages] : c.runs) zero_pages += kind == 'z' ? pages : 0;
        std::vector<uint8_t> rest;
        for (const auto& [kind, pages] : c.runs)
            if (kind != 'z') {
                const std::vector<uint8_t> part = build({{kind, pages}});
                rest.insert(rest.end(), part.begin(), part.end());
            }
        uLongf rest_len = compressBound(static_cast<uLong>(rest.size() + 1));
        std::vector<uint8_t> rest_out(rest_len);
        ASSERT_EQ(compress2(rest_out.data(), &rest_len, rest.data(), static_cast<uLong>(rest.size()), 1), Z_OK);
        EXPECT_LE(len, rest_len + 40 * zero_pages + 32 * c.runs.size()) << c.name;
    }
}

TEST(SparseDeflate, DataWithoutALongZeroRunIsLeftToZlib)
{
    for (const auto& runs : {std::vector<std::pair<char, size_t>>{{'d', 4}, {'z', 3}, {'d', 4}},
                             std::vector<std::pair<char, size_t>>{{'r', 8}},
                             std::vector<std::pair<char, size_t>>{{'z', 3}, {'e', 1}, {'z', 3}}}) {
        const std::vector<uint8_t> in = build(runs);
        std::vector<uint8_t> out(compressBound(static_cast<uLong>(in.size())));
        size_t len = out.size();
        EXPECT_EQ(sparse_zlib_compress(out.data(), &len, in.data(), in.size()), 0);
    }
    // Sizes that are not whole pages, and an output too small for the stream.
    std::vector<uint8_t> odd(kPage * 5 + 1, 0), out(64);
    size_t len = out.size();
    EXPECT_EQ(sparse_zlib_compress(out.data(), &len, odd.data(), odd.size()), 0);
    const std::vector<uint8_t> in = build({{'r', 2}, {'z', 8}});
    len = out.size();
    EXPECT_EQ(sparse_zlib_compress(out.data(), &len, in.data(), in.size()), 0);
}
