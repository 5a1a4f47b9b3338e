// Keyboard bindings (keybinds.ini written when missing, read back, the key-name grammar, the pad
// word and stick bytes) and the host hotkeys of config.ini ([KeyMap], defaults, modifiers,
// labels).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/frontend/input/input.h"
#include "host/frontend/internal.h"
#include "support/test_files.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

// The bindings are process state that a file's missing lines keep: each case starts from the
// defaults of all five players.
void default_bindings()
{
    // Player numbers start at 1, and the queries below return 0 for player 6.
    for (int p = 1; p <= 5; ++p) psx_keybinds_reset_player(p);
}

// A failed ASSERT returns from its case before the closing remove_all, so the folder and its file
// stay on disk.
fs::path temp_dir(const char* name) { return test_files::fresh_temp_dir("psx_fe_keys_", name); }

std::string slurp(const fs::path& p) { return test_files::read_whole_file(p); }

// getline drops the newline but keeps empty lines, and a final newline adds no extra element:
// "a\n\n" gives {"a", ""}. The empty line after the last section therefore counts in the 5 x 26
// total.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

// A keyboard snapshot indexed by scancode, with the listed codes held down. Codes must stay below
// 512, so the mouse codes (513 and up) do not fit. In calls such as Keys{27}.k the temporary lives
// until the full expression ends, which keeps the pointer valid for the call.
struct Keys {
    bool k[512] = {};
    Keys(std::initializer_list<int> down)
    {
        for (int c : down) k[c] = true;
    }
};

TEST(Keybinds, WrittenWhenMissing)
{
    default_bindings();
    const fs::path d = temp_dir("write");
    // Capturing has to start before init, because the message is printed during that call.
    testing::internal::CaptureStdout();
    psx_keybinds_init((d.string() + "/").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const fs::path ini = d / "keybinds.ini";
    EXPECT_EQ(out, "[Keybinds] Wrote " + ini.string() + "\n");
    const std::string text = slurp(ini);
    // The substr(934) below throws when the text is shorter than that, so a short file must stop
    // the case here.
    ASSERT_GE(text.size(), 934u);
    EXPECT_EQ(std::strlen(kKeybindsHeader), 934u);
    EXPECT_EQ(text.compare(0, 934, kKeybindsHeader), 0);
    EXPECT_EQ(text.substr(0, 55), "# PSXVarnok Keyboard Keybinds (keyboard -> DualShock).\n");
    // Five sections of 24 lines, each followed by an empty line; names padded to 9 columns; no
    // alternates, so no commas. The key names are SDL's.
    const std::vector<std::string> l = lines_of(text.substr(934));
    // This has to be an ASSERT: the loop below indexes up to 4 * 26 + 25 = 129 without a bounds
    // check.
    ASSERT_EQ(l.size(), 5u * 26u);
    // Entry 0 is the section line, entries 1 to 24 are the inputs and entry 25 is the empty line.
    // The input index used by the query functions is the entry minus one: cross is entry 5 and
    // input 4, l1 is input 8, start is input 14. Up to Right each serve both the D-pad and the
    // left stick, so the defaults do share keys within one player.
    const std::vector<std::string> first = {"[player1]",        "up        = Up",      "down      = Down",
                                            "left      = Left", "right     = Right",   "cross     = X",
                                            "circle    = S",    "square    = Z",       "triangle  = A",
                                            "l1        = Q",    "r1        = W",       "l2        = E",
                                            "r2        = R",    "l3        = T",       "r3        = Y",
                                            "start     = Return", "select    = Right Shift", "ls_up     = Up",
                                            "ls_down   = Down", "ls_left   = Left",    "ls_right  = Right",
                                            "rs_up     = None", "rs_down   = None",    "rs_left   = None",
                                            "rs_right  = None", ""};
    for (int p = 0; p < 5; ++p)
        for (size_t i = 0; i < first.size(); ++i) {
            // Only the section line differs between players; all five start with the same keys.
            const std::string want = i == 0 ? "[player" + std::to_string(p + 1) + "]" : first[i];
            EXPECT_EQ(l[p * 26 + i], want);
        }
    // The search starts after the header, so commas in the header text do not matter.
    EXPECT_EQ(text.find(',', 934), std::string::npos) << "no alternates: no commas";
    fs::remove_all(d);
}

TEST(Keybinds, ReadGrammarAndQueries)
{
    default_bindings();
    const fs::path d = temp_dir("read");
    const fs::path ini = d / "keybinds.ini";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before init reads it.
    std::ofstream(ini) << "# comment\n"
                          "[player1]\n"
                          "  Cross = X , Mouse1  \n"
                          "circle = SPACE\n"
                          "square = space\n"
                          "start = None\n"
                          "l1 = nosuchkey\n"
                          "bogus = A\n"
                          "[player2]\n"
                          "up = None\n"
                          "[Player3]\n"
                          "up = F1\n"
                          "[player6]\n"
                          "up = F2\n";
    testing::internal::CaptureStdout();
    psx_keybinds_init(ini.string().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + ini.string() + "\n");
    // Values are SDL scancodes: X is 27, Space 44, Up 82. Mouse buttons follow at 512 plus their
    // number, so Mouse1 is 513. This line also shows that "Cross" with a capital and blanks around
    // names and commas are accepted.
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 27);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 513);
    EXPECT_EQ(psx_keybinds_get_button(1, 5), 44);
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 44) << "key names ignore case";
    EXPECT_EQ(psx_keybinds_get_button(1, 14), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, 8), 0) << "an unknown name unbinds";
    EXPECT_EQ(psx_keybinds_get_button(1, 0), 82) << "lines not in the file keep their binding";
    EXPECT_EQ(psx_keybinds_get_button(2, 0), 0);
    EXPECT_EQ(psx_keybinds_get_button(3, 0), 82) << "[Player3] is not a player section";
    EXPECT_EQ(psx_keybinds_get_button(6, 0), 0);
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    // Inputs run from 0 to 23, so 24 is the first index past the end.
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");

    // Pad word: active low, primary or alternate; sticks only from their own inputs.
    EXPECT_EQ(psx_keybinds_pad_word(Keys{27}.k, 1), 0xBFFF);
    // 0xFFFF with bit 13 (circle) and bit 15 (square) cleared: 0xFFFF - 0x2000 - 0x8000 = 0x5FFF.
    EXPECT_EQ(psx_keybinds_pad_word(Keys{44}.k, 1), 0x5FFF) << "one key bound to circle and square";
    // Only bit 7 (left) is cleared. Were up still bound, bit 4 would go too and the word would be
    // 0xFF6F.
    EXPECT_EQ(psx_keybinds_pad_word(Keys{82, 80}.k, 2), 0xFF7F) << "player 2: up unbound, left default";
    // No keyboard state, or a player number out of range as on the next line, reads as nothing
    // pressed.
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), 0xFFFF);
    EXPECT_EQ(psx_keybinds_pad_word(Keys{27}.k, 0), 0xFFFF);
    // 0x11 is deliberately not the centre value 0x80, so a write that merely recentred the third
    // byte would show up.
    uint8_t s[4] = {0x80, 0x80, 0x11, 0x80};
    psx_keybinds_sticks(Keys{80, 79, 82}.k, 1, s);
    EXPECT_EQ(s[0], 0xFF) << "left and right together give right";
    EXPECT_EQ(s[1], 0x00);
    EXPECT_EQ(s[2], 0x11) << "a direction not held leaves its byte";
    EXPECT_TRUE(psx_keybinds_dpad_active(Keys{79}.k, 1));
    EXPECT_FALSE(psx_keybinds_dpad_active(Keys{27}.k, 1));

    // A player whose every input is unbound gets the defaults back on the next read.
    std::ofstream f(ini);
    f << "[player4]\n";
    for (int i = 0; i < 24; ++i) f << psx_keybinds_button_name(i) << " = None\n";
    // The named stream still buffers its text; without this close, init could read an incomplete
    // file.
    f.close();
    psx_keybinds_init(ini.string().c_str());
    EXPECT_EQ(psx_keybinds_get_button(4, 4), 27);
    fs::remove_all(d);
}

TEST(Keybinds, KeyNamesRoundTripThroughTheFile)
{
    default_bindings();
    const fs::path d = temp_dir("round");
    const fs::path ini = d / "keybinds.ini";
    // psx_keybinds_save below takes no path: it writes to the file chosen by this init.
    psx_keybinds_init(ini.string().c_str());
    // Every scancode SDL names, spread over the five players' inputs, mouse buttons as alternates.
    std::vector<int32_t> codes;
    for (int32_t c = 1; c < 512; ++c) {
        const char* n = sdl3::SDL_GetScancodeName(c);
        // Codes without a name are dropped, and so are codes whose name resolves to a different
        // code, since the file stores only names and could not bring them back.
        if (n && n[0] && name_to_scancode(n) == c) codes.push_back(c);
    }
    // Guards the modulo below against an empty list. It also ensures that the 24 consecutive codes
    // given to one player are all different, even where the list wraps; a repeated code would be
    // taken away from the earlier input.
    ASSERT_GT(codes.size(), 100u);
    size_t next = 0;
    std::vector<int32_t> want(5 * 24), want_alt(5 * 24);
    for (int p = 1; p <= 5; ++p)
        for (int i = 0; i < 24; ++i) {
            const int32_t code = codes[next++ % codes.size()];
            psx_keybinds_set_button(p, i, code);
            want[(p - 1) * 24 + i] = code;
            // Inputs 0 to 4 get Mouse1 to Mouse5 (513 to 517); the others get 0, no alternate.
            const int32_t alt = i < 5 ? 513 + i : 0;
            psx_keybinds_set_button_alt(p, i, alt);
            want_alt[(p - 1) * 24 + i] = alt;
        }
    psx_keybinds_save();
    // Back to the defaults, so that the values compared below can only have come from the file.
    for (int p = 1; p <= 5; ++p) psx_keybinds_reset_player(p);
    psx_keybinds_init(ini.string().c_str());
    for (int p = 1; p <= 5; ++p)
        for (int i = 0; i < 24; ++i) {
            EXPECT_EQ(psx_keybinds_get_button(p, i), want[(p - 1) * 24 + i]) << p << "/" << i;
            EXPECT_EQ(psx_keybinds_get_button_alt(p, i), want_alt[(p - 1) * 24 + i]) << p << "/" << i;
        }
    EXPECT_NE(slurp(ini).find(", Mouse1\n"), std::string::npos) << "an alternate follows a comma";
    // Aliases and spellings the grammar adds to SDL's names.
    const std::pair<const char*, int32_t> aliases[] = {{"enter", 40}, {"ESC", 41},       {"rshift", 229},
                                                       {"Mouse 1", 0}, {"mouse5", 517},  {"RMB", 515},
                                                       {"mouse x2", 517}, {"mouse6", 0}, {"", 0}};
    for (const auto& a : aliases) EXPECT_EQ(name_to_scancode(a.first), a.second) << a.first;
    fs::remove_all(d);
}

TEST(Keybinds, OneInputPerKeyAndPaths)
{
    default_bindings();
    // Q (20) is l1's key; binding it to cross takes it away from l1.
    psx_keybinds_reset_player(1);
    psx_keybinds_reset_player(2);
    psx_keybinds_set_button(1, 4, 20);
    EXPECT_EQ(psx_keybinds_get_button(1, 8), 0);
    // Cross now holds Q as its primary, and circle takes it as an alternate.
    psx_keybinds_set_button_alt(1, 5, 20);
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 0) << "an alternate takes the key from every primary";
    EXPECT_EQ(psx_keybinds_get_button(2, 8), 20) << "other players keep theirs";
    psx_keybinds_set_button(1, 30, 20);  // out of range: nothing

    // The last path component counts as a file name when it contains a dot and is replaced by
    // keybinds.ini; otherwise it is a folder. Both slash and backslash separate components. That
    // is why init can be given a folder or the ini file itself.
    EXPECT_EQ(keybinds_path_for(""), "keybinds.ini");
    EXPECT_EQ(keybinds_path_for("/opt/game/"), "/opt/game/keybinds.ini");
    EXPECT_EQ(keybinds_path_for("/opt/game"), "/opt/game/keybinds.ini") << "no dot: a folder";
    EXPECT_EQ(keybinds_path_for("/opt/game/run.exe"), "/opt/game/keybinds.ini");
    EXPECT_EQ(keybinds_path_for("C:\\game\\run.exe"), "C:\\game\\keybinds.ini");
    EXPECT_EQ(keybinds_path_for("run.exe"), "keybinds.ini");
}

TEST(Keybinds, UnreadableFileIsLeftAlone)
{
    default_bindings();
    test_files::run_unprivileged([] {
        const fs::path d = temp_dir("unreadable");
        const fs::path ini = d / "keybinds.ini";
        std::ofstream(ini) << "[player1]\ncross = Q\n";
        // The file exists but cannot be opened, which must not be treated like a missing file:
        // that would write the defaults over it.
        chmod(ini.c_str(), 0);
        // Root ignores the mode bits, so the condition under test cannot be produced there.
        if (access(ini.c_str(), R_OK) == 0) {
            fs::remove_all(d);
            GTEST_SKIP() << "running with permission to read anything";
        }
        testing::internal::CaptureStdout();
        psx_keybinds_init(ini.string().c_str());
        // Neither the "Wrote" nor the "Loaded" message appears.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // The test itself needs read permission again to compare the contents.
        chmod(ini.c_str(), 0600);
        EXPECT_EQ(slurp(ini), "[player1]\ncross = Q\n");
        EXPECT_EQ(psx_keybinds_get_button(1, 4), 27) << "the defaults serve this run";
        fs::remove_all(d);
    });
}

// ---- host hotkeys ----

enum { kFullscreen, kTurbo, kVolumeUp, kVolumeDown, kDisplayPerf, kRewind, kSaveStateMenu, kScanlines, kTurboToggle };
// Bits of SDL's modifier mask. Left and right keys have separate bits, so a binding that says only
// "Alt" has to accept either one.
constexpr uint16_t kLAlt = 0x0100, kRAlt = 0x0200, kLCtrl = 0x0040, kLShift = 0x0001, kCaps = 0x2000;

// The label is copied into the string before buf goes out of scope.
std::string label(int action)
{
    char buf[64];
    return host_keymap_label(action, buf, sizeof buf);
}

// The first labels are read before any load, and the key map is process state. This case therefore
// has to run before ConfigFileKeyMap, as it does in definition order.
TEST(HostKeymap, DefaultsModifiersAndLabelsBeforeAnyFile)
{
    EXPECT_EQ(label(kRewind), "F8");
    EXPECT_EQ(label(kSaveStateMenu), "F7");
    EXPECT_EQ(label(kTurbo), "");
    // Loading without a path installs the default bindings that the matches below rely on.
    host_keymap_load(nullptr);
    // Alt+Return with either Alt key, not without; Ctrl+F is Fullscreen, plain F DisplayPerf.
    EXPECT_TRUE(host_keymap_match_event(kFullscreen, 0x0D, 40, kLAlt));
    EXPECT_TRUE(host_keymap_match_event(kFullscreen, 0x0D, 40, kRAlt | kCaps));
    EXPECT_FALSE(host_keymap_match_event(kFullscreen, 0x0D, 40, 0));
    EXPECT_TRUE(host_keymap_match_event(kFullscreen, 0x66, 9, kLCtrl));
    // Modifiers must match exactly: a binding without any does not fire while Ctrl is held. Caps
    // Lock, as above, is ignored.
    EXPECT_FALSE(host_keymap_match_event(kDisplayPerf, 0x66, 9, kLCtrl));
    EXPECT_TRUE(host_keymap_match_event(kDisplayPerf, 0x66, 9, 0));
    EXPECT_TRUE(host_keymap_match_event(kScanlines, 0, 63, 0)) << "by scancode alone";
    // The last action is kTurboToggle, 8, so 9 is out of range and matches nothing.
    EXPECT_FALSE(host_keymap_match_event(9, 0x66, 9, 0));
    bool keys[512] = {};
    // Scancode 43 is Tab. This query polls the key state instead of matching one event.
    keys[43] = true;
    EXPECT_TRUE(host_keymap_down(kTurbo, keys, 0));
    EXPECT_FALSE(host_keymap_down(kTurbo, keys, kLShift));
    EXPECT_EQ(label(kFullscreen), "ALT+RETURN");
    EXPECT_EQ(label(kVolumeUp), "KEYPAD +");
    EXPECT_EQ(label(-1), "");
    // Room for three characters and the terminator, so "ALT+RETURN" is cut to "ALT".
    char tiny[4];
    EXPECT_STREQ(host_keymap_label(kFullscreen, tiny, sizeof tiny), "ALT");
    EXPECT_STREQ(host_keymap_label(kTurboToggle), "F9") << "the one-argument form of the savestate views";
}

TEST(HostKeymap, ConfigFileKeyMap)
{
    const fs::path d = temp_dir("keymap");
    const fs::path ini = d / "config.ini";
    // Turbo under [Other] must be ignored, while the indented, lower-case [keymap] is still
    // recognised.
    std::ofstream(ini) << "[Other]\n"
                          "Turbo = F1\n"
                          "  [keymap]\n"
                          "; comment\n"
                          "Turbo =\n"
                          "fullscreen = A, B, C, D, E\n"
                          "DisplayPerf = ctrl+SHIFT+F\n"
                          "Rewind = None, (unbound)\n"
                          "VolumeUp = Bogus\n"
                          "VolumeDown = [\n"
                          "Scanlines = Keypad {\n"
                          "Unknown = F2\n";
    // Only 'Bogus' is reported. The unbinding words and the unknown action name "Unknown" pass
    // silently.
    testing::internal::CaptureStderr();
    host_keymap_load(ini.string().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "host_keymap: unknown key 'Bogus'\n");
    bool keys[512] = {};
    keys[43] = true;
    EXPECT_FALSE(host_keymap_down(kTurbo, keys, 0)) << "Turbo named with no key: no Tab default";
    // D is the fourth key in the list. With scancode 0 the match rests on the keycode, which is
    // lower case although the file says "D".
    EXPECT_TRUE(host_keymap_match_event(kFullscreen, 'd', 0, 0));
    EXPECT_FALSE(host_keymap_match_event(kFullscreen, 'e', 0, 0)) << "four bindings at most";
    EXPECT_FALSE(host_keymap_match_event(kFullscreen, 0x0D, 40, kLAlt)) << "the file replaced the defaults";
    EXPECT_TRUE(host_keymap_match_event(kDisplayPerf, 'f', 9, kLCtrl | kLShift));
    // Ctrl+Shift needs both keys and nothing more: none, one alone, or both with Alt added all
    // fail. The casts give the braced list a single element type, since 0 and the result of | are
    // int.
    for (uint16_t m : {uint16_t(0), kLCtrl, kLShift, uint16_t(kLCtrl | kLAlt | kLShift)})
        EXPECT_FALSE(host_keymap_match_event(kDisplayPerf, 'f', 9, m)) << m;
    EXPECT_EQ(label(kDisplayPerf), "CTRL+SHIFT+F");
    EXPECT_EQ(label(kRewind), "") << "explicitly unbound";
    EXPECT_EQ(label(kVolumeUp), "") << "only an unknown key: unbound";
    // As a value, "[" is a key name and does not start a section.
    EXPECT_EQ(label(kVolumeDown), "LBRK");
    EXPECT_EQ(label(kScanlines), "KEYPAD ?") << "characters above Z";
    EXPECT_EQ(label(kSaveStateMenu), "F7") << "not in the file: its default";
    EXPECT_TRUE(ieq("KeyMap", "keymap"));
    EXPECT_FALSE(ieq("KeyMap", nullptr));
    fs::remove_all(d);
}

}  // namespace
