// The request-member rules, the path rule, the range and probe list parsers and the recorder's
// quiet mode, without a socket.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/sio/memcard.h"
#include "diagnostics/server/debug_server.h"
#include "gpu/widescreen.h"
#include "host/frontend/frontend.h"
#include "platform/paths.h"
#include "state/state.h"
#include "support/test_files.h"

namespace {

TEST(DebugServerRules, StringMembers)
{
    struct Case {
        const char* req;
        const char* name;
        const char* want;  // null: absent
    } cases[] = {
        {"{\"addr\":255}", "addr", "0xFF"},         // a bare decimal becomes hex text
        {"{\"addr\":\"255\"}", "addr", "255"},      // quoted stays
        {"{\"addr\":-5}", "addr", "-5"},            // not all digits
        {"{\"addr\" : : \"x y\"}", "addr", "x y"},  // spaces and colons skipped; quoted keeps the space
        {"{\"addr\":ab cd}", "addr", "ab"},         // unquoted ends at a space
        {"{\"a\":1,\"addr\":7}", "addr", "0x7"},
        {"{\"addr\":\"a\\\"b\"}", "addr", "a\\"},   // no escapes: the backslash is copied, the quote ends it
        {"{\"x\":\"\\\"addr\\\"\",\"addr\":1}", "addr", "0x1"},
        {"{\"other\":1}", "addr", nullptr},
        {"{\"addr\":18446744073709551615}", "addr", "0xFFFFFFFFFFFFFFFF"},
    };
    for (const Case& c : cases) {
        char out[32] = "unchanged";
        const char* r = json_get_str(c.req, c.name, out, sizeof out);
        if (!c.want) {
            EXPECT_EQ(r, nullptr) << c.req;
            EXPECT_STREQ(out, "unchanged") << c.req;
        } else {
            ASSERT_NE(r, nullptr) << c.req;
            EXPECT_STREQ(out, c.want) << c.req;
        }
    }
    char small[4];
    EXPECT_STREQ(json_get_str("{\"s\":\"abcdef\"}", "s", small, sizeof small), "abc");
}

TEST(DebugServerRules, IntegerMembersSaturateAt32Bits)
{
    struct Case {
        const char* req;
        int32_t want;
    } cases[] = {
        {"{\"n\":\"0x10\"}", 16},   {"{\"n\":0x10}", 16},         {"{\"n\":010}", 8},
        {"{\"n\":-7}", -7},         {"{\"n\":4294967296}", 2147483647}, {"{\"n\":-4294967296}", INT32_MIN},
        {"{\"n\":0xFFFFFFFF}", 2147483647}, {"{\"n\":abc}", 42},  {"{\"n\":\"x\"}", 42},
        {"{\"m\":1}", 42},          {"{\"n\" :: 5}", 5},
    };
    for (const Case& c : cases) EXPECT_EQ(json_get_int(c.req, "n", 42), c.want) << c.req;
    uint32_t a = 0;
    EXPECT_TRUE(json_get_addr("{\"addr\":\"0X8001\"}", "addr", &a));
    EXPECT_EQ(a, 0x8001u);
    EXPECT_TRUE(json_get_addr("{\"addr\":\"zz\"}", "addr", &a));
    EXPECT_EQ(a, 0u);
    EXPECT_FALSE(json_get_addr("{}", "addr", &a));
}

TEST(DebugServerRules, PathRuleAndEscaping)
{
    for (const char* ok : {"psx_census.csv", "out/a.csv", "a..b.csv", "./x.csv", "..x/y"})
        EXPECT_TRUE(debug_path_allowed(ok)) << ok;
    for (const char* bad : {"", "/tmp/x", "../x", "a/../b", "a/..", "..", "a\\b", "a\x01" "b", "a\"b", "tab\tx"})
        EXPECT_FALSE(debug_path_allowed(bad)) << bad;
    // UTF-8 as RFC 3629 has it: the shortest form of each code point up to U+10FFFF, no surrogate.
    struct Utf8Case {
        const char* text;
        bool ok;
    } utf8[] = {
        {"plain", true},
        {"caf\xC3\xA9", true},             // U+00E9
        {"\xC2\x80", true},                // U+0080, the first two-byte form
        {"\xDF\xBF", true},                // U+07FF
        {"\xE0\xA0\x80", true},            // U+0800
        {"\xE1\x80\x80", true},            // U+1000
        {"\xE2\x82\xAC", true},            // U+20AC
        {"\xEF\xBF\xBF", true},            // U+FFFF
        {"\xED\x9F\xBF", true},            // U+D7FF, below the surrogates
        {"\xEE\x80\x80", true},            // U+E000, above them
        {"\xF0\x90\x80\x80", true},        // U+10000
        {"\xF1\x80\x80\x80", true},        // U+40000
        {"\xF3\xBF\xBF\xBF", true},        // U+FFFFF
        {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF
        {"\xFF", false},                   // never a UTF-8 byte
        {"\x80", false},                   // a continuation byte alone
        {"a\xC3", false},                  // cut at the end
        {"\xC3(", false},                  // a lead byte without its continuation
        {"\xC0\xAF", false},               // overlong '/'
        {"\xC1\xBF", false},               // overlong U+007F
        {"\xE0\x80\xAF", false},           // overlong '/' in three bytes
        {"\xE0\x9F\xBF", false},           // overlong U+07FF
        {"\xED\xA0\x80", false},           // U+D800, a surrogate
        {"\xED\xBF\xBF", false},           // U+DFFF
        {"\xE2\x82", false},               // cut three-byte form
        {"\xF0\x8F\xBF\xBF", false},       // overlong U+FFFF
        {"\xF4\x90\x80\x80", false},       // U+110000
        {"\xF5\x80\x80\x80", false},       // a lead byte past the range
        {"\xF0\x9F\x98", false},           // cut four-byte form
        {"\xF0\x9F\x98\x28", false},       // a four-byte form with a bad last byte
    };
    EXPECT_EQ(debug_text_is_utf8(nullptr), 0);
    for (const Utf8Case& c : utf8) {
        EXPECT_EQ(debug_text_is_utf8(c.text), c.ok ? 1 : 0) << c.text;
        const std::string path = std::string("out/") + c.text + ".csv";
        EXPECT_EQ(debug_path_allowed(path.c_str()), c.ok ? 1 : 0) << path;
    }
    char out[64];
    json_escape(out, sizeof out, "a\"b\\c\n");
    EXPECT_STREQ(out, "a\\\"b\\\\c\\u000a");
    json_escape(out, 4, "abcdef");
    EXPECT_STREQ(out, "abc");
}

// The user's files are refused under any spelling that reaches them: the card by its mounted path
// (whatever its name), links, hard links and "./" or "//" forms; the savestate and mods folders by
// place; the settings, binding and game files and card and state files by name. Other paths pass.
TEST(DebugServerRules, UserFilesAreFoundUnderAnySpelling)
{
    namespace fs = std::filesystem;
    const fs::path dir = test_files::fresh_temp_dir("psx_dbgrule_", "userfiles");
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    fs::create_directories(dir / "mc");
    static const std::string card = (dir / "mc" / "mine.card").string();
    ASSERT_EQ(memcard_format_file(card.c_str()), 0);
    const MemcardSlotPaths paths{card.c_str(), 1, nullptr, 0};
    memcard_init_slots((dir / "mc").c_str(), &paths);
    fs::create_symlink(card, dir / "alias.png");
    fs::create_hard_link(card, dir / "hard.png");
    savestate_configure((dir / "states").string().c_str(), 1, 2, "openbios", 0);
    fs::create_directories(savestate_dir());
    const std::string thumb = fs::relative(fs::path(savestate_dir()) / "slot01.png", dir).string();
    struct Case {
        std::string path;
        const char* kind;  // a word of the phrase, or null: not a user file
    } cases[] = {
        {"mc/mine.card", "memory card"}, {"./mc/mine.card", "memory card"}, {"mc//mine.card", "memory card"},
        {"alias.png", "memory card"},    {"hard.png", "memory card"},        {"old.MCR", "memory card"},
        {"a/b/card9.mcd", "memory card"}, {"x/settings.toml", "settings"},   {"KEYBINDS.INI", "key bindings"},
        {"input.ini", "pad bindings"},   {"config.ini", "configuration"},    {"games/demo.toml", "game configuration"},
        {"s.pst", "savestate"},          {thumb, "savestate folder"},        {"states", "savestate folder"},
        {"bios.cfg", "BIOS path"},       {"x/DISC.CFG", "disc path"},         {"rom.cfg", "game path"},
        {"bios.cfg.bak", nullptr},
        {"shot.png", nullptr},           {"mc/other.bin", nullptr},          {"settings.toml.bak", nullptr},
        {"states_old/a.png", nullptr},   {"mine.card", nullptr},
    };
    for (const Case& c : cases) {
        const char* kind = debug_path_user_file(c.path.c_str());
        if (!c.kind) {
            EXPECT_EQ(kind, nullptr) << c.path << ": " << kind;
        } else {
            ASSERT_NE(kind, nullptr) << c.path;
            EXPECT_NE(std::string(kind).find(c.kind), std::string::npos) << c.path << ": " << kind;
        }
    }
    // The mods folder beside the program, reached from the program's folder.
    fs::current_path(psx_platform_executable_dir());
    const char* mods = debug_path_user_file("mods/pack.zip");
    ASSERT_NE(mods, nullptr);
    EXPECT_NE(std::string(mods).find("mods folder"), std::string::npos);
    EXPECT_EQ(debug_path_user_file("modsx/pack.zip"), nullptr);
    const MemcardSlotPaths none{nullptr, 0, nullptr, 0};
    memcard_init_slots(nullptr, &none);
    fs::current_path(old);
    fs::remove_all(dir);
}

// A command's file is made beside its target under a new name and renamed over it: a hard link
// at the target is replaced (the file it shared stays as it was), an existing file under the
// temporary name is never opened, and a discarded write leaves nothing behind.
TEST(DebugServerRules, FilesAreWrittenBesideAndRenamedOverTheTarget)
{
    namespace fs = std::filesystem;
    const fs::path dir = test_files::fresh_temp_dir("psx_dbgrule_", "beside");
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    fs::create_directories("sub");
    std::ofstream("mine.txt") << "the user's text";
    fs::create_hard_link("mine.txt", "sub/out.json");
    // The first temporary name stands already, as a link to the user's file.
    const std::string first = "sub/psx-" + std::to_string(getpid()) + "-0.part";
    fs::create_hard_link("mine.txt", first);
    auto text = [](const fs::path& p) {
        std::ifstream f(p);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    {
        dbgsrv::FileBeside f("sub/out.json");
        ASSERT_TRUE(f.made());
        EXPECT_EQ(std::string(f.name()), "sub/psx-" + std::to_string(getpid()) + "-1.part");
        EXPECT_TRUE(f.empty());
        std::ofstream(f.name()) << "new";
        EXPECT_FALSE(f.empty());
        EXPECT_TRUE(f.commit());
    }
    EXPECT_EQ(text("sub/out.json"), "new");
    EXPECT_EQ(text("mine.txt"), "the user's text");
    EXPECT_EQ(text(first), "the user's text");
    EXPECT_FALSE(fs::equivalent("sub/out.json", "mine.txt"));
    // The file gets the permissions a file opened anew for writing gets.
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(static_cast<unsigned>(fs::status("sub/out.json").permissions()), 0666u & ~static_cast<unsigned>(mask));
    fs::remove(first);
    {
        dbgsrv::FileBeside f("plain.json");  // a plain name: a plain temporary in the same folder
        ASSERT_TRUE(f.made());
        EXPECT_EQ(std::string(f.name()), "psx-" + std::to_string(getpid()) + "-0.part");
        std::ofstream(f.name()) << "dropped";
        f.discard();
        EXPECT_FALSE(f.commit());
    }
    {
        dbgsrv::FileBeside f("sub/kept.json");  // neither committed nor discarded: gone with it
        ASSERT_TRUE(f.made());
    }
    for (const char* none : {"no_such_dir/x.json", ""}) {
        dbgsrv::FileBeside f(none);
        EXPECT_FALSE(f.made()) << none;
        EXPECT_FALSE(f.commit()) << none;
    }
    // The census command before any census exists: its dump writes nothing, so no file appears.
    // (Without a running request the reply goes nowhere; the files tell.)
    ASSERT_EQ(gpu_ws_census_seq(), 0u);
    dbgsrv::find_command("ws_census")(5, "{\"cmd\":\"ws_census\",\"id\":5,\"start\":0,\"end\":100,\"out\":\"c.csv\"}");
    EXPECT_FALSE(fs::exists("c.csv"));
    {
        fs::create_directories("a_dir");
        dbgsrv::FileBeside f("a_dir");  // a folder at the target: the rename fails, nothing stays
        ASSERT_TRUE(f.made());
        std::ofstream(f.name()) << "x";
        EXPECT_FALSE(f.commit());
        EXPECT_TRUE(fs::is_directory("a_dir"));
    }
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(dir)) left.push_back(fs::relative(e.path(), dir).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a_dir", "mine.txt", "sub", "sub/out.json"}));
    fs::current_path(old);
    fs::remove_all(dir);
}

// A path member is taken whole or not at all: one byte more than fits is refused, not cut.
TEST(DebugServerRules, PathMembersAreNeverCut)
{
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    char* out = buf;  // 8 bytes of it are the member's room; the rest stays untouched
    EXPECT_EQ(dbgsrv::path_member_text("{\"path\":\"abcdefg\"}", "path", out, 8), 1);
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_EQ(std::string(buf + 8, 8), std::string(8, 'Z'));
    EXPECT_EQ(dbgsrv::path_member_text("{\"path\":\"abcdefgh\"}", "path", out, 8), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(dbgsrv::path_member_text("{\"other\":\"a\"}", "path", out, 8), 0);
    // Rooms past what the rule reads at once, or none, take nothing.
    static char big[1100];
    EXPECT_EQ(dbgsrv::path_member_text("{\"path\":\"a\"}", "path", big, 1024), 1);
    EXPECT_EQ(dbgsrv::path_member_text("{\"path\":\"a\"}", "path", big, 1025), -1);
    EXPECT_EQ(dbgsrv::path_member_text("{\"path\":\"a\"}", "path", big, 0), -1);
    // Only a whole quoted string is a name: a string the line's end cuts (the request line's
    // limit, or a NUL byte that ended the text) and an unquoted value (digits would be turned
    // into a hexadecimal number) are refused, not cut or converted.
    struct Case {
        const char* request;
        int want;
    } cases[] = {
        {"{\"path\":\"abc", -2},          {"{\"path\":\"", -2},
        {"{\"path\":12345}", -3},          {"{\"path\":123456789012a.json}", -3},
        {"{\"path\":abc.png}", -3},        {"{\"path\":}", -3},
        {"{\"path\":\"abc\"}", 1},         {"{\"path\": \"abc\",\"x\":1}", 1},
    };
    for (const Case& c : cases) {
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(dbgsrv::path_member_text(c.request, "path", out, 8), c.want) << c.request;
        if (c.want < 0) {
            EXPECT_STREQ(out, "") << c.request;
        }
    }
    char e[96];
    dbgsrv::path_member_error_text(e, sizeof e, 256, -1);
    EXPECT_STREQ(e, "refused path (longer than 255 bytes)");
    dbgsrv::path_member_error_text(e, sizeof e, 256, -2);
    EXPECT_STREQ(e, "refused path (no closing quote: cut by the request line's limit or a NUL byte)");
    dbgsrv::path_member_error_text(e, sizeof e, 256, -3);
    EXPECT_STREQ(e, "refused path (not a quoted string)");
}

TEST(DebugServerRules, TraceRanges)
{
    PsxTraceRange r[4];
    EXPECT_EQ(psx_debug_parse_trace_ranges("0x100,0x200; 0x80000300 , 0x80000400", r, 4), 2);
    EXPECT_EQ(r[0].lo, 0x100u);
    EXPECT_EQ(r[0].hi, 0x200u);
    EXPECT_EQ(r[1].lo, 0x300u);  // masked to 29 bits
    EXPECT_EQ(r[1].hi, 0x400u);
    struct Case {
        const char* text;
        int max, want;
    } cases[] = {
        {"", 4, 0},          {"  \t ", 4, 0},     {"0x200,0x100", 4, -1}, {"5,5", 4, -1},
        {"1,2;", 4, -1},     {"1,", 4, -1},       {"1 2", 4, -1},         {"-1,2", 4, -1},
        {"1,2;3,4;5,6", 2, -2}, {"1,2;3,4", 2, 2}, {"99999999999999999999,1", 4, -1}, {"1,2", -1, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, r, c.max), c.want) << c.text;
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, r, 4), -1);
}

TEST(DebugServerRules, ProbeListsAndPresets)
{
    pc_probe_clear();
    pc_probe_parse_list("0x80044580, 0x44580\t0");
    EXPECT_EQ(pc_probe_count(), 1);
    EXPECT_EQ(pc_probe_pc(0), 0x44580u);
    pc_probe_clear();
    pc_probe_arm_zr_intro_defaults();
    EXPECT_EQ(pc_probe_count(), 9);
    pc_probe_arm_zr_intro_depth_defaults();  // seven of its nine are new: 16 slots
    ASSERT_EQ(pc_probe_count(), 16);
    const uint32_t added[] = {0x6A608, 0x23094, 0x53E10, 0x440A0, 0x441A8, 0x52F98, 0x444EC};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(pc_probe_pc(9 + i), added[i]);
    pc_probe_parse_list("0x1234");
    EXPECT_EQ(pc_probe_count(), 16);  // dropped
    pc_probe_clear();
    EXPECT_EQ(pc_probe_count(), 0);
}

TEST(DebugServerRules, QuietSwitchOffAndRecorderWithoutContext)
{
    setenv("PSX_DEBUG_FMV_QUIET", "0", 1);
    EXPECT_EQ(debug_server_set_fmv_quiet(1), 0);  // switched off: the flag stays 0
    unsetenv("PSX_DEBUG_FMV_QUIET");
    const uint64_t frame = s_frame_count, before = debug_server_history_count();
    // The switch is read once; with it off the recorder needs a CPU context and records nothing.
    debug_server_set_cpu(nullptr);
    debug_server_record_frame();
    EXPECT_EQ(debug_server_history_count(), before);
    EXPECT_EQ(s_frame_count, frame);  // the front end owns the frame counter
}

TEST(DebugServerRules, ShippedStateIsCheap)
{
    int running = -1, port = 0, err = -1;
    debug_server_get_status(&running, &port, &err);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(port, DEBUG_SERVER_DEFAULT_PORT);
    EXPECT_EQ(err, 0);
    debug_server_poll();  // no server: returns at once
    debug_server_shutdown();
    EXPECT_EQ(debug_server_get_tcp_stall_ms(), 0u);
    // Reply functions append nothing outside a handler.
    debug_server_send_line("x");
    send_ok(1);
}

}  // namespace

namespace {

TEST(DebugServerRules, FunctionFilterText)
{
    struct Case {
        const char* text;
        int active;
        uint32_t lo, hi;
    } cases[] = {
        {"0x80010000,0x80020000", 1, 0x80010000u, 0x80020000u},
        {"100 - 200", 1, 100, 200},
        {"0x10 :\t0x20", 1, 0x10, 0x20},
        {"5;6", 1, 5, 6},
        {"6,5", 0, 0, 0xFFFFFFFFu},
        {"5,5", 0, 0, 0xFFFFFFFFu},
        {"5 6", 0, 0, 0xFFFFFFFFu},
        {"x,6", 0, 0, 0xFFFFFFFFu},
        {"5,", 0, 0, 0xFFFFFFFFu},
        {"", 0, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        dbgsrv::fn_filter_from_env(c.text);
        EXPECT_EQ(dbgsrv::s_fn_trace_active, c.active) << c.text;
        EXPECT_EQ(dbgsrv::s_fn_trace_filter_lo, c.lo) << c.text;
        EXPECT_EQ(dbgsrv::s_fn_trace_filter_hi, c.hi) << c.text;
    }
    dbgsrv::trace_defaults_reset();
    EXPECT_EQ(dbgsrv::s_wtrace_range_count, 22);
    EXPECT_EQ(dbgsrv::s_wtrace_ranges[4].lo, 0x1B6810u);
    EXPECT_EQ(dbgsrv::s_wtrace_ranges[21].hi, 0x7270u);
    EXPECT_EQ(dbgsrv::s_mmio_rtrace_range_count, 2);
}

}  // namespace
