// Inverse DCT and YCbCr->RGB conversion of the MDEC: the reference arithmetic, the vector
// forms the decoder uses, and the start-up comparison that proves them identical.
#include "devices/mdec/mdec_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Saturates to the signed 8-bit range, so callers can narrow the result to int8_t without changing
// it.
inline int clamp8(int v) { return v < -128 ? -128 : (v > 127 ? 127 : v); }

// Low 9 bits as a signed value: the hardware adds in 9 bits before it saturates.
inline int sx9(int v) {
    // Keeping bits 0..8 and moving 256..511 down by 512 makes a large sum change sign before
    // clamp8 sees it. With Y = 127 and Cr = 127 the red sum is 127 + 178 = 305, which becomes -207
    // here and then clamps to -128, not 127.
    v &= 0x1FF;
    return v >= 256 ? v - 512 : v;
}

// Pass-2 rounding: the sum is a wrapping 32-bit value, scaled by 256 in 32 bits.
inline int pass2_round(uint32_t s) {
    // Multiplying by 256 drops the top 8 bits of s, so this is (s + 0x4000) >> 15 taken on the low
    // 24 bits, giving -256..255 before the clamp. For example s = 0x4000 gives 0x800000 >> 23 = 1,
    // while s = 0x3FFF gives 0.
    return clamp8(static_cast<int32_t>(s * 256u + 0x400000u) >> 23);
}

}  // namespace

// Must run again after any change to the table, because the transforms read only the copies held
// in p. The plain copy serves the portable form; the paired rows and the first column serve the
// vector form.
void mdec_idct_prepare(MdecIdctPrepared* p, const int16_t table[64]) {
    std::memcpy(p->table, table, sizeof(p->table));
    for (int pr = 0; pr < 4; pr++) {
        for (int j = 0; j < 4; j++) {
            // Two neighbouring entries of one table row sit side by side so that a multiply-add
            // instruction can form T[j][2pr] * x[2pr] + T[j][2pr+1] * x[2pr+1] in one 32-bit lane.
            // For pr = 1, j = 2, elements 4 and 5 receive table[18] and table[19].
            p->pair_lo[pr][2 * j] = table[8 * j + 2 * pr];
            p->pair_lo[pr][2 * j + 1] = table[8 * j + 2 * pr + 1];
            p->pair_hi[pr][2 * j] = table[8 * (j + 4) + 2 * pr];
            p->pair_hi[pr][2 * j + 1] = table[8 * (j + 4) + 2 * pr + 1];
        }
    }
    for (int j = 0; j < 8; j++) p->col0[j] = table[8 * j];
}

// Two passes of the same matrix product. The first multiplies coefficient row i by each table row
// j and stores the result transposed, at tmp[8j + i], so the second pass can again work along
// rows. The passes round differently: the first keeps 16 bits, the second saturates to 8.
void mdec_idct_ref(const int16_t table[64], const int16_t coef[64], int8_t out[64]) {
    int16_t tmp[64];
    for (int i = 0; i < 8; i++) {
        // Skipping an all-zero row only saves work: a zero sum rounds to 0x4000 >> 15 = 0, the
        // same value that is stored directly.
        bool zero = true;
        for (int k = 0; k < 8; k++) zero = zero && coef[8 * i + k] == 0;
        for (int j = 0; j < 8; j++) {
            if (zero) {
                tmp[8 * j + i] = 0;
                continue;
            }
            // The sum is unsigned so that overflow wraps instead of being undefined. Each 16 x 16
            // product fits in int32_t before the conversion.
            uint32_t s = 0;
            for (int k = 0; k < 8; k++)
                s += static_cast<uint32_t>(static_cast<int32_t>(table[8 * j + k]) * coef[8 * i + k]);
            // Adding 0x4000, half of 2^15, rounds to nearest with ties going up: a sum of 0x4000
            // gives 1 and a sum of -0x4000 gives 0.
            tmp[8 * j + i] = static_cast<int16_t>(static_cast<int32_t>(s + 0x4000u) >> 15);
        }
    }
    for (int m = 0; m < 8; m++) {
        bool zero = true;
        for (int i = 0; i < 8; i++) zero = zero && tmp[8 * m + i] == 0;
        for (int j = 0; j < 8; j++) {
            if (zero) {
                out[8 * m + j] = 0;
                continue;
            }
            uint32_t s = 0;
            for (int i = 0; i < 8; i++)
                s += static_cast<uint32_t>(static_cast<int32_t>(table[8 * j + i]) * tmp[8 * m + i]);
            out[8 * m + j] = static_cast<int8_t>(pass2_round(s));
        }
    }
}

// Converts one row of 8 pixels. Each chroma sample covers two neighbouring pixels, so x = 6 and x
// = 7 both use cr[3] and cb[3]. The factors are in units of 1/256, and the added 128 rounds the
// shift by 8.
void mdec_color_row_ref(const int8_t y[8], const int8_t cr[4], const int8_t cb[4], MdecRgbRow* out) {
    for (int x = 0; x < 8; x++) {
        const int Y = y[x], Cr = cr[x / 2], Cb = cb[x / 2];
        out->r[x] = static_cast<int16_t>(clamp8(sx9(Y + ((359 * Cr + 128) >> 8))));
        // The Cb product is cut down to a multiple of 32 before the Cr product is subtracted, so
        // the order matters: Cb = 1 gives -88, which the mask turns into -96. Masking the combined
        // sum would give other pixels.
        out->g[x] = static_cast<int16_t>(clamp8(sx9(Y + ((((-88 * Cb) & ~31) - 183 * Cr + 128) >> 8))));
        out->b[x] = static_cast<int16_t>(clamp8(sx9(Y + ((454 * Cb + 128) >> 8))));
    }
}

#if defined(__SSE2__)

namespace {

// out lanes j = 0..3 (lo) and 4..7 (hi): sum over k of T[j][k] * x[k], exact in 32 bits.
inline void dot_rows(const MdecIdctPrepared* p, __m128i x, __m128i& lo, __m128i& hi) {
    // The aligned loads below need p on a 16-byte boundary, which the alignas members of
    // MdecIdctPrepared give to properly allocated objects.
    const __m128i* L = reinterpret_cast<const __m128i*>(p->pair_lo);
    const __m128i* H = reinterpret_cast<const __m128i*>(p->pair_hi);
    // Each shuffle copies one pair of inputs, such as x[0] and x[1], into all four 32-bit lanes,
    // so that it meets the matching pair of four table rows at once.
    const __m128i x0 = _mm_shuffle_epi32(x, 0x00), x1 = _mm_shuffle_epi32(x, 0x55);
    const __m128i x2 = _mm_shuffle_epi32(x, 0xAA), x3 = _mm_shuffle_epi32(x, 0xFF);
    lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_load_si128(L + 0), x0),
                                     _mm_madd_epi16(_mm_load_si128(L + 1), x1)),
                       _mm_add_epi32(_mm_madd_epi16(_mm_load_si128(L + 2), x2),
                                     _mm_madd_epi16(_mm_load_si128(L + 3), x3)));
    hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_load_si128(H + 0), x0),
                                     _mm_madd_epi16(_mm_load_si128(H + 1), x1)),
                       _mm_add_epi32(_mm_madd_epi16(_mm_load_si128(H + 2), x2),
                                     _mm_madd_epi16(_mm_load_si128(H + 3), x3)));
}

inline __m128i round_pass2(__m128i lo, __m128i hi) {
    // Same shifts and bias as pass2_round, applied to eight sums; the left shift by 8 discards the
    // same top bits.
    const __m128i bias = _mm_set1_epi32(0x400000);
    lo = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(lo, 8), bias), 23);
    hi = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(hi, 8), bias), 23);
    __m128i v = _mm_packs_epi32(lo, hi);  // -256..255 fits
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
    // The eight result bytes appear in both halves of the register; callers store only the low 8
    // bytes.
    return _mm_packs_epi16(v, v);
}

// Signed 16 x 16 -> 32 products of 8 lanes: (lanes 0..3, lanes 4..7).
inline void mul32(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
    // The low and high halves of each product come from separate instructions; interleaving them
    // low half first rebuilds the 32-bit values.
    const __m128i l = _mm_mullo_epi16(a, b), h = _mm_mulhi_epi16(a, b);
    lo = _mm_unpacklo_epi16(l, h);
    hi = _mm_unpackhi_epi16(l, h);
}

}  // namespace

// The hints must never understate the data: a row whose rowmask bit is clear counts as zero, and
// with ac == 0 coefficients 1..63 and rowmask are not read at all. Overstating them costs time but
// leaves the result unchanged. Neither coef nor out needs alignment.
void mdec_idct_fast(const MdecIdctPrepared* p, const int16_t coef[64], uint32_t rowmask, int ac,
                    int8_t out[64]) {
    if (!ac) {
        // DC only: one column from the DC term, then each output row is that column entry
        // times the table's first column.
        if (coef[0] == 0) {
            std::memset(out, 0, 64);
            return;
        }
        const __m128i c0 = _mm_load_si128(reinterpret_cast<const __m128i*>(p->col0));
        __m128i lo, hi;
        // Traced with every T[j][0] = 2896 and coef[0] = 800: the first pass gives (2316800 +
        // 0x4000) >> 15 = 71 in each column entry, and the second gives (71 * 2896 + 0x4000) >> 15
        // = 6 for each output.
        mul32(c0, _mm_set1_epi16(coef[0]), lo, hi);
        const __m128i b15 = _mm_set1_epi32(0x4000);
        lo = _mm_srai_epi32(_mm_add_epi32(lo, b15), 15);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, b15), 15);
        alignas(16) int16_t col[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(col), _mm_packs_epi32(lo, hi));
        for (int i = 0; i < 8; i++) {
            if (col[i] == 0) {
                std::memset(out + 8 * i, 0, 8);
                continue;
            }
            mul32(c0, _mm_set1_epi16(col[i]), lo, hi);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * i), round_pass2(lo, hi));
        }
        return;
    }

    const __m128i zero = _mm_setzero_si128();
    const __m128i b15 = _mm_set1_epi32(0x4000);
    __m128i P[8];
    for (int i = 0; i < 8; i++) {
        if (!(rowmask & (1u << i))) {
            P[i] = zero;
            continue;
        }
        __m128i lo, hi;
        // P[i] holds what the reference writes to tmp[8j + i] for j = 0..7, that is, a column of
        // tmp kept as a row.
        dot_rows(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * i)), lo, hi);
        lo = _mm_srai_epi32(_mm_add_epi32(lo, b15), 15);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, b15), 15);
        P[i] = _mm_packs_epi32(lo, hi);  // |value| <= 2^14: packing is the 16-bit truncation
    }
    // tmp = P transposed.
    const __m128i a0 = _mm_unpacklo_epi16(P[0], P[1]), a1 = _mm_unpackhi_epi16(P[0], P[1]);
    // Three rounds of interleaving, by 16, 32 and 64 bits, turn the columns into rows: lane i of
    // t[m] is lane m of P[i].
    const __m128i a2 = _mm_unpacklo_epi16(P[2], P[3]), a3 = _mm_unpackhi_epi16(P[2], P[3]);
    const __m128i a4 = _mm_unpacklo_epi16(P[4], P[5]), a5 = _mm_unpackhi_epi16(P[4], P[5]);
    const __m128i a6 = _mm_unpacklo_epi16(P[6], P[7]), a7 = _mm_unpackhi_epi16(P[6], P[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    __m128i t[8];
    t[0] = _mm_unpacklo_epi64(b0, b4);
    t[1] = _mm_unpackhi_epi64(b0, b4);
    t[2] = _mm_unpacklo_epi64(b1, b5);
    t[3] = _mm_unpackhi_epi64(b1, b5);
    t[4] = _mm_unpacklo_epi64(b2, b6);
    t[5] = _mm_unpackhi_epi64(b2, b6);
    t[6] = _mm_unpacklo_epi64(b3, b7);
    t[7] = _mm_unpackhi_epi64(b3, b7);
    for (int m = 0; m < 8; m++) {
        __m128i* dst = reinterpret_cast<__m128i*>(out + 8 * m);
        // A row can be zero here even when coefficients were present, since small first-pass sums
        // round to 0. The full 16-bit mask means all eight lanes compared equal to zero.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(t[m], zero)) == 0xFFFF) {
            _mm_storel_epi64(dst, zero);
            continue;
        }
        __m128i lo, hi;
        dot_rows(p, t[m], lo, hi);
        _mm_storel_epi64(dst, round_pass2(lo, hi));
    }
}

void mdec_color_row_fast(const int8_t y[8], const int8_t cr[4], const int8_t cb[4], MdecRgbRow* out) {
    const __m128i zero = _mm_setzero_si128();
    int32_t crw, cbw;
    // Copying exactly 4 bytes avoids reading past the chroma arrays, which hold only four samples
    // per row.
    std::memcpy(&crw, cr, 4);
    std::memcpy(&cbw, cb, 4);
    // Interleaving with zero below places each byte in the top half of a 16-bit lane, and the
    // arithmetic shift then extends its sign: 0xF0 becomes 0xF000, then -16.
    const __m128i yv = _mm_srai_epi16(
        _mm_unpacklo_epi8(zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y))), 8);
    const __m128i crv = _mm_srai_epi16(_mm_unpacklo_epi8(zero, _mm_cvtsi32_si128(crw)), 8);
    const __m128i cbv = _mm_srai_epi16(_mm_unpacklo_epi8(zero, _mm_cvtsi32_si128(cbw)), 8);
    const __m128i r128 = _mm_set1_epi32(128);
    __m128i lo, hi;

    // Only the low four products are used from here on, as there are four chroma samples and the
    // upper lanes are zero.
    mul32(crv, _mm_set1_epi16(359), lo, hi);
    __m128i rt = _mm_srai_epi32(_mm_add_epi32(lo, r128), 8);
    mul32(cbv, _mm_set1_epi16(-88), lo, hi);
    // The mask has to come before the subtraction of the Cr product, as in the reference.
    __m128i gt = _mm_and_si128(lo, _mm_set1_epi32(~31));
    mul32(crv, _mm_set1_epi16(183), lo, hi);
    gt = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(gt, lo), r128), 8);
    mul32(cbv, _mm_set1_epi16(454), lo, hi);
    __m128i bt = _mm_srai_epi32(_mm_add_epi32(lo, r128), 8);

    // Four chroma terms, each shared by two neighbouring pixels.
    rt = _mm_packs_epi32(rt, rt);
    gt = _mm_packs_epi32(gt, gt);
    bt = _mm_packs_epi32(bt, bt);
    // Doubles each term, turning t0 t1 t2 t3 into t0 t0 t1 t1 t2 t2 t3 t3, one per pixel.
    rt = _mm_unpacklo_epi16(rt, rt);
    gt = _mm_unpacklo_epi16(gt, gt);
    bt = _mm_unpacklo_epi16(bt, bt);

    const __m128i mn = _mm_set1_epi16(-128), mx = _mm_set1_epi16(127);
    auto fin = [&](__m128i term) {
        __m128i s = _mm_add_epi16(yv, term);
        // The vector counterpart of sx9: shifting left by 7 moves bit 8 into the sign position and
        // the arithmetic shift copies it back down, so 305 becomes -207. It must precede the
        // clamp.
        s = _mm_srai_epi16(_mm_slli_epi16(s, 7), 7);
        return _mm_min_epi16(_mm_max_epi16(s, mn), mx);
    };
    _mm_store_si128(reinterpret_cast<__m128i*>(out->r), fin(rt));
    _mm_store_si128(reinterpret_cast<__m128i*>(out->g), fin(gt));
    _mm_store_si128(reinterpret_cast<__m128i*>(out->b), fin(bt));
}

#else  // portable forms: the same arithmetic with the zero-row and DC-only shortcuts

void mdec_idct_fast(const MdecIdctPrepared* p, const int16_t coef[64], uint32_t rowmask, int ac,
                    int8_t out[64]) {
    const int16_t* T = p->table;
    if (!ac) {
        for (int i = 0; i < 8; i++) {
            // With only coef[0] present, the first pass leaves one non-zero column, so each output
            // row needs a single product per entry instead of eight.
            const int16_t col = static_cast<int16_t>((coef[0] * T[8 * i] + 0x4000) >> 15);
            for (int j = 0; j < 8; j++)
                out[8 * i + j] = static_cast<int8_t>(
                    col ? pass2_round(static_cast<uint32_t>(T[8 * j] * col)) : 0);
        }
        return;
    }
    int16_t tmp[64];
    for (int i = 0; i < 8; i++) {
        for (int j = 0; j < 8; j++) {
            // The mask stands in for the reference's scan of the coefficient row, so a set bit on
            // a zero row still yields zeros.
            if (!(rowmask & (1u << i))) {
                tmp[8 * j + i] = 0;
                continue;
            }
            uint32_t s = 0;
            for (int k = 0; k < 8; k++) s += static_cast<uint32_t>(T[8 * j + k] * coef[8 * i + k]);
            tmp[8 * j + i] = static_cast<int16_t>(static_cast<int32_t>(s + 0x4000u) >> 15);
        }
    }
    for (int m = 0; m < 8; m++) {
        bool zero = true;
        for (int i = 0; i < 8; i++) zero = zero && tmp[8 * m + i] == 0;
        for (int j = 0; j < 8; j++) {
            uint32_t s = 0;
            if (!zero)
                for (int i = 0; i < 8; i++) s += static_cast<uint32_t>(T[8 * j + i] * tmp[8 * m + i]);
            out[8 * m + j] = static_cast<int8_t>(zero ? 0 : pass2_round(s));
        }
    }
}

void mdec_color_row_fast(const int8_t y[8], const int8_t cr[4], const int8_t cb[4], MdecRgbRow* out) {
    // Without SSE2 the reference does the work itself, so both forms agree by construction.
    mdec_color_row_ref(y, cr, cb, out);
}

#endif

namespace {

// A xorshift generator. The state must start non-zero, because zero would map to itself for ever;
// a fixed seed makes each run produce the same sequence, so a reported block number can be
// reproduced.
struct Rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Both ends are included and lo must not exceed hi. range(-128, 127) takes the remainder by
    // 256, so 0 gives -128 and 255 gives 127.
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

}  // namespace

int mdec_self_test_run(mdec_idct_fn idct, mdec_color_fn color, char* why, size_t why_len) {
    Rng rng{0x2545F491u};
    int16_t table[64];
    MdecIdctPrepared prep;
    for (int b = 0; b < MDEC_SELFTEST_BLOCKS; b++) {
        // The shift by 3 keeps entries within -4096..4095. Preparing right after the change keeps
        // prep in step with the table that the reference reads directly.
        if (b % 64 == 0) {
            // A fresh table every 64 blocks: any halfword the guest may load, divided by 8.
            for (int e = 0; e < 64; e++)
                table[e] = static_cast<int16_t>(static_cast<int16_t>(rng.next()) >> 3);
            if (b == 0) table[0] = -4096;  // the extreme entries as well
            if (b == 0) table[1] = 4095;
            mdec_idct_prepare(&prep, table);
        }
        alignas(16) int16_t coef[64] = {};
        const int kind = b % 4;
        if (kind == 0) {  // dense
            // The bounds matter together with those of the table: eight products of at most 4096 *
            // 0x4000 sum to at most 2^29, or 2^14 after the shift, so the saturating pack and the
            // reference's 16-bit cast agree.
            for (int e = 0; e < 64; e++) coef[e] = static_cast<int16_t>(rng.range(-0x4000, 0x3FFF));
        } else if (kind == 1) {  // sparse, some rows empty
            // Positions may repeat and a drawn value may be 0, so fewer than n coefficients can
            // end up non-zero.
            const int n = rng.range(1, 10);
            for (int e = 0; e < n; e++)
                coef[rng.range(0, 63)] = static_cast<int16_t>(rng.range(-0x800, 0x800));
        } else if (kind == 2) {  // DC only
            coef[0] = static_cast<int16_t>(rng.range(-0x4000, 0x3FFF));
        } else {  // extremes
            for (int e = 0; e < 64; e++)
                coef[e] = (rng.next() & 1) ? static_cast<int16_t>(-0x4000) : static_cast<int16_t>(0x3FFF);
        }
        // The hints are worked out exactly from the data: coefficient 19, for instance, sets bit
        // 19 >> 3 = 2 and marks AC content.
        uint32_t rowmask = 0;
        int ac = 0;
        for (int e = 0; e < 64; e++)
            if (coef[e]) {
                rowmask |= 1u << (e >> 3);
                if (e) ac = 1;
            }
        int8_t want[64], got[64], got_full[64];
        mdec_idct_ref(table, coef, want);
        // Each block runs twice: with exact hints, which lets the zero-row and DC-only shortcuts
        // act, and with all rows and AC claimed, which forces the long path. Both must match the
        // reference.
        idct(&prep, coef, rowmask, ac, got);
        idct(&prep, coef, 0xFF, 1, got_full);
        for (int e = 0; e < 64; e++) {
            if (got[e] != want[e] || got_full[e] != want[e]) {
                std::snprintf(why, why_len,
                              "inverse DCT differs from the reference on test block %d (kind %d), "
                              "entry %d: %d / %d, reference %d",
                              b, kind, e, got[e], got_full[e], want[e]);
                return 1;
            }
        }
    }
    for (int row = 0; row < MDEC_SELFTEST_ROWS; row++) {
        int8_t y[8], cr[4], cb[4];
        for (int x = 0; x < 8; x++) y[x] = static_cast<int8_t>(rng.range(-128, 127));
        for (int x = 0; x < 4; x++) {
            cr[x] = static_cast<int8_t>(rng.range(-128, 127));
            cb[x] = static_cast<int8_t>(rng.range(-128, 127));
        }
        if (row < 4) {  // corners of the range, where the 9-bit wrap shows
            // Bit 0 of the row number picks the luma extreme and bit 1 the chroma extreme, so rows
            // 0..3 cover all four pairs; row 1 is Y = 127 with chroma -128.
            const int8_t v = (row & 1) ? 127 : -128, c = (row & 2) ? 127 : -128;
            for (int x = 0; x < 8; x++) y[x] = v;
            for (int x = 0; x < 4; x++) cr[x] = cb[x] = c;
        }
        MdecRgbRow want, got;
        mdec_color_row_ref(y, cr, cb, &want);
        color(y, cr, cb, &got);
        for (int x = 0; x < 8; x++) {
            if (got.r[x] != want.r[x] || got.g[x] != want.g[x] || got.b[x] != want.b[x]) {
                std::snprintf(why, why_len,
                              "colour conversion differs from the reference on test row %d, pixel %d: "
                              "(%d,%d,%d), reference (%d,%d,%d)",
                              row, x, got.r[x], got.g[x], got.b[x], want.r[x], want.g[x], want.b[x]);
                return 1;
            }
        }
    }
    // Success leaves an empty message. The length check keeps a zero-sized buffer from being
    // written.
    if (why_len) why[0] = '\0';
    return 0;
}

// The message is flushed before the abort, since abort does not have to flush open streams. On
// success it returns without output.
void mdec_self_test_or_abort(mdec_idct_fn idct, mdec_color_fn color) {
    char why[256];
    if (mdec_self_test_run(idct, color, why, sizeof why) != 0) {
        std::fprintf(stderr, "psxvarnok: MDEC self-test failed: %s\n", why);
        std::fflush(stderr);
        std::abort();
    }
}
