/*
 * Checks how the game config loader treats the widescreen tables: defaults, accepted values,
 * refusals and the instruction words that patch sites may name. A test builds TOML text, puts it
 * after a minimal valid game config with base_with, and loads it from a throw-away project, then
 * looks at either the returned config or the text of the exception. Instruction words mostly come
 * from assemble, which runs a real MIPS cross assembler through the shell, so those tests need
 * mipsel-linux-gnu-as and objcopy on the path. A few words are typed in as literals, and the last
 * test ties them to the assembler's result.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <toml.hpp>

#include "config/game_config.h"
#include "config/game_test_util.h"

using namespace PSXVarnokV4;
using game_test::base_with;
using game_test::load_error;
using game_test::load_error_at;
using game_test::load_text;
using game_test::TempProject;
namespace fs = std::filesystem;

namespace {

using U32 = std::vector<uint32_t>;

// Assembles one instruction per line with the cross assembler and returns the words in order.
U32 assemble(const std::vector<std::string>& lines) {
    // The folder lives until the function returns, so the source, object and binary are deleted on
    // the failure path as well.
    TempProject dir;
    // With noreorder the assembler neither moves instructions nor fills delay slots, and noat
    // keeps it from taking $1 as a scratch register. The callers rely on word i belonging to line
    // i.
    std::string src = ".set noreorder\n.set noat\n.text\n";
    for (const auto& l : lines) src += l + "\n";
    dir.write("in.s", src);
    const std::string d = dir.root().string();
    // -EL selects little-endian output, which the byte order of the decoding loop below depends
    // on. objcopy then writes the bare .text bytes without ELF headers, so offset 0 of in.bin is
    // the first instruction. The && skips objcopy when the assembler fails.
    const std::string cmd = "mipsel-linux-gnu-as -EL -march=r3000 -o '" + d + "/in.o' '" + d + "/in.s' && " +
                            "mipsel-linux-gnu-objcopy -O binary -j .text '" + d + "/in.o' '" + d + "/in.bin'";
    // ADD_FAILURE marks the test as failed but does not stop it. The empty result does that:
    // callers assert the word count before they index into it.
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "assembler failed";
        return {};
    }
    std::ifstream in(dir.root() / "in.bin", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    U32 words;
    // The bound i + 4 <= size drops an incomplete word at the end instead of reading past the
    // buffer.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        // The lowest byte comes first: 40 01 08 3C becomes 0x3C080140. The casts come before the
        // shifts because a byte promoted to int could overflow into the sign bit at << 24.
        words.push_back(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                        uint32_t(bytes[i + 3]) << 24);
    }
    // The section is padded to its alignment with zero words.
    EXPECT_GE(words.size(), lines.size());
    // Only surplus words at the end are cut, for example 8 words for 7 lines become 7. A result
    // that is too short stays short, so the callers' size assertion still catches it.
    if (words.size() > lines.size()) words.resize(lines.size());
    return words;
}

// Gives eight upper-case digits with leading zeros and no 0x, the form used for hex strings in the
// TOML text: 0x2A becomes "0000002A". Eight digits and the terminator fit well inside the 16
// bytes.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// Replaces '@' at the start of an expected message with the file's path.
std::string expect_text(const std::string& want, const std::string& path) {
    // Only a leading '@' is expanded, so "@: text" becomes the path followed by ": text", while
    // "<loaded>" and the "config field ..." messages pass through unchanged.
    return (!want.empty() && want[0] == '@') ? path + want.substr(1) : want;
}

// Must stay identical to the string load_error returns after a load without an exception, since
// the tests compare the two as text.
const char* const kOk = "<loaded>";

// Builds an aspect_cone table from valid base entries, with `over` replacing the value of a key.
// Keys that are not in the base list are ignored silently, so a new key has to be added to the
// list before a test can override it.
std::string cone_table(std::map<std::string, std::string> over, const std::string& sites) {
    const std::vector<std::pair<std::string, std::string>> base = {
        {"forward_addr", "\"800D0002\""},
        {"object_type_offset", "12"},
        {"object_reg", "16"},
        {"x_reg", "8"},
        {"z_reg", "9"},
        {"y_reg", "10"},
        {"hysteresis_pixels", ""},
        {"queue_reserve", ""},
        {"queue_count_addrs", "[\"800E0000\", \"800E0002\", \"800E0004\"]"},
        {"queue_capacities", "[5, 6, 7]"},
        {"queue_type_masks", "[\"1\", \"2\", \"4\"]"},
    };
    std::string out = "[widescreen]\n[widescreen.cull.aspect_cone]\n";
    for (const auto& [k, v] : base) {
        const auto it = over.find(k);
        // Values are raw TOML source, so the caller supplies the quotes: 12 is written as an
        // integer and "\"12\"" as a string. That is how the tests produce a wrong type.
        const std::string val = it == over.end() ? v : it->second;
        // An empty value leaves the key out altogether. hysteresis_pixels and queue_reserve are
        // therefore absent unless overridden, and a test can remove a required key the same way.
        if (!val.empty()) out += k + " = " + val + "\n";
    }
    // The sites text has to come last, because a [[...sites]] header opens a new table and would
    // claim any key written after it. A plain "sites = []" line also works here, as the
    // aspect_cone table is still open.
    return out + sites;
}

// Gives one array entry; joining two results yields two sites. Lines in `extra` land inside this
// entry because no other header follows them.
std::string site(uint32_t address, uint32_t expected, const std::string& extra = "") {
    return "[[widescreen.cull.aspect_cone.sites]]\naddress = \"" + hex(address) + "\"\nexpected = \"" +
           hex(expected) + "\"\n" + extra;
}

}  // namespace

// A config with no widescreen table and one with an empty table must give the same defaults, so
// the same expectations run over both texts.
TEST(GameConfigWidescreen, DefaultsWithoutTable) {
    for (const std::string& rest : {std::string(""), std::string("[widescreen]\n")}) {
        // load_text deletes its project folder before returning, so what is checked here is only
        // what the loader stored in the config.
        const GameConfig c = load_text(base_with(rest));
        EXPECT_TRUE(c.widescreen_native_wide);
        EXPECT_TRUE(c.widescreen_offer);
        EXPECT_FALSE(c.widescreen_offer_ultrawide);
        EXPECT_FALSE(c.widescreen_adaptive_view);
        EXPECT_FALSE(c.widescreen_hud_sprt_squash);
        EXPECT_FALSE(c.widescreen_nw_full_mirror);
        EXPECT_FALSE(c.cull_auto_screen_x);
        EXPECT_EQ(c.widescreen_sprite_anchor_addr, 0u);
        EXPECT_EQ(c.widescreen_nw_textured_edge_scale, 0);
        EXPECT_EQ(c.cull_guard_pixels, 0);
        // The parentheses around the braced list are needed: the preprocessor would otherwise
        // split the macro arguments at the comma between the two numbers.
        EXPECT_EQ(c.cull_screen_w_imms, (U32{0x140, 0x141}));
        EXPECT_EQ(c.cull_screen_h_imms, (U32{0xE0, 0xF1}));
        EXPECT_TRUE(c.cull_bias_sites.empty());
        EXPECT_TRUE(c.cull_keep_sites.empty());
        EXPECT_TRUE(c.aspect_cone_sites.empty());
        EXPECT_EQ(c.aspect_cone_queue_capacities, (std::array<int32_t, 3>{0, 0, 0}));
        EXPECT_TRUE(c.dome_call_sites.empty());
        // These four addresses have non-zero defaults, unlike bg2d_init_func further down, which
        // stays 0 when it is not set.
        EXPECT_EQ(c.bg2d_layer_base, 0x800971F8u);
        EXPECT_EQ(c.bg2d_ring_base, 0x800A21B8u);
        EXPECT_EQ(c.bg2d_map_size_addr, 0x800CD338u);
        EXPECT_EQ(c.bg2d_layer_stride_addr, 0x8008EC10u);
        EXPECT_EQ(c.bg2d_ring_cols, 64u);
        EXPECT_EQ(c.bg2d_layer_count, 3u);
        EXPECT_EQ(c.bg2d_layer_struct_stride, 84u);
        EXPECT_EQ(c.bg2d_packet_cap, 1000u);
        EXPECT_EQ(c.bg2d_init_func, 0u);
    }
}

// Covers values that must load, many of them at the edge of a range whose outer neighbour is
// listed in Refusals, such as 256 here and 257 there for guard_pixels.
TEST(GameConfigWidescreen, AcceptedValues) {
    // A list that is given replaces the default pair as a whole: an empty one stays empty instead
    // of falling back to 0x140 and 0x141, and ["180"] leaves the single value 0x180.
    const GameConfig imm = load_text(base_with("[widescreen.cull]\nscreen_w_imms = []\nscreen_h_imms = [\"180\"]\n"));
    EXPECT_TRUE(imm.cull_screen_w_imms.empty());
    EXPECT_EQ(imm.cull_screen_h_imms, (U32{0x180}));

    // Hex strings may carry a 0x prefix or not; this text uses both forms. The anchor is set
    // because sprite_tag_funcs is refused without it.
    const GameConfig tag = load_text(
        base_with("[widescreen]\nsprite_tag_funcs = [\"80010000\"]\nsprite_anchor_addr = \"0x80020000\"\n"));
    EXPECT_EQ(tag.widescreen_sprite_anchor_addr, 0x80020000u);

    // The two bounds are compared as full 32-bit numbers. Without their segment bits both would be
    // 0x00100000 and the range would be empty, yet this one loads; swapping them is refused as
    // reversed.
    const GameConfig hud = load_text(
        base_with("[widescreen]\nnw_left_hud_packet_lo = \"00100000\"\nnw_left_hud_packet_hi = \"80100000\"\n"));
    EXPECT_EQ(hud.widescreen_nw_left_hud_packet_lo, 0x00100000u);

    // 0 lies outside [100, 400] but is accepted as a value of its own; 100 and 400 show that both
    // ends of the range are included.
    for (int scale : {0, 100, 400}) {
        EXPECT_EQ(load_text(base_with("[widescreen]\nnw_textured_edge_scale = " + std::to_string(scale) + "\n"))
                      .widescreen_nw_textured_edge_scale,
                  scale);
    }
    EXPECT_EQ(load_text(base_with("[widescreen.cull]\nguard_pixels = 256\nactivation_guard_pixels = 0\n"))
                  .cull_guard_pixels,
              256);
    // 1 is the smallest ring size that passes, being both positive and a power of two.
    EXPECT_EQ(load_text(base_with("[widescreen.bg2d]\nring_cols = 1\n")).bg2d_ring_cols, 1u);
    // 4294967295 is the largest value a 32-bit field holds. TOML integers are 64 bits wide, so one
    // more is still valid TOML and has to be refused by the loader's range check.
    EXPECT_EQ(load_text(base_with("[widescreen.bg2d]\npacket_cap = 4294967295\n")).bg2d_packet_cap, 0xFFFFFFFFu);

    // The bg2d addresses are independent of one another: setting one keeps the defaults of the
    // others and raises no "must be set together" error.
    const GameConfig bg = load_text(base_with("[widescreen.bg2d]\nlayer_base = \"80100000\"\n"));
    EXPECT_EQ(bg.bg2d_layer_base, 0x80100000u);
    EXPECT_EQ(bg.bg2d_ring_base, 0x800A21B8u);
    EXPECT_EQ(bg.bg2d_map_size_addr, 0x800CD338u);
    EXPECT_EQ(bg.bg2d_layer_stride_addr, 0x8008EC10u);
    EXPECT_EQ(bg.bg2d_count_site, 0u);
    EXPECT_EQ(bg.bg2d_init_func, 0u);

    // These lists keep duplicates, order, zeros and odd addresses exactly as written. The [[...]]
    // site tables tested further down do refuse duplicates.
    const GameConfig dup = load_text(base_with(
        "[widescreen.cull]\nbias_sites = [\"1\", \"1\", \"0\"]\n[widescreen.backdrop]\nx_sites = [\"5\", \"5\"]\n"
        "[widescreen.dome]\ncall_sites = [\"7\", \"7\"]\n"));
    EXPECT_EQ(dup.cull_bias_sites, (U32{1, 1, 0}));
    EXPECT_EQ(dup.backdrop_x_sites, (U32{5, 5}));
    EXPECT_EQ(dup.dome_call_sites, (U32{7, 7}));

    const GameConfig gate = load_text(
        base_with("[widescreen]\ngameplay_state_addr = \"800C0000\"\ngameplay_state_values = [\"1\", \"1\"]\n"));
    EXPECT_EQ(gate.widescreen_gameplay_state_values, (U32{1, 1}));
}

// Pairs a TOML fragment with the exact message it must raise, '@' standing for the file's path.
// Some cases also fix the order of checks: gameplay_state_addr = "not hex" without its values
// reports the missing partner, so pairing is tested before the address is parsed. Messages about a
// single field name the key and carry no path.
TEST(GameConfigWidescreen, Refusals) {
    const std::pair<std::string, std::string> cases[] = {
        {"[widescreen]\nsprite_tag_funcs = [\"80010000\"]\nsprite_anchor_addr = \"0\"\n",
         "@: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"[widescreen]\nsprite_tag_funcs = [\"80010000\"]\n", "@: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"[widescreen]\ngameplay_state_addr = \"not hex\"\n",
         "@: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {"[widescreen]\ngameplay_state_values = [\"1\"]\n",
         "@: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {"[widescreen]\ngameplay_state_addr = \"1\"\ngameplay_state_values = []\n",
         "@: [widescreen] gameplay_state_values must not be empty"},
        {"[widescreen]\nnw_left_hud_packet_lo = \"1\"\n",
         "@: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {"[widescreen]\nnw_left_hud_packet_hi = \"1\"\n",
         "@: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {"[widescreen]\nnw_left_hud_packet_lo = \"80100000\"\nnw_left_hud_packet_hi = \"80100000\"\n",
         "@: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {"[widescreen]\nnw_left_hud_packet_lo = \"80100000\"\nnw_left_hud_packet_hi = \"00100000\"\n",
         "@: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {"[widescreen]\nnw_textured_edge_scale = 99\n", "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"[widescreen]\nnw_textured_edge_scale = 401\n", "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"[widescreen]\nnw_textured_edge_scale = -100\n",
         "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"[widescreen.cull]\nguard_pixels = -1\n", "@: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {"[widescreen.cull]\nguard_pixels = 257\n", "@: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {"[widescreen.cull]\nactivation_guard_pixels = 300\n",
         "@: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
        {"[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
        {"[widescreen.bg2d]\nring_cols = 0\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\nlayer_count = -1\n", "widescreen.bg2d.layer_count must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\nlayer_struct_stride = 4294967296\n",
         "widescreen.bg2d.layer_struct_stride must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\npacket_cap = 0\n", "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\ncount_site = \"x\"\n",
         "config field 'widescreen.bg2d.count_site': expected hex string, got 'x' (no conversion)"},
        {"[widescreen.bg2d]\ninit_func = \"x\"\n",
         "config field 'widescreen.bg2d.init_func': expected hex string, got 'x' (no conversion)"},
        {"[widescreen.cull]\nvxrange_sites = [\"x\"]\n",
         "config field 'widescreen.cull.vxrange_sites': expected hex string, got 'x' (no conversion)"},
        {"[widescreen.cull]\nscreen_w_imms = [\"x\"]\n",
         "config field 'widescreen.cull.screen_w_imms': expected hex string, got 'x' (no conversion)"},
        {"[widescreen]\nsprite_tag_funcs = [\"x\"]\n",
         "config field 'widescreen.sprite_tag_funcs': expected hex string, got 'x' (no conversion)"},
        {"[widescreen.backdrop]\nunsquash_funcs = [\"x\"]\n",
         "config field 'widescreen.backdrop.unsquash_funcs': expected hex string, got 'x' (no conversion)"},
        {"[widescreen.dome]\ncall_sites = [\"x\"]\n",
         "config field 'widescreen.dome.call_sites': expected hex string, got 'x' (no conversion)"},
    };
    for (const auto& [rest, want] : cases) {
                // The whole message is compared, so any change to the loader's wording has to be
                // repeated in the table. The fragment is streamed to show which case failed.
                EXPECT_EQ(load_error_at(base_with(rest)), want) << rest;
    }
    // A value of the wrong TOML type surfaces as the TOML library's own exception, so only its
    // type is checked. load_text is used because load_error would reduce the exception to its
    // message.
    EXPECT_THROW(load_text(base_with("[widescreen]\ncull = 3\n")), toml::type_error);
    EXPECT_THROW(load_text(base_with("[widescreen]\nnative_wide = 1\n")), toml::type_error);
    EXPECT_THROW(load_text(base_with("[widescreen.cull]\nguard_pixels = \"1\"\n")), toml::type_error);
}

// LUI passes whatever its register and immediate, even as "lui $0, 0". ADDIU and ORI must read
// $zero, write another register and hold a non-zero immediate. 0xfec0 is accepted for ORI; read as
// a signed 16-bit number it is 65216 - 65536 = -320.
TEST(GameConfigWidescreenSites, SignedXBoundEncodings) {
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"lui $8, 0x140", kOk},
        {"lui $0, 0", kOk},
        {"addiu $2, $0, 0x140", kOk},
        {"ori $4, $0, 0xfec0", kOk},
        {"addiu $2, $3, 0x140", "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {"ori $4, $3, 1", "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {"addiu $0, $0, 0x140", "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
        {"addiu $2, $0, 0", "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
        {"ori $2, $0, 0", "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
        {"addi $2, $0, 0x140", "@: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {"slti $2, $0, 1", "@: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {"andi $2, $0, 1", "@: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
    };
    // The lines are assembled in one run, which starts the external tools once and keeps words[i]
    // in step with cases[i].
    std::vector<std::string> lines;
    for (const auto& c : cases) lines.push_back(c.first);
    const U32 words = assemble(lines);
    // Must be an ASSERT: the loop below indexes words by the case number, and assemble returns an
    // empty vector on failure.
    ASSERT_EQ(words.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        // A load gets a new random folder, so the path is known only afterwards and the expected
        // text is completed with it below.
        std::string path;
        const std::string msg = load_error(base_with("[widescreen]\n[[widescreen.signed_x_bound]]\naddress = \"80030100\"\n"
                                                     "expected = \"" + hex(words[i]) + "\"\n"),
                                           &path);
        EXPECT_EQ(msg, expect_text(cases[i].second, path)) << cases[i].first;
    }
}

TEST(GameConfigWidescreenSites, SignedXBoundAddresses) {
    const std::string e = "expected = \"3C080140\"\n";
    auto entry = [&](const char* addr) {
        return std::string("[[widescreen.signed_x_bound]]\naddress = \"") + addr + "\"\n" + e;
    };
    // Duplicates are found without regard to the segment bits: 80030100 and 00030100 count as one
    // address. The message shows the second entry as it was written.
    EXPECT_EQ(load_error_at(base_with("[widescreen]\n" + entry("80030100") + entry("00030100"))),
              "@: duplicate [[widescreen.signed_x_bound]] address 0x00030100");
    // An address that is only halfword-aligned passes in this table, whereas the cull.angle and
    // aspect-cone tables refuse it.
    const GameConfig c = load_text(base_with("[widescreen]\n" + entry("80030100") + entry("80030102")));
    ASSERT_EQ(c.widescreen_signed_x_bounds.size(), 2u);
    EXPECT_EQ(c.widescreen_signed_x_bounds[1].address, 0x80030102u);
    EXPECT_EQ(c.widescreen_signed_x_bounds[1].expected, 0x3C080140u);
    EXPECT_EQ(load_error_at(base_with("[widescreen]\n" + entry("x"))),
              "config field 'widescreen.signed_x_bound.address': expected hex string, got 'x' (no conversion)");
    EXPECT_EQ(load_error(base_with("[widescreen]\n[[widescreen.signed_x_bound]]\naddress = \"0\"\nexpected = \"\"\n")),
              "config field 'widescreen.signed_x_bound.expected': expected hex string, got '' (no conversion)");
}

TEST(GameConfigWidescreenSites, CullKeepEncodings) {
    const std::vector<std::string> lines = {"slti $2, $5, 320", "sltiu $2, $5, 1", "slt $3, $4, $5",
                                            "sltu $3, $4, $5",  "addiu $2, $0, 1", "sub $3, $4, $5",
                                            "slt $0, $0, $0"};
    const U32 w = assemble(lines);
    ASSERT_EQ(w.size(), lines.size());
    // Sets the shift-amount field, bits 6 to 10, to 5, turning 0x0085182A into 0x0085196A. An
    // aspect-cone site refuses an SLT altered in this way.
    const uint32_t slt_shamt = w[2] | (5u << 6);  // shamt is no part of the check
    struct Case {
        uint32_t word;
        const char* result;
        const char* message;
    };
    const char* enc = "@: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU";
    const char* res = "@: [[widescreen.cull.keep]] result must be 0 or 1";
    // The last case has both a wrong instruction and a wrong result and expects the encoding
    // message, which fixes the order of the two checks.
    const Case cases[] = {
        {w[0], "1", kOk}, {w[1], "0", kOk}, {w[2], "1", kOk},   {w[3], "1", kOk},  {w[6], "0", kOk},
        {slt_shamt, "1", kOk}, {w[4], "1", enc}, {w[5], "0", enc}, {w[3], "2", res}, {w[3], "-1", res},
        {w[4], "7", enc},
    };
    for (const auto& c : cases) {
        std::string path;
        const std::string msg = load_error(
            base_with(std::string("[widescreen]\n[[widescreen.cull.keep]]\naddress = \"80032000\"\nexpected = \"") +
                      hex(c.word) + "\"\nresult = " + c.result + "\n"),
            &path);
        EXPECT_EQ(msg, expect_text(c.message, path)) << hex(c.word) << " " << c.result;
    }
    auto keep = [&](const char* addr) {
        return std::string("[[widescreen.cull.keep]]\naddress = \"") + addr + "\"\nexpected = \"" + hex(w[0]) +
               "\"\nresult = 1\n";
    };
    // The two addresses differ only in the bits that choose the MIPS segment, cached or uncached,
    // so they name the same instruction and count as duplicates.
    EXPECT_EQ(load_error_at(base_with("[widescreen]\n" + keep("80032000") + keep("A0032000"))),
              "@: duplicate [[widescreen.cull.keep]] address 0xA0032000");
    // Not even halfword alignment is required here: 80032001 loads as a second site.
    EXPECT_EQ(load_text(base_with("[widescreen]\n" + keep("80032000") + keep("80032001"))).cull_keep_sites.size(), 2u);
    // result has no default, so leaving it out raises the reader's std::out_of_range rather than
    // one of the loader's own messages.
    EXPECT_THROW(load_text(base_with("[widescreen]\n[[widescreen.cull.keep]]\naddress = \"0\"\nexpected = \"" +
                                     hex(w[0]) + "\"\n")),
                 std::out_of_range);
}

TEST(GameConfigWidescreenSites, CullAngleEncodings) {
    const std::vector<std::string> lines = {"addiu $4, $0, 1023", "addi $9, $0, 1",   "addiu $4, $0, 1024",
                                            "addiu $4, $0, -1",   "addiu $4, $0, 0",  "addiu $4, $3, 5",
                                            "ori $4, $0, 5",      "addi $0, $0, 512"};
    const U32 w = assemble(lines);
    ASSERT_EQ(w.size(), lines.size());
    const char* bad = "@: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]";
    // Goes by index with `lines`. The last entry passes although it writes $0, so unlike
    // signed_x_bound this table does not check the target register. The immediate is read as
    // signed, which puts -1 below the range.
    const char* const want[] = {kOk, kOk, bad, bad, bad, bad, bad, kOk};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string path;
        const std::string msg = load_error(
            base_with("[widescreen]\n[[widescreen.cull.angle]]\naddress = \"80033000\"\nexpected = \"" + hex(w[i]) + "\"\n"),
            &path);
        EXPECT_EQ(msg, expect_text(want[i], path)) << lines[i];
    }
    auto angle = [&](const char* addr) {
        return std::string("[[widescreen.cull.angle]]\naddress = \"") + addr + "\"\nexpected = \"" + hex(w[0]) + "\"\n";
    };
    // Instruction alignment means a multiple of four; 0x80030102 leaves a remainder of 2.
    EXPECT_EQ(load_error_at(base_with("[widescreen]\n" + angle("80030100") + angle("80030102"))),
              "@: cull-angle address 0x80030102 is not instruction-aligned");
    EXPECT_EQ(load_error_at(base_with("[widescreen]\n" + angle("80030100") + angle("00030100"))),
              "@: duplicate cull-angle address 0x00030100");
    // The same address may sit in two different tables.
    const GameConfig both = load_text(base_with(
        "[widescreen]\n" + angle("80030100") +
        "[[widescreen.cull.keep]]\naddress = \"80030100\"\nexpected = \"0000002A\"\nresult = 0\n"));
    EXPECT_EQ(both.cull_angle_sites.size(), 1u);
    EXPECT_EQ(both.cull_keep_sites.size(), 1u);
}

// A site takes its threshold from an integer cosine_threshold if there is one and otherwise from
// the SLTI immediate. SLT compares two registers and has no immediate, so it needs the key.
// Unsigned comparisons are refused even with a valid threshold.
TEST(GameConfigWidescreenSites, AspectConeSiteEncodings) {
    const std::vector<std::string> lines = {"slti $2, $10, 512", "slti $2, $10, 0", "slt $2, $11, $12",
                                            "sltu $2, $11, $12", "sltiu $2, $10, 5", "slti $2, $10, -1",
                                            "slti $2, $10, 1023", "slti $2, $10, 1024"};
    const U32 w = assemble(lines);
    ASSERT_EQ(w.size(), lines.size());
    const char* enc = "@: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT";
    const char* thr = "@: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)";
    struct Case {
        uint32_t word;
        std::string extra;
        const char* message;
        int32_t threshold;
    };
    // The cases with cosine_threshold 0 and 1024 use an SLTI whose own immediate, 512, is valid.
    // They are still refused, so a given integer is checked and not replaced by the immediate.
    const Case cases[] = {
        {w[0], "", kOk, 512},
        {w[0], "cosine_threshold = \"7\"\n", kOk, 512},  // another type counts as absent
        {w[1], "", thr, 0},
        {w[2], "", thr, 0},
        {w[2], "cosine_threshold = 300\n", kOk, 300},
        {w[2] | (1u << 6), "cosine_threshold = 300\n", enc, 0},  // SLT needs shamt 0
        {w[3], "cosine_threshold = 300\n", enc, 0},
        {w[4], "", enc, 0},
        {w[5], "", thr, 0},
        {w[6], "", kOk, 1023},
        {w[7], "", thr, 0},
        {w[0], "cosine_threshold = 0\n", thr, 0},
        {w[0], "cosine_threshold = 1024\n", thr, 0},
    };
    for (const auto& c : cases) {
        std::string path;
        const std::string text = base_with(cone_table({}, site(0x80034000, c.word, c.extra)));
        const std::string msg = load_error(text, &path);
        EXPECT_EQ(msg, expect_text(c.message, path)) << hex(c.word) << " " << c.extra;
        // Converting to std::string compares the characters instead of the pointers. A refused
        // case is skipped because load_text would throw; its threshold of 0 is only a filler.
        if (std::string(c.message) == kOk) {
            EXPECT_EQ(load_text(text).aspect_cone_sites.at(0).cosine_threshold, c.threshold);
        }
    }
}

TEST(GameConfigWidescreenSites, AspectConeTable) {
    const uint32_t slti = 0x29420200;  // slti $2,$10,512 (checked against the assembler above)
    const std::string one = site(0x80034000, slti);
    struct Case {
        std::map<std::string, std::string> over;
        std::string sites;
        const char* message;
    };
    const std::string P = "@: [widescreen.cull.aspect_cone] ";
    // Boundary examples: with capacities [6, 5, 7] a reserve of 4 loads and 5 is refused, since it
    // must be below the smallest. Masks 2 and 3 overlap in bit 1. A present but empty sites list
    // is accepted while a missing one is not. In the last case the SLTI immediate is 0 and z_reg
    // is 40; the threshold message wins, so the threshold is checked before the site's registers.
    const std::vector<Case> cases = {
        {{}, one, kOk},
        {{}, "sites = []\n", kOk},
        {{}, "", "@: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
        {{{"queue_capacities", "[5, 6]"}}, one, "@: [widescreen.cull.aspect_cone] queue_capacities must contain exactly three values"},
        {{{"queue_capacities", "[0, 5, 5]"}}, one, "@: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
        {{{"queue_capacities", "[5, 32768, 5]"}}, one, "@: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
        {{{"queue_capacities", "[-1, 5, 5]"}}, one, "@: [widescreen.cull.aspect_cone] queue_capacities values must be non-negative"},
        {{{"queue_reserve", "5"}, {"queue_capacities", "[6, 5, 7]"}}, one,
         "@: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity"},
        {{{"queue_reserve", "4"}, {"queue_capacities", "[6, 5, 7]"}}, one, kOk},
        {{{"queue_type_masks", "[\"1\", \"2\", \"3\"]"}}, one, "@: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
        {{{"queue_type_masks", "[\"1\", \"1\", \"4\"]"}}, one, "@: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
        // Queue 1's counter is checked before the overlap of masks 0 and 1.
        {{{"queue_type_masks", "[\"1\", \"1\", \"4\"]"}, {"queue_count_addrs", "[\"0\", \"3\", \"4\"]"}}, one,
         "@: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned"},
        {{{"queue_count_addrs", "[\"0\", \"2\"]"}}, one, "@: [widescreen.cull.aspect_cone] queue_count_addrs must contain exactly three values"},
        {{{"queue_type_masks", "[\"1\", \"2\", \"4\", \"8\"]"}}, one,
         "@: [widescreen.cull.aspect_cone] queue_type_masks must contain exactly three values"},
        {{{"queue_count_addrs", "[\"0\", \"2\", \"x\"]"}}, one,
         "config field 'widescreen.cull.aspect_cone.queue_count_addrs': expected hex string, got 'x' (no conversion)"},
        {{{"forward_addr", "\"800D0003\""}}, one, "@: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned"},
        {{{"forward_addr", "\"q\""}}, one,
         "config field 'widescreen.cull.aspect_cone.forward_addr': expected hex string, got 'q' (no conversion)"},
        {{{"object_type_offset", "65536"}}, one, "@: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]"},
        {{{"object_type_offset", "-1"}}, one, "@: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]"},
        {{{"z_reg", "32"}}, one, "@: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
        {{{"object_reg", "-1"}}, one, "@: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
        {{{"hysteresis_pixels", "257"}}, one,
         "@: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {{{"queue_reserve", "-2"}}, one, "@: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {{{"hysteresis_pixels", "\"12\""}}, one, kOk},
        {{}, site(0x80034000, slti, "y_reg = 32\n"), "@: [[widescreen.cull.aspect_cone.sites]] y_reg must be in [0, 31]"},
        {{}, site(0x80034000, slti, "object_reg = -1\n"), "@: [[widescreen.cull.aspect_cone.sites]] object_reg must be in [0, 31]"},
        {{}, site(0x80034002, slti), "@: aspect-cone address 0x80034002 is not instruction-aligned"},
        {{}, one + site(0x00034000, slti), "@: duplicate aspect-cone address 0x00034000"},
        {{}, site(0x80034000, 0x29420000, "queue_guard = 1\nz_reg = 40\n"),
         "@: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
    };
    for (const auto& c : cases) {
        const std::string text = base_with(cone_table(c.over, c.sites));
        // kOk contains no path, so accepted cases go through the same comparison as refused ones.
        EXPECT_EQ(load_error_at(text), c.message) << text;
    }

    // hysteresis_pixels is a string here, which counts as absent, so the load succeeds with 0
    // instead of 12.
    const GameConfig h = load_text(base_with(cone_table({{"hysteresis_pixels", "\"12\""}}, site(0x80034000, slti, "x_reg = 3\nqueue_guard = \"no\"\n"))));
    EXPECT_EQ(h.aspect_cone_hysteresis_pixels, 0);
    ASSERT_EQ(h.aspect_cone_sites.size(), 1u);
    // A register set in the site wins over the table's, 3 instead of 8. The three registers the
    // site leaves out are taken from the table: 16, 9 and 10.
    EXPECT_EQ(h.aspect_cone_sites[0].x_reg, 3);
    EXPECT_EQ(h.aspect_cone_sites[0].object_reg, 16);
    EXPECT_EQ(h.aspect_cone_sites[0].z_reg, 9);
    EXPECT_EQ(h.aspect_cone_sites[0].y_reg, 10);
    // queue_guard was given as the string "no", not as a boolean, so it is ignored and the default
    // of true remains.
    EXPECT_TRUE(h.aspect_cone_sites[0].queue_guard);

    // Required table keys are the reader's own errors.
    EXPECT_THROW(load_text(base_with(cone_table({{"x_reg", ""}}, one))), std::out_of_range);
    // The empty override drops the key from the text, so this tests a missing key and not an empty
    // list.
    EXPECT_THROW(load_text(base_with(cone_table({{"queue_capacities", ""}}, one))), std::out_of_range);
    // A required register of the wrong type is an error, in contrast to the optional
    // hysteresis_pixels above, where the wrong type is treated as absent.
    EXPECT_THROW(load_text(base_with(cone_table({{"object_reg", "\"1\""}}, one))), toml::type_error);
}

// Guards the words other tests use as literals, such as 0x3C080140 and 0x29420200. For "sltu $3,
// $4, $5" the fields are 4 << 21, 5 << 16, 3 << 11 and function code 0x2B, together 0x0085182B.
TEST(GameConfigWidescreenSites, FixtureWordsMatchAssembler) {
    // The hand-encoded words of the fixture, next to the instructions they stand for.
    const std::vector<std::pair<std::string, uint32_t>> words = {
        {"addiu $2, $0, 0x140", 0x24020140}, {"ori $4, $0, 0xfec0", 0x3404FEC0}, {"lui $8, 0x140", 0x3C080140},
        {"slti $2, $5, 320", 0x28A20140},    {"sltu $3, $4, $5", 0x0085182B},    {"addiu $4, $0, 512", 0x24040200},
        {"addi $9, $0, 341", 0x20090155},    {"slti $2, $10, 512", 0x29420200},  {"slt $2, $11, $12", 0x016C102A},
    };
    std::vector<std::string> lines;
    for (const auto& w : words) lines.push_back(w.first);
    const U32 got = assemble(lines);
    // Stops the test before the loop reads got[i] if the assembler failed or returned too few
    // words.
    ASSERT_EQ(got.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(got[i], words[i].second) << words[i].first;
}
