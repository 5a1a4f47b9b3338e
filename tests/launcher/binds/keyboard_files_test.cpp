// The console's five-player keyboard file and the generic two-player file: reading, the rewrite of
// unusable files, conflict removal, and every key SDL can name read back by the front end's reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "host/frontend/input/input.h"
#include "host/sdl3/adapter.h"
#include "launcher/binds/binds.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string get(const fs::path& p) { return test_files::read_whole_file(p); }

// Turns a key name of the file into the action index that the vui_psx_binds calls take, so the
// tests do not depend on the order of the table. The match is exact, and an unknown name gives -1.
int action(const char* name)
{
    for (int a = 0; a < 24; ++a)
        if (std::strcmp(kPsxKbKeyName[a], name) == 0) return a;
    return -1;
}

// The front end has its own button list, so its index is looked up separately instead of reusing
// the one from action().
int fe_index(const char* name)
{
    for (int i = 0; i < psx_keybinds_button_count(); ++i)
        if (std::strcmp(psx_keybinds_button_name(i), name) == 0) return i;
    return -1;
}

struct Dir {
    fs::path d = test_files::fresh_temp_dir("launcher_kb_", "t");
    ~Dir() { fs::remove_all(d); }
    std::string ini() const { return (d / "keybinds.ini").string(); }
};

TEST(PsxKeyboardFile, MissingFileGetsTheDefaults)
{
    Dir t;
    vui_psx_binds_init(t.ini().c_str());
    const std::string text = get(t.ini());
    // rfind with position 0 can match only at the start, so this checks that the file begins with
    // the line.
    EXPECT_EQ(text.rfind("# PSXVarnok Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(text.find("# Use SDL key names, or \"None\" to leave an input unbound.\n\n[player1]\n"), std::string::npos);
    EXPECT_NE(text.find("[player5]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(text.find("cross     = X\n"), std::string::npos);
    EXPECT_NE(text.find("select    = Right Shift\n"), std::string::npos);
    EXPECT_NE(text.find("rs_right  = None\n\n"), std::string::npos);
    EXPECT_EQ(text.find("[player6]"), std::string::npos);
    // Hand-derived table of defaults.
    const int32_t want[24] = {82, 81, 80, 79, 4, 22, 27, 29, 20, 8, 26, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};
    // The table holds SDL scancodes in action order, the same for all five players: 27 is X for
    // cross, 229 is Right Shift for select, 0 is None. The arrow codes 82, 81, 80 and 79 appear
    // twice, so the defaults themselves put one key on two actions.
    for (int p = 0; p < 5; ++p)
        for (int a = 0; a < 24; ++a) EXPECT_EQ(vui_psx_binds_get_slot(t.ini().c_str(), p, a, 0), want[a]);
}

TEST(PsxKeyboardFile, ReadingRules)
{
    Dir t;
    put(t.ini(),
        "cross = Z\n"                      // before any header: ignored
        "[player1]\n"
        "Cross = enter\n"                  // capital key, alias value
        "circle = X, Mouse1\n"
        "square = None\n"
        "[player2]\n"
        "up=None\ndown=None\nleft=None\nright=None\ntriangle=None\ncircle=None\ncross=None\nsquare=None\n"
        "l1=None\nl2=None\nr1=None\nr2=None\nl3=None\nr3=None\nstart=None\nselect=None\n"
        "ls_up=None\nls_down=None\nls_left=None\nls_right=None\nrs_up=None\nrs_down=None\nrs_left=None\nrs_right=None\n"
        "[player6]\ncross = Q\n"
        "[Player3]\ncross = Q\n");
    const std::string before = get(t.ini());
    // Sections outside player1 to player5 are ignored, and so is [Player3] with its capital
    // letter, although key names such as Cross may be written in either case.
    vui_psx_binds_init(t.ini().c_str());
    const std::string ps = t.ini();
    const char* p = ps.c_str();
    // "enter" is accepted for Return, which is 40. The mouse button two lines down shares the
    // number space with the keys: Mouse1 is 513, just past the scancodes that end at 511.
    EXPECT_EQ(vui_psx_binds_get_slot(p, 0, action("cross"), 0), 40);
    EXPECT_EQ(vui_psx_binds_get_slot(p, 0, action("circle"), 0), 27);
    EXPECT_EQ(vui_psx_binds_get_slot(p, 0, action("circle"), 1), 513);
    EXPECT_EQ(vui_psx_binds_get_slot(p, 0, action("square"), 0), 0);
    EXPECT_EQ(vui_psx_binds_get_slot(p, 1, action("cross"), 0), 27);  // all None: defaults again
    // Still the default X. Had either Q line been taken for this player, the slot would read 20.
    EXPECT_EQ(vui_psx_binds_get_slot(p, 2, action("cross"), 0), 27);
    EXPECT_EQ(get(t.ini()), before);  // a usable file is left as it is
}

TEST(PsxKeyboardFile, UnusableFileIsReplaced)
{
    Dir t;
    put(t.ini(), "[player1]\nstart = Return\n");
    vui_psx_binds_init(t.ini().c_str());
    // The input had no [player5] header, so finding one shows that the full default file was
    // written over it.
    EXPECT_NE(get(t.ini()).find("[player5]\n"), std::string::npos);
}

TEST(PsxKeyboardFile, SlotConflictsAndTheWrittenLine)
{
    Dir t;
    const std::string ps = t.ini();
    const char* p = ps.c_str();
    vui_psx_binds_init(p);
    const int space = 44;
    // Cross and square of player 1 as primary/alternate: this gives cross Space/none, and the next
    // line gives square Z/X. The alternate Space then makes cross none/Space, and binding X to
    // cross leaves cross X/Space and square Z/none.
    vui_psx_binds_set_slot(p, 0, action("cross"), 0, space);
    vui_psx_binds_set_slot(p, 0, action("square"), 1, 27);
    vui_psx_binds_set_slot(p, 1, action("cross"), 0, space);
    vui_psx_binds_set_slot(p, 0, action("cross"), 1, space);  // alternate takes it from the primary
    // Taking a key away leaves 0 in the slot; the alternate does not move up to become the
    // primary.
    EXPECT_EQ(vui_psx_binds_get_slot(p, 0, action("cross"), 0), 0);
    EXPECT_EQ(vui_psx_binds_get_slot(p, 0, action("cross"), 1), space);
    EXPECT_EQ(vui_psx_binds_get_slot(p, 1, action("cross"), 0), space);  // other player untouched
    vui_psx_binds_set_slot(p, 0, action("cross"), 0, 27);                 // X leaves square's alternate
    EXPECT_EQ(vui_psx_binds_get_slot(p, 0, action("square"), 1), 0);
    vui_psx_binds_set_slot(p, 0, action("circle"), 1, 513);
    EXPECT_NE(get(t.ini()).find("\ncross     = X, Space\n"), std::string::npos);
    EXPECT_NE(get(t.ini()).find("\ncircle    = S, Mouse1\n"), std::string::npos);
}

// Every key SDL can name, as primary and as alternate (beside the comma key, which collides with
// the separator), read back by this store and by the front end.
TEST(PsxKeyboardFile, EveryNamedKeyRoundTrips)
{
    Dir t;
    const std::string ps = t.ini();
    const char* p = ps.c_str();
    vui_psx_binds_init(p);
    const int cross = action("cross"), fe_cross = fe_index("cross");
    ASSERT_GE(fe_cross, 0);
    const int comma = sdl3::SDL_GetScancodeFromName(",");
    ASSERT_GT(comma, 0);
    int tried = 0;
    for (int sc = 1; sc < 512; ++sc) {
        const char* name = sdl3::SDL_GetScancodeName(sc);
        // Some names may belong to more than one scancode. The file stores names, so only a
        // scancode that its own name leads back to can be read again.
        if (!name || !name[0] || sdl3::SDL_GetScancodeFromName(name) != sc) continue;
        // Form 0 puts the tested key first and the comma second; form 1 swaps them, so the comma's
        // name is tried on both sides of the separator.
        for (int form = 0; form < 2; ++form) {
            // When the tested key is the comma itself, the partner is 4, the A key. With the same
            // key in both slots, conflict removal would empty one of them.
            const int other = sc == comma ? 4 : comma;
            vui_psx_binds_set_slot(p, 0, cross, 0, form ? other : sc);
            vui_psx_binds_set_slot(p, 0, cross, 1, form ? sc : other);
            // Loading again after the edits makes the checks below cover the text in the file, not
            // just the values passed to set_slot.
            vui_psx_binds_init(p);
            EXPECT_EQ(vui_psx_binds_get_slot(p, 0, cross, form), sc) << name;
            EXPECT_EQ(vui_psx_binds_get_slot(p, 0, cross, 1 - form), other) << name;
            // The front end wants the directory with a trailing slash and counts players from 1,
            // so its player 1 is player 0 of the launcher's store.
            psx_keybinds_init((t.d.string() + "/").c_str());
            EXPECT_EQ(form ? psx_keybinds_get_button_alt(1, fe_cross) : psx_keybinds_get_button(1, fe_cross), sc) << name;
            EXPECT_EQ(form ? psx_keybinds_get_button(1, fe_cross) : psx_keybinds_get_button_alt(1, fe_cross), other)
                << name;
            ++tried;
        }
    }
    // Each key counts once per form, so this needs more than 200 keys and fails if the skips leave
    // too few.
    EXPECT_GT(tried, 400);
}

// The five mouse buttons by name both ways, and the codes and names just past them; each button
// bound as cross's alternate is written by name and read back by this store and by the front end.
TEST(PsxKeyboardFile, MouseButtonsOneToFive)
{
    char b[32];
    const std::pair<int32_t, const char*> names[] = {{512, "None"}, {513, "Mouse1"}, {517, "Mouse5"}, {518, "None"}};
    for (const auto& [code, name] : names) EXPECT_STREQ(psx_kb_code_name(code, b, sizeof b), name) << code;
    // Case does not matter, but the whole name has to match: Mouse51 gives 0 instead of being read
    // as Mouse5 with a digit left over.
    const std::pair<const char*, int32_t> codes[] = {{"Mouse0", 0},   {"Mouse1", 513}, {"mouse5", 517},
                                                     {"MOUSE5", 517}, {"Mouse6", 0},   {"Mouse51", 0}};
    for (const auto& [name, code] : codes) EXPECT_EQ(psx_kb_name_to_scancode(name), code) << name;

    Dir t;
    const std::string ps = t.ini();
    const char* p = ps.c_str();
    vui_psx_binds_init(p);
    const int cross = action("cross"), fe_cross = fe_index("cross");
    ASSERT_GE(fe_cross, 0);
    for (int32_t code = 513; code <= 517; ++code) {
        vui_psx_binds_set_slot(p, 0, cross, 1, code);
        // The number in the name is the code minus 512, so 513 is written as Mouse1. The primary
        // stays at its default X, which is why the complete line can be compared.
        const std::string line = "\ncross     = X, Mouse" + std::to_string(code - 512) + "\n";
        EXPECT_NE(get(t.ini()).find(line), std::string::npos) << code;
        vui_psx_binds_init(p);
        EXPECT_EQ(vui_psx_binds_get_slot(p, 0, cross, 1), code);
        psx_keybinds_init((t.d.string() + "/").c_str());
        EXPECT_EQ(psx_keybinds_get_button_alt(1, fe_cross), code);
    }
}

TEST(GenericKeyboardFile, PathsReadingAndWriting)
{
    Dir t;
    fs::create_directories(t.d / "games/cfg");
    const fs::path ini = t.d / "games/cfg/keybinds.ini";
    put(ini, "[Player1]\na = Q\n[player1]\nA = Left Shift\nb = lshift\nx = None\ny =\n[player2]\nstart = tab\n");
    testing::internal::CaptureStdout();
    // The store is given the path of config.ini and uses the keybinds.ini beside it. The captured
    // log line shows which file it picked.
    varnokui_keybinds_init((t.d / "games/cfg/config.ini").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + ini.string() + "\n");
    // Buttons 0 to 3 are a, b, x and y. "Left Shift" and "lshift" both read as 225, and one key
    // may serve two buttons here. None and an empty value both read as 0.
    EXPECT_EQ(varnokui_keybinds_get_button(1, 0), 225);
    EXPECT_EQ(varnokui_keybinds_get_button(1, 1), 225);
    EXPECT_EQ(varnokui_keybinds_get_button(1, 2), 0);
    EXPECT_EQ(varnokui_keybinds_get_button(1, 3), 0);
    EXPECT_EQ(varnokui_keybinds_get_button(2, 6), 43);
    EXPECT_EQ(varnokui_keybinds_get_button(2, 0), 27);  // missing key keeps its value
    EXPECT_STREQ(varnokui_keybinds_button_name(16), "?");
    // This edit changes player 2's a to the A key, scancode 4. The save that follows takes no path
    // and goes to the file found by init.
    varnokui_keybinds_set_button(2, 0, 4);
    testing::internal::CaptureStdout();
    EXPECT_EQ(varnokui_keybinds_save(), 1);
    testing::internal::GetCapturedStdout();
    const std::string text = get(ini);
    EXPECT_EQ(text.rfind("# Controller Keybinds\n", 0), 0u);
    EXPECT_NE(text.find("[player2]\na       = A\n"), std::string::npos);
    uint8_t state[512] = {};
    state[225] = 1;  // Left Shift: a and b of player 1
    // One held key sets a bit for each button bound to it, here bits 3 and 11, or 8 + 2048 = 2056.
    // The state array is indexed by scancode.
    EXPECT_EQ(varnokui_keybinds_read_player(state, 1), (1u << 3) | (1u << 11));
    EXPECT_EQ(varnokui_keybinds_read_player(nullptr, 1), 0);
}

}  // namespace
