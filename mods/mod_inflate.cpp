// DEFLATE decoder (RFC 1951) for package archives: stored, fixed- and dynamic-Huffman blocks,
// bits taken least-significant first. Codes up to kFastBits long decode through a lookup table,
// longer ones by the canonical count walk. The output never grows past the caller's capacity.
#include <cstring>
#include <memory>

#include "mods/mod_packages_internal.h"

namespace PSXVarnokV4 {

// Counts the codes of each length, then lists the symbols by code length and, within one length,
// by symbol number. That is canonical order, so the codes themselves need not be stored. Sets that
// leave some codes unused are accepted, so decoding has to cope with bits that match no symbol.
bool build_huffman(const uint8_t* lengths, size_t count, DeflateHuffman& table)
{
    for (uint16_t& c : table.counts) c = 0;
    for (size_t i = 0; i < count; ++i) {
        if (lengths[i] > 15) return false;
        ++table.counts[lengths[i]];
    }
    if (table.counts[0] == count) return false;
    // Tracks the unused codes at each length. Lengths 1, 2, 2 give 2-1=1, then 2-2=0, an exact
    // fit; three codes of length 1 give 2-3=-1 and are refused.
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left <<= 1;
        left -= table.counts[len];
        if (left < 0) return false;
    }
    uint16_t offsets[16];
    offsets[1] = 0;
    for (int len = 1; len < 15; ++len) offsets[len + 1] = static_cast<uint16_t>(offsets[len] + table.counts[len]);
    table.symbols.assign(count - table.counts[0], 0);
    for (size_t i = 0; i < count; ++i)
        if (lengths[i]) table.symbols[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
    return true;
}

namespace {

constexpr int kFastBits = 10;
constexpr uint32_t kFastSize = 1u << kFastBits;

// A Huffman table with its fast lookup: entry = symbol << 4 | code length, 0 = take the walk.
struct Decoder {
    DeflateHuffman h;
    uint16_t fast[kFastSize];
};

// Steps through the codes in canonical order and writes those of up to kFastBits into the lookup
// table. Longer codes leave their slots at 0, which sends decode to the walk.
bool build_decoder(const uint8_t* lengths, size_t count, Decoder& d)
{
    if (!build_huffman(lengths, count, d.h)) return false;
    std::memset(d.fast, 0, sizeof d.fast);
    uint32_t code = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
        for (uint32_t k = 0; k < d.h.counts[len]; ++k, ++code, ++index) {
            if (len > kFastBits) continue;
            uint32_t rev = 0;
            // Huffman codes arrive most significant bit first, while the buffer is read from its
            // low end, so the index is the reversed code. Code 110 becomes 011 and fills slots 3,
            // 11, 19 and so on, whatever the bits after it are.
            for (int b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
            const uint16_t entry = static_cast<uint16_t>(d.h.symbols[index] << 4 | len);
            for (uint32_t i = rev; i < kFastSize; i += 1u << len) d.fast[i] = entry;
        }
        code <<= 1;
    }
    return true;
}

struct Bits {
    const uint8_t* p;
    const uint8_t* end;
    uint64_t buf = 0;
    unsigned cnt = 0;

    // Bits above cnt are either zero or the next bytes of the input, so refills may overlap.
    inline void refill()
    {
        // Loads eight bytes at once but advances only past those that fit whole. With cnt 10, p
        // moves 53>>3 = 6 bytes and cnt becomes 10|56 = 58, which is 10+48. The load takes the
        // first byte as the lowest, so it needs a little-endian host.
        if (end - p >= 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            buf |= v << cnt;
            p += (63 - cnt) >> 3;
            cnt |= 56;
        } else {
            while (cnt <= 56 && p < end) {
                buf |= static_cast<uint64_t>(*p++) << cnt;
                cnt += 8;
            }
        }
    }
    // Returns false without consuming anything when the input runs out. Asking for 0 bits succeeds
    // and gives 0, which the extra-bit tables rely on.
    inline bool take(unsigned n, uint32_t& out)
    {
        if (cnt < n) {
            refill();
            if (cnt < n) return false;
        }
        out = static_cast<uint32_t>(buf & ((1ull << n) - 1));
        buf >>= n;
        cnt -= n;
        return true;
    }
    inline bool decode(const Decoder& d, uint32_t& sym)
    {
        if (cnt < 15) refill();
        const uint16_t e = d.fast[buf & (kFastSize - 1)];
        if (e) {
            const unsigned len = e & 15u;
            // Near the end of the input the lookup also sees zero bits that were never read; this
            // rejects a code reaching into them.
            if (len > cnt) return false;
            buf >>= len;
            cnt -= len;
            sym = e >> 4;
            return true;
        }
        // Here first is the lowest code of the current length and index is its position in
        // symbols. With code lengths 1, 2, 2 and bits 1, 1: at length 1 code 1 is past the single
        // code, so index becomes 1 and first 2; at length 2 code 3 gives symbols[1 + (3-2)].
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            if (len > cnt) return false;
            code |= static_cast<int>((buf >> (len - 1)) & 1u);
            const int count = d.h.counts[len];
            if (code - count < first) {
                buf >>= len;
                cnt -= len;
                sym = d.h.symbols[index + (code - first)];
                return true;
            }
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        return false;
    }
};

const uint16_t kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct FixedTables {
    Decoder litlen, dist;
    FixedTables()
    {
        uint8_t l[288];
        for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        build_decoder(l, 288, litlen);
        uint8_t d[32];
        for (uint8_t& x : d) x = 5;  // symbols 30 and 31 decode and are then refused
        build_decoder(d, 32, dist);
    }
};

// Decodes until the end symbol 256. The output buffer doubles as the history window, so a match
// may reach back into earlier blocks through pos.
bool huffman_block(Bits& in, const Decoder& litlen, const Decoder& dist, uint8_t* out, size_t cap, size_t& pos)
{
    for (;;) {
        uint32_t sym;
        // A whole match needs at most 15+5+15+13 = 48 bits, so one refill normally covers it.
        if (in.cnt < 48) in.refill();
        if (!in.decode(litlen, sym)) return false;
        if (sym < 256) {
            if (pos >= cap) return false;
            out[pos++] = static_cast<uint8_t>(sym);
            continue;
        }
        if (sym == 256) return true;
        sym -= 257;
        if (sym >= 29) return false;
        uint32_t extra = 0, dsym = 0, dextra = 0;
        if (!in.take(kLengthExtra[sym], extra)) return false;
        const size_t length = kLengthBase[sym] + extra;
        if (!in.decode(dist, dsym) || dsym >= 30) return false;
        if (!in.take(kDistExtra[dsym], dextra)) return false;
        const size_t distance = kDistBase[dsym] + dextra;
        // Keeps the source inside what has been written and the copy inside the capacity; pos
        // never exceeds cap, so the subtraction cannot wrap.
        if (distance > pos || length > cap - pos) return false;
        uint8_t* dst = out + pos;
        const uint8_t* src = dst - distance;
        // When the distance is shorter than the length, source and target overlap and the copy
        // must run forward byte by byte: after "ab", distance 2 and length 5 append "ababa".
        if (distance >= length) std::memcpy(dst, src, length);
        else if (distance == 1) std::memset(dst, *src, length);
        else for (size_t i = 0; i < length; ++i) dst[i] = src[i];
        pos += length;
    }
}

bool dynamic_tables(Bits& in, Decoder& litlen, Decoder& dist)
{
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t hlit, hdist, hclen;
    if (!in.take(5, hlit) || !in.take(5, hdist) || !in.take(4, hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    uint8_t cl[19] = {};
    for (uint32_t i = 0; i < hclen; ++i) {
        uint32_t v;
        if (!in.take(3, v)) return false;
        cl[kOrder[i]] = static_cast<uint8_t>(v);
    }
    Decoder lencode;
    if (!build_decoder(cl, 19, lencode)) return false;
    // Large enough for the highest counts: 257+31 = 288 literal/length codes plus 1+31 = 32
    // distance codes.
    uint8_t lengths[320];
    uint32_t n = 0;
    while (n < hlit + hdist) {
        uint32_t sym;
        if (!in.decode(lencode, sym)) return false;
        if (sym < 16) {
            lengths[n++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat = 0;
        if (sym == 16) {
            if (n == 0) return false;
            value = lengths[n - 1];
            if (!in.take(2, repeat)) return false;
            repeat += 3;
        } else if (sym == 17) {
            if (!in.take(3, repeat)) return false;
            repeat += 3;
        } else {
            if (!in.take(7, repeat)) return false;
            repeat += 11;
        }
        // Checked before writing. Both alphabets share one run of lengths, so a repeat may cross
        // from the first into the second but not past the end.
        if (n + repeat > hlit + hdist) return false;
        while (repeat--) lengths[n++] = value;
    }
    return build_decoder(lengths, hlit, litlen) && build_decoder(lengths + hlit, hdist, dist);
}

}  // namespace

// Sets produced only on success; after a failure out may already hold part of the data.
bool deflate_decode(const uint8_t* input, size_t in_length, uint8_t* out, size_t capacity, size_t* produced)
{
    static const FixedTables kFixed;
    Bits in{input, input + in_length};
    size_t pos = 0;
    struct Dynamic {
        Decoder litlen, dist;
    };
    std::unique_ptr<Dynamic> dyn;  // one pair of tables per stream, rebuilt per block
    bool ok = false;
    for (;;) {
        uint32_t final_block, type;
        if (!in.take(1, final_block) || !in.take(2, type)) break;
        if (type == 0) {
            // Back to the byte boundary, then hand the unread bytes of the buffer back.
            const unsigned drop = in.cnt & 7u;
            in.buf >>= drop;
            in.cnt -= drop;
            // Whole bytes still buffered go back to the input: cnt 61 drops 5 bits and returns
            // 56>>3 = 7 bytes. The buffer must be cleared too, since bits above cnt may hold bytes
            // read ahead, which would mix with later refills.
            in.p -= in.cnt >> 3;
            in.buf = 0;
            in.cnt = 0;
            if (in.end - in.p < 4) break;
            const uint32_t len = in.p[0] | in.p[1] << 8, nlen = in.p[2] | in.p[3] << 8;
            in.p += 4;
            // The second length field must be the one's complement of the first.
            if ((len ^ 0xFFFFu) != nlen) break;
            if (static_cast<size_t>(in.end - in.p) < len || len > capacity - pos) break;
            if (len) std::memcpy(out + pos, in.p, len);
            pos += len;
            in.p += len;
        } else if (type == 1) {
            if (!huffman_block(in, kFixed.litlen, kFixed.dist, out, capacity, pos)) break;
        } else if (type == 2) {
            if (!dyn) dyn = std::make_unique<Dynamic>();
            if (!dynamic_tables(in, dyn->litlen, dyn->dist)) break;
            if (!huffman_block(in, dyn->litlen, dyn->dist, out, capacity, pos)) break;
        } else {
            break;
        }
        if (final_block) {
            ok = true;
            break;
        }
    }
    if (ok && produced) *produced = pos;
    return ok;
}

}  // namespace PSXVarnokV4
