// The game's built-in plugins: the activation plugins' setter calls, and the debug menu's
// installer on guest RAM (code checks, detour sites, the free-region check, one report per
// change of state). Detour and entry encodings are read back with the cross objdump.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/bus/memory.h"
#include "core/exec/code_guard.h"
#include "core/exec/fntrace.h"
#include "core/timing/cycles.h"
#include "host/frontend/frontend.h"
#include "mods/game/game_mods.h"
#include "mods/plugins/mod_plugins.h"
#include "mods/runtime/mod_runtime_api.h"
#include "support/core_bus_bios.h"

using namespace PSXVarnokV4;
namespace fs = std::filesystem;

namespace {

// Returns what the command writes to standard output, read until the pipe closes; its exit status
// is not looked at.
std::string run_text(const std::string& cmd)
{
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
    return out;
}

// The instruction objdump shows for one word placed at address.
std::string disassemble(const fs::path& dir, uint32_t address, uint32_t word)
{
    const fs::path bin = dir / "word.bin";
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(&word), 4);
    char vma[32];
    // The address matters for j and jal, which hold only 26 bits of their target and take the top
    // four bits from where they stand.
    std::snprintf(vma, sizeof vma, "0x%08x", address);
    const std::string text = run_text("mipsel-linux-gnu-objdump -D -b binary -m mips:3000 -EL --adjust-vma=" +
                                      std::string(vma) + " '" + bin.string() + "' | tail -1");
    // "8000c000:\t27bdffe8 \taddiu\tsp,sp,-24" -> "addiu sp,sp,-24"
    const size_t tab = text.find('\t', text.find('\t') + 1);
    // Skips the address and the raw word, which end at the first and second tab.
    std::string insn = text.substr(tab + 1);
    while (!insn.empty() && (insn.back() == '\n' || insn.back() == ' ')) insn.pop_back();
    // objdump puts a tab between mnemonic and operands; the expected strings use a space.
    for (char& c : insn)
        if (c == '\t') c = ' ';
    return insn;
}

// The setters write process-wide globals, so the order of the cases decides the values checked
// after the loop.
TEST(Wexla2Activation, SettersGetTheirValuesInOrder)
{
    struct Case {
        const char* id;
        std::vector<std::string> lines;  // the setters' own lines, in call order
    };
    const std::vector<Case> cases = {
        {"wexla2.framerate.display",
         {"psxvarnok: frame-interpolation blend = motion-adaptive clarity",
          "psxvarnok: mod selected display-refresh presentation-only temporal blending; guest timing remains stock (no motion vectors)"}},
        {"wexla2.framerate.144",
         {"psxvarnok: frame-interpolation blend = motion-adaptive clarity",
          "psxvarnok: mod selected presentation-only temporal blending at 144 presents/s; guest timing remains stock (no motion vectors)"}},
        {"wexla2.fmv.skip", {"psxvarnok: mod enabled automatic FMV skipping"}},
        {"wexla2.widescreen.21-9", {"psxvarnok: mod selected fixed display aspect 21:9"}},
        {"wexla2.widescreen.adaptive",
         {"psxvarnok: mod selected fixed display aspect 16:9",
          "psxvarnok: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(mod_plugin_registered(c.id));
        ::testing::internal::CaptureStdout();
        // All of standard output is compared, so an extra, missing or reordered line fails the
        // case.
        mod_invoke_activation_plugin(c.id);
        std::string want;
        for (const std::string& l : c.lines) want += l + "\n";
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), want);
    }
    // The display case ran first and the 144 case after it, so 144 is what remains. The adaptive
    // case likewise follows the fixed 21:9 one.
    EXPECT_EQ(g_frame_interpolation_fps, 144);
    EXPECT_EQ(g_frame_interpolation_blend, 1);
    EXPECT_EQ(g_auto_skip_fmv, 1);
    EXPECT_TRUE(g_ws_adaptive_view);
    EXPECT_EQ(g_ws_adaptive_max_num, 21);
    // Looked up only, not activated, so the globals checked above stay as the cases left them.
    for (const char* id : {"wexla2.framerate.60", "wexla2.framerate.90", "wexla2.framerate.120", "wexla2.framerate.165",
                           "wexla2.framerate.240", "wexla2.widescreen.16-9", "wexla2.debug.menu"})
        EXPECT_TRUE(mod_plugin_registered(id)) << id;
    ::testing::internal::CaptureStdout();
    mod_invoke_activation_plugin("wexla2.framerate.240");
    ::testing::internal::GetCapturedStdout();
    // A later activation replaces the rate left by an earlier one.
    EXPECT_EQ(g_frame_interpolation_fps, 240);
}

// Drives the installer one vertical blank at a time on freshly set up guest RAM, and reads its
// decisions from that RAM and from stderr.
class Wexla2DebugMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = core_bus_test::make_temp_dir("wexla2");
        psx_cycles_reset_for_boot();
        memory_init(core_bus_test::write_counting_bios(dir_, PSX_BIOS_BYTES).c_str());
        fntrace_set_game_range(0x80010000u, 0);
        // The installer remembers across frames what it has installed and reported; without this
        // reset one test would inherit the state of another.
        wexla2_debug_menu_reset_for_tests();
    }
    void TearDown() override { fs::remove_all(dir_); }
    void stock_game()
    {
        // The last five rows are the detour sites and the rest is game code. Three sites are calls
        // into rows of this table: 0x0C01E22B has the field 0x1E22B, times four 0x788AC, so it
        // calls 0x800788AC. In the same way 0x0C0203DB calls 0x80080F6C, and the overlay's
        // 0x0C01EA41 calls 0x8007A904, itself a detour site.
        const uint32_t words[][2] = {{0x800788AC, 0x27BDFFE8}, {0x80080F6C, 0x3C02800A}, {0x800896E0, 0x3C02800C},
                                     {0x8009B0C0, 0xAFA50004}, {0x80050CB0, 0x0C01E22B}, {0x80050CC0, 0x0C0203DB},
                                     {0x8007A904, 0x3C028010}, {0x8007A908, 0x8C44B168}, {0x80108B60, 0x0C01EA41}};
        for (const auto& w : words) psx_write_word(w[0], w[1]);
    }
    void start_game()
    {
        // Static, so the pointer handed over stays valid after this helper returns.
        static CPUState ctx;
        fntrace_mark_game_started(&ctx);
    }
    // Runs one vertical blank and returns just what that frame printed, so an empty string means
    // nothing was reported.
    std::string frame()
    {
        ::testing::internal::CaptureStderr();
        wexla2_debug_menu_vblank();
        return ::testing::internal::GetCapturedStderr();
    }
    bool payload_in_ram()
    {
        for (uint32_t i = 0; i < kWexla2DebugMenuWords; ++i)
            if (psx_read_word(kWexla2DebugMenuBase + 4 * i) != kWexla2DebugMenuPayload[i]) return false;
        return true;
    }
    fs::path dir_;
};

// 1718 words are 0x1AD8 bytes, so the payload's last word lies at 0x8000DAD4.
const char* kInstalled = "[wexla2.debug.menu] installed: 1718 payload words at 0x8000C000, 5 detour words\n";

TEST_F(Wexla2DebugMenu, InstallsOnceWhenEverythingIsStock)
{
    stock_game();
    EXPECT_EQ(frame(), "") << "the game has not started";
    EXPECT_EQ(psx_read_word(0x80050CB0), 0x0C01E22Bu);
    start_game();
    // One wrong word of game code is enough to hold the installer back, and it does so silently,
    // unlike an unknown detour site.
    psx_write_word(0x8009B0C0, 0);
    EXPECT_EQ(frame(), "") << "unknown game code";
    EXPECT_EQ(psx_read_word(kWexla2DebugMenuBase), 0u);
    psx_write_word(0x8009B0C0, 0xAFA50004);

    // Read just before the install, so the increase checked below comes from that frame alone.
    const uint32_t gen = g_dirty_ram_code_gen;
    EXPECT_EQ(frame(), kInstalled);
    EXPECT_TRUE(payload_in_ram());
    EXPECT_GT(g_dirty_ram_code_gen, gen) << "code words are marked as legitimate code";
    // 0x8007A908 is the delay slot of the jump written at 0x8007A904 and would still run before
    // the jump lands, so it becomes a nop.
    const uint32_t patched[][2] = {{0x80050CB0, 0x0C003000}, {0x80050CC0, 0x0C00300B}, {0x8007A904, 0x0800301D},
                                   {0x8007A908, 0}, {0x80108B60, 0x0C003290}};
    for (const auto& p : patched) EXPECT_EQ(psx_read_word(p[0]), p[1]) << std::hex << p[0];
    // These words lie behind the payload's end and must stay zero after the copy.
    for (uint32_t a = 0x8000DAE0; a <= 0x8000DB04; a += 4) EXPECT_EQ(psx_read_word(a), 0u);
    EXPECT_EQ(frame(), "") << "later frames change nothing and print nothing";
    EXPECT_EQ(wexla2_debug_menu_report(), 1);

    // The overlay holding the last site is replaced, then comes back stock.
    psx_write_word(0x80108B60, 0x12345678);
    // The other four sites hold detours by now, not stock words, and are not complained about: a
    // site may hold either. Only the unknown word is refused and named.
    EXPECT_EQ(frame(), "[wexla2.debug.menu] NOT installed: detour site 0x80108B60 holds 0x12345678, expected stock "
                       "0x0C01EA41. Refusing to patch an overlay this build does not recognise.\n");
    // The refusal still stands, but it was reported once and is not repeated every frame.
    EXPECT_EQ(frame(), "");
    psx_write_word(0x80108B60, 0x0C01EA41);
    psx_write_word(kWexla2DebugMenuBase + 4 * 100, 0);  // the game overwrote a payload word: still counted present
    // The return from refused to installed is a change of state, so the message is printed a
    // second time.
    EXPECT_EQ(frame(), kInstalled);
    EXPECT_EQ(psx_read_word(0x80108B60), 0x0C003290u);
}

TEST_F(Wexla2DebugMenu, UsedRegionBlocksTheFirstInstall)
{
    stock_game();
    start_game();
    // This word is past the payload's last one at 0x8000DAD4, so the free-region check covers more
    // than the copy will fill.
    psx_write_word(0x8000DB04, 7);
    const std::string blocked =
        "[wexla2.debug.menu] NOT installed: kernel RAM 0x8000DB04 holds 0x00000007 before install; the payload region is "
        "in use.\n";
    EXPECT_EQ(frame(), blocked);
    EXPECT_EQ(frame(), "");
    // A blocked install leaves neither detours nor payload behind. A detour without the payload
    // would send the game into empty memory.
    EXPECT_EQ(psx_read_word(0x80050CB0), 0x0C01E22Bu);
    EXPECT_EQ(psx_read_word(kWexla2DebugMenuBase), 0u);
    psx_write_word(0x8000DB04, 0);
    // The check is repeated each frame, so clearing the word is enough and nothing has to be
    // restarted.
    EXPECT_EQ(frame(), kInstalled);
    // Once written, the region is the menu's own: a wiped payload is copied again without the check.
    psx_write_word(kWexla2DebugMenuBase, 0);
    // Word 1024 of the payload. A nonzero value here would have blocked the first install; now it
    // is simply overwritten.
    psx_write_word(0x8000D000, 5);
    // Silent, because the menu was reported as installed before the wipe and still is.
    EXPECT_EQ(frame(), "");
    EXPECT_TRUE(payload_in_ram());
}

TEST_F(Wexla2DebugMenu, DetoursAndEntriesDisassembleAsIntended)
{
    // The low 26 bits are 0x3000; times four they give 0xC000, and the top bits of the call's own
    // address make it 0x8000C000.
    EXPECT_EQ(disassemble(dir_, 0x80050CB0, 0x0C003000), "jal 0x8000c000");
    EXPECT_EQ(disassemble(dir_, 0x80050CC0, 0x0C00300B), "jal 0x8000c02c");
    EXPECT_EQ(disassemble(dir_, 0x8007A904, 0x0800301D), "j 0x8000c074");
    EXPECT_EQ(disassemble(dir_, 0x8007A908, 0x00000000), "nop");
    EXPECT_EQ(disassemble(dir_, 0x80108B60, 0x0C003290), "jal 0x8000ca40");
    // The payload's entries: frame hook, tick hook, the two instructions the jump replaced, overlay hook.
    auto word = [](uint32_t address) { return kWexla2DebugMenuPayload[(address - kWexla2DebugMenuBase) / 4]; };
    EXPECT_EQ(disassemble(dir_, 0x8000C000, word(0x8000C000)), "addiu sp,sp,-24");
    // The stock call at 0x80050CB0 went to this address, so the frame hook still makes the call it
    // replaced.
    EXPECT_EQ(disassemble(dir_, 0x8000C010, word(0x8000C010)), "jal 0x800788ac");
    EXPECT_EQ(disassemble(dir_, 0x8000C02C, word(0x8000C02C)), "addiu sp,sp,-24");
    EXPECT_EQ(disassemble(dir_, 0x8000C074, word(0x8000C074)), "lui v0,0x8010");
    // Returns to the word after the two replaced ones. The lw that follows sits in the delay slot,
    // so it has run before the game continues.
    EXPECT_EQ(disassemble(dir_, 0x8000C078, word(0x8000C078)), "j 0x8007a90c");
    EXPECT_EQ(disassemble(dir_, 0x8000C07C, word(0x8000C07C)), "lw a0,-20120(v0)");
    EXPECT_EQ(disassemble(dir_, 0x8000CA40, word(0x8000CA40)), "addiu sp,sp,-24");
    EXPECT_EQ(word(0x8000DAD4), 0x80000000u);
    // The title text lies in the data words.
    const char* bytes = reinterpret_cast<const char*>(kWexla2DebugMenuPayload);
    // Words 1498 to 1717 reach exactly to the payload's end. The explicit length matters because a
    // zero byte would otherwise end the string before the title.
    EXPECT_NE(std::string(bytes + 1498 * 4, 220 * 4).find("WEXLA 2 DEBUG MENU"), std::string::npos);
}

}  // namespace
