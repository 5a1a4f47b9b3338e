// zlib streams for sections that are mostly zero pages (guest RAM and SPU RAM usually are): zlib
// spends as long on a page of zeros as on a page of data, so runs of zero pages are written here
// as one fixed-code deflate block of distance-1 repeats and only the rest goes through zlib's
// level-1 deflate. After each run the compressor starts afresh with the real last 32 KiB as its
// history, so every match it emits refers to bytes the reader has. The result is one ordinary
// zlib stream (header, deflate blocks, Adler-32) that uncompress reads like any other.
#include "state/state_internal.h"

#include <zlib.h>

#include <cstring>
#include <initializer_list>

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kMinRunPages = 4;  // shorter zero runs are left to zlib
constexpr size_t kWindow = 32768;

bool page_is_zero(const uint8_t* p)
{
    uint64_t acc = 0;
    for (size_t i = 0; i < kPage; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        acc |= v;
    }
    return acc == 0;
}

// Deflate's bit order: values LSB first, Huffman codes MSB first.
struct BitWriter {
    uint8_t* out;
    size_t cap, pos = 0;
    uint32_t acc = 0;
    int bits = 0;
    bool ok = true;
    void put(uint32_t value, int n)
    {
        acc |= value << bits;
        bits += n;
        while (bits >= 8) {
            if (pos < cap)
                out[pos++] = static_cast<uint8_t>(acc);
            else
                ok = false;
            acc >>= 8;
            bits -= 8;
        }
    }
    void code(uint32_t code, int n)
    {
        uint32_t r = 0;
        for (int i = 0; i < n; ++i) r |= ((code >> i) & 1u) << (n - 1 - i);
        put(r, n);
    }
    void align()
    {
        if (bits) put(0, 8 - bits);
    }
};

// A fixed-code block of len (>= 259) zero bytes: one literal 0 and a distance-1 match make 256
// zeros; then matches at distance 256, which the reader copies without waiting on the byte it
// has just written; then an empty stored block to end on a byte boundary.
void zero_block(BitWriter& w, size_t len)
{
    w.put(0, 1);      // not the last block
    w.put(1, 2);      // fixed codes
    w.code(0x30, 8);  // literal 0
    auto match = [&](size_t n, bool far) {
        static const uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        int k = 28;
        while (base[k] > n) --k;
        const uint32_t sym = 257 + static_cast<uint32_t>(k);
        if (sym < 280)
            w.code(sym - 256, 7);
        else
            w.code(0xC0 + sym - 280, 8);
        if (extra[k]) w.put(static_cast<uint32_t>(n - base[k]), extra[k]);
        if (far) {
            w.code(15, 5);  // distance 193 + 63 = 256
            w.put(63, 6);
        } else {
            w.code(0, 5);  // distance 1
        }
    };
    match(255, false);
    size_t left = len - 256;
    for (; left >= 258; left -= 258) match(258, true);
    if (left >= 3)
        match(left, true);
    else
        for (; left; --left) w.code(0x30, 8);
    w.code(0, 7);  // end of block
    w.put(0, 3);   // empty stored block
    w.align();
    for (uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) w.put(b, 8);
}

// Feeds in[0..n) to the raw deflate stream with a sync flush (finish when last); false when the
// output does not fit.
bool deflate_piece(z_stream& z, const uint8_t* in, size_t n, bool last)
{
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    const int r = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (last) return r == Z_STREAM_END;
    return r == Z_OK && z.avail_in == 0 && z.avail_out > 0;
}

}  // namespace

int sparse_zlib_compress(uint8_t* out, size_t* out_len, const uint8_t* in, size_t n)
{
    const size_t cap = *out_len;
    if (n == 0 || n % kPage || n > 0xFFFFFFFFu || cap < 16) return 0;
    // Only worth it with at least one long zero run.
    const size_t pages = n / kPage;
    bool any_run = false;
    for (size_t p = 0, run = 0; p < pages && !any_run; ++p) {
        run = page_is_zero(in + p * kPage) ? run + 1 : 0;
        any_run = run >= kMinRunPages;
    }
    if (!any_run) return 0;

    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    out[0] = 0x78;  // deflate, 32 KiB window
    out[1] = 0x01;  // fastest level; header check
    size_t pos = 2;
    uLong adler = adler32(0L, Z_NULL, 0);
    bool ok = true;
    size_t at = 0;  // bytes handled so far
    while (ok && at < n) {
        // The next zero run of at least kMinRunPages pages from at (none: run_start = pages).
        size_t run_start = pages, run_end = pages;
        for (size_t q = at / kPage; q < pages;) {
            if (!page_is_zero(in + q * kPage)) {
                ++q;
                continue;
            }
            size_t e = q + 1;
            while (e < pages && page_is_zero(in + e * kPage)) ++e;
            if (e - q >= kMinRunPages) {
                run_start = q;
                run_end = e;
                break;
            }
            q = e;
        }
        const size_t data_end = run_start * kPage;
        if (data_end > at) {
            z.next_out = out + pos;
            z.avail_out = static_cast<uInt>(cap - 4 - pos);
            const bool last = data_end == n;
            ok = deflate_piece(z, in + at, data_end - at, last);
            pos = cap - 4 - z.avail_out;
            adler = adler32(adler, in + at, static_cast<uInt>(data_end - at));
            at = data_end;
            if (last) break;
        }
        if (run_start >= pages) continue;
        const size_t zlen = (run_end - run_start) * kPage;
        BitWriter w{out + pos, cap - 4 - pos};
        zero_block(w, zlen);
        ok = ok && w.ok;
        pos += w.pos;
        adler = adler32_combine(adler, ((zlen % 65521) << 16) | 1, static_cast<z_off_t>(zlen));
        at = run_end * kPage;
        // A fresh compressor whose history is the real last 32 KiB.
        const size_t hist = at < kWindow ? at : kWindow;
        ok = ok && deflateReset(&z) == Z_OK;
        if (ok && at < n) ok = deflateSetDictionary(&z, in + at - hist, static_cast<uInt>(hist)) == Z_OK;
        if (ok && at == n) {
            z.next_in = nullptr;
            z.avail_in = 0;
            z.next_out = out + pos;
            z.avail_out = static_cast<uInt>(cap - 4 - pos);
            ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
            pos = cap - 4 - z.avail_out;
        }
    }
    deflateEnd(&z);
    if (!ok || pos + 4 > cap) return 0;
    for (int i = 3; i >= 0; --i) out[pos++] = static_cast<uint8_t>(adler >> (8 * i));
    *out_len = pos;
    return 1;
}
