// Movie decoder: registers and status, command collection, decoding against an independent
// reference (tests/devices/mdec/mdec_idct_ref.py), the transforms' self-test and the snapshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/timing/cycles.h"
#include "devices/mdec/mdec.h"
#include "devices/mdec/mdec_diag.h"
#include "devices/mdec/mdec_internal.h"
#include "support/snapshot_layout.h"

namespace {

// Writes carry commands and their parameters, reads take decoded output.
constexpr int32_t kData = 0x1F801820;
// Writes set control bits, reads return the status word.
constexpr int32_t kCtrl = 0x1F801824;

// One decode from the reference script: the command, its parameter words and what must come out.
// The bytes in out must match exactly, while flt holds a second set of expected values that is met
// within the tolerance.
struct RefCase {
    std::string name;
    uint32_t command = 0;
    uint32_t result = 0;
    int tolerance = 0;
    std::vector<uint32_t> words;
    std::vector<int> out;
    std::vector<int> flt;
};

struct RefData {
    std::vector<int> qt;    // 64 luma then 64 chroma
    std::vector<int> idct;  // guest matrix, row-major
    std::vector<RefCase> cases;
};

// Runs the script on first use and keeps the parsed result for the rest of the process. If the
// script fails the data stays empty, so callers must assert that the part they need is there
// before indexing it.
const RefData& reference() {
    static RefData data;
    static bool loaded = false;
    if (loaded) return data;
    // Set before the work, so a failing script is reported once and not run again by each test.
    loaded = true;
    // One file per process: ctest may run several of these programs at once.
    std::random_device rd;
    const std::string out = std::string(::testing::TempDir()) + "mdec_ref_vectors_" + std::to_string(rd()) +
                            std::to_string(rd()) + ".txt";
    // Both paths are quoted because either may contain spaces.
    const std::string cmd = std::string("python3 \"") + PSX_SOURCE_DIR + "/tests/devices/mdec/mdec_idct_ref.py\" > \"" + out + "\"";
    if (std::system(cmd.c_str()) != 0) {
        // A fatal assertion cannot be used here, as it returns void from a function that has a
        // result.
        ADD_FAILURE() << "reference script failed: " << cmd;
        return data;
    }
    std::ifstream in(out);
    std::remove(out.c_str());  // the open stream keeps the contents
    std::string tag;
    // The output is a stream of tokens separated by white space, each section opened by a tag. The
    // sizes of QT and IDCT are fixed, while a CASE states its own counts before its data.
    while (in >> tag) {
        if (tag == "QT") {
            data.qt.resize(128);
            for (int& v : data.qt) in >> v;
        } else if (tag == "IDCT") {
            data.idct.resize(64);
            for (int& v : data.idct) in >> v;
        } else if (tag == "CASE") {
            RefCase c;
            size_t nw = 0, nout = 0, nflt = 0;
            // Command and parameter words are printed in hexadecimal, so they are read as text and
            // converted, while the counts and expected values are decimal.
            std::string cmdhex;
            in >> c.name >> cmdhex >> nw >> c.result >> nout >> nflt >> c.tolerance;
            c.command = static_cast<uint32_t>(std::stoul(cmdhex, nullptr, 16));
            c.words.resize(nw);
            for (uint32_t& w : c.words) {
                std::string h;
                in >> h;
                w = static_cast<uint32_t>(std::stoul(h, nullptr, 16));
            }
            // The counts must be read before the arrays, which follow in this order: words, exact
            // bytes, approximate values.
            c.out.resize(nout);
            for (int& v : c.out) in >> v;
            c.flt.resize(nflt);
            for (int& v : c.flt) in >> v;
            data.cases.push_back(c);
        } else if (tag == "END") {
            break;
        }
    }
    return data;
}

uint32_t status() { return mdec_read(kCtrl); }

// Sends 128 table bytes, then 64 signed matrix entries, as 32 words each with the lowest index in
// the low bits. Table entries must lie in 0 to 255, or they would spill into their neighbours.
void load_tables(const std::vector<int>& qt, const std::vector<int>& m) {
    mdec_write(kData, 0x40000001u);  // both quantisation tables
    for (int i = 0; i < 128; i += 4)
        mdec_write(kData, static_cast<uint32_t>(qt[i] | (qt[i + 1] << 8) | (qt[i + 2] << 16) | (qt[i + 3] << 24)));
    mdec_write(kData, 0x60000000u);  // IDCT matrix
    // The first entry is masked because a negative value would fill the upper half with ones: -1
    // and 2 must give 0x0002FFFF. The second needs no mask, as its extra bits are shifted out.
    for (int i = 0; i < 64; i += 2)
        mdec_write(kData, (static_cast<uint32_t>(m[i]) & 0xFFFF) | (static_cast<uint32_t>(m[i + 1]) << 16));
}

// Reads whole words, low byte first, and drops the bytes beyond n. An empty output reads as zeros,
// so the result has n bytes even when the decoder produced fewer; tests check the output length or
// the ready flag for that.
std::vector<uint8_t> read_output_bytes(size_t n) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t w = mdec_read(kData);
        for (int b = 0; b < 4 && bytes.size() < n; b++) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    }
    return bytes;
}

class Mdec : public ::testing::Test {
protected:
    void SetUp() override {
        // The decoder ages its last colour decode by this counter, so a value left by an earlier
        // test would change the results.
        psx_cycle_count = 0;
        mdec_init();
    }
};

TEST_F(Mdec, IdleStatusAndControl) {
    // Idle: no parameters missing (0xFFFF), block 4, depth 3, output FIFO empty.
    EXPECT_EQ(status(), 0x8604FFFFu);
    // Bit 30 enables DMA-in, and an idle decoder can take input, so bit 28 appears: 0x86 becomes
    // 0x96 in the top byte.
    mdec_write(kCtrl, 0x60000000u);  // both DMA enables
    EXPECT_EQ(status(), 0x9604FFFFu);
    mdec_write(kCtrl, 0x20000000u);  // DMA-out only: no output pending, so bit 27 stays clear
    EXPECT_EQ(status(), 0x8604FFFFu);
}

TEST_F(Mdec, ParameterCountdownAndZeroLengthDecode) {
    mdec_write(kCtrl, 0x40000000u);
    mdec_write(kData, 0x30000003u);  // decode, 24-bit, three words = six halfwords
    // busy, input acceptable, depth 2, block 4, (6+1)/2-1 = 2 words still missing minus one
    EXPECT_EQ(status(), 0xB4040002u);
    mdec_write(kData, 0xFE00FE00u);
    EXPECT_EQ(status() & 0xFFFF, 1u);
    mdec_write(kData, 0xFE00FE00u);
    // Zero means that one word is still missing, not that the command is complete. It runs when
    // that last word arrives.
    EXPECT_EQ(status() & 0xFFFF, 0u);
    mdec_write(kData, 0xFE00FE00u);  // executes: input was only padding
    // Busy has cleared and the count is back to 0xFFFF, but the depth of 2 from the last command
    // remains visible.
    EXPECT_EQ(status(), 0x9404FFFFu);
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.busy, 0);
    EXPECT_EQ(st.last_result, 2u);  // ran out before the first Cr block's DC word
    // A decode that produced no block still counts as one.
    EXPECT_EQ(mdec_get_decode_count(), 1u);

    mdec_write(kData, 0x30000000u);  // word count 0 ends at once
    // The mask keeps the busy bit and the parameter count. The depth field is left out because the
    // commands here may change it.
    EXPECT_EQ(status() & 0x2000FFFFu, 0x0000FFFFu);
    EXPECT_EQ(mdec_get_decode_count(), 1u);
    mdec_write(kData, 0x00000000u);  // command 0 is no command
    EXPECT_EQ(status() & 0x2000FFFFu, 0x0000FFFFu);
}

TEST_F(Mdec, EmptyReadReturnsZeroAndCounts) {
    EXPECT_EQ(mdec_read(kData), 0u);
    EXPECT_EQ(mdec_read(kData), 0u);
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.empty_reads, 2u);
    // Reads from an empty output are included in the total of words read as well as in their own
    // counter.
    EXPECT_EQ(st.output_words_read, 2u);
    EXPECT_EQ(mdec_dma_read_ready(), false);
    EXPECT_EQ(mdec_dma_write_ready(), true);
}

TEST_F(Mdec, ColourConversionCorners) {
    // Luma 127 with chroma 127: R = 127 + 178 = 305 wraps in 9 bits to -207 and clamps to -128;
    // G = 127 + ((-11200 - 23241 + 128) >> 8) = 127 - 135 = -8; B = 127 + 225 = 352 -> -160 -> -128.
    // Luma -128 with chroma -128: R = -128 - 179 = -307 -> 205 -> 127; G = -128 + 136 = 8;
    // B = -128 - 227 = -355 -> 157 -> 127.
    struct Row { int8_t y, c; int16_t r, g, b; } rows[] = {{127, 127, -128, -8, -128}, {-128, -128, 127, 8, 127},
                                                           {0, 0, 0, 0, 0}, {10, 0, 10, 10, 10}};
    // The plain and the fast conversion get the same input and must both give the table's values.
    // The two rows with zero chroma show luma passing through unchanged.
    for (const Row& t : rows) {
        int8_t y[8], cr[4], cb[4];
        for (int8_t& v : y) v = t.y;
        // One chroma sample serves two pixels, so four of them cover a row of eight.
        for (int i = 0; i < 4; i++) cr[i] = cb[i] = t.c;
        MdecRgbRow ref, fast;
        mdec_color_row_ref(y, cr, cb, &ref);
        mdec_color_row_fast(y, cr, cb, &fast);
        for (int x = 0; x < 8; x++) {
            // The cast makes the message print a number; an int8_t would be streamed as a
            // character.
            EXPECT_EQ(ref.r[x], t.r) << int(t.y);
            EXPECT_EQ(ref.g[x], t.g) << int(t.y);
            EXPECT_EQ(ref.b[x], t.b) << int(t.y);
            EXPECT_EQ(fast.r[x], t.r);
            EXPECT_EQ(fast.g[x], t.g);
            EXPECT_EQ(fast.b[x], t.b);
        }
    }
}

TEST_F(Mdec, SaturatedMacroblockThroughTheWholePath) {
    // Every block DC-only with v = 511, table entry 0 = 2: coefficient 511*2*16 - 8 = 16344.
    // With the standard matrix (T[j][0] = 23170 >> 3 = 2896): column (16344*2896 + 0x4000) >> 15
    // = 1444, output (2896*1444*256 + 0x400000) >> 23 = 128, clamped to 127. So Y = Cr = Cb = 127,
    // which converts to (-128, -8, -128): unsigned 24-bit bytes (0, 120, 0).
    const RefData& ref = reference();
    // The matrix comes from the script, so a failed script has to stop the test here, before
    // load_tables indexes an empty vector.
    ASSERT_EQ(ref.idct.size(), 64u);
    // Luma and chroma tables are filled alike, so all six blocks get the same coefficient.
    std::vector<int> qt(128, 2);
    load_tables(qt, ref.idct);
    mdec_write(kData, 0x30000006u);  // 24-bit unsigned, 12 halfwords: six DC words + end codes
    // The low halfword comes first: 0x01FF is a DC value of 511 with scale 0, and 0xFE00 then ends
    // the block.
    for (int b = 0; b < 6; b++) mdec_write(kData, 0xFE0001FFu);
    // A macroblock has 16 by 16 pixels of three bytes each.
    const std::vector<uint8_t> out = read_output_bytes(768);
    for (size_t i = 0; i < out.size(); i += 3) {
        ASSERT_EQ(out[i], 0) << i;
        // Unsigned output adds 128 to the signed result: -8 becomes 120, and -128 becomes 0.
        ASSERT_EQ(out[i + 1], 120) << i;
        ASSERT_EQ(out[i + 2], 0) << i;
    }
    EXPECT_FALSE(mdec_dma_read_ready());
}

TEST_F(Mdec, DecodesLikeTheIndependentReference) {
    const RefData& ref = reference();
    ASSERT_FALSE(ref.cases.empty());
    for (const RefCase& c : ref.cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset decoder, so output or a command left by a failed case
        // cannot reach the next.
        mdec_init();
        load_tables(ref.qt, ref.idct);
        // Half of the stream through the register, the rest through the DMA block form.
        mdec_write(kData, c.command);
        // Splitting the stream in the middle of a command shows that both input paths feed the
        // same collection state. With an odd count the DMA part gets the extra word.
        const size_t half = c.words.size() / 2;
        for (size_t i = 0; i < half; i++) mdec_write(kData, c.words[i]);
        EXPECT_EQ(mdec_dma_write_words(c.words.data() + half, static_cast<uint32_t>(c.words.size() - half)),
                  c.words.size() - half);
        MdecDebugState st;
        mdec_debug_get_state(&st);
        EXPECT_EQ(st.last_result, c.result);
        // Checked before reading, because read_output_bytes would hide a short output behind
        // zeros.
        EXPECT_EQ(st.output_length, c.out.size());
        const std::vector<uint8_t> out = read_output_bytes(c.out.size());
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], c.out[i]) << "byte " << i;
        // Bits 27 and 28 of the command give the depth, bit 26 asks for signed output and bit 25
        // is the value for bit 15 of 15-bit pixels.
        const int depth = (c.command >> 27) & 3;
        const bool sgn = (c.command >> 26) & 1;
        if (depth == 3) {
            const bool bit15 = (c.command >> 25) & 1;
            for (size_t p = 0; p < out.size() / 2; p++) {
                const uint32_t raw = out[2 * p] | (out[2 * p + 1] << 8);
                ASSERT_EQ((raw >> 15) & 1, bit15 ? 1u : 0u);
                // Signed output has the top bit of each 5-bit component inverted. 0x4210 holds
                // those three bits, so the XOR brings the pixel back to the 0 to 31 range of the
                // expected values: -16 becomes 0 and 0 becomes 16.
                const uint32_t px = raw ^ (sgn ? 0x4210u : 0u);
                // Component k sits at bit 5k, and the expected values are stored three to a pixel.
                for (int k = 0; k < 3; k++)
                    ASSERT_LE(std::abs(static_cast<int>((px >> (5 * k)) & 31) - c.flt[3 * p + k]), c.tolerance)
                        << "pixel " << p;
            }
        } else {
            for (size_t i = 0; i < out.size(); i++) {
                // At the other depths the expected values follow the signedness of the command, so
                // byte 0xF8 is compared as -8 when signed and as 248 when not.
                const int v = sgn ? static_cast<int8_t>(out[i]) : out[i];
                ASSERT_LE(std::abs(v - c.flt[i]), c.tolerance) << "value " << i;
            }
        }
        EXPECT_FALSE(mdec_dma_read_ready());
    }
}

// Two words are taken from the first output before the command is sent again. The second output
// must then start at its first byte, with nothing left over from the first.
TEST_F(Mdec, NewDecodeDiscardsUnreadOutput) {
    const RefData& ref = reference();
    ASSERT_FALSE(ref.cases.empty());
    const RefCase& c = ref.cases.front();
    load_tables(ref.qt, ref.idct);
    mdec_write(kData, c.command);
    for (uint32_t w : c.words) mdec_write(kData, w);
    (void)mdec_read(kData);
    (void)mdec_read(kData);
    // The second command collects while output is still unread; executing it discards that.
    mdec_write(kData, c.command);
    // Still ready after the new command word: collecting parameters does not touch the old output.
    EXPECT_TRUE(mdec_dma_read_ready());
    for (uint32_t w : c.words) mdec_write(kData, w);
    const std::vector<uint8_t> out = read_output_bytes(c.out.size());
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], c.out[i]) << i;
    EXPECT_FALSE(mdec_dma_read_ready());
    EXPECT_EQ(mdec_get_decode_count(), 2u);
}

// The block form stops at a command while output is pending, whereas the register form in the
// previous test accepts one.
TEST_F(Mdec, DmaBlockInputStopsAtPendingOutput) {
    const RefData& ref = reference();
    ASSERT_FALSE(ref.cases.empty());
    const RefCase& c = ref.cases.front();
    load_tables(ref.qt, ref.idct);
    std::vector<uint32_t> stream;
    stream.push_back(c.command);
    stream.insert(stream.end(), c.words.begin(), c.words.end());
    stream.push_back(c.command);  // must wait until the output has been read
    // The return value is the number of words taken. It is one short, so the caller knows to offer
    // the last command again later.
    EXPECT_EQ(mdec_dma_write_words(stream.data(), static_cast<uint32_t>(stream.size())), stream.size() - 1);
    EXPECT_FALSE(mdec_dma_write_ready());
    // Eight words more than exist are requested, to show that the block read reports what it
    // delivered and does not pad with zeros.
    std::vector<uint32_t> words(c.out.size() / 4 + 8);
    EXPECT_EQ(mdec_dma_read_words(words.data(), static_cast<uint32_t>(words.size())), c.out.size() / 4);
    EXPECT_TRUE(mdec_dma_write_ready());
}

TEST_F(Mdec, RecentActivityWindow) {
    // With no decode on record even a wide window is false, and the age is -1.
    EXPECT_FALSE(mdec_recently_active(1000));
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    psx_cycle_count = 5000000;
    mdec_write(kData, 0x30000001u);
    mdec_write(kData, 0xFE00FE00u);  // colour decode (nothing decoded, but it ran)
    EXPECT_EQ(mdec_color_age_cycles(), 0);
    // This puts the age at 30.5 steps of 338688 cycles, the largest a window of 30 accepts. A
    // window of 29 already refuses it, and a single cycle more puts it outside 30 as well.
    psx_cycle_count += 30u * 338688u + 169344u;
    EXPECT_TRUE(mdec_recently_active(30));
    EXPECT_FALSE(mdec_recently_active(29));
    psx_cycle_count += 1;
    EXPECT_FALSE(mdec_recently_active(30));
    psx_cycle_count = 100;  // a decode in the future counts as none
    EXPECT_FALSE(mdec_recently_active(30));
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    // Monochrome decodes do not count.
    psx_cycle_count = 9000000;
    // Depth 1 in bits 27 and 28 makes this a monochrome decode. The age is still measured from the
    // colour decode at 5000000, which also shows that turning the clock back did not erase that
    // record.
    mdec_write(kData, 0x28000001u);
    mdec_write(kData, 0xFE00FE00u);
    EXPECT_EQ(mdec_color_age_cycles(), 9000000 - 5000000);
}

TEST_F(Mdec, ControlResetKeepsTables) {
    const RefData& ref = reference();
    ASSERT_FALSE(ref.cases.empty());
    const RefCase& c = ref.cases.front();
    load_tables(ref.qt, ref.idct);
    mdec_write(kData, c.command);
    // One parameter word is delivered, so the decoder is busy collecting when the reset arrives.
    mdec_write(kData, c.words[0]);
    mdec_write(kCtrl, 0x80000000u);  // reset mid-command
    EXPECT_EQ(status(), 0x8604FFFFu);
    // The tables are not sent again. Correct output therefore proves that they outlived the reset,
    // and that the interrupted command left no parameters behind.
    mdec_write(kData, c.command);
    for (uint32_t w : c.words) mdec_write(kData, w);
    const std::vector<uint8_t> out = read_output_bytes(c.out.size());
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], c.out[i]) << i;
}

// ---- transform self-test ----

int g_idct_calls = 0;
// Calls are numbered from 0, so -1 selects none of them.
int g_fail_at_call = -1;
// Runs the real transform and then flips the lowest bit of one output value on the chosen call.
// The state is global because the self-test calls a plain function with no context argument.
void counting_idct(const MdecIdctPrepared* p, const int16_t* c, uint32_t rm, int ac, int8_t* out) {
    mdec_idct_fast(p, c, rm, ac, out);
    if (g_idct_calls++ == g_fail_at_call) out[17] ^= 1;
}
int g_color_calls = 0;
int g_color_fail_at = -1;
// The same for the colour conversion: on the chosen row, the green value of pixel 3 is off by one
// bit.
void counting_color(const int8_t* y, const int8_t* cr, const int8_t* cb, MdecRgbRow* out) {
    mdec_color_row_fast(y, cr, cb, out);
    if (g_color_calls++ == g_color_fail_at) out->g[3] ^= 1;
}

TEST(MdecSelfTest, AcceptsTheVectorFormsAndCatchesEveryBlockAndRow) {
    char why[256];
    // The unmodified functions must pass first, otherwise the failures below would prove nothing
    // about the injected faults.
    EXPECT_EQ(mdec_self_test_run(mdec_idct_fast, mdec_color_row_fast, why, sizeof why), 0) << why;
    // Two calls per block: a fault in the last of the 512 blocks or the last of the 320 rows
    // is still found.
    g_idct_calls = 0;
    // Call 1023, counted from 0, is the second call of block 511, so a run that stopped early or
    // compared just the first call would miss the fault.
    g_fail_at_call = 2 * 511 + 1;
    EXPECT_NE(mdec_self_test_run(counting_idct, mdec_color_row_fast, why, sizeof why), 0);
    EXPECT_NE(std::string(why).find("test block 511"), std::string::npos) << why;
    g_idct_calls = 0;
    g_fail_at_call = -1;
    g_color_calls = 0;
    // The conversion is called once per row, so the row number is the call number.
    g_color_fail_at = 319;
    EXPECT_NE(mdec_self_test_run(mdec_idct_fast, counting_color, why, sizeof why), 0);
    EXPECT_NE(std::string(why).find("test row 319"), std::string::npos) << why;
}

// Wrong on each call, so the self-test stops at block 0 and the message is predictable. A value of
// 127 turns into -128, which differs as well.
void broken_idct(const MdecIdctPrepared* p, const int16_t* c, uint32_t rm, int ac, int8_t* out) {
    mdec_idct_fast(p, c, rm, ac, out);
    out[0] = static_cast<int8_t>(out[0] + 1);
}

TEST(MdecSelfTestDeathTest, PrintsWhyBeforeStopping) {
    // This style starts the test program afresh for the child instead of continuing from a bare
    // fork, which matters when other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(mdec_self_test_or_abort(broken_idct, mdec_color_row_fast),
                 "psxvarnok: MDEC self-test failed: inverse DCT differs from the reference on test block 0");
}

// ---- snapshot ----

// The documented fixed part of the record; the received halfwords and the output bytes follow.
constexpr snapshot_layout::Field kSnapLayout[] = {
    {"version", 4}, {"command", 4}, {"expected_halfwords", 4}, {"last_status", 4},
    {"blocks_output", 4}, {"blocks_started", 4}, {"last_result", 4}, {"input_position", 4},
    {"last_input_halfwords", 4}, {"dma_in_words", 4}, {"output_words_read", 4},
    {"empty_reads", 4}, {"output_read_position", 4}, {"zero", 8}, {"flags", 8},
    {"luma_table", 64}, {"chroma_table", 64}, {"idct_table", 128}, {"received_halfwords", 4},
    {"output_length", 4}, {"colour_age", 8},
};
// The field widths add up to 340 bytes. A field added to the record must be added to the table
// too, or the size checks below fail.
constexpr uint32_t kSnapFixed = snapshot_layout::bytes(kSnapLayout);
// Offsets are looked up by field name, so the tests follow the table when the layout changes.
constexpr uint32_t snap_at(std::string_view field) { return snapshot_layout::offset(kSnapLayout, field); }

// The size is asked for at each call because the record grows with received parameters and stored
// output.
std::vector<uint8_t> snap() {
    std::vector<uint8_t> b(mdec_snapshot_bytes());
    mdec_snapshot_write(b.data());
    return b;
}

uint32_t rd32(const std::vector<uint8_t>& b, size_t o) {
    // The top byte is widened before the shift, since 0x80 or more shifted by 24 does not fit a
    // signed int.
    return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
}
void wr32(std::vector<uint8_t>& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; i++) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(Mdec, SnapshotMidCommandResumes) {
    const RefData& ref = reference();
    ASSERT_FALSE(ref.cases.empty());
    // The last case is used because the script puts a colour decode there; reordering the cases
    // would change what this test covers.
    const RefCase& c = ref.cases.back();  // colour
    load_tables(ref.qt, ref.idct);
    psx_cycle_count = 1000;
    mdec_write(kData, c.command);
    const size_t half = c.words.size() / 2;
    for (size_t i = 0; i < half; i++) mdec_write(kData, c.words[i]);
    const std::vector<uint8_t> saved = snap();
    // Each parameter word adds two halfwords, or four bytes, to the fixed part.
    EXPECT_EQ(saved.size(), kSnapFixed + 4u * half);
    EXPECT_EQ(rd32(saved, snap_at("version")), 1u);
    EXPECT_EQ(rd32(saved, snap_at("command")), c.command);
    EXPECT_EQ(rd32(saved, snap_at("received_halfwords")), 2u * half);
    EXPECT_EQ(rd32(saved, snap_at("colour_age")), 1000u);  // never decoded: stored as 1000

    mdec_init();
    // The clock differs from the one at saving time. The second snapshot can equal the first only
    // because the record stores an age and not an absolute cycle.
    psx_cycle_count = 50000;
    ASSERT_EQ(mdec_snapshot_read(saved.data(), static_cast<uint32_t>(saved.size())), 1);
    EXPECT_EQ(snap(), saved);
    // The restored decoder reports the stored age, where one that never decoded reports -1.
    EXPECT_EQ(mdec_color_age_cycles(), 1000);
    // The second half of the stream completes the command. The output is right only if the tables,
    // the command and the received halfwords all came back.
    for (size_t i = half; i < c.words.size(); i++) mdec_write(kData, c.words[i]);
    const std::vector<uint8_t> out = read_output_bytes(c.out.size());
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], c.out[i]) << i;
}

TEST_F(Mdec, SnapshotWithPendingOutput) {
    const RefData& ref = reference();
    ASSERT_FALSE(ref.cases.empty());
    const RefCase& c = ref.cases.front();
    load_tables(ref.qt, ref.idct);
    mdec_write(kData, c.command);
    for (uint32_t w : c.words) mdec_write(kData, w);
    const uint32_t first = mdec_read(kData);
    EXPECT_EQ(first, static_cast<uint32_t>(c.out[0] | (c.out[1] << 8) | (c.out[2] << 16) | (c.out[3] << 24)));
    const std::vector<uint8_t> saved = snap();
    // The record keeps the whole output, including the word already read; the read position of 4
    // marks where to go on.
    EXPECT_EQ(saved.size(), kSnapFixed + c.out.size());
    EXPECT_EQ(rd32(saved, snap_at("output_length")), c.out.size());
    EXPECT_EQ(rd32(saved, snap_at("output_read_position")), 4u);
    mdec_init();
    psx_cycle_count = 50000;  // the stored age (1000: never) must fit before now
    ASSERT_EQ(mdec_snapshot_read(saved.data(), static_cast<uint32_t>(saved.size())), 1);
    EXPECT_EQ(snap(), saved);
    const std::vector<uint8_t> rest = read_output_bytes(c.out.size() - 4);
    for (size_t i = 0; i < rest.size(); i++) ASSERT_EQ(rest[i], c.out[i + 4]) << i;

    // A tail shorter than a word reads with zeros above.
    std::vector<uint8_t> odd = saved;
    // Six bytes with four already read leave two. The buffer is cut to match, because the length
    // of the record must agree with the stored lengths.
    wr32(odd, snap_at("output_length"), 6);
    wr32(odd, snap_at("output_read_position"), 4);
    odd.resize(kSnapFixed + 6);
    ASSERT_EQ(mdec_snapshot_read(odd.data(), static_cast<uint32_t>(odd.size())), 1);
    EXPECT_EQ(mdec_read(kData), static_cast<uint32_t>(c.out[4] | (c.out[5] << 8)));
    EXPECT_FALSE(mdec_dma_read_ready());
}

TEST_F(Mdec, CorruptSnapshotsAreRefusedWhole) {
    const RefData& ref = reference();
    ASSERT_FALSE(ref.cases.empty());
    const RefCase& c = ref.cases.front();
    load_tables(ref.qt, ref.idct);
    mdec_write(kData, c.command);
    // One of the parameter words is sent, so the record has a pending command with variable data
    // to corrupt.
    mdec_write(kData, c.words[0]);
    const std::vector<uint8_t> good = snap();  // 2 halfwords pending
    const size_t n = kSnapFixed + 4;
    ASSERT_EQ(good.size(), n);

    const size_t depth = snap_at("flags") + 2;  // set-bit-15, signed, then the depth byte
    // Each entry damages one thing in a record that is otherwise accepted, so a refusal points to
    // that check. Where just the length is wrong, as in the first entry, the value written equals
    // the one already there.
    struct Bad { const char* what; size_t off; uint32_t value; size_t len; } bad[] = {
        {"one byte short of the fixed part", 0, 1, kSnapFixed - 1},
        {"version 2", snap_at("version"), 2, n},
        {"more halfwords than expected", snap_at("received_halfwords"), 0x10000, n},
        {"expected beyond any command", snap_at("expected_halfwords"), 0x20000, n},
        {"expected disagreeing with the command", snap_at("expected_halfwords"), 64, n},
        {"a table command expecting a decode's count", snap_at("command"), 0x40000000, n},
        {"read position past the output", snap_at("output_read_position"), 8, n},
        {"output longer than the buffer", snap_at("output_length"), 4, n},
        {"halfwords missing from the buffer", snap_at("received_halfwords"), 2, n - 1},
        {"depth out of range", depth, 7, n},
        {"output length above the limit", snap_at("output_length"), 0x800001, n},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        std::vector<uint8_t> buf = good;
        // The depth is a single byte. A 32-bit write would also overwrite the bytes after it and
        // might cause the refusal for another reason.
        if (b.off == depth) {
            buf[depth] = static_cast<uint8_t>(b.value);
        } else {
            wr32(buf, b.off, b.value);
        }
        // Shortened after patching, so the offsets are still inside the buffer when the field is
        // written.
        buf.resize(b.len);
        EXPECT_EQ(mdec_snapshot_read(buf.data(), static_cast<uint32_t>(buf.size())), 0);
        // The whole state is compared after each refusal: a reader that stored fields before
        // finishing its checks would be caught here.
        EXPECT_EQ(snap(), good);
    }
    // The length is a valid one, so the null pointer alone must lead to the refusal.
    EXPECT_EQ(mdec_snapshot_read(nullptr, static_cast<uint32_t>(n)), 0);
    EXPECT_EQ(snap(), good);
}

}  // namespace
