// The hunk map: the flat map of uncompressed images and the Huffman-coded map of compressed
// ones, with its CRC-16.
#include <cstring>

#include "cdrom/chd/chd_internal.h"

namespace chd_impl {

// Takes bits most significant first: three bits from a byte 0xA0 give 5. Past the end of the data
// each bit reads as 0 while pos_ still advances, so loops over a short buffer finish normally and
// the callers test overflowed() afterwards.
uint64_t BitReader::read(int bits) {
    uint64_t v = 0;
    for (int i = 0; i < bits; ++i) {
        uint64_t byte = pos_ >> 3;
        uint64_t bit = byte < bytes_ ? (data_[byte] >> (7 - (pos_ & 7))) & 1 : 0;
        v = (v << 1) | bit;
        ++pos_;
    }
    return v;
}

// Looks ahead by reading and then putting pos_ back. Near the end the missing bits come out as 0,
// so the last code can still be looked up when fewer than max_bits_ bits remain.
uint32_t BitReader::peek(int bits) {
    uint64_t save = pos_;
    uint32_t v = static_cast<uint32_t>(read(bits));
    pos_ = save;
    return v;
}

bool Huffman::import_rle(BitReader& br) {
    // The width of each stored length grows with the longest code allowed: a tree with max_bits_
    // of 8 uses 4-bit fields.
    int numbits = max_bits_ >= 16 ? 5 : max_bits_ >= 8 ? 4 : 3;
    int cur = 0;
    while (cur < symbols_) {
        int v = static_cast<int>(br.read(numbits));
        // The value 1 is an escape; any other value is a length as it stands. After the escape, a
        // second 1 means a real length of 1, and anything else is a length to be repeated.
        if (v != 1) {
            lengths_[cur++] = static_cast<uint8_t>(v);
            continue;
        }
        int w = static_cast<int>(br.read(numbits));
        if (w == 1) {
            lengths_[cur++] = 1;
            continue;
        }
        // A run covers at least 3 symbols: the fields 1, 0, 2 give five lengths of 0. A run that
        // would pass the last symbol makes the table invalid.
        int n = static_cast<int>(br.read(numbits)) + 3;
        if (cur + n > symbols_) return false;
        while (n--) lengths_[cur++] = static_cast<uint8_t>(w);
    }
    return !br.overflowed() && build();
}

bool Huffman::import_with_helper(BitReader& br) {
    // The helper tree: its first length, a count of leading zero lengths, then 3-bit lengths
    // until a 7 ends them (that one and all later are 0).
    Huffman helper(24, 6);
    helper.lengths_[0] = static_cast<uint8_t>(br.read(3));
    const int start = static_cast<int>(br.read(3)) + 1;
    bool ended = false;
    for (int i = 1; i < 24; ++i) {
        if (i < start || ended) continue;
        int v = static_cast<int>(br.read(3));
        if (v == 7)
            ended = true;
        else
            helper.lengths_[i] = static_cast<uint8_t>(v);
    }
    if (!helper.build()) return false;
    // The main lengths: helper symbol v > 0 is length v - 1; 0 repeats the previous length.
    int last = 0;
    int cur = 0;
    while (cur < symbols_) {
        // The small helper tree must be built before this point, because the main lengths are
        // themselves Huffman-coded with it.
        int v = helper.decode(br);
        if (v < 0) return false;
        if (v != 0) {
            last = v - 1;
            lengths_[cur++] = static_cast<uint8_t>(last);
        } else {
            // A repeat covers 2 to 8 symbols directly. The top value 7 gives 9, which adds an
            // 8-bit extension, for 9 to 264. Unlike in import_rle, a run that passes the last
            // symbol is cut short, not rejected.
            int count = static_cast<int>(br.read(3)) + 2;
            if (count == 9) count += static_cast<int>(br.read(8));
            while (count-- > 0 && cur < symbols_) lengths_[cur++] = static_cast<uint8_t>(last);
        }
    }
    return !br.overflowed() && build();
}

// Turns lengths_ into canonical codes and a direct lookup table. Codes are numbered from the
// longest length up to the shortest, so lengths 1, 2, 2 give the codes 1, 00 and 01.
bool Huffman::build() {
    uint32_t count[33] = {};
    for (uint8_t l : lengths_) {
        if (l > max_bits_) return false;
        ++count[l];
    }
    uint32_t first[33] = {};
    uint32_t start = 0;
    for (int l = 32; l > 0; --l) {
        uint32_t next = (start + count[l]) >> 1;
        // Two codes of length l share one prefix of length l - 1, so an odd total would leave a
        // code without a partner and is refused. Length 1 is exempt, which lets a tree with a
        // single 1-bit code through.
        if (l != 1 && next * 2 != start + count[l]) return false;
        first[l] = start;
        start = next;
    }
    lookup_.assign(size_t(1) << max_bits_, 0);
    for (int s = 0; s < symbols_; ++s) {
        int l = lengths_[s];
        if (l == 0) continue;
        uint32_t code = first[l]++;
        // Too many codes for a length would run past its l bits and write beyond the table.
        if (code >= (1u << l)) return false;
        // Each code fills every slot that begins with its bits: with max_bits_ 8, the 2-bit code
        // 01 fills slots 64 to 127. An entry holds the symbol above a 5-bit length, so symbol 2
        // with length 2 is stored as 66.
        uint32_t lo = code << (max_bits_ - l);
        uint32_t hi = lo + (1u << (max_bits_ - l));
        for (uint32_t i = lo; i < hi; ++i) lookup_[i] = (static_cast<uint32_t>(s) << 5) | static_cast<uint32_t>(l);
    }
    return true;
}

// Consumes only the length of the matched code, not all the bits it peeked at. A used entry has a
// length of at least 1, so 0 marks a bit pattern with no code and yields -1 with the position
// unchanged.
int Huffman::decode(BitReader& br) const {
    uint32_t e = lookup_[br.peek(max_bits_)];
    if (e == 0) return -1;
    br.skip(static_cast<int>(e & 31));
    return static_cast<int>(e >> 5);
}

namespace {

uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

chd_error fail(chd_error err, const std::string& detail) {
    set_detail(detail);
    return err;
}

chd_error read_flat_map(chd_file* chd) {
    const chd_header& h = chd->header;
    uint64_t bytes = static_cast<uint64_t>(h.totalhunks) * 4;
    // The offset is compared first so that the unsigned subtraction cannot wrap.
    if (h.mapoffset > chd->file_size || chd->file_size - h.mapoffset < bytes)
        return fail(CHDERR_INVALID_FILE, "CHD map is truncated");
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    if (!chd->read_at(h.mapoffset, raw.data(), raw.size())) return fail(CHDERR_READ_ERROR, "cannot read the CHD map");
    chd->map.resize(h.totalhunks);
    for (uint32_t i = 0; i < h.totalhunks; ++i) {
        uint32_t e = be32(&raw[static_cast<size_t>(i) * 4]);
        MapEntry& m = chd->map[i];
        if (e == 0) {
            m.kind = HunkKind::Zero;
            continue;
        }
        m.kind = HunkKind::Stored;
        // Entries count in whole hunks, not bytes: entry 3 with 4096-byte hunks is file offset
        // 12288. The product is taken in 64 bits because it can exceed 32.
        m.offset = static_cast<uint64_t>(e) * h.hunkbytes;
        m.length = h.hunkbytes;
        if (m.offset > chd->file_size || chd->file_size - m.offset < h.hunkbytes)
            return fail(CHDERR_INVALID_FILE, "CHD hunk " + std::to_string(i) + " lies beyond the end of the file (truncated?)");
    }
    return CHDERR_NONE;
}

// Works in two passes, since the type codes of all hunks come first in the bit stream and the
// lengths, CRCs and references follow. Offsets of data hunks are not stored; they are summed up
// from first_offset.
chd_error read_compressed_map(chd_file* chd) {
    const chd_header& h = chd->header;
    uint8_t head[16];
    if (chd->file_size - h.mapoffset < 16 || !chd->read_at(h.mapoffset, head, 16))
        return fail(CHDERR_INVALID_FILE, "CHD map header is truncated");
    uint32_t map_bytes = be32(head);
    uint64_t first_offset = 0;
    for (int i = 4; i < 10; ++i) first_offset = (first_offset << 8) | head[i];
    uint16_t map_crc = static_cast<uint16_t>((head[10] << 8) | head[11]);
    // parent_bits is only range-checked, because hunks that refer to a parent are refused below.
    int length_bits = head[12], self_bits = head[13], parent_bits = head[14];
    if (length_bits > 32 || self_bits > 32 || parent_bits > 32) return fail(CHDERR_INVALID_FILE, "CHD map field widths are invalid");
    if (chd->file_size - h.mapoffset - 16 < map_bytes) return fail(CHDERR_INVALID_FILE, "CHD map is truncated");
    std::vector<uint8_t> bits(map_bytes);
    if (map_bytes && !chd->read_at(h.mapoffset + 16, bits.data(), map_bytes))
        return fail(CHDERR_READ_ERROR, "cannot read the CHD map");

    BitReader br(bits.data(), bits.size());
    Huffman types(16, 8);
    if (!types.import_rle(br)) return fail(CHDERR_INVALID_FILE, "CHD map type table is invalid");

    const uint32_t n = h.totalhunks;
    std::vector<uint8_t> type(n);
    uint8_t last = 0;
    uint32_t rep = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (rep > 0) {
            type[i] = last;
            --rep;
            continue;
        }
        int s = types.decode(br);
        if (s < 0) return fail(CHDERR_INVALID_FILE, "CHD map holds an invalid hunk type code");
        // Symbols 7 and 8 are runs of the previous type, with the count in one or two further
        // symbols. The current hunk takes one and rep holds the rest: symbol 8 with a = 1 and b =
        // 4 sets rep to 38, so 39 hunks in all. Before any real type, a run repeats type 0.
        if (s == 7 || s == 8) {
            int a = types.decode(br);
            if (a < 0) return fail(CHDERR_INVALID_FILE, "CHD map holds an invalid run length");
            if (s == 7) {
                rep = 2 + static_cast<uint32_t>(a);
            } else {
                int b = types.decode(br);
                if (b < 0) return fail(CHDERR_INVALID_FILE, "CHD map holds an invalid run length");
                rep = 18 + 16 * static_cast<uint32_t>(a) + static_cast<uint32_t>(b);
            }
            type[i] = last;
        } else {
            type[i] = last = static_cast<uint8_t>(s);
        }
    }

    chd->map.resize(n);
    std::vector<uint8_t> serial(static_cast<size_t>(n) * 12);
    uint64_t cur = first_offset;
    uint64_t last_self = 0;
    for (uint32_t i = 0; i < n; ++i) {
        MapEntry& m = chd->map[i];
        uint8_t t = type[i];
        uint8_t final_type = t;
        switch (t) {
            case 0: case 1: case 2: case 3:
                // Types 0 to 3 number a slot in the header's codec list, so that slot must be
                // filled.
                m.kind = static_cast<HunkKind>(t);
                m.length = static_cast<uint32_t>(br.read(length_bits));
                m.crc = static_cast<uint16_t>(br.read(16));
                m.check_crc = true;
                m.offset = cur;
                cur += m.length;
                if (h.compression[t] == 0) return fail(CHDERR_INVALID_FILE, "CHD hunk uses an empty codec slot");
                break;
            case 4:
                m.kind = HunkKind::Stored;
                m.length = h.hunkbytes;
                m.crc = static_cast<uint16_t>(br.read(16));
                m.check_crc = true;
                m.offset = cur;
                cur += h.hunkbytes;
                break;
            case 5:
                last_self = br.read(self_bits);
                m.kind = HunkKind::Self;
                // For a Self hunk the offset is a hunk number, not a file position.
                m.offset = last_self;
                break;
            case 9:
                m.kind = HunkKind::Self;
                m.offset = last_self;
                final_type = 5;
                break;
            case 10:
                m.kind = HunkKind::Self;
                // Types 9 and 10 are short forms of type 5: the same reference again, or the one
                // after it. After a type 5 naming hunk 20, type 10 gives 21 and a following type 9
                // gives 21 again. Both are recorded as type 5 because the CRC covers the expanded
                // form.
                m.offset = ++last_self;
                final_type = 5;
                break;
            case 6: case 11: case 12: case 13:
                return fail(CHDERR_REQUIRES_PARENT, "CHD map refers to a parent image; parent (delta) CHDs are not supported");
            default:
                return fail(CHDERR_INVALID_FILE, "CHD map holds an invalid hunk type " + std::to_string(t));
        }
        // Requiring an earlier hunk means a chain of references moves strictly backwards and
        // cannot loop.
        if (m.kind == HunkKind::Self && m.offset >= i)
            return fail(CHDERR_INVALID_FILE, "CHD hunk " + std::to_string(i) + " refers to a hunk that is not before it");
        if ((m.kind == HunkKind::Stored || static_cast<uint8_t>(m.kind) < 4) &&
            (m.offset > chd->file_size || chd->file_size - m.offset < m.length))
            return fail(CHDERR_INVALID_FILE, "CHD hunk " + std::to_string(i) + " lies beyond the end of the file (truncated?)");
        // Rebuilds the hunk's 12-byte expanded record, big-endian: type, 24-bit length, 48-bit
        // offset, CRC-16.
        uint8_t* p = &serial[static_cast<size_t>(i) * 12];
        p[0] = final_type;
        p[1] = static_cast<uint8_t>(m.length >> 16);
        p[2] = static_cast<uint8_t>(m.length >> 8);
        p[3] = static_cast<uint8_t>(m.length);
        for (int b = 0; b < 6; ++b) p[4 + b] = static_cast<uint8_t>(m.offset >> (8 * (5 - b)));
        p[10] = static_cast<uint8_t>(m.crc >> 8);
        p[11] = static_cast<uint8_t>(m.crc);
    }
    // One test after the loop is enough, since reads past the end only returned zeros.
    if (br.overflowed()) return fail(CHDERR_INVALID_FILE, "CHD map is shorter than its hunk count needs");
    // The checksum is taken over the expanded records, so it also checks the decoded types and the
    // summed offsets.
    if (crc16(serial.data(), serial.size()) != map_crc) return fail(CHDERR_INVALID_FILE, "CHD map fails its CRC-16 check");
    return CHDERR_NONE;
}

}  // namespace

chd_error read_map(chd_file* chd) {
    // An empty first codec slot marks an uncompressed image.
    return chd->header.compression[0] == 0 ? read_flat_map(chd) : read_compressed_map(chd);
}

}  // namespace chd_impl
