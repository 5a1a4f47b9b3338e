// Translation tables read from a translations folder, and the run-time hook on real guest RAM:
// repointed arguments, fixed-address patches, VRAM patches, capture and the debug answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "core/bus/memory.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "mods/fnv1a.h"
#include "mods/xlate/text_xlate.h"
#include "support/core_bus_bios.h"
#include "support/test_files.h"

using namespace PSXVarnokV4;
namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> run_reference(const std::string& args)
{
    const std::string cmd = "python3 '" + std::string(PSX_SOURCE_DIR) + "/tests/mods/xlate/xlate_reference.py' " + args;
    std::vector<std::string> lines;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return lines;
    char line[256];
    while (std::fgets(line, sizeof line, p)) lines.emplace_back(line, std::strcspn(line, "\n"));
    EXPECT_EQ(pclose(p), 0);
    return lines;
}

std::string hex(const uint8_t* p, size_t n)
{
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

std::string json(const char* command)
{
    static char buffer[1 << 20];
    text_xlate_debug_json(command, buffer, sizeof buffer);
    return buffer;
}

class TextXlate : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bios_dir_ = new fs::path(core_bus_test::make_temp_dir("xlate"));
        memory_init(core_bus_test::write_counting_bios(*bios_dir_, PSX_BIOS_BYTES).c_str());
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(*bios_dir_);
        delete bios_dir_;
    }
    void SetUp() override
    {
        base_ = test_files::fresh_temp_dir("xlate_", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::memset(g_psx_ram, 0, 0x200000);
        unsetenv("PSX_LANG");
    }
    void TearDown() override
    {
        // No tables for whoever runs next in this process.
        fs::remove_all(base_);
        text_xlate_init(base_.string().c_str(), "en");
    }
    void load(const std::string& lang) { text_xlate_init(base_.string().c_str(), lang.c_str()); }
    void table(const std::string& file, const std::string& text) { write_file(base_ / "translations" / file, text); }
    static void put(uint32_t addr, const std::string& bytes) { std::memcpy(g_psx_ram + (addr & 0x1FFFFF), bytes.data(), bytes.size()); }
    static std::string at(uint32_t addr, size_t n) { return hex(g_psx_ram + (addr & 0x1FFFFF), n); }
    // Dispatches until the fixed-address passes have run once more.
    static void run_passes(CPUState& c)
    {
        do text_xlate_on_dispatch(&c, 0x80020000); while (xlate::g_calls.load() % 512 != 1);
    }

    static fs::path* bios_dir_;
    fs::path base_;
};
fs::path* TextXlate::bios_dir_ = nullptr;

TEST_F(TextXlate, HexDecoding)
{
    EXPECT_EQ(hex_to_bytes("414243"), (std::vector<uint8_t>{0x41, 0x42, 0x43}));
    EXPECT_EQ(hex_to_bytes("41424"), (std::vector<uint8_t>{0x41, 0x42}));
    EXPECT_EQ(hex_to_bytes("aAfF"), (std::vector<uint8_t>{0xAA, 0xFF}));
    EXPECT_TRUE(hex_to_bytes("41 4243").empty());
    EXPECT_TRUE(hex_to_bytes("4g").empty());
    EXPECT_EQ(hex_to_halfwords("3412ff7f"), (std::vector<uint16_t>{0x1234, 0x7FFF}));
    EXPECT_TRUE(hex_to_halfwords("341256").empty());
}

TEST_F(TextXlate, KeysAndFullWidthMappingAgreeWithPython)
{
    const std::vector<std::string> sources = {"414243", "8341834a", "00", "ffff4142"};
    std::string args, entries;
    for (const std::string& s : sources) {
        args += s + " ";
        entries += "[[entry]]\nsrc_hex = \"" + s + "\"\nen = \"x\"\n";
    }
    table("a.toml", entries);
    load("en");
    std::set<uint64_t> want, got;
    std::map<int, uint16_t> sjis;
    for (const std::string& line : run_reference(args)) {
        char kind[8], a[64], b[64];
        ASSERT_EQ(std::sscanf(line.c_str(), "%7s %63s %63s", kind, a, b), 3) << line;
        if (std::string(kind) == "fnv") want.insert(std::strtoull(b, nullptr, 16));
        else sjis[std::atoi(a)] = static_cast<uint16_t>(std::strtoul(b, nullptr, 16));
    }
    for (uint64_t k : text_xlate_table_keys()) got.insert(k);
    EXPECT_EQ(got, want);
    ASSERT_EQ(sjis.size(), 95u);
    for (const auto& [code, value] : sjis) {
        SCOPED_TRACE(code);
        EXPECT_EQ(fw_sjis_for_ascii(static_cast<uint8_t>(code)), value);
        const std::string ch(1, static_cast<char>(code));
        const std::string big = sj_transcode(ch, false), little = sj_transcode(ch, true);
        ASSERT_EQ(big.size(), 2u);
        ASSERT_EQ(little.size(), 2u);
        EXPECT_EQ(static_cast<uint8_t>(big[0]) << 8 | static_cast<uint8_t>(big[1]), value);
        EXPECT_EQ(static_cast<uint8_t>(little[0]) | static_cast<uint8_t>(little[1]) << 8, value);
    }
    // Full-width forms fold back to ASCII, the ideographic space and anything else above 126 are blank.
    EXPECT_EQ(fw_sjis_for_code_point(0xFF21), 0x8260);
    EXPECT_EQ(fw_sjis_for_code_point(0x3000), 0x8140);
    EXPECT_EQ(fw_sjis_for_code_point(0xE9), 0x8140);
    EXPECT_EQ(sj_transcode("\xC3\xA9\r\n\f\xFF", false), std::string("\x81\x40\r\n\f\x81\x40"));
}

TEST_F(TextXlate, LoadingRules)
{
    table("main.toml",
          "[[entry]]\nsrc_hex = \"414243\"\nen = \"first\"\n"
          "[[entry]]\nsrc_hex = \"414243\"\nen = \"second\"\nterm = \"FFFF\"\n"
          "[[entry]]\nsrc_hex = \"4142 43\"\nen = \"bad hex\"\n"
          "[[entry]]\nsrc_hex = \"444546\"\nit = \"solo italiano\"\n"
          "[[entry]]\nsrc_hex = 414243\nen = \"wrong type\"\n"
          "[[entry]]\nsrc_hex = \"474849\"\nen = \"in place\"\nram_addr = 0x80030000\n"
          "[[glyph_label]]\naddr = 0x80040000\nsrc_hex = \"4142\"\nen = \"ok\"\nwidth = 4\n"
          "[[glyph_label]]\naddr = 0x80040010\nsrc_hex = \"414243\"\nen = \"narrow\"\nwidth = 2\n"
          "[[glyph_label]]\nsrc_hex = \"41\"\nen = \"no address\"\n"
          "[[vram_patch]]\nx = 1000\ny = 0\nw = 25\nh = 1\nsrc_hex = \"" + std::string(100, '0') + "\"\nen_hex = \"" + std::string(100, '1') + "\"\n"
          "[[vram_patch]]\nx = 1000\ny = 0\nw = 24\nh = 1\nsrc_hex = \"" + std::string(96, '0') + "\"\nen_hex = \"" + std::string(96, '1') + "\"\n"
          "[[vram_patch]]\nx = 0\ny = 0\nw = 2\nh = 1\nsrc_hex = \"00000000\"\nen_hex = \"0000\"\n"
          "[[msg_sep]]\naddr = 0x80050000\n[[msg_sep]]\naddr = 0\n");
    table("broken.toml", "[[entry]]\nsrc_hex = \"4a4b4c\"\nen = \"never\"\n[[entry]\n");
    table("not_a_table.toml", "entry = [\"4a4b4c\"]\n");
    table("ignored.txt", "[[entry]]\nsrc_hex = \"4d4e4f\"\nen = \"not toml\"\n");

    testing::internal::CaptureStderr();
    load("it");
    // ABC twice, DEF and GHI stored; one file parsed (one is broken, one holds a non-table, one is not .toml).
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[xlate] loaded 4 entries + 1 glyph-labels + 1 vram-patches + 1 msg-inplace from 1 file(s) in " +
                  (base_ / "translations").string() + " (lang=it apply=on)\n");
    {
        std::lock_guard<std::mutex> lock(xlate::g_mtx);
        ASSERT_EQ(xlate::g_table.size(), 3u);  // ABC, DEF (Italian), GHI
        const auto& abc = xlate::g_table.at(psx_fnv1a64("ABC", 3));
        EXPECT_EQ(abc.text, "second");
        EXPECT_EQ(abc.term, kXlateTermFfff);
        EXPECT_EQ(xlate::g_table.at(psx_fnv1a64("DEF", 3)).text, "solo italiano");
        EXPECT_EQ(xlate::g_table.at(psx_fnv1a64("GHI", 3)).text, "in place");
        EXPECT_EQ(xlate::g_msg_inplace.size(), 1u);
        EXPECT_EQ(xlate::g_glyph_labels.size(), 1u);
        ASSERT_EQ(xlate::g_vram_patches.size(), 1u);
        EXPECT_EQ(xlate::g_vram_patches[0].w, 24);
        EXPECT_EQ(xlate::g_msg_seps.size(), 1u);
    }
    EXPECT_EQ(xlate::g_apply_armed.load(), 1);
    // Italian text of DEF falls back to nothing in English; "en" text is used under "it".
    load("en");
    EXPECT_EQ(text_xlate_table_keys().size(), 2u);

    // "off" keeps the entries (for capture) but nothing at fixed addresses, and translation inactive.
    text_xlate_set_language("off");
    {
        std::lock_guard<std::mutex> lock(xlate::g_mtx);
        EXPECT_EQ(xlate::g_table.size(), 2u);
        EXPECT_TRUE(xlate::g_glyph_labels.empty() && xlate::g_vram_patches.empty() && xlate::g_msg_seps.empty());
    }
    EXPECT_EQ(xlate::g_apply_armed.load(), 0);
    EXPECT_NE(json(nullptr).find("\"lang\":\"off\",\"apply\":false"), std::string::npos);

    // PSX_LANG wins over the argument.
    setenv("PSX_LANG", "it", 1);
    text_xlate_set_language("en");
    EXPECT_EQ(text_xlate_table_keys().size(), 3u);
    unsetenv("PSX_LANG");

    // A missing folder switches translation off quietly.
    fs::remove_all(base_ / "translations");
    load("en");
    EXPECT_TRUE(text_xlate_table_keys().empty());
    EXPECT_EQ(xlate::g_apply_armed.load(), 0);
}

TEST_F(TextXlate, DispatchRepointsArguments)
{
    table("t.toml",
          "[[entry]]\nsrc_hex = \"414243444546\"\nen = \"Hi\\nyou\"\n"
          "[[entry]]\nsrc_hex = \"4142\"\nen = \"two\"\n"
          "[[entry]]\nsrc_hex = \"41424344\"\nen = \"a\\nb\"\n"
          "[[entry]]\nsrc_hex = \"58015859\"\nen = \"ctl\"\n");
    load("en");
    CPUState c{};
    c.gpr[29] = 0x801FFF04;  // s = 0x801FF600
    const uint32_t s = 0x801FF600;
    put(0x80010000, std::string("ABCDEF\0", 7));
    put(0x80011000, std::string("AB\0", 3));
    put(0x80012000, std::string("ABCD\xFF\xFF", 6));
    put(0x80013000, std::string("X\x01XY\0", 5));
    c.gpr[4] = 0x80011000;
    c.gpr[5] = 0x80010000;
    c.gpr[6] = 0x1F800000;  // scratchpad: not RAM
    c.gpr[7] = 0x80013000;
    const uint64_t hits = xlate::g_hits.load();
    text_xlate_on_dispatch(&c, 0x80020000);
    EXPECT_EQ(c.gpr[4], 0x80011000u);  // two characters: no candidate
    EXPECT_EQ(c.gpr[5], s);
    EXPECT_EQ(c.gpr[6], 0x1F800000u);
    EXPECT_EQ(c.gpr[7], 0x80013000u);  // a control byte in a NUL-ended text
    EXPECT_EQ(xlate::g_hits.load(), hits + 1);
    // "Hi you" without the line feed (NUL kind), high byte first, then one zero byte.
    EXPECT_EQ(at(s, 11), "82678289829982" "8f829500");
    EXPECT_EQ(at(0x80010000, 7), "41424344454600");

    // The FFFF kind keeps the line feed as FE FF and ends with FF FF.
    c.gpr[4] = 0x80012000;
    c.gpr[5] = c.gpr[7] = 0;
    text_xlate_on_dispatch(&c, 0x80020000);
    EXPECT_EQ(c.gpr[4], s);
    EXPECT_EQ(at(s, 8), "8281feff8282ffff");

    // A copy of a known text just above a recent scratch address is left alone.
    put(s + 515, std::string("ABCDEF\0", 7));
    c.gpr[4] = s + 515;
    text_xlate_on_dispatch(&c, 0x80020000);
    EXPECT_EQ(c.gpr[4], s + 515);
    put(0x80014000, std::string("ABCDEF\0", 7));
    c.gpr[4] = 0x80014000;
    c.gpr[29] = 0x80000F00;  // too low a stack
    text_xlate_on_dispatch(&c, 0x80020000);
    EXPECT_EQ(c.gpr[4], 0x80014000u);
}

// An in-place entry at the very end of RAM: an odd-length source of 3 bytes takes two bytes of
// full-width text and the end mark, ending exactly at the last byte of RAM, and is written; an
// even-length source of 4 bytes ending there would need its end mark one byte past RAM and is
// refused whole (nothing written, nothing wrapped round to the start of RAM).
TEST_F(TextXlate, InPlaceEntryAtTheEndOfRam)
{
    table("t.toml",
          "[[entry]]\nsrc_hex = \"313233\"\nen = \"AB\"\nram_addr = 0x801FFFFD\n"
          "[[entry]]\nsrc_hex = \"38393A3B\"\nen = \"EF\"\nram_addr = 0x801FFFFC\n");
    load("en");
    CPUState c{};
    c.gpr[29] = 0x801FFF00;
    put(0x801FFFFD, "123");
    g_psx_ram[0] = 0x5A;
    run_passes(c);
    EXPECT_EQ(at(0x801FFFFD, 3), "608200");  // full-width 'A' and the end mark, up to the last byte
    EXPECT_EQ(xlate::g_msg_inplace_pending.load(), 1);  // the other waits for its source

    // The even-length source one byte further: its end mark has no room.
    put(0x801FFFFC, "89:;");
    run_passes(c);
    EXPECT_EQ(at(0x801FFFFC, 4), "38393a3b");
    EXPECT_EQ(g_psx_ram[0], 0x5A);
    EXPECT_EQ(xlate::g_msg_inplace_pending.load(), 0);
}

TEST_F(TextXlate, FixedAddressPasses)
{
    table("t.toml",
          "[[glyph_label]]\naddr = 0x80040000\nsrc_hex = \"41424344454647\"\nen = \"AB\"\nwidth = 7\n"
          "[[glyph_label]]\naddr = 0x80040100\nsrc_hex = \"41\"\nen = \"Q\"\nwidth = 1\n"
          "[[entry]]\nsrc_hex = \"31323334\"\nen = \"ABC\"\nram_addr = 0x80041000\n"
          "[[entry]]\nsrc_hex = \"3132333435363738\"\nen = \"A\"\nterm = \"ffff\"\nram_addr = 0x80042000\n"
          "[[msg_sep]]\naddr = 0x80043000\n"
          "[[glyph_label]]\naddr = 0x80044000\nsrc_hex = \"41\"\nen = \"q\\\"b\\\\s\\n\"\n");
    load("en");
    CPUState c{};
    c.gpr[29] = 0x801FFF00;
    run_passes(c);
    EXPECT_EQ(xlate::g_glyph_pending.load(), 3);  // nothing expected in RAM yet
    EXPECT_EQ(xlate::g_msg_inplace_pending.load(), 2);
    EXPECT_EQ(xlate::g_msg_sep_pending.load(), 1);

    put(0x80040000, "ABCDEFG");
    put(0x80040100, "A");
    put(0x80041000, "1234");
    put(0x80042000, "12345678");
    put(0x80043000, "\x40\x81");
    run_passes(c);
    EXPECT_EQ(at(0x80040000, 7), "60826182408147");  // 6 of 7 bytes, low byte first, full-width space after
    EXPECT_EQ(at(0x80040100, 1), "41");              // width 1: never patched
    EXPECT_EQ(xlate::g_glyph_pending.load(), 2);
    EXPECT_EQ(at(0x80041000, 5), "6082618200");      // "ABC" cut to the 4 source bytes, then NUL
    EXPECT_EQ(at(0x80042000, 10), "6082408140814081ffff");
    EXPECT_EQ(xlate::g_msg_inplace_pending.load(), 0);
    EXPECT_EQ(at(0x80043000, 2), "ffff");
    EXPECT_EQ(xlate::g_msg_sep_pending.load(), 0);
    const std::string glyph = json("glyph");
    EXPECT_NE(glyph.find("{\"addr\":\"80040000\",\"width\":7,\"patched\":true,\"en\":\"AB\"}"), std::string::npos);
    // Texts are escaped for JSON.
    EXPECT_NE(glyph.find("\"en\":\"q\\\"b\\\\s\\u000a\"}"), std::string::npos) << glyph;
}

TEST_F(TextXlate, VramPatchesOnUpload)
{
    table("t.toml",
          "[[vram_patch]]\nx = 10\ny = 20\nw = 2\nh = 2\nsrc_hex = \"0100020003000400\"\nen_hex = \"1100120013001400\"\n"
          "[[entry]]\nsrc_hex = \"4142\"\nen = \"\\\"quoted\\\"\"\n");
    load("en");
    gpu_init();
    // CPU-to-VRAM uploads through GP0: command A0, position, size, then two pixels a word.
    auto upload = [](int x, int y, int w, int h, const std::vector<uint16_t>& px) {
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x));
        gpu_write_gp0(static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w));
        for (size_t i = 0; i < px.size(); i += 2)
            gpu_write_gp0(px[i] | static_cast<uint32_t>(i + 1 < px.size() ? px[i + 1] : 0) << 16);
    };
    upload(10, 20, 1, 2, {1, 3});  // the left column only: the patch is not wholly inside
    upload(11, 20, 1, 2, {2, 4});  // the right column only
    EXPECT_EQ(gr_vram_read(10, 20), 1);
    EXPECT_EQ(gr_vram_read(11, 21), 4);
    upload(8, 18, 6, 6, std::vector<uint16_t>(36, 0));
    upload(10, 20, 2, 2, {1, 2, 3, 5});  // one pixel differs
    EXPECT_EQ(gr_vram_read(10, 20), 1);
    upload(10, 20, 2, 2, {1, 2, 3, 4});
    EXPECT_EQ(gr_vram_read(10, 20), 0x11);
    EXPECT_EQ(gr_vram_read(11, 20), 0x12);
    EXPECT_EQ(gr_vram_read(10, 21), 0x13);
    EXPECT_EQ(gr_vram_read(11, 21), 0x14);
    EXPECT_NE(json("vpatch").find("{\"x\":10,\"y\":20,\"w\":2,\"h\":2,\"applied\":1}"), std::string::npos);
    EXPECT_NE(json("reload").find("{\"reloaded\":true,\"entries\":1}"), std::string::npos);
    char tiny[1] = {'x'};
    EXPECT_EQ(text_xlate_debug_json(nullptr, tiny, 0), 0u);
    EXPECT_EQ(text_xlate_debug_json(nullptr, nullptr, 10), 0u);
}

TEST_F(TextXlate, CaptureOfGameText)
{
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    table("t.toml", "[[entry]]\nsrc_hex = \"834a835e834a8369\"\nen = \"kana\"\n");
    text_xlate_set_language("off");  // entries only, translation inactive
    load("off");
    unsetenv("PSX_XLATE_CAPTURE");
    ASSERT_EQ(xlate::g_capture_on.load(), 1);
    CPUState c{};
    c.gpr[29] = 0x801FFF00;
    c.gpr[31] = 0x80012344;
    put(0x80010001, std::string("\x83\x4a\x83\x5e\x83\x4a\x83\x69\0", 9));  // preceded by a zero byte
    c.gpr[4] = 0x80010001;
    text_xlate_on_dispatch(&c, 0x80020000);
    text_xlate_on_dispatch(&c, 0x80020008);
    EXPECT_EQ(c.gpr[4], 0x80010001u);
    const std::string all = json("all");
    char want[256];
    std::snprintf(want, sizeof want,
                  "{\"hash\":\"%016llx\",\"addr\":\"80010001\",\"pc\":\"80020008\",\"ra\":\"80012344\",\"len\":8,\"count\":2,"
                  "\"term\":\"nul\",\"xl\":true,\"hex\":\"834a835e834a8369\"}",
                  static_cast<unsigned long long>(psx_fnv1a64("\x83\x4a\x83\x5e\x83\x4a\x83\x69", 8)));
    EXPECT_NE(all.find(want), std::string::npos) << all;
    EXPECT_EQ(json("todo"), "[]");

    // The store is bounded: once full, new strings are not recorded but known ones still count.
    const size_t before = xlate::g_inv.size();
    uint32_t made = 0;
    for (uint32_t i = 0; xlate::g_inv.size() < xlate::kCaptureLimit; ++i) {
        const uint8_t t1 = static_cast<uint8_t>(0x40 + i % 60), t2 = static_cast<uint8_t>(0x40 + (i / 60) % 60),
                      t3 = static_cast<uint8_t>(0x40 + i / 3600);
        put(0x80010001, std::string({'\x83', static_cast<char>(t1), '\x83', static_cast<char>(t2), '\x83',
                                     static_cast<char>(t3), '\x83', '\x6a', '\0'}));
        text_xlate_on_dispatch(&c, 0x80020000);
        ++made;
    }
    EXPECT_GT(made, before);
    put(0x80010001, std::string("\x83\x94\x83\x94\x83\x94\x83\x94\0", 9));
    text_xlate_on_dispatch(&c, 0x80020000);
    EXPECT_EQ(xlate::g_inv.size(), xlate::kCaptureLimit);
    put(0x80010001, std::string("\x83\x4a\x83\x5e\x83\x4a\x83\x69\0", 9));
    text_xlate_on_dispatch(&c, 0x80020000);
    EXPECT_EQ(xlate::g_inv.at(psx_fnv1a64("\x83\x4a\x83\x5e\x83\x4a\x83\x69", 8)).count, 3u);
}

}  // namespace
