// MDEC: register side, command collection, run-length decode, macroblock assembly, output
// FIFO and snapshot. The transforms live in mdec_idct.cpp.
#include "devices/mdec/mdec.h"
#include "devices/mdec/mdec_diag.h"
#include "devices/device.h"

#include <cstdlib>
#include <cstring>

#include "core/timing/cycles.h"
#include "devices/mdec/mdec_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Stamped by colour decodes alone; monochrome decodes leave it unchanged.
uint64_t mdec_last_color_decode_cycle = MDEC_DECODE_CYCLE_NEVER;
uint32_t g_mdec_decode_count = 0;

namespace {

constexpr uint32_t kActivityFrame = 338688;
constexpr uint32_t kActivitySlack = 169344;
constexpr uint32_t kInputMinHalfwords = 256;
constexpr uint32_t kOutputMinBytes = 4096;
constexpr uint32_t kOutputSlack = 4;
constexpr uint32_t kMaxExpected = 0xFFFFu * 2u;  // the largest decode command
constexpr uint32_t kSnapMaxHalfwords = 0x400000;
constexpr uint32_t kSnapMaxOutput = 0x800000;
constexpr uint64_t kSnapMaxAge = 1ull << 40;

// Maps a run-length position to its index in the coefficient block. decode_block takes entry >> 3
// as the row for its row mask, so the table and that shift must agree on the layout.
const uint8_t kZigzagToLinear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// The whole device state. received stays at or below expected, and out_pos at or below out_len;
// when the output is drained both output counters return to 0. The two buffers grow but are not
// freed here, and they outlive mdec_init.
struct Mdec {
    uint32_t command;
    // Counted in halfwords, as is received; 0 while idle.
    uint32_t expected;
    uint32_t received;
    uint16_t* in;
    uint32_t in_cap;
    uint8_t* out;
    uint32_t out_len;
    uint32_t out_pos;
    uint32_t out_cap;
    uint8_t qt_luma[64];
    uint8_t qt_chroma[64];
    // Kept transposed and already shifted right by 3, in memory and in snapshots alike, so a
    // restore must not apply either step again.
    int16_t idct[64];
    uint8_t set_bit15, signed_out, depth, current_block;
    uint8_t busy, zero_byte;
    uint8_t dma_in_enable, dma_out_enable;
    uint32_t last_status;
    // statistics
    uint32_t blocks_output;
    uint32_t blocks_started;
    uint32_t last_result;
    uint32_t input_pos_reached;
    uint32_t input_halfwords_last;
    uint32_t dma_in_words;
    uint32_t output_words_read;
    uint32_t empty_reads;
};

Mdec s;
// Derived from s.idct and not stored in snapshots. Any code that changes s.idct must call
// mdec_idct_prepare again, or blocks are transformed with the old table.
MdecIdctPrepared s_prep;

inline bool output_pending() { return s.out_pos < s.out_len; }
// Pending output blocks new input, because the next decode command would discard what has not been
// read.
inline bool input_acceptable() { return !output_pending() && (!s.busy || s.received < s.expected); }

// Doubles from 256 halfwords, so a request for 600 gives 1024. When realloc fails, the old buffer
// and capacity stay valid and false is returned.
bool grow_input(uint32_t halfwords) {
    if (halfwords <= s.in_cap && s.in) return true;
    uint32_t cap = s.in_cap ? s.in_cap : kInputMinHalfwords;
    while (cap < halfwords) cap *= 2;
    void* p = std::realloc(s.in, static_cast<size_t>(cap) * sizeof(uint16_t));
    if (!p) return false;
    s.in = static_cast<uint16_t*>(p);
    s.in_cap = cap;
    return true;
}

// Same scheme in bytes, starting at 4096. The buffer may move, so pointers into s.out must be
// taken after this call.
bool grow_output(uint32_t bytes) {
    if (bytes <= s.out_cap && s.out) return true;
    uint32_t cap = s.out_cap ? s.out_cap : kOutputMinBytes;
    while (cap < bytes) cap *= 2;
    void* p = std::realloc(s.out, cap);
    if (!p) return false;
    s.out = static_cast<uint8_t*>(p);
    s.out_cap = cap;
    return true;
}

// Leaves dma_in_words alone, since that total runs across decodes and is cleared by a register
// reset or init.
void clear_statistics_for_decode() {
    s.blocks_output = 0;
    s.blocks_started = 0;
    s.last_result = 0;
    s.input_pos_reached = 0;
    s.input_halfwords_last = 0;
    s.output_words_read = 0;
    s.empty_reads = 0;
}

// Sign-extends the low ten bits: 0x3FF gives -1 and 0x200 gives -512.
inline int sext10(uint32_t h) { return static_cast<int>((h & 0x3FFu) ^ 0x200u) - 0x200; }
// Pulls a nonzero coefficient 8 towards zero; the sign is that of the raw value, not of the
// product.
inline int round_bias(int v) { return v == 0 ? 0 : (v < 0 ? 8 : -8); }
inline int clamp_coef(int v) { return v < -0x4000 ? -0x4000 : (v > 0x3FFF ? 0x3FFF : v); }

// One 8x8 block: run-length decode, dequantise, inverse DCT. Returns 0 when the input
// is exhausted before the block's DC word.
bool decode_block(uint32_t n, uint32_t& pos, const uint8_t* qt, int8_t out[64]) {
    alignas(16) int16_t coef[64];
    std::memset(coef, 0, sizeof coef);
    const uint16_t* in = s.in;
    if (pos >= n) return false;
    s.blocks_started++;
    while (pos < n && in[pos] == 0xFE00) pos++;
    // Padding that runs to the end of the input also counts as exhausted, so a padded command
    // finishes through this return.
    if (pos >= n) return false;
    uint32_t h = in[pos++];
    const int qscale = static_cast<int>(h >> 10);
    int v = sext10(h);
    // The DC term ignores the block's scale: value 10 with table entry 2 gives 320 - 8 = 312. A
    // zero table entry selects the unquantised form, value times 32.
    int c = qt[0] ? v * qt[0] * 16 + round_bias(v) : v * 32;
    c = clamp_coef(c);
    coef[0] = static_cast<int16_t>(c);
    // One bit per row holding a nonzero coefficient, while ac tells whether any lies beyond DC.
    // Both go to the transform with the block and must match its contents.
    uint32_t rowmask = c ? 1u : 0u;
    int ac = 0;
    int k = 0;
    while (pos < n) {
        h = in[pos++];
        // As a coefficient this code would be run 63 with value -512; here it ends the block, and
        // the remaining coefficients stay zero.
        if (h == 0xFE00) break;
        // The upper six bits count skipped zeros, so a run of 0 moves to the very next position.
        k += static_cast<int>(h >> 10) + 1;
        // A run past the last position ends the block; its halfword has already been consumed.
        if (k > 63) break;
        const int q = qt[k] * qscale;
        v = sext10(h);
        // With table entry 16, scale 2 and value 5, q is 32 and the result is 2 * 160 - 8 = 312.
        // The mask rounds a negative product downwards: value -1 with q 5 gives -8, doubled to
        // -16, plus 8 makes -8.
        c = q ? 2 * ((v * q) & ~7) + round_bias(v) : v * 32;
        c = clamp_coef(c);
        const int idx = kZigzagToLinear[k];
        coef[idx] = static_cast<int16_t>(c);
        if (c) {
            rowmask |= 1u << (idx >> 3);
            ac = 1;
        }
        // A full block needs no end code. If one follows, the next call skips it as padding.
        if (k == 63) break;
    }
    // Input that ends after the DC word still yields a block, with the missing coefficients at
    // zero.
    mdec_idct_fast(&s_prep, coef, rowmask, ac, out);
    return true;
}

// Rounds a signed component to five unsigned bits: -128 gives 0, 0 gives 16, and 127 gives 32,
// which is capped to 31.
[[maybe_unused]] inline uint32_t c5(int c) {
    const int t = ((c & ~3) + 132) >> 3;
    return static_cast<uint32_t>(t > 31 ? 31 : t);
}

// Colour conversion and packing of one macroblock: blocks Cr, Cb, Y1..Y4. The 24-bit form
// stores 4 bytes per pixel at 3-byte steps (the spare byte is overwritten by the next pixel;
// the output buffer keeps kOutputSlack bytes beyond the last macroblock for the final one).
void emit_macroblock(const int8_t blk[6][64], uint8_t* dst) {
    const int8_t* cr = blk[0];
    const int8_t* cb = blk[1];
    const bool sgn = s.signed_out != 0;
    const bool rgb24 = s.depth == 2;
    // Flips the top bit of each five-bit component (bits 4, 9 and 14), turning the unsigned
    // midpoint 16 into 0 for signed output.
    const uint32_t xor15 = sgn ? 0x4210u : 0u;
    const uint32_t bit15 = s.set_bit15 ? 0x8000u : 0u;
    // For bytes, XOR with 0x80 equals adding 128: -128 becomes 0 and 0 becomes 128.
    const uint8_t bias = sgn ? 0 : 0x80;
    MdecRgbRow row;
    for (int y = 0; y < 16; y++) {
        for (int half = 0; half < 2; half++) {
            // half picks the left or right luma block and y the upper or lower pair. For y = 10
            // and half = 1 this is blk[5], row 2.
            const int8_t* yb = blk[2 + half + (y >= 8 ? 2 : 0)] + 8 * (y & 7);
            // One chroma sample covers 2x2 pixels, so two output rows share a chroma row and each
            // half uses four samples. For y = 10 and half = 1 the offset is 44.
            const int coff = 8 * (y / 2) + 4 * half;
            mdec_color_row_fast(yb, cr + coff, cb + coff, &row);
            if (rgb24) {
                uint8_t* o = dst + (16 * y + 8 * half) * 3;
#if defined(__SSE2__)
                // These aligned loads need the r, g and b arrays of MdecRgbRow to stay 16-byte
                // aligned.
                const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(row.r));
                const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(row.g));
                const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(row.b));
                const __m128i bv = _mm_set1_epi8(static_cast<char>(bias));
                // The pack saturates to signed bytes whereas the plain branch truncates, so both
                // agree for components within -128..127.
                const __m128i r8 = _mm_xor_si128(_mm_packs_epi16(r, r), bv);
                const __m128i g8 = _mm_xor_si128(_mm_packs_epi16(g, g), bv);
                const __m128i b8 = _mm_xor_si128(_mm_packs_epi16(b, b), bv);
                // Interleaving twice turns the three planes into 32-bit pixels of R, G, B and a
                // zero byte.
                const __m128i rg = _mm_unpacklo_epi8(r8, g8);
                const __m128i b0 = _mm_unpacklo_epi8(b8, _mm_setzero_si128());
                alignas(16) uint32_t px[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(px), _mm_unpacklo_epi16(rg, b0));
                _mm_store_si128(reinterpret_cast<__m128i*>(px + 4), _mm_unpackhi_epi16(rg, b0));
                // Pixels must be written in ascending order. Each copy puts its spare zero on the
                // first byte of the following pixel, which is then stored over it, also across the
                // two halves and from row to row.
                for (int x = 0; x < 8; x++) std::memcpy(o + 3 * x, &px[x], 4);
#else
                for (int x = 0; x < 8; x++) {
                    o[3 * x] = static_cast<uint8_t>(row.r[x] ^ bias);
                    o[3 * x + 1] = static_cast<uint8_t>(row.g[x] ^ bias);
                    o[3 * x + 2] = static_cast<uint8_t>(row.b[x] ^ bias);
                }
#endif
            } else {
                uint8_t* o = dst + (16 * y + 8 * half) * 2;
#if defined(__SSE2__)
                const __m128i mask = _mm_set1_epi16(~3), add = _mm_set1_epi16(132), top = _mm_set1_epi16(31);
                // The same rounding as c5, on eight lanes at once; a change to one must be made to
                // the other.
                auto c5v = [&](const int16_t* c) {
                    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(c));
                    return _mm_min_epi16(_mm_srai_epi16(_mm_add_epi16(_mm_and_si128(v, mask), add), 3), top);
                };
                __m128i px = _mm_or_si128(c5v(row.r), _mm_slli_epi16(c5v(row.g), 5));
                px = _mm_or_si128(px, _mm_slli_epi16(c5v(row.b), 10));
                px = _mm_xor_si128(px, _mm_set1_epi16(static_cast<short>(xor15)));
                px = _mm_or_si128(px, _mm_set1_epi16(static_cast<short>(bit15)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), px);  // little-endian pixels
#else
                for (int x = 0; x < 8; x++) {
                    const uint32_t px =
                        ((c5(row.r[x]) | (c5(row.g[x]) << 5) | (c5(row.b[x]) << 10)) ^ xor15) | bit15;
                    o[2 * x] = static_cast<uint8_t>(px);
                    o[2 * x + 1] = static_cast<uint8_t>(px >> 8);
                }
#endif
            }
        }
    }
}

// Runs over the collected input in one go and drops any output still unread. last_result becomes 1
// when the input ends on a complete unit; otherwise it tells where decoding stopped.
void run_decode() {
    g_mdec_decode_count++;
    s.out_len = 0;
    s.out_pos = 0;
    clear_statistics_for_decode();
    const uint32_t n = s.expected;
    s.input_halfwords_last = n;
    uint32_t pos = 0;
    alignas(16) int8_t blk[6][64];
    if (s.depth >= 2) {
        // A macroblock has 256 pixels: 768 bytes at three bytes each, 512 at two.
        const uint32_t mb_bytes = s.depth == 2 ? 768u : 512u;
        uint32_t result = 1;
        while (pos < n) {
            bool ok = true;
            for (int b = 0; b < 6 && ok; b++) {
                if (!decode_block(n, pos, b < 2 ? s.qt_chroma : s.qt_luma, blk[b])) {
                    // Codes 2 to 7 name the block, 0 to 5, at which the input ran out. Trailing
                    // padding after the last macroblock therefore gives 2.
                    result = 2u + static_cast<uint32_t>(b);
                    ok = false;
                }
            }
            // Blocks already decoded for an incomplete macroblock are dropped.
            if (!ok) break;
            // A macroblock that finds no room is decoded but produces no pixels.
            if (!grow_output(s.out_len + mb_bytes + kOutputSlack)) continue;
            emit_macroblock(blk, s.out + s.out_len);
            // The slack is left out of the length, so the next macroblock starts on it and readers
            // do not see it.
            s.out_len += mb_bytes;
            s.blocks_output++;
        }
        s.last_result = result;
        mdec_last_color_decode_cycle = psx_get_cycle_count();
    } else {
        uint32_t result = 1;
        const uint8_t bias = s.signed_out ? 0 : 0x80;
        while (pos < n) {
            if (!decode_block(n, pos, s.qt_luma, blk[0])) {
                result = 4;
                break;
            }
            if (!grow_output(s.out_len + 64)) continue;
            uint8_t* o = s.out + s.out_len;
            for (int e = 0; e < 64; e++) o[e] = static_cast<uint8_t>(blk[0][e] ^ bias);
            s.out_len += 64;
            s.blocks_output++;
        }
        s.last_result = result;
    }
    s.input_pos_reached = pos;
}

// Expects the full parameter count to have been collected. Whatever the command, the device ends
// idle with both counters at 0, so the next word is taken as a command.
void execute_command() {
    switch (s.command >> 29) {
    case 1:
        run_decode();
        break;
    case 2: {
        // The upper half is filled only when command bit 0 asked for 64 halfwords; with 32 it
        // stays uninitialised, and the branch below then copies the luma table instead.
        uint8_t tab[128];
        for (uint32_t i = 0; i < s.expected && i < 64; i++) {  // halfwords are little-endian byte pairs
            tab[2 * i] = static_cast<uint8_t>(s.in[i]);
            tab[2 * i + 1] = static_cast<uint8_t>(s.in[i] >> 8);
        }
        std::memcpy(s.qt_luma, tab, 64);
        if (s.command & 1)
            std::memcpy(s.qt_chroma, tab + 64, 64);
        else
            std::memcpy(s.qt_chroma, s.qt_luma, 64);
        break;
    }
    case 3:
        // Stores the transpose: input 1 goes to index 8 and input 8 to index 1. The cast to
        // int16_t before the shift keeps the sign. Reading 64 entries unchecked relies on
        // halfwords_for returning 64 for this command.
        for (uint32_t n = 0; n < 64; n++)
            s.idct[8 * (n & 7) + (n >> 3)] = static_cast<int16_t>(static_cast<int16_t>(s.in[n]) >> 3);
        mdec_idct_prepare(&s_prep, s.idct);
        break;
    default:
        break;
    }
    s.expected = 0;
    s.received = 0;
    s.busy = 0;
}

// Gives the parameter length in halfwords. The decode count is in 32-bit words, hence the
// doubling; 0 means the command collects nothing.
uint32_t halfwords_for(uint32_t word) {
    switch (word >> 29) {
    case 1:
        return (word & 0xFFFF) * 2;
    case 2:
        return (word & 1) ? 64 : 32;
    case 3:
        return 64;
    default:
        return 0;
    }
}

void start_command(uint32_t word) {
    s.command = word;
    // The format bits are latched from every command word, whatever its type, and show in the
    // status at once.
    s.set_bit15 = (word >> 25) & 1;
    s.signed_out = (word >> 26) & 1;
    s.depth = (word >> 27) & 3;
    s.current_block = 4;
    s.received = 0;
    s.busy = 1;
    s.expected = halfwords_for(word);
    // An empty or unknown command, or a failed allocation, leaves the device idle, so the
    // following word is read as a new command. On success the buffer already holds the whole
    // command.
    if (s.expected == 0 || !grow_input(s.expected)) {
        s.expected = 0;
        s.busy = 0;
    }
}

// Has no bounds check: callers must first see that received is below expected, for which
// start_command has reserved room.
inline void append_half(uint16_t h) { s.in[s.received++] = h; }

void write_command_word(uint32_t word) {
    if (s.busy && s.received < s.expected) {
        append_half(static_cast<uint16_t>(word));
        // expected is even, but a restored snapshot may carry an odd received count. The upper
        // half of the last word then has no place and is dropped.
        if (s.received < s.expected) append_half(static_cast<uint16_t>(word >> 16));
        if (s.received == s.expected) execute_command();
        return;
    }
    start_command(word);
}

// Takes up to four bytes, lowest byte first. A shorter tail is padded with zeros, and an empty
// FIFO returns 0 and is counted.
uint32_t read_data_word() {
    s.output_words_read++;
    const uint32_t left = s.out_len - s.out_pos;
    if (left == 0) {
        s.empty_reads++;
        return 0;
    }
    uint32_t v = 0;
    const uint32_t take = left < 4 ? left : 4;
    for (uint32_t i = 0; i < take; i++) v |= static_cast<uint32_t>(s.out[s.out_pos + i]) << (8 * i);
    s.out_pos += take;
    if (s.out_pos >= s.out_len) {
        s.out_len = 0;
        s.out_pos = 0;
    }
    return v;
}

uint32_t status_word() {
    uint32_t st = 0;
    // The low half holds the missing words minus one: 64 halfwords outstanding give 31, the last
    // word gives 0, and an idle device shows 0xFFFF.
    if (s.busy && s.received < s.expected)
        st |= (((s.expected - s.received + 1) >> 1) - 1) & 0xFFFF;
    else
        st |= 0xFFFF;
    st |= static_cast<uint32_t>(s.current_block & 7) << 16;
    st |= static_cast<uint32_t>(s.set_bit15 & 1) << 23;
    st |= static_cast<uint32_t>(s.signed_out & 1) << 24;
    st |= static_cast<uint32_t>(s.depth & 3) << 25;
    const bool pend = output_pending();
    const bool acc = input_acceptable();
    // The two DMA request bits need both the condition and its enable flag. The bits below for
    // busy, input full and output empty ignore the enables.
    if (pend && s.dma_out_enable) st |= 1u << 27;
    if (acc && s.dma_in_enable) st |= 1u << 28;
    if (s.busy) st |= 1u << 29;
    if (pend || !acc) st |= 1u << 30;
    if (!pend) st |= 1u << 31;
    return st;
}

// Drops the current command and unread output but keeps the buffers, the quantisation and IDCT
// tables and the DMA enables, which mdec_write sets right after.
void reset_registers() {
    s.command = 0;
    s.expected = 0;
    s.received = 0;
    s.out_len = 0;
    s.out_pos = 0;
    s.set_bit15 = 0;
    s.signed_out = 0;
    s.busy = 0;
    s.zero_byte = 0;
    s.last_status = 0;
    clear_statistics_for_decode();
    s.dma_in_words = 0;
    s.depth = 3;
    s.current_block = 4;
}

// Summed in 64 bits so that mdec_snapshot_bytes can detect a size beyond 32 bits instead of seeing
// a wrapped one.
uint64_t snapshot_size64() {
    return uint64_t{MDEC_SNAPSHOT_HEADER_BYTES} + 2ull * s.received + s.out_len;
}

}  // namespace

void mdec_init(void) {
    mdec_self_test_or_abort(mdec_idct_fast, mdec_color_row_fast);
    // The buffers and their capacities are carried over the memset; clearing the pointers would
    // leak them on a repeated init.
    uint16_t* in = s.in;
    uint32_t in_cap = s.in_cap;
    uint8_t* out = s.out;
    uint32_t out_cap = s.out_cap;
    std::memset(&s, 0, sizeof s);
    s.in = in;
    s.in_cap = in_cap;
    s.out = out;
    s.out_cap = out_cap;
    std::memset(s.qt_luma, 1, sizeof s.qt_luma);
    std::memset(s.qt_chroma, 1, sizeof s.qt_chroma);
    // The IDCT table is all zero at this point, and the prepared form must match it until a
    // command or snapshot brings another.
    mdec_idct_prepare(&s_prep, s.idct);
    s.depth = 3;
    s.current_block = 4;
    mdec_last_color_decode_cycle = MDEC_DECODE_CYCLE_NEVER;
    g_mdec_decode_count = 0;
}

uint32_t mdec_read(int32_t addr) {
    // Addresses that are multiples of 8 read data and consume output; others return the status,
    // which changes nothing but last_status.
    if (addr & 7) {
        s.last_status = status_word();
        return s.last_status;
    }
    return read_data_word();
}

void mdec_write(int32_t addr, uint32_t value) {
    if (addr & 7) {
        // The reset comes first, and the enables are then taken from the same value: 0x80000000
        // resets and turns both off, 0xE0000000 resets and turns both on.
        if (value & 0x80000000u) reset_registers();
        s.dma_in_enable = (value >> 30) & 1;
        s.dma_out_enable = (value >> 29) & 1;
        return;
    }
    write_command_word(value);
}

void mdec_dma_write_word(uint32_t word) { write_command_word(word); }

// Returns how many words were taken. It stops once a command has produced output, so the caller
// must offer the rest again after that output is drained.
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    uint32_t taken = 0;
    while (taken < count && !output_pending() && !(s.busy && s.received >= s.expected)) {
        if (!s.busy) {
            start_command(words[taken++]);
            continue;
        }
        // Rounded up, so an odd restored count still takes the word that carries the last
        // halfword.
        const uint32_t missing_words = (s.expected - s.received + 1) / 2;
        uint32_t n = count - taken;
        if (n > missing_words) n = missing_words;
        const uint32_t* src = words + taken;
        for (uint32_t i = 0; i < n; i++) {
            append_half(static_cast<uint16_t>(src[i]));
            if (s.received < s.expected) append_half(static_cast<uint16_t>(src[i] >> 16));
        }
        taken += n;
        // Running a decode here can make output pending, which the loop condition then sees before
        // another word is taken.
        if (s.received == s.expected) execute_command();
    }
    return taken;
}

uint32_t mdec_dma_read_word(void) { return read_data_word(); }

uint32_t mdec_dma_read_words(uint32_t* dst, uint32_t count) {
    // Whole words in one copy, then the tail word by word.
    uint32_t n = (s.out_len - s.out_pos) / 4;
    // Returns the number of words stored, which may be below count; the rest of dst is left
    // untouched.
    if (n > count) n = count;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The FIFO holds little-endian bytes, so a block copy matches word reads on such a host. The
    // counters that read_data_word would update are adjusted by hand.
    if (n) {
        std::memcpy(dst, s.out + s.out_pos, static_cast<size_t>(n) * 4);
        s.out_pos += 4 * n;
        s.output_words_read += n;
        if (s.out_pos >= s.out_len) s.out_len = s.out_pos = 0;
    }
#else
    for (uint32_t i = 0; i < n; i++) dst[i] = read_data_word();
#endif
    while (n < count && output_pending()) dst[n++] = read_data_word();
    return n;
}

bool mdec_dma_write_ready(void) { return input_acceptable(); }
bool mdec_dma_read_ready(void) { return output_pending(); }

int64_t mdec_color_age_cycles(void) {
    const uint64_t now = psx_get_cycle_count();
    // A stamp ahead of the counter would make the subtraction wrap, so it is reported as -1 like a
    // decode that never happened.
    if (mdec_last_color_decode_cycle == MDEC_DECODE_CYCLE_NEVER || mdec_last_color_decode_cycle > now)
        return -1;
    return static_cast<int64_t>(now - mdec_last_color_decode_cycle);
}

bool mdec_recently_active(uint32_t n) {
    const int64_t age = mdec_color_age_cycles();
    if (age < 0) return false;
    // The window has a fixed slack on top of n frames: n = 2 allows 677376 + 169344 = 846720
    // cycles. The product is 64-bit, so a large n does not wrap.
    return static_cast<uint64_t>(age) <= uint64_t{n} * kActivityFrame + kActivitySlack;
}

uint32_t mdec_get_decode_count(void) { return g_mdec_decode_count; }

// 0 reports a size that does not fit, in which case mdec_snapshot_write writes nothing.
uint32_t mdec_snapshot_bytes(void) {
    const uint64_t n = snapshot_size64();
    return n > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(n);
}

uint32_t mdec_snapshot_max_bytes(void) { return MDEC_SNAPSHOT_HEADER_BYTES + 2u * kMaxExpected + kSnapMaxOutput; }

// The buffer must hold mdec_snapshot_bytes(), taken with no device activity in between, since the
// size follows the collected input and the output.
void mdec_snapshot_write(uint8_t* buf) {
    const uint32_t size = mdec_snapshot_bytes();
    if (!buf || size == 0) return;
    // Bytes with no field, such as 52 to 59, are thereby 0 and equal states give equal headers.
    std::memset(buf, 0, MDEC_SNAPSHOT_HEADER_BYTES);
    psx_le_put32(buf + 0, MDEC_SNAPSHOT_VERSION);
    psx_le_put32(buf + 4, s.command);
    psx_le_put32(buf + 8, s.expected);
    psx_le_put32(buf + 12, s.last_status);
    psx_le_put32(buf + 16, s.blocks_output);
    psx_le_put32(buf + 20, s.blocks_started);
    psx_le_put32(buf + 24, s.last_result);
    psx_le_put32(buf + 28, s.input_pos_reached);
    psx_le_put32(buf + 32, s.input_halfwords_last);
    psx_le_put32(buf + 36, s.dma_in_words);
    psx_le_put32(buf + 40, s.output_words_read);
    psx_le_put32(buf + 44, s.empty_reads);
    psx_le_put32(buf + 48, s.out_pos);
    buf[60] = s.set_bit15;
    buf[61] = s.signed_out;
    buf[62] = s.depth;
    buf[63] = s.current_block;
    buf[64] = s.busy;
    buf[65] = 0;
    buf[66] = s.dma_in_enable;
    buf[67] = s.dma_out_enable;
    std::memcpy(buf + 68, s.qt_luma, 64);
    std::memcpy(buf + 132, s.qt_chroma, 64);
    for (int i = 0; i < 64; i++) {
        buf[196 + 2 * i] = static_cast<uint8_t>(s.idct[i]);
        buf[196 + 2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s.idct[i]) >> 8);
    }
    psx_le_put32(buf + 324, s.received);
    psx_le_put32(buf + 328, s.out_len);
    // The age is stored rather than the absolute cycle, so it keeps its meaning when the counter
    // has another value on loading.
    const int64_t age = mdec_color_age_cycles();
    const uint64_t stored_age = age < 0 ? 1000u : static_cast<uint64_t>(age);
    psx_le_put32(buf + 332, static_cast<uint32_t>(stored_age));
    psx_le_put32(buf + 336, static_cast<uint32_t>(stored_age >> 32));
    uint8_t* p = buf + MDEC_SNAPSHOT_HEADER_BYTES;
    // Two variable parts follow the header: the collected halfwords, then the whole output
    // including bytes already read, so that out_pos still applies.
    for (uint32_t i = 0; i < s.received; i++) {
        p[2 * i] = static_cast<uint8_t>(s.in[i]);
        p[2 * i + 1] = static_cast<uint8_t>(s.in[i] >> 8);
    }
    p += 2ull * s.received;
    if (s.out_len) std::memcpy(p, s.out, s.out_len);
}

// Returns 1 on success and 0 on refusal. Offsets here must match mdec_snapshot_write, and a change
// of layout needs a new version number.
int mdec_snapshot_read(const uint8_t* buf, uint32_t len) {
    if (!buf || len < MDEC_SNAPSHOT_HEADER_BYTES) return 0;
    if (psx_le_get32(buf) != MDEC_SNAPSHOT_VERSION) return 0;
    // Everything is checked before anything is applied: a snapshot is outside input.
    const uint32_t expected = psx_le_get32(buf + 8);
    const uint32_t out_pos = psx_le_get32(buf + 48);
    const uint8_t depth = buf[62], block = buf[63], busy = buf[64];
    const uint32_t n = psx_le_get32(buf + 324);
    const uint32_t m = psx_le_get32(buf + 328);
    if (depth > 3 || block > 7 || busy > 1) return 0;
    if (expected > kMaxExpected || n > expected || n > kSnapMaxHalfwords) return 0;
    // A command collects exactly the halfwords its word asks for; idle, nothing is expected.
    if (expected != (busy ? halfwords_for(psx_le_get32(buf + 4)) : 0u)) return 0;
    // Keeps out_pos within the output; otherwise the unsigned length left to read would wrap.
    if (m > kSnapMaxOutput || m < out_pos) return 0;
    // Summed in 64 bits, so large counts cannot wrap past the length check.
    if (uint64_t{len} < uint64_t{MDEC_SNAPSHOT_HEADER_BYTES} + 2ull * n + m) return 0;
    // Room is made for expected, not just n, because later words are appended without growing
    // again. A failure here or below leaves the device state as it was, apart from spare capacity.
    if (!grow_input(expected > n ? expected : (n ? n : 1))) return 0;
    if (m && !grow_output(m)) return 0;

    s.command = psx_le_get32(buf + 4);
    s.expected = expected;
    s.last_status = psx_le_get32(buf + 12);
    s.blocks_output = psx_le_get32(buf + 16);
    s.blocks_started = psx_le_get32(buf + 20);
    s.last_result = psx_le_get32(buf + 24);
    s.input_pos_reached = psx_le_get32(buf + 28);
    s.input_halfwords_last = psx_le_get32(buf + 32);
    s.dma_in_words = psx_le_get32(buf + 36);
    s.output_words_read = psx_le_get32(buf + 40);
    s.empty_reads = psx_le_get32(buf + 44);
    s.set_bit15 = buf[60] & 1;
    s.signed_out = buf[61] & 1;
    s.depth = depth;
    s.current_block = block;
    s.busy = busy;
    s.zero_byte = 0;
    s.dma_in_enable = buf[66] & 1;
    s.dma_out_enable = buf[67] & 1;
    std::memcpy(s.qt_luma, buf + 68, 64);
    std::memcpy(s.qt_chroma, buf + 132, 64);
    for (int i = 0; i < 64; i++)
        s.idct[i] = static_cast<int16_t>(static_cast<uint16_t>(buf[196 + 2 * i] | (buf[197 + 2 * i] << 8)));
    mdec_idct_prepare(&s_prep, s.idct);
    const uint8_t* p = buf + MDEC_SNAPSHOT_HEADER_BYTES;
    for (uint32_t i = 0; i < n; i++) s.in[i] = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    s.received = n;
    p += 2ull * n;
    if (m) std::memcpy(s.out, p, m);
    s.out_len = m;
    s.out_pos = out_pos;
    // A fully read FIFO is brought to the empty form that read_data_word also leaves behind.
    if (s.out_pos >= s.out_len) {
        s.out_len = 0;
        s.out_pos = 0;
    }
    uint64_t age = psx_le_get64(buf + 332);
    if (age > kSnapMaxAge) age = kSnapMaxAge;
    const uint64_t now = psx_get_cycle_count();
    // An age beyond the current counter is pinned to cycle 0 instead of wrapping.
    mdec_last_color_decode_cycle = age > now ? 0 : now - age;
    return 1;
}

void mdec_debug_get_state(MdecDebugState* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->command = s.command;
    out->expected = s.expected;
    out->received = s.received;
    out->output_length = s.out_len;
    out->output_pos = s.out_pos;
    out->depth = s.depth;
    out->set_bit15 = s.set_bit15;
    out->signed_output = s.signed_out;
    out->current_block = s.current_block;
    out->busy = s.busy;
    out->dma_in_enable = s.dma_in_enable;
    out->dma_out_enable = s.dma_out_enable;
    out->last_status = s.last_status;
    out->input_pos_reached = s.input_pos_reached;
    out->empty_reads = s.empty_reads;
    out->blocks_output = s.blocks_output;
    out->blocks_started = s.blocks_started;
    out->last_result = s.last_result;
    out->dma_in_words = s.dma_in_words;
    out->output_words_read = s.output_words_read;
}

// No events are recorded, so callers see an empty log.
uint32_t mdec_debug_get_event_total(void) { return 0; }
uint32_t mdec_debug_copy_events(void*, uint32_t) { return 0; }
void mdec_debug_clear(void) {}
void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
// Unlike its neighbours this hook keeps a running word total, which reaches the snapshot and the
// debug state.
void mdec_debug_dma_in_end(uint32_t, uint32_t words) { s.dma_in_words += words; }
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
