// The gamepad mapping store over input.ini: reading, the legacy upgrade, foreign lines kept,
// cardinal healing, the pad pool and the front end reading what the store wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/frontend/input/input.h"
#include "launcher/binds/binds.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string get(const fs::path& p) { return test_files::read_whole_file(p); }

struct Dir {
    fs::path d = test_files::fresh_temp_dir("launcher_pad_", "t");
    std::string ini = (d / "input.ini").string();
    ~Dir() { fs::remove_all(d); }
};

const char* kG = "030000005e0400008e02000010010000";

std::string label(const std::string& ini, const char* guid, int key)
{
    char b[48];
    vui_psx_pad_binds_label(ini.c_str(), guid, key, b, sizeof b);
    return b;
}

TEST(PadStore, LegacyFileUpgradedForeignLinesKept)
{
    Dir t;
    put(t.ini,
        "; my notes\r\n[controller]\r\nenabled = true\r\ndevice = 1\r\n\r\n"
        "[mapping]\r\n# inside\r\ncross = a, b\r\ntriangle = y\r\nbogus = q\r\n"
        "[Mapping.030000005E0400008E02000010010000]\r\ndeadzone = 150\r\ncircle = disabled\r\n"
        "[gamepads]\r\n030000005E0400008E02000010010000 = Pad One\r\n"
        "[other]\r\nk = v\r\n");
    vui_psx_pad_binds_init(t.ini.c_str());
    const std::string text = get(t.ini);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.rfind("; my notes\n[controller]\nenabled = true\ndevice = 1\n[other]\nk = v\n[gamepads]\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n030000005e0400008e02000010010000 = Pad One\n\n[mapping]\nup        = dpup\n"), std::string::npos);
    EXPECT_NE(text.find("\ncross     = a\n"), std::string::npos);
    EXPECT_NE(text.find("\nrs_right  = rightx+\n"), std::string::npos);
    EXPECT_EQ(text.find("bogus"), std::string::npos);
    EXPECT_EQ(text.find("# inside"), std::string::npos);
    EXPECT_NE(text.find("[mapping.030000005e0400008e02000010010000]\ndeadzone  = 100\nname_custom = 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("\ncircle    = none\n"), std::string::npos);
    EXPECT_EQ(label(t.ini, kG, 5), "b");  // own source empty: the default row's
    EXPECT_EQ(vui_psx_pad_binds_deadzone(t.ini.c_str(), kG), 100);
    EXPECT_EQ(vui_psx_pad_binds_deadzone(t.ini.c_str(), "ffff"), 10);
    // Rewrites are stable: one line end per line, no growth.
    vui_psx_pad_binds_remember(t.ini.c_str(), kG, "Pad One", -1);
    const std::string again = get(t.ini);
    vui_psx_pad_binds_remember(t.ini.c_str(), kG, "Pad One", -1);
    EXPECT_EQ(get(t.ini), again);
}

TEST(PadStore, MissingFileSeededAndEditsWritten)
{
    Dir t;
    vui_psx_pad_binds_init(t.ini.c_str());
    std::string text = get(t.ini);
    EXPECT_EQ(text.rfind("; PSXVarnok input mapping.", 0), 0u);
    EXPECT_NE(text.find("\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\n"), std::string::npos);
    vui_psx_pad_binds_set(t.ini.c_str(), kG, 6, 1, 1, 0);    // cross <- button 1 ("b")
    vui_psx_pad_binds_set(t.ini.c_str(), kG, 7, 2, 1, -1);   // square <- axis 1 negative
    vui_psx_pad_binds_set(t.ini.c_str(), kG, 8, 0, 0, 0);    // l1 unbound
    EXPECT_EQ(label(t.ini, kG, 6), "b");
    EXPECT_EQ(label(t.ini, kG, 7), "lefty-");
    EXPECT_EQ(label(t.ini, kG, 8), "leftshoulder");  // empty: the default row shows
    text = get(t.ini);
    EXPECT_NE(text.find("\nl1        = none\n"), std::string::npos);
    vui_psx_pad_binds_rename(t.ini.c_str(), kG, "Mine");
    vui_psx_pad_binds_remember(t.ini.c_str(), kG, "SDL Name", 30);
    char n[64];
    vui_psx_pad_binds_name(t.ini.c_str(), kG, n, sizeof n);
    EXPECT_STREQ(n, "Mine");
    EXPECT_EQ(vui_psx_pad_binds_name_is_custom(t.ini.c_str(), kG), 1);
    EXPECT_EQ(vui_psx_pad_binds_deadzone(t.ini.c_str(), kG), 30);
    // Read back from disk by a fresh load, and by the front end's own reader.
    vui_psx_pad_binds_init(t.ini.c_str());
    EXPECT_EQ(label(t.ini, kG, 7), "lefty-");
    load_input_config_file(t.ini);
    const ControllerMap* m = controller_map_for_guid(kG);
    ASSERT_NE(m, nullptr);
    bool found = false;
    for (const PsxButtonMap& e : *m)
        if (e.name && std::strcmp(e.name, "cross") == 0) {
            ASSERT_EQ(e.sources.size(), 1u);
            found = true;
        }
    EXPECT_TRUE(found);
    vui_psx_pad_binds_delete(t.ini.c_str(), kG);
    EXPECT_EQ(vui_psx_pad_binds_known_count(t.ini.c_str()), 0);
    EXPECT_EQ(get(t.ini).find("[mapping.03"), std::string::npos);
}

// A pad new to the file, when its first button is bound, takes the user's own [mapping] row for
// its other buttons (the built-in default only where that row has none), and the save keeps them.
TEST(PadStore, NewPadTakesTheCustomisedRowForItsOtherButtons)
{
    Dir t;
    put(t.ini,
        "[controller]\nenabled = true\n\n[mapping]\n"
        "triangle = leftshoulder\nl1 = y\nstart = back\nselect = start\nr3 = none\nrs_right = rightx+\n");
    vui_psx_pad_binds_init(t.ini.c_str());
    vui_psx_pad_binds_set(t.ini.c_str(), kG, 6, 1, 1, 0);  // cross <- button 1 ("b")
    const struct {
        int key;
        const char* name;
        const char* source;
    } want[] = {
        {6, "cross", "b"},     {4, "triangle", "leftshoulder"}, {8, "l1", "y"},         {14, "start", "back"},
        {15, "select", "start"}, {0, "up", "dpup"},             {13, "r3", "rightstick"}, {5, "circle", "b"},
    };
    const std::string text = get(t.ini);
    const size_t own = text.find("[mapping.030000005e0400008e02000010010000]\n");
    ASSERT_NE(own, std::string::npos) << text;
    for (const auto& w : want) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(label(t.ini, kG, w.key), w.source);
        std::string line = w.name;
        line.append(10 - line.size(), ' ');
        EXPECT_NE(text.find("\n" + line + "= " + w.source + "\n", own), std::string::npos) << text;
    }
    // Read back from disk: the pad keeps what it took, though the [mapping] row changes later.
    vui_psx_pad_binds_remember(t.ini.c_str(), kG, "Pad One", -1);
    put(t.ini, "[mapping]\ntriangle = rightshoulder\n" + get(t.ini).substr(get(t.ini).find("[mapping.")));
    vui_psx_pad_binds_init(t.ini.c_str());
    EXPECT_EQ(label(t.ini, kG, 4), "leftshoulder");
    EXPECT_EQ(label(t.ini, "ffff", 4), "rightshoulder");
}

// The edges of the store's reading and of its entry points: a pad id and a name of one character,
// a "key=value" line without blanks, deadzones at 0 and past 100, a key index one past the last,
// a label buffer of size 0, an empty pad id.
TEST(PadStore, EdgesOfReadingAndOfTheEntryPoints)
{
    Dir t;
    put(t.ini, "[mapping]\nl1=y\n[mapping.g]\ndeadzone = 101\ncircle = x\n[gamepads]\ng = P\n");
    vui_psx_pad_binds_init(t.ini.c_str());
    EXPECT_EQ(label(t.ini, "", 8), "y") << "a line without blanks around '='";
    EXPECT_EQ(label(t.ini, "g", 5), "x") << "the section of a one-character pad id";
    EXPECT_EQ(vui_psx_pad_binds_deadzone(t.ini.c_str(), "g"), 100);
    ASSERT_EQ(vui_psx_pad_binds_known_count(t.ini.c_str()), 1);
    char n[64];
    vui_psx_pad_binds_name(t.ini.c_str(), "g", n, sizeof n);
    EXPECT_STREQ(n, "P");

    const std::string before = get(t.ini);
    vui_psx_pad_binds_set(t.ini.c_str(), kG, 24, 1, 1, 0);  // one past the last key
    vui_psx_pad_binds_remember(t.ini.c_str(), "", "Nobody", 5);
    vui_psx_pad_binds_remember(t.ini.c_str(), nullptr, "Nobody", 5);
    EXPECT_EQ(heal_cardinals(&kPsxPadSpec, nullptr), 0);
    EXPECT_EQ(heal_cardinals(nullptr, nullptr), 0);
    EXPECT_EQ(vui_psx_pad_binds_known_count(t.ini.c_str()), 1);
    EXPECT_EQ(get(t.ini), before) << "neither call changes the file";
    char b[4] = "zz";
    vui_psx_pad_binds_label(t.ini.c_str(), "g", 5, b, 0);
    EXPECT_STREQ(b, "zz") << "a buffer of size 0 is not written";

    vui_psx_pad_binds_remember(t.ini.c_str(), "g", "", 0);
    EXPECT_EQ(vui_psx_pad_binds_deadzone(t.ini.c_str(), "g"), 0);
    vui_psx_pad_binds_rename(t.ini.c_str(), "g", "A");
    vui_psx_pad_binds_name(t.ini.c_str(), "g", n, sizeof n);
    EXPECT_STREQ(n, "A");
    EXPECT_EQ(vui_psx_pad_binds_name_is_custom(t.ini.c_str(), "g"), 1);
    std::string text = get(t.ini);
    EXPECT_NE(text.find("[gamepads]\ng = A\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[mapping.g]\ndeadzone  = 0\n"), std::string::npos) << text;
    vui_psx_pad_binds_delete(t.ini.c_str(), "g");
    EXPECT_EQ(vui_psx_pad_binds_known_count(t.ini.c_str()), 0);
    text = get(t.ini);
    EXPECT_EQ(text.find("[mapping.g]"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos) << text;
}

TEST(PadStore, HealingPoolAndKnownPads)
{
    const char* row_ok[4] = {"dpdown", "dpup", "dpleft", "dpright"};
    char row[24][48] = {};
    for (int i = 0; i < 24; ++i) std::strcpy(row[i], kPsxPadDefaults[i]);
    std::strcpy(row[0], "dpdown");  // up on dpdown while down keeps dpdown: healed
    EXPECT_EQ(heal_cardinals(&kPsxPadSpec, row), 1);
    EXPECT_STREQ(row[0], "dpup");
    for (int i = 0; i < 4; ++i) std::strcpy(row[i], row_ok[i]);  // a swap is left alone
    EXPECT_EQ(heal_cardinals(&kPsxPadSpec, row), 0);
    EXPECT_STREQ(row[0], "dpdown");

    Dir t;
    std::string text;
    for (int i = 0; i < 17; ++i) {
        char g[40];
        std::snprintf(g, sizeof g, "%032d", i);
        text += "[mapping." + std::string(g) + "]\nls_up = lefty-\n";
    }
    put(t.ini, text + "[mapping.abc]\n");
    vui_psx_pad_binds_init(t.ini.c_str());
    EXPECT_EQ(vui_psx_pad_binds_known_count(t.ini.c_str()), 16);
    char g[40], n[64];
    ASSERT_EQ(vui_psx_pad_binds_known_at(t.ini.c_str(), 0, g, sizeof g, n, sizeof n), 1);
    EXPECT_STREQ(n, "Controller \xE2\x80\xA6" "00000000");
    EXPECT_EQ(vui_psx_pad_binds_known_at(t.ini.c_str(), 16, g, sizeof g, n, sizeof n), 0);
    vui_psx_pad_binds_remember(t.ini.c_str(), g, "", -1);  // any edit rewrites: the 17th pad is gone
    EXPECT_EQ(get(t.ini).find("00000000000000000000000000000016"), std::string::npos);

    // The pool holds four specs; a fifth gets the message and nothing.
    static const char* const keys[1] = {"k"};
    static const char* const defs[1] = {"a"};
    static PadBindSpec extra[4];
    for (PadBindSpec& s : extra) s = PadBindSpec{keys, defs, 1, 0, 5, 0, "", nullptr, 0};
    for (int i = 0; i < 3; ++i) vui_pad_binds_init(&extra[i], (t.d / ("x" + std::to_string(i))).c_str());
    testing::internal::CaptureStderr();
    vui_pad_binds_init(&extra[3], (t.d / "x3").c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[pad_binds] no free store for spec"), std::string::npos);
    EXPECT_FALSE(fs::exists(t.d / "x3"));
    EXPECT_EQ(vui_pad_binds_deadzone(&extra[0], (t.d / "x0").c_str(), "g"), 5);
    EXPECT_EQ(label(t.ini, "", 0), "dpup");
}

// A file of the current form whose [mapping] row needs healing is written back healed when read.
TEST(PadStore, HealedRowIsWrittenBackOnRead)
{
    Dir t;
    put(t.ini, "[mapping]\nup = dpdown\nrs_right = rightx+\n");
    vui_psx_pad_binds_init(t.ini.c_str());
    EXPECT_EQ(label(t.ini, "", 0), "dpup");
    const std::string text = get(t.ini);
    EXPECT_NE(text.find("\n[mapping]\nup        = dpup\n"), std::string::npos) << text;
}

TEST(PadStore, PythonConfigParserReadsTheFile)
{
    Dir t;
    vui_psx_pad_binds_init(t.ini.c_str());
    vui_psx_pad_binds_save_profile(t.ini.c_str(), kG, "Pad; One", 1, 40);
    const std::string script = (t.d / "read.py").string();
    put(script,
        "import configparser, sys\n"
        "c = configparser.ConfigParser(inline_comment_prefixes=None)\n"
        "c.read(sys.argv[1])\n"
        "m = c['mapping.030000005e0400008e02000010010000']\n"
        "assert m['deadzone'] == '40' and m['name_custom'] == '1', dict(m)\n"
        "assert c['gamepads']['030000005e0400008e02000010010000'] == 'Pad; One'\n"
        "assert c['mapping']['cross'] == 'a' and len(c['mapping']) == 24\n");
    EXPECT_EQ(std::system(("python3 " + script + " " + t.ini).c_str()), 0);
}

}  // namespace
