// Binding files of the library's other systems: each store read back after its own writes, the
// grammar of hand-written files, foreign lines kept and the files created or completed on read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/binds/binds.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string get(const fs::path& p) { return test_files::read_whole_file(p); }

// The directory and whatever the stores create in it go away with the object, also when a test
// returns early.
struct Dir {
    fs::path d = test_files::fresh_temp_dir("launcher_other_", "t");
    ~Dir() { fs::remove_all(d); }
    std::string at(const char* name) const { return (d / name).string(); }
};

// Copies the kind and value of both slots of all 18 inputs, for the keyboard (device 0) and the
// pad (device 1), so that the whole store can be compared before and after a reload. The arrays
// hold plain ints without padding, so memcmp compares just the values.
struct N64Snapshot {
    int kind[2][18][2], value[2][18][2];
    explicit N64Snapshot(const std::string& p)
    {
        for (int d = 0; d < 2; ++d)
            for (int i = 0; i < 18; ++i)
                for (int s = 0; s < 2; ++s) vui_n64_binds_get(p.c_str(), d, i, s, &kind[d][i][s], &value[d][i][s]);
    }
    bool operator==(const N64Snapshot& o) const
    {
        return std::memcmp(kind, o.kind, sizeof kind) == 0 && std::memcmp(value, o.value, sizeof value) == 0;
    }
};

TEST(N64Bindings, DefaultsEditsAndReadBack)
{
    Dir t;
    const std::string cfg = t.at("input.cfg");
    vui_n64_binds_init(cfg.c_str());
    EXPECT_FALSE(fs::exists(cfg));  // nothing written before an edit
    int k = 0, v = 0;
    // The arguments after the path are device, input and slot. Kind 1 is a key, and 44 is the
    // scancode of Space.
    vui_n64_binds_get(cfg.c_str(), 0, 2, 1, &k, &v);  // Z's alternate: Space
    EXPECT_EQ(k, 1);
    EXPECT_EQ(v, 44);
    vui_n64_binds_get(cfg.c_str(), 1, 2, 1, &k, &v);  // Z on the pad: axis+ 5 as its second slot
    EXPECT_EQ(k, 3);
    EXPECT_EQ(v, 5);
    // There is no device 2. The call still fills both outputs with kind 0 and value -1, the same
    // pair that is passed below to unbind a slot.
    vui_n64_binds_get(cfg.c_str(), 2, 0, 0, &k, &v);
    EXPECT_EQ(k, 0);
    EXPECT_EQ(v, -1);

    vui_n64_binds_set(cfg.c_str(), 0, 0, 0, 1, 4);   // A on the A key
    vui_n64_binds_set(cfg.c_str(), 1, 10, 0, 4, 2);  // C_UP on axis- 2
    vui_n64_binds_set(cfg.c_str(), 0, 3, 1, 0, -1);  // START's alternate unbound
    // After the first edit the file holds the complete table, including inputs that were not
    // touched, such as pad.STICK_RIGHT. That is why STICK_RIGHT can be searched for here.
    const std::string text = get(cfg);
    EXPECT_EQ(text.substr(0, 2), "# ");
    EXPECT_NE(text.find("\nkb.A.0=key:4\nkb.A.1=none\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npad.C_UP.0=axis-:2\n"), std::string::npos);
    EXPECT_NE(text.find("\nkb.START.1=none\n"), std::string::npos);
    EXPECT_NE(text.find("\npad.STICK_RIGHT.1=none\n"), std::string::npos);
    // Taken before the reload and compared after it, so a binding that is written in a form the
    // reader does not take back shows up as a difference.
    const N64Snapshot before(cfg);
    vui_n64_binds_init(cfg.c_str());
    EXPECT_TRUE(N64Snapshot(cfg) == before);

    // Hand-written: a first slot clears the second; bad lines leave their inputs alone.
    put(cfg, "# mine\n\nkb.Z.0=key:5\npad.B.1=joyaxis-:3\nkb.A=key:9\nxx.A.0=key:9\nkb.A.2=key:9\n"
             "kb.A.0=key:\nkb.a.0=key:9\nkb.L.0=none\n");
    vui_n64_binds_init(cfg.c_str());
    vui_n64_binds_get(cfg.c_str(), 0, 2, 0, &k, &v);
    // Kind and value are packed into one number for the check: 1005 is kind 1 with value 5, and
    // 7003 below is kind 7 (joyaxis-) with value 3.
    EXPECT_EQ(k * 1000 + v, 1005);
    vui_n64_binds_get(cfg.c_str(), 0, 2, 1, &k, &v);
    // Z's alternate was Space by default. The file gives only kb.Z.0, and that line alone empties
    // the second slot.
    EXPECT_EQ(k, 0);
    vui_n64_binds_get(cfg.c_str(), 1, 1, 1, &k, &v);
    EXPECT_EQ(k * 1000 + v, 7003);
    vui_n64_binds_get(cfg.c_str(), 0, 0, 0, &k, &v);
    // The five bad lines lack a slot, name an unknown device, use slot 2, have no number, or write
    // the input in lower case. Reading 27 and not the 4 set earlier also shows that init starts
    // again from the defaults.
    EXPECT_EQ(k * 1000 + v, 1027);  // A kept its default
    vui_n64_binds_get(cfg.c_str(), 0, 8, 0, &k, &v);
    EXPECT_EQ(k, 0);
    vui_n64_binds_reset_device(cfg.c_str(), 0);
    vui_n64_binds_get(cfg.c_str(), 0, 2, 0, &k, &v);
    // Resetting the keyboard replaces the key 5 from the file with Z's default, scancode 225 (Left
    // Shift).
    EXPECT_EQ(k * 1000 + v, 1225);

    // Values outside the named ranges still get a text: an unknown key shows its number, an
    // unknown pad button or axis a general word. Unbound is shown as a dash, three bytes in UTF-8,
    // so the length in bytes is not the width on screen.
    const struct { int kind, value; const char* text; } labels[] = {
        {1, 4, "A"},           {1, 9999, "Key 9999"}, {2, 11, "D-Pad Up"},      {2, 20, "Button"},
        {3, 0, "L-Stick Right"}, {4, 1, "L-Stick Up"}, {3, 4, "LT"},            {4, 9, "Axis-"},
        {5, 3, "Btn 3"},       {6, 2, "Axis 2+"},     {7, 2, "Axis 2-"},        {0, -1, "\xE2\x80\x94"},
    };
    char b[32];
    for (const auto& l : labels) {
        vui_n64_binds_label(l.kind, l.value, b, sizeof b);
        EXPECT_STREQ(b, l.text) << l.kind << " " << l.value;
    }
}

TEST(N64Bindings, PadProfilesBesideInputCfg)
{
    Dir t;
    char ini[1024];
    // The profile file gets its name from the path of input.cfg with the extension changed, so
    // both sit in the same directory.
    vui_n64_pad_binds_path(t.at("input.cfg").c_str(), ini, sizeof ini);
    EXPECT_EQ(std::string(ini), t.at("input.ini"));
    vui_pad_binds_init(&kN64PadSpec, ini);
    // Profiles are keyed by the pad's id string, which becomes the section name [mapping.00aa].
    // Index 10 is c_up, and direction -1 is written as the minus sign in leftx-.
    vui_pad_binds_set(&kN64PadSpec, ini, "00aa", 10, 2, 0, -1);  // c_up on leftx-
    vui_pad_binds_save_profile(&kN64PadSpec, ini, "00aa", "Stick Pad", 0, 20);
    char label[48];
    vui_pad_binds_label(&kN64PadSpec, ini, "00aa", 2, label, sizeof label);
    // Index 2 was not edited, so the new profile still has its default for it.
    EXPECT_STREQ(label, "lefttrigger+");
    const std::string text = get(ini);
    EXPECT_EQ(text.rfind("; N64 input mapping.", 0), 0u) << text;
    // The key column is as wide as the longest key.
    EXPECT_NE(text.find("\nstick_right = leftx+\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[mapping.00aa]\ndeadzone    = 20\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nc_up        = leftx-\n"), std::string::npos) << text;
    EXPECT_EQ(vui_pad_binds_deadzone(&kN64PadSpec, ini, "00aa"), 20);
    // An id without a saved profile gets the default dead zone of 15, not the 20 saved for the
    // other pad.
    EXPECT_EQ(vui_pad_binds_deadzone(&kN64PadSpec, ini, "00bb"), 15);
}

TEST(SnesTokens, LegacyTokensAndRows)
{
    const struct { const char* in; const char* out; } rows[] = {
        {"DpadUp", "dpup"}, {"dpadright", "dpright"}, {"A", "a"},           {"Guide", "guide"},
        {"LB", "leftshoulder"}, {"r1", "rightshoulder"}, {"L2", "lefttrigger"}, {"R3", "rightstick"},
        {"Paddle1", "none"}, {"", "none"}, {"dpadupdpadupdpadupdpadup", "none"},
    };
    // Tokens match regardless of case and in several spellings, such as LB or r1. Whatever is not
    // known, empty or null becomes "none"; the long repeated text checks that a token is not
    // accepted for its beginning alone.
    for (const auto& r : rows) EXPECT_STREQ(vui_snes_pad_binds_legacy_token(r.in), r.out) << r.in;
    EXPECT_STREQ(vui_snes_pad_binds_legacy_token(nullptr), "none");
    // Maps the rows of the UI to the store's indexes. The first four agree, rows 4 to 9 are
    // shifted by two, and the last two rows go to 5 and 4, so each index from 0 to 11 is used
    // once.
    const int want[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
    for (int r = 0; r < 12; ++r) EXPECT_EQ(vui_snes_pad_binds_index_from_ui(r), want[r]);
    EXPECT_EQ(vui_snes_pad_binds_index_from_ui(12), -1);
    EXPECT_EQ(vui_snes_pad_binds_index_from_ui(-1), -1);
}

TEST(NesBindings, NewFileCameraCompletionAndFlags)
{
    Dir t;
    const std::string kb = t.at("keybinds.ini");
    vui_nes_binds_init(kb.c_str());
    const std::string text = get(kb);
    EXPECT_EQ(text.rfind("# NES Controller Keybinds\n# Edit key names to customize. Use SDL key names.\n", 0), 0u);
    // The backslash is doubled only in the C++ source; the file has a single one, the name of that
    // key.
    EXPECT_NE(text.find("\n\n[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\n"),
              std::string::npos);
    EXPECT_NE(text.find("mouse = true\n"), std::string::npos);
    EXPECT_NE(text.find("[camera]\n# "), std::string::npos);
    EXPECT_NE(text.find("\ntoggle = Keypad 0\n"), std::string::npos);
    EXPECT_NE(text.find("[gamepad2]\na = a,b\nb = x,y\n"), std::string::npos);
    EXPECT_NE(text.find("deadzone = 16000\nanalog = true\n"), std::string::npos);

    // A file of the user's: no [camera] yet, flags in other spellings, an Alt shorthand.
    put(kb, "; mine\n[Player1]\nup = I\n[player1]\n  UP =  W  \nA = lalt\n[zapper]\nmouse = Yes\ncrosshair = off\n"
            "[other]\nkeep = 1\n");
    vui_nes_binds_init(kb.c_str());
    // Index 0 is up. The key UP matches in capitals and the spaces around W are dropped, while the
    // section name has to be in lower case.
    EXPECT_EQ(vui_nes_binds_get(kb.c_str(), 0, 0), 26);  // W ([Player1] is not a section of this file)
    // Index 4 is a. The value lalt reads as 0, unbound, and does not fall back to the default Z.
    EXPECT_EQ(vui_nes_binds_get(kb.c_str(), 0, 4), 0);
    EXPECT_EQ(vui_nes_binds_get(kb.c_str(), 1, 0), 26);  // player 2's default
    // The starting values are the opposite of what the file says, so a call that left them alone
    // would fail the checks. Yes counts as on and off as off.
    int mouse = 0, cross = 1;
    vui_nes_zapper_get(kb.c_str(), &mouse, &cross);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(cross, 0);
    // Loading alone changed the file: the absent [camera] section was added at the end after an
    // empty line, below the user's own [other] section.
    const std::string completed = get(kb);
    EXPECT_NE(completed.find("[other]\nkeep = 1\n\n[camera]\nlook_up = Keypad 8\nlook_down = Keypad 2\n"),
              std::string::npos)
        << completed;
    EXPECT_NE(completed.find("reset = Keypad 5\ntoggle = Keypad 0\n"), std::string::npos);
    // Edits write only their own lines.
    vui_nes_binds_set(kb.c_str(), 1, 5, 0);
    vui_nes_zapper_set(kb.c_str(), 0, 1);
    vui_nes_camera_bind_set(kb.c_str(), 11, 44);
    const std::string edited = get(kb);
    EXPECT_NE(edited.find("; mine\n[Player1]\nup = I\n"), std::string::npos);
    // The file had no [player2] section, so the edit creates one, and b comes first under its
    // header. The flags are rewritten as true and false whatever spelling they had.
    EXPECT_NE(edited.find("[player2]\nb = None\n"), std::string::npos) << edited;
    EXPECT_NE(edited.find("mouse = false\ncrosshair = true\n"), std::string::npos);
    EXPECT_NE(edited.find("toggle = Space\n"), std::string::npos);
    vui_nes_binds_init(kb.c_str());
    EXPECT_EQ(vui_nes_binds_get(kb.c_str(), 1, 5), 0);
    EXPECT_EQ(vui_nes_camera_bind_get(kb.c_str(), 11), 44);
    // Both resets are followed by a reload, so the defaults are checked as stored in the file: 98
    // is Keypad 0 for toggle and 15 is L for player 2's b.
    vui_nes_camera_bind_reset(kb.c_str());
    vui_nes_binds_reset(kb.c_str(), 1);
    vui_nes_binds_init(kb.c_str());
    EXPECT_EQ(vui_nes_camera_bind_get(kb.c_str(), 11), 98);
    EXPECT_EQ(vui_nes_binds_get(kb.c_str(), 1, 5), 15);
}

TEST(GenesisBindings, SectionsRewrittenInPlace)
{
    Dir t;
    const std::string ini = t.at("settings.ini");
    put(ini, "[video]\nscale = 2\n[input.p1]\n  key.A = 9\npad.A = axis:2:-\npad.B = bogus\n# note\n\n[audio]\nrate = 1\n");
    vui_genesis_binds_init(ini.c_str());
    EXPECT_EQ(vui_genesis_binds_get_key(ini.c_str(), 0, 4), 9);
    int k = 0, n = 0, d = 0;
    vui_genesis_binds_get_pad(ini.c_str(), 0, 4, &k, &n, &d);
    // Kind, number and direction are packed as 2 * 100 + 2 * 10 - 1 = 219: kind 2 is an axis, and
    // minus is direction -1.
    EXPECT_EQ(k * 100 + n * 10 + d, 219);  // axis 2, minus
    vui_genesis_binds_get_pad(ini.c_str(), 0, 5, &k, &n, &d);
    EXPECT_EQ(k, 0);  // not a pad text: cleared
    vui_genesis_binds_get_pad(ini.c_str(), 1, 11, &k, &n, &d);
    // The file has no [input.p2] section, so player 2 has the defaults. Kind 1 is a button, hence
    // 1 * 100 + 4.
    EXPECT_EQ(k * 100 + n, 104);  // Mode on button 4

    vui_genesis_binds_set_key(ini.c_str(), 0, 0, 26);
    std::string text = get(ini);
    // Lines already in the section stay in place with their spacing made uniform, and the
    // unreadable pad.B is written as none. Inputs that had no line are added after the comment,
    // before the empty line that ends the section.
    EXPECT_EQ(text.rfind("[video]\nscale = 2\n[input.p1]\nkey.A = 9\npad.A = axis:2:-\npad.B = none\n# note\n"
                         "key.Up = 26\n", 0),
              0u)
        << text;
    EXPECT_NE(text.find("\npad.Mode = button:4\n\n[audio]\nrate = 1\n"), std::string::npos) << text;
    // Saving player 1 does not create a section for player 2; the first edit of player 2 below
    // adds it at the end with its other inputs as well.
    EXPECT_EQ(text.find("[input.p2]"), std::string::npos);
    // Only the sign of the direction is kept: -5 is written as a minus and read back as -1, so the
    // packed value below is 200 + 10 - 1 = 209.
    vui_genesis_binds_set_pad(ini.c_str(), 1, 0, 2, 1, -5);
    text = get(ini);
    EXPECT_NE(text.find("rate = 1\n\n[input.p2]\nkey.Up = 12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pad.Up = axis:1:-\n"), std::string::npos);
    vui_genesis_binds_init(ini.c_str());
    vui_genesis_binds_get_pad(ini.c_str(), 1, 0, &k, &n, &d);
    EXPECT_EQ(k * 100 + n * 10 + d, 209);
    EXPECT_EQ(vui_genesis_binds_get_key(ini.c_str(), 0, 0), 26);
    vui_genesis_binds_reset(ini.c_str(), 1);
    vui_genesis_binds_init(ini.c_str());
    vui_genesis_binds_get_pad(ini.c_str(), 1, 0, &k, &n, &d);
    EXPECT_EQ(k * 100 + n, 111);
}

TEST(GameBoyBindings, LinesReplacedOthersKept)
{
    Dir t;
    const std::string ini = t.at("runtime_prefs.ini");
    put(ini, "volume=3\r\n  keyboard.a.0 = key:4\nkeyboard.b.0=none\nkeyboard.up.0=key:x\n");
    vui_gb_binds_init(ini.c_str());
    // Index 4 is a. The indentation and the spaces around the equals sign do not keep the line
    // from being read.
    EXPECT_EQ(vui_gb_binds_get(ini.c_str(), 4), 4);
    EXPECT_EQ(vui_gb_binds_get(ini.c_str(), 5), 0);
    EXPECT_EQ(vui_gb_binds_get(ini.c_str(), 0), 82);  // unreadable value: the default stays
    // Index 7 is select, and 44 is Space. This one edit also rewrites the other keyboard lines,
    // which the next check covers.
    vui_gb_binds_set(ini.c_str(), 7, 44);
    const std::string text = get(ini);
    // Known lines keep their position and lose their extra spaces, the unreadable up line now
    // holds its default 82, and inputs without a line follow, starting with down. The volume line
    // keeps its text but loses its carriage return.
    EXPECT_EQ(text.rfind("volume=3\nkeyboard.a.0=key:4\nkeyboard.b.0=none\nkeyboard.up.0=key:82\n"
                         "keyboard.down.0=key:81\n", 0),
              0u)
        << text;
    EXPECT_NE(text.find("keyboard.select.0=key:44\n"), std::string::npos);
    vui_gb_binds_init(ini.c_str());
    EXPECT_EQ(vui_gb_binds_get(ini.c_str(), 7), 44);
    vui_gb_binds_reset(ini.c_str());
    vui_gb_binds_init(ini.c_str());
    // 42 is Backspace, select's default. Index 8 lies past select and reads as 0, the same as an
    // unbound input.
    EXPECT_EQ(vui_gb_binds_get(ini.c_str(), 7), 42);
    EXPECT_EQ(vui_gb_binds_get(ini.c_str(), 8), 0);
}

}  // namespace
