// The archive DEFLATE decoder against zlib's encoder on random and edge-case data, and refusals
// on hand-built malformed streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "mods/mod_packages_internal.h"

using namespace PSXVarnokV4;

namespace {

// Window bits of -15 make zlib write a raw DEFLATE stream, without the zlib header and checksum. A
// nonzero flush_every cuts the input into chunks of that many bytes and closes each one but the
// last with a sync flush.
std::vector<uint8_t> zlib_deflate(const std::vector<uint8_t>& data, int level, int strategy, size_t flush_every = 0)
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
    // deflateBound is meant for a single finishing call, so the extra room pays for the bytes that
    // each sync flush adds.
    std::vector<uint8_t> out(deflateBound(&s, data.size()) + 1024 + data.size() / 8);
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    size_t pos = 0;
    // The body has to run once even for empty data, so that Z_FINISH still writes a complete
    // stream. For 4000 bytes and flush_every 3000 it sends 3000 bytes with Z_SYNC_FLUSH, then 1000
    // with Z_FINISH.
    do {
        size_t chunk = flush_every ? std::min(flush_every, data.size() - pos) : data.size() - pos;
        s.next_in = const_cast<Bytef*>(data.data() + pos);
        s.avail_in = static_cast<uInt>(chunk);
        pos += chunk;
        const int mode = pos == data.size() ? Z_FINISH : Z_SYNC_FLUSH;
        const int rc = deflate(&s, mode);
        EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END);
    } while (pos < data.size());
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Trims out to the produced length on success only. After a refusal it keeps the full capacity, so
// read it only when this returns true.
bool ours(const std::vector<uint8_t>& stream, size_t capacity, std::vector<uint8_t>& out)
{
    out.assign(capacity, 0);
    size_t produced = 0;
    if (!deflate_decode(stream.data(), stream.size(), out.data(), capacity, &produced)) return false;
    out.resize(produced);
    return true;
}

std::vector<uint8_t> sample(int kind, size_t size, std::mt19937& rng)
{
    std::vector<uint8_t> d(size);
    switch (kind) {
    case 0: for (auto& b : d) b = static_cast<uint8_t>(rng()); break;            // incompressible
    case 1: break;                                                                 // zeros: distance 1
    // About one byte in 50 gets its low bit flipped, which breaks the repeated phrase into matches
    // of varying length.
    case 2: for (size_t i = 0; i < size; ++i) d[i] = "the quick brown fox "[i % 20] ^ (rng() % 50 == 0); break;
    case 3:                                                                        // skewed symbols
        // The smaller of two draws favours low values: 0 has 127 chances in 4096, 63 has one.
        for (auto& b : d) b = static_cast<uint8_t>(std::min<uint32_t>(rng() % 64, rng() % 64));
        break;
    default:                                                                       // a random block repeated 32768 bytes later
        for (size_t i = 0; i < size; ++i) d[i] = i < 32768 ? static_cast<uint8_t>(rng()) : d[i - 32768];
    }
    return d;
}

TEST(ModInflate, MatchesZlibOnRandomAndEdgeCaseStreams)
{
    std::mt19937 rng(20261219);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED};
    const size_t sizes[] = {0, 1, 100, 4000, 70000, 200000};
    int streams = 0;
    for (int kind = 0; kind < 5; ++kind) {
        for (size_t size : sizes) {
            const std::vector<uint8_t> data = sample(kind, size, rng);
            for (int level : {0, 1, 6, 9}) {
                for (int strategy : strategies) {
                    // Level 0 only stores, so the other strategies would add no new kind of
                    // stream.
                    if (level == 0 && strategy != Z_DEFAULT_STRATEGY) continue;
                    // Each data set yields 16 streams, and 16 % 3 is 1, so the flushed
                    // combinations shift by one from one data set to the next.
                    const size_t flush = (streams % 3 == 0) ? 3000 : 0;  // several blocks, empty stored ones
                    const std::vector<uint8_t> z = zlib_deflate(data, level, strategy, flush);
                    std::vector<uint8_t> out;
                    ASSERT_TRUE(ours(z, data.size(), out)) << "kind " << kind << " size " << size << " level " << level
                                                           << " strategy " << strategy;
                    ASSERT_EQ(out, data);
                    // For empty data, size() - 1 would wrap round to the largest size_t.
                    if (!data.empty()) {
                        EXPECT_FALSE(ours(z, data.size() - 1, out)) << "output must stay inside its capacity";
                    }
                    ++streams;
                }
            }
        }
    }
    // The loops give 5 kinds * 6 sizes * 16 combinations = 480 streams; the floor catches a loop
    // that stops running.
    EXPECT_GT(streams, 300);
}

// Bits least-significant first; Huffman codes most-significant bit first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    unsigned used = 0;
    // A new byte is opened whenever used reaches a multiple of 8, so bytes.back() exists before it
    // is written. put(1, 1) followed by put(1, 2) gives the bits 1, 1, 0, which is the byte 0x03.
    void put(uint32_t value, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i) {
            if (used % 8 == 0) bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1u) << (used % 8));
            ++used;
        }
    }
    void code(uint32_t value, unsigned n)
    {
        for (unsigned i = n; i-- > 0;) put((value >> i) & 1u, 1);
    }
    void fixed_lit(uint32_t sym)
    {
        // 'a' is 97 and becomes 0x91 in 8 bits; 256 becomes 0 and 257 becomes 1, both in 7 bits.
        // Symbol 286 still gets a code here, 0xC6, which the malformed cases rely on.
        if (sym < 144) code(0x30 + sym, 8);
        else if (sym < 256) code(0x190 + sym - 144, 9);
        else if (sym < 280) code(sym - 256, 7);
        else code(0xC0 + sym - 280, 8);
    }
};

TEST(ModInflate, FixedBlockByHand)
{
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    w.fixed_lit('a');
    w.fixed_lit('b');
    w.fixed_lit(257);  // length 3
    // The match is longer than its distance, so its third byte copies one that the match itself
    // wrote: "ab" plus "aba". With a capacity of 4 the same match would run one byte past the end.
    w.code(1, 5);      // distance 2
    w.fixed_lit(256);
    std::vector<uint8_t> out;
    ASSERT_TRUE(ours(w.bytes, 5, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "ababa");
    EXPECT_FALSE(ours(w.bytes, 4, out));
}

TEST(ModInflate, MalformedStreamsAreRefused)
{
    auto fixed = [](auto body) {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        body(w);
        return w.bytes;
    };
    // Canonical order gives the lower code to the lower symbol. With {1, 0, 0, 1}, symbol 0 gets
    // code 0 and symbol 16 gets code 1. With {0, 0, 1, 1}, code 1 is symbol 18, and two runs of 11
    // + 127 zeros make 276 lengths where only 257 + 1 are declared.
    auto dynamic = [](std::initializer_list<uint32_t> cl4, auto body) {
        BitWriter w;
        w.put(1, 1);
        w.put(2, 2);
        w.put(0, 5);  // 257 literal/length codes
        w.put(0, 5);  // 1 distance code
        w.put(0, 4);  // 4 code-length codes: for 16, 17, 18, 0
        for (uint32_t l : cl4) w.put(l, 3);
        body(w);
        return w.bytes;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> stream;
    } cases[] = {
        {"empty input", {}},
        {"block type 3", {0x07, 0x00}},
        {"stored LEN not the complement of NLEN", {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'}},
        {"stored block cut short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}},
        {"no final block", {0x00, 0x00, 0x00, 0xFF, 0xFF}},
        {"distance before the output start", fixed([](BitWriter& w) { w.fixed_lit('a'); w.fixed_lit(257); w.code(1, 5); w.fixed_lit(256); })},
        {"length symbol 286", fixed([](BitWriter& w) { w.fixed_lit('a'); w.fixed_lit(286); w.code(0, 5); w.fixed_lit(256); })},
        {"distance symbol 30", fixed([](BitWriter& w) { w.fixed_lit('a'); w.fixed_lit(257); w.code(30, 5); w.fixed_lit(256); })},
        {"end of block missing", fixed([](BitWriter& w) { w.fixed_lit('a'); })},
        {"repeat code 16 first", dynamic({1, 0, 0, 1}, [](BitWriter& w) { w.code(1, 1); w.put(0, 2); })},
        {"repeat past the code count", dynamic({0, 0, 1, 1}, [](BitWriter& w) { w.code(1, 1); w.put(127, 7); w.code(1, 1); w.put(127, 7); })},
        {"code-length code over-subscribed", dynamic({1, 1, 1, 0}, [](BitWriter&) {})},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        // A capacity of 1000 is far more than these streams need, so a refusal comes from the
        // stream and not from lack of room.
        EXPECT_FALSE(ours(c.stream, 1000, out)) << c.what;
    }
}

TEST(ModInflate, HuffmanTableRules)
{
    DeflateHuffman t;
    // In order: no code at all, three one-bit codes where two fit, a lone one-bit code, which is
    // accepted, and a length above DEFLATE's limit of 15.
    const uint8_t zeros[4] = {0, 0, 0, 0}, over[3] = {1, 1, 1}, incomplete[3] = {1, 0, 0}, too_long[2] = {16, 1};
    EXPECT_FALSE(build_huffman(zeros, 4, t));
    EXPECT_FALSE(build_huffman(over, 3, t));
    EXPECT_FALSE(build_huffman(too_long, 2, t));
    ASSERT_TRUE(build_huffman(incomplete, 3, t));
    EXPECT_EQ(t.counts[1], 1);
    const uint8_t lengths[6] = {3, 3, 3, 3, 2, 2};  // RFC 1951's example order: by length, then symbol
    // The table t is reused, so a build has to replace what the previous one left in it.
    ASSERT_TRUE(build_huffman(lengths, 6, t));
    EXPECT_EQ(t.symbols, (std::vector<uint16_t>{4, 5, 0, 1, 2, 3}));
}

}  // namespace
