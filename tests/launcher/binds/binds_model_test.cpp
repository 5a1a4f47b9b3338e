// The bindings layer over the model: key conflicts and labels, pad assignment from the connected
// list and from input.ini, renaming, deletion and the profiles saved at launch.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "launcher/binds/binds.h"
#include "launcher/model/launcher_model.h"
#include "../model/model_fixture.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

struct Fixture {
    WorkDir dir{"binds"};
    std::unique_ptr<LauncherModel> m = new_model();
    std::string cfg = (dir / "config.ini").string(), kb = (dir / "keybinds.ini").string();
    std::string in = (dir / "input.ini").string();
    VarnokLauncherCDescriptor d = psx_descriptor();
    explicit Fixture(int ports = 2)
    {
        d.port_count = ports;
        d.config_ini_path = cfg.c_str();
        d.keybinds_path = kb.c_str();
        VarnokLauncherCSettings s = blank_settings();
        launcher_model_init(m.get(), &s, &d, nullptr);
    }
    void load() { launcher_binds_load(m.get(), cfg.c_str(), kb.c_str()); }
};

ConnectedPad pad(uint32_t id, const char* name, const char* guid)
{
    ConnectedPad p{};
    p.instance_id = id;
    std::strcpy(p.name, name);
    std::strcpy(p.guid, guid);
    return p;
}

TEST(BindsModel, KeyConflictsAndLabels)
{
    Fixture f;
    f.load();
    EXPECT_STREQ(f.m->key_labels[0][6], "X");
    EXPECT_STREQ(f.m->pad_labels[0][6], "a");
    EXPECT_STREQ(f.m->key_labels[6][6], "(unbound)");  // players 6 to 8 have no keys
    const int q = 20, cross = 6, circle = 5, square = 7;
    launcher_binds_set_button_slot(f.m.get(), 1, circle, 0, q);   // Q: circle's primary (and l1's)
    launcher_binds_set_button_slot(f.m.get(), 1, square, 1, q);   // ... now square's alternate only
    launcher_binds_set_button_slot(f.m.get(), 2, circle, 0, q);
    launcher_binds_set_button_slot(f.m.get(), 1, cross, 0, q);
    EXPECT_STREQ(f.m->key_labels[0][cross], "Q");
    EXPECT_STREQ(f.m->key_labels[0][circle], "(unbound)");
    EXPECT_STREQ(f.m->key_alt_labels[0][square], "(unbound)");
    EXPECT_STREQ(f.m->key_labels[0][8], "(unbound)");
    EXPECT_STREQ(f.m->key_labels[1][circle], "Q");  // the other player keeps it
    launcher_binds_set_button_slot(f.m.get(), 7, cross, 0, q);  // no keyboard player 7
    EXPECT_STREQ(f.m->key_labels[6][cross], "(unbound)");
    const std::string text = test_files::read_whole_file(f.kb);
    EXPECT_NE(text.find("[player1]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(text.find("\ncross     = Q\n"), std::string::npos);
    // Player 1's section holds Q once.
    const std::string p1 = text.substr(text.find("[player1]"), text.find("[player2]") - text.find("[player1]"));
    EXPECT_EQ(p1.find(" Q"), p1.rfind(" Q"));
    launcher_binds_reset_player(f.m.get(), 1);
    EXPECT_STREQ(f.m->key_labels[0][cross], "X");
}

TEST(BindsModel, PadAssignmentAndNames)
{
    Fixture f;
    f.load();
    f.m->settings.player_source[0] = f.m->settings.player_source[1] = 2;
    const ConnectedPad one[1] = {pad(7, "Pad Seven", "aaaabbbbccccdddd0000000000000001")};
    launcher_binds_sync_psx_pad_sources(f.m.get(), one, 1);
    EXPECT_STREQ(f.m->settings.pad_guid[0], one[0].guid);
    EXPECT_STREQ(f.m->settings.pad_guid[1], one[0].guid);  // claimed, so the first entry again
    EXPECT_EQ(f.m->pad_instance_id[1], 7);

    // Setting a source for a pad player writes input.ini and remembers the pad's name.
    launcher_binds_set_pad_button(f.m.get(), 1, 6, 1, 3, 0);  // cross <- "y"
    EXPECT_STREQ(f.m->pad_labels[0][6], "y");
    char name[64];
    vui_psx_pad_binds_name(f.in.c_str(), one[0].guid, name, sizeof name);
    EXPECT_STREQ(name, "Pad Seven");
    f.m->settings.player_source[2] = 2;  // no GUID: nothing happens
    const std::string before = test_files::read_whole_file(f.in);
    launcher_binds_set_pad_button(f.m.get(), 3, 6, 1, 0, 0);
    EXPECT_EQ(test_files::read_whole_file(f.in), before);

    // A custom name stays when the pad connects under another SDL name.
    launcher_binds_rename_psx_gamepad(f.m.get(), 1, "Mine");
    const ConnectedPad renamed[1] = {pad(8, "Other Name", one[0].guid)};
    launcher_binds_sync_psx_pad_sources(f.m.get(), renamed, 1);
    EXPECT_STREQ(f.m->pad_name[0], "Mine");
    EXPECT_EQ(f.m->pad_instance_id[0], 8);

    // Deleting the pad switches every player on it to the keyboard.
    launcher_binds_delete_psx_gamepad(f.m.get(), 1);
    EXPECT_EQ(f.m->settings.player_source[0], 1);
    EXPECT_EQ(f.m->settings.player_source[1], 1);
    EXPECT_STREQ(f.m->settings.pad_guid[1], "");
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

TEST(BindsModel, RememberedPadsWithoutAList)
{
    Fixture f;
    write_file(f.in, "[gamepads]\n11112222333344445555666677778888 = First\n99990000aaaabbbbccccddddeeeeffff = Second\n"
                     "[mapping.11112222333344445555666677778888]\n[mapping.99990000aaaabbbbccccddddeeeeffff]\nls_up = lefty-\n");
    f.load();
    f.m->settings.player_source[0] = f.m->settings.player_source[1] = 2;
    std::strcpy(f.m->settings.pad_guid[1], "11112222333344445555666677778888");
    launcher_binds_sync_psx_pad_sources(f.m.get(), nullptr, 0);
    EXPECT_STREQ(f.m->settings.pad_guid[0], "99990000aaaabbbbccccddddeeeeffff");
    EXPECT_STREQ(f.m->pad_name[0], "Second");
    EXPECT_EQ(f.m->pad_instance_id[0], 0);
    EXPECT_STREQ(f.m->pad_name[1], "First");
    char fb[64];
    launcher_pad_fallback_name("abcdefgh", fb, sizeof fb);
    EXPECT_STREQ(fb, "Controller \xE2\x80\xA6" "abcdefgh");
    launcher_pad_fallback_name("abc", fb, sizeof fb);
    EXPECT_STREQ(fb, "Controller abc");
    launcher_pad_fallback_name("", fb, sizeof fb);
    EXPECT_STREQ(fb, "Controller");
}

TEST(BindsModel, LaunchSavesEveryPadInUse)
{
    Fixture f;
    f.load();
    f.m->settings.player_source[0] = f.m->settings.player_source[1] = 2;
    f.m->settings.pad_deadzone[0] = 25;
    f.m->settings.pad_deadzone[1] = 140;
    const ConnectedPad pads[2] = {pad(3, "Left Pad", "0000000000000000000000000000000a"),
                                  pad(4, "Right Pad", "0000000000000000000000000000000b")};
    launcher_binds_prepare_psx_launch(f.m.get(), pads, 2);
    EXPECT_STREQ(f.m->settings.pad_guid[0], pads[0].guid);
    EXPECT_STREQ(f.m->settings.pad_guid[1], pads[1].guid);
    vui_psx_pad_binds_init(f.in.c_str());  // reread from disk
    EXPECT_EQ(vui_psx_pad_binds_known_count(f.in.c_str()), 2);
    EXPECT_EQ(vui_psx_pad_binds_deadzone(f.in.c_str(), pads[0].guid), 25);
    EXPECT_EQ(vui_psx_pad_binds_deadzone(f.in.c_str(), pads[1].guid), 100);
    char name[64];
    vui_psx_pad_binds_name(f.in.c_str(), pads[1].guid, name, sizeof name);
    EXPECT_STREQ(name, "Right Pad");
    // A third gamepad player whose pad never connected, with an empty list: nothing is saved.
    f.m->settings.player_source[2] = 2;
    launcher_binds_prepare_psx_launch(f.m.get(), nullptr, 0);
    vui_psx_pad_binds_init(f.in.c_str());
    EXPECT_EQ(vui_psx_pad_binds_known_count(f.in.c_str()), 2);
    EXPECT_STREQ(f.m->settings.pad_guid[2], "");
}

// A pad that SDL could not name is listed as "Gamepad", which is no name: the player's own pad
// name stays and is the one saved; a real name from the list replaces it.
TEST(BindsModel, LaunchKeepsThePadNameOverGamepad)
{
    const char* guid = "0000000000000000000000000000000c";
    for (const auto& [listed, kept] : {std::pair<const char*, const char*>{"Gamepad", "Arcade Stick"},
                                       {"Pad Pro", "Pad Pro"}}) {
        SCOPED_TRACE(listed);
        Fixture f;
        f.load();
        f.m->settings.player_source[0] = 2;
        std::strcpy(f.m->settings.pad_guid[0], guid);
        std::strcpy(f.m->pad_name[0], "Arcade Stick");
        const ConnectedPad pads[1] = {pad(5, listed, guid)};
        launcher_binds_prepare_psx_launch(f.m.get(), pads, 1);
        EXPECT_STREQ(f.m->pad_name[0], kept);
        vui_psx_pad_binds_init(f.in.c_str());
        char name[64];
        vui_psx_pad_binds_name(f.in.c_str(), guid, name, sizeof name);
        EXPECT_STREQ(name, kept);
    }
}

}  // namespace
