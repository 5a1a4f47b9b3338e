// What the bindings writers put in a file reads back the same: gamepad ids and names from a
// hand-edited input.ini that could not be written back as read, hotkeys whose key name is a
// control character, and a hotkey set in a config.ini with [KeyMap] twice or a zero byte in a line.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/binds/binds.h"
#include "launcher/model/launcher_model.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// The remembered pads as (id, name), in the store's order.
std::vector<std::pair<std::string, std::string>> pads(const std::string& ini)
{
    std::vector<std::pair<std::string, std::string>> out;
    char guid[48];
    for (int i = 0; vui_psx_pad_binds_known_at(ini.c_str(), i, guid, sizeof guid, nullptr, 0); ++i) {
        char name[80];
        vui_psx_pad_binds_name(ini.c_str(), guid, name, sizeof name);
        out.emplace_back(guid, name);
    }
    return out;
}

TEST(BindsRoundTrip, PadIdsAndNamesReadBackAsWritten)
{
    const fs::path dir = test_files::fresh_temp_dir("launcher_pad_roundtrip_", "t");
    const std::string ini = (dir / "input.ini").string();
    using Pads = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        std::string text;
        Pads want;
    } cases[] = {
        // "=" in an id would split its [gamepads] line; "#" or ";" first would make it a comment.
        {"ids a [gamepads] line cannot hold", "[mapping.ep = me]\nup = a\n[mapping.#x]\nup = b\n[mapping.;y]\nup = c\n", {}},
        // The store keeps 39 bytes of an id and 63 of a name; a cut that ends in a blank loses it,
        // as the next read would.
        {"cuts that end in a blank",
         "[gamepads]\n" + std::string(38, 'a') + " b = " + std::string(62, 'n') + " tail\n",
         {{std::string(38, 'a'), std::string(62, 'n')}}},
        {"a padded section name", "[mapping.  pad  ]\nup = a\n[gamepads]\npad = Pad\n", {{"pad", "Pad"}}},
        // A line is read whole, however long: text past 255 bytes is no line of its own.
        {"a long line", "; " + std::string(253, 'x') + "[gamepads]\nlost = Pad\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(ini, c.text);
        vui_psx_pad_binds_init(ini.c_str());
        EXPECT_EQ(pads(ini), c.want);
        // Written (any edit rewrites the file) and read again: the same pads.
        vui_psx_pad_binds_remember(ini.c_str(), "03000000de280000ff11000001000000", "Other", -1);
        const Pads written = pads(ini);
        vui_psx_pad_binds_init(ini.c_str());
        EXPECT_EQ(pads(ini), written);
    }
    fs::remove_all(dir);
}

TEST(BindsRoundTrip, DeletedPadStaysDeleted)
{
    // A section header after a vertical tab or a form feed is a header to the reader, so the
    // writer must count it as one of its own sections and not keep it as a foreign line.
    const fs::path dir = test_files::fresh_temp_dir("launcher_pad_roundtrip_", "delete");
    const std::string ini = (dir / "input.ini").string();
    for (const char* lead : {"\v", "\f", " \t"}) {
        SCOPED_TRACE(static_cast<int>(lead[0]));
        put(ini, std::string("[user]\nk = v\n") + lead + "[mapping.abc]\nname = Old\nl2 = lefttrigger\n" + lead + "[gamepads ]\nabc = Old\n");
        vui_psx_pad_binds_init(ini.c_str());
        ASSERT_EQ(pads(ini), (std::vector<std::pair<std::string, std::string>>{{"abc", "Old"}}));
        vui_psx_pad_binds_delete(ini.c_str(), "abc");
        vui_psx_pad_binds_init(ini.c_str());
        EXPECT_TRUE(pads(ini).empty());
        EXPECT_NE(test_files::read_whole_file(ini).find("[user]\nk = v\n"), std::string::npos);
    }
    fs::remove_all(dir);
}

TEST(BindsRoundTrip, SecondSaveOfThePadStoreChangesNothing)
{
    // Carriage returns at a foreign line's end all go at the first save, not one per save.
    const fs::path dir = test_files::fresh_temp_dir("launcher_pad_roundtrip_", "resave");
    const std::string ini = (dir / "input.ini").string();
    put(ini, "[user]\r\nk = v\r\r\r\n[gamepads]\nabc = Pad\n");
    vui_psx_pad_binds_init(ini.c_str());
    vui_psx_pad_binds_remember(ini.c_str(), "abc", nullptr, -1);
    const std::string first = test_files::read_whole_file(ini);
    EXPECT_EQ(first.rfind("[user]\nk = v\n", 0), 0u) << first;
    vui_psx_pad_binds_remember(ini.c_str(), "abc", nullptr, -1);
    EXPECT_EQ(test_files::read_whole_file(ini), first);
    fs::remove_all(dir);
}

TEST(BindsRoundTrip, HotkeyNamedByAControlCharacterHasNoText)
{
    char value[64] = "x";
    launcher_hotkey_value('\n', 0x0001 /* left shift */, value, sizeof value);
    EXPECT_STREQ(value, "");
    launcher_hotkey_value('a', 0x0001, value, sizeof value);
    EXPECT_STREQ(value, "Shift+A");
}

TEST(BindsRoundTrip, HotkeySetInTheLastOfTwoKeyMapSections)
{
    // Readers take the last assignment, so the writer changes that one; an earlier one stays
    // (it is overridden) and a key the file lacks goes to the first section.
    const fs::path dir = test_files::fresh_temp_dir("launcher_keymap_roundtrip_", "t");
    const std::string cfg = (dir / "config.ini").string();
    put(cfg, "[KeyMap]\nFullscreen = F11\nPause = P\n\n[Video]\nScale = 2\n[keymap]\nFullscreen = Alt+Return # old\n");
    EXPECT_EQ(launcher_ini_kv_write(cfg.c_str(), "KeyMap", "Fullscreen", "Shift+W"), 1);
    EXPECT_EQ(launcher_ini_kv_write(cfg.c_str(), "KeyMap", "Turbo", "Tab"), 1);
    EXPECT_EQ(test_files::read_whole_file(cfg),
              "[KeyMap]\nFullscreen = F11\nPause = P\nTurbo = Tab\n\n[Video]\nScale = 2\n[keymap]\nFullscreen = Shift+W\n");
    g_launcher_config_path = cfg.c_str();
    auto m = std::make_unique<LauncherModel>();
    launcher_binds_read_hotkey_labels(m.get());
    g_launcher_config_path = nullptr;
    EXPECT_STREQ(m->hotkey_labels[0], "Shift+W");
    EXPECT_STREQ(m->hotkey_labels[4], "Tab");

    // A zero byte ends a line for the front end, so "Fullscreen<NUL> = x" assigns nothing.
    const std::string nul_line = std::string("[KeyMap]\nFullscreen = F11\nFullscreen") + '\0' + " = T\n";
    put(cfg, nul_line);
    g_launcher_config_path = cfg.c_str();
    launcher_binds_read_hotkey_labels(m.get());
    EXPECT_STREQ(m->hotkey_labels[0], "F11");
    launcher_binds_set_hotkey(m.get(), 0, 'w', 0x0001);
    launcher_binds_read_hotkey_labels(m.get());
    g_launcher_config_path = nullptr;
    EXPECT_STREQ(m->hotkey_labels[0], "Shift+W");

    // "[KeyMap<tab>" has no "]": its name is "KeyMap<tab>" to the writer, so it is no [KeyMap]
    // to the labels either.
    put(cfg, "[KeyMap]\nReset = Ctrl+R\n[KeyMap\t\nReset =\n");
    g_launcher_config_path = cfg.c_str();
    launcher_binds_read_hotkey_labels(m.get());
    EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R");
    launcher_binds_set_hotkey(m.get(), 1, 'r', 0x0001);
    launcher_binds_read_hotkey_labels(m.get());
    g_launcher_config_path = nullptr;
    EXPECT_STREQ(m->hotkey_labels[1], "Shift+R");
    fs::remove_all(dir);
}

}  // namespace
