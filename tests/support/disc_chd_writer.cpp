/*
 * Assembles a CHD in memory: a 124-byte header, the metadata chain, the payloads and the
 * compressed map, in that order. Header offsets are filled in as each piece gets its place.
 * Payloads and CRCs are copied from the plan without being checked, so a plan can describe a file
 * that does not hold together.
 */
#include "support/disc_chd_writer.h"

#include <cstdio>
#include <cstring>

namespace disc_test {

namespace {

// Overwrites in place, so the vector must already reach at + bytes. Higher bytes of value are
// dropped: 0x1234 in 3 bytes gives 00 12 34.
void put_be(std::vector<uint8_t>& v, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

struct BitWriter {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
    // Highest bit first. A zero byte is added whenever the last one is full, so an unfinished last
    // byte is padded with zeros; writing 4 in 4 bits twice gives 0x44.
    void write(uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

}  // namespace

// Starts at 0xFFFF with no final inversion, so empty input gives 0xFFFF and the text "123456789"
// gives 0x29B1.
uint16_t crc16_ccitt_false(const uint8_t* data, size_t n) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        for (int b = 7; b >= 0; --b) {
            bool top = ((crc >> 15) & 1) != (((data[i] >> b) & 1) != 0);
            crc = static_cast<uint16_t>(crc << 1);
            if (top) crc ^= 0x1021;
        }
    }
    return crc;
}

// The raw size should equal the plan's hunk_bytes, because build_chd records that as the length of
// a stored hunk.
ChdHunkPlan stored_hunk(const std::vector<uint8_t>& raw) {
    ChdHunkPlan h;
    h.type = 4;
    h.payload = raw;
    h.crc = crc16_ccitt_false(raw.data(), raw.size());
    return h;
}

std::string cht2(int track, const char* type, int frames, int pregap, const char* pgtype) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d PREGAP:%d PGTYPE:%s PGSUB:NONE POSTGAP:0", track,
                  type, frames, pregap, pgtype);
    return buf;
}

std::vector<uint8_t> build_chd(const ChdPlan& plan, ChdLayout* layout) {
    std::vector<uint8_t> f(124, 0);
    std::memcpy(f.data(), "MComprHD", 8);
    put_be(f, 8, 124, 4);
    put_be(f, 12, plan.version, 4);
    for (int i = 0; i < 4; ++i) put_be(f, 16 + 4 * i, plan.compressors[i], 4);
    uint64_t logical = plan.logical_bytes ? plan.logical_bytes : uint64_t(plan.hunks.size()) * plan.hunk_bytes;
    put_be(f, 32, logical, 8);
    put_be(f, 56, plan.hunk_bytes, 4);
    put_be(f, 60, plan.unit_bytes, 4);
    // One nonzero byte in the parent SHA-1 field is enough to declare a parent; it is not a real
    // digest.
    if (plan.parent) f[104] = 0x55;

    // Metadata chain.
    uint64_t meta_at = plan.metadata.empty() ? 0 : f.size();
    for (size_t i = 0; i < plan.metadata.size(); ++i) {
        const ChdMetaPlan& m = plan.metadata[i];
        size_t at = f.size();
        uint32_t len = static_cast<uint32_t>(m.text.size() + 1);
        // The record is a 16-byte head plus the text, and the zero fill supplies the closing NUL
        // and the last record's zero "next" offset. With 10 characters len is 11, so a record at
        // 124 points to 151.
        f.resize(at + 16 + len, 0);
        put_be(f, at, m.tag, 4);
        f[at + 4] = 1;
        put_be(f, at + 5, len, 3);
        std::memcpy(&f[at + 16], m.text.data(), m.text.size());
        if (i + 1 < plan.metadata.size()) put_be(f, at + 8, at + 16 + len, 8);
    }
    put_be(f, 48, meta_at, 8);

    // Payloads back to back.
    uint64_t first = f.size();
    for (const ChdHunkPlan& h : plan.hunks)
        if (h.type <= 4) f.insert(f.end(), h.payload.begin(), h.payload.end());

    // Compressed map: every one of the 16 types has a 4-bit code equal to its number.
    const int length_bits = 24, self_bits = 16;
    BitWriter bw;
    // Only code lengths are stored. With all 16 equal, the canonical codes run in symbol order, so
    // a type can be written directly as its own code.
    for (int s = 0; s < 16; ++s) bw.write(4, 4);
    for (const ChdHunkPlan& h : plan.hunks) bw.write(h.type, 4);
    // The expanded map, 12 bytes per hunk, is built only for its CRC and is not stored in the
    // file.
    std::vector<uint8_t> serial;
    uint64_t cur = first;
    for (const ChdHunkPlan& h : plan.hunks) {
        uint8_t rec[12] = {};
        rec[0] = h.type;
        if (h.type <= 3) {
            // No offset is stored: a reader adds up lengths from the first payload, so payloads
            // must lie in hunk order. With first at 200 and lengths 100 and 50, the offsets are
            // 200 and 300.
            bw.write(h.payload.size(), length_bits);
            bw.write(h.crc, 16);
            for (int i = 0; i < 3; ++i) rec[1 + i] = static_cast<uint8_t>(h.payload.size() >> (8 * (2 - i)));
        } else if (h.type == 4) {
            bw.write(h.crc, 16);
            for (int i = 0; i < 3; ++i) rec[1 + i] = static_cast<uint8_t>(uint64_t(plan.hunk_bytes) >> (8 * (2 - i)));
        } else {
            bw.write(h.self, self_bits);
        }
        // A self reference puts the hunk number in the offset field, leaves its length and CRC
        // zero and does not move cur.
        uint64_t off = h.type <= 4 ? cur : h.self;
        for (int i = 0; i < 6; ++i) rec[4 + i] = static_cast<uint8_t>(off >> (8 * (5 - i)));
        if (h.type <= 4) {
            rec[10] = static_cast<uint8_t>(h.crc >> 8);
            rec[11] = static_cast<uint8_t>(h.crc);
            cur += h.payload.size();
        }
        serial.insert(serial.end(), rec, rec + 12);
    }
    uint64_t map_at = f.size();
    f.resize(map_at + 16, 0);
    put_be(f, map_at, bw.bytes.size(), 4);
    put_be(f, map_at + 4, first, 6);
    put_be(f, map_at + 10, crc16_ccitt_false(serial.data(), serial.size()), 2);
    f[map_at + 12] = length_bits;
    f[map_at + 13] = self_bits;
    f.insert(f.end(), bw.bytes.begin(), bw.bytes.end());
    put_be(f, 40, map_at, 8);
    if (layout) {
        layout->map_offset = map_at;
        layout->first_payload = first;
        layout->meta_offset = meta_at;
    }
    return f;
}

}  // namespace disc_test
