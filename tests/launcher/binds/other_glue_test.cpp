// The bindings layer for the library's other system profiles: each profile's edits reach its own
// file, the labels follow, and a fresh model reading the files shows the same bindings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/binds/binds.h"
#include "launcher/model/launcher_model.h"
#include "../model/model_fixture.h"

using namespace launcher_test;

namespace {

// Edits key, pad, camera and light gun bindings for six system ids and checks them twice: in the
// labels the model holds and in the text of the files under a work directory. A test edits through
// the first model, reads a file back, then calls fresh() for a second model that must show the
// same bindings. Members are initialised in declaration order, and the path strings need the
// directory before them. The descriptor keeps raw pointers into those strings, so they must stay
// unchanged while it is in use.
struct Profile {
    WorkDir dir;
    std::string cfg, kb;
    VarnokLauncherCDescriptor d = psx_descriptor();
    std::unique_ptr<LauncherModel> m;
    Profile(const char* id, const char* kb_name) : dir(id), cfg((dir / "config.ini").string()), kb((dir / kb_name).string())
    {
        d.system_id = id;
        d.system_name = launcher_profile_by_id(id)->name;  // the profile follows the system name
        d.zapper_offered = 1;
        d.config_ini_path = cfg.c_str();
        d.keybinds_path = kb.c_str();
        m = fresh();
    }
    // Fills a new model from the descriptor and from whatever the files hold at the moment of the
    // call, so edits made through another model show up here once they are on disk. With source1
    // at 2, player 1 also gets a pad guid, the one the N64 and SNES tests later find in section
    // names.
    std::unique_ptr<LauncherModel> fresh(int source1 = 1)
    {
        auto n = new_model();
        VarnokLauncherCSettings s = blank_settings();
        s.player_source[0] = source1;
        if (source1 == 2) std::strcpy(s.pad_guid[0], "0300feedbeef0000");
        launcher_model_init(n.get(), &s, &d, nullptr);
        launcher_binds_load(n.get(), cfg.c_str(), kb.c_str());
        return n;
    }
    std::string file(const char* name) { return test_files::read_whole_file(dir / name); }
};

TEST(OtherProfiles, NesKeysCameraAndLightGun)
{
    Profile t("nes", "keybinds.ini");
    ASSERT_STREQ(t.m->profile->id, "nes");
    EXPECT_STREQ(t.m->key_labels[0][4], "Z");
    EXPECT_STREQ(t.m->camera_labels[11], "Keypad 0");
    // Players count from 1 and rows from 0, so player 1, row 4 is key_labels[0][4]. Key code 44
    // reads back as Space, and code 4 on the camera row as A.
    launcher_binds_set_button(t.m.get(), 1, 4, 44);
    launcher_binds_set_button(t.m.get(), 3, 4, 44);  // no third player
    launcher_binds_set_camera(t.m.get(), 0, 4);
    launcher_model_toggle_zapper_mouse(t.m.get());
    EXPECT_STREQ(t.m->key_labels[0][4], "Space");
    EXPECT_STREQ(t.m->camera_labels[0], "A");
    const std::string text = t.file("keybinds.ini");
    EXPECT_NE(text.find("[player1]\na = Space\n"), std::string::npos) << text;
    EXPECT_NE(text.find("mouse = false\n"), std::string::npos);
    auto again = t.fresh();
    EXPECT_STREQ(again->key_labels[0][4], "Space");
    EXPECT_STREQ(again->camera_labels[0], "A");
    EXPECT_EQ(again->zapper_mouse, 0);
    EXPECT_EQ(again->zapper_crosshair, 1);
    launcher_binds_reset_camera(again.get());
    launcher_binds_reset_player(again.get(), 1);
    EXPECT_STREQ(again->camera_labels[0], "Keypad 8");
    EXPECT_STREQ(again->key_labels[0][4], "Z");
}

TEST(OtherProfiles, GenesisKeysAndPad)
{
    Profile t("genesis", "settings.ini");
    EXPECT_STREQ(t.m->pad_labels[0][4], "b");  // A on button 1
    launcher_binds_set_button(t.m.get(), 2, 0, 26);
    // After player and row come a kind, an index and a direction. Kind 2 is an axis, so 2, 2, -1
    // is axis 2 pushed negative, shown as rightx-; kind 1 is a button and kind 0 clears the row.
    launcher_binds_set_pad_button(t.m.get(), 2, 4, 2, 2, -1);
    EXPECT_STREQ(t.m->key_labels[1][0], "W");
    EXPECT_STREQ(t.m->pad_labels[1][4], "rightx-");
    launcher_binds_set_pad_button(t.m.get(), 2, 5, 0, 0, 0);
    EXPECT_STREQ(t.m->pad_labels[1][5], "(unbound)");
    EXPECT_NE(t.file("settings.ini").find("[input.p2]\nkey.Up = 26\n"), std::string::npos);
    auto again = t.fresh();
    EXPECT_STREQ(again->key_labels[1][0], "W");
    EXPECT_STREQ(again->pad_labels[1][4], "rightx-");
    // A cleared row must come back from the file as cleared; a fall back to the default would show
    // a button name here.
    EXPECT_STREQ(again->pad_labels[1][5], "(unbound)");
    launcher_binds_reset_player(again.get(), 2);
    EXPECT_STREQ(again->pad_labels[1][4], "b");
}

TEST(OtherProfiles, GameBoyPlayerOneOnly)
{
    Profile t("gbc", "runtime_prefs.ini");
    launcher_binds_set_button(t.m.get(), 1, 7, 44);
    launcher_binds_set_button(t.m.get(), 2, 0, 44);
    EXPECT_STREQ(t.m->key_labels[0][7], "Space");
    // Row 0 is what the edit for player 2 aimed at. Player 1 still showing Up there proves the
    // edit did not land on the wrong player.
    EXPECT_STREQ(t.m->key_labels[0][0], "Up");
    EXPECT_NE(t.file("runtime_prefs.ini").find("keyboard.select.0=key:44\n"), std::string::npos);
    auto again = t.fresh();
    EXPECT_STREQ(again->key_labels[0][7], "Space");
}

TEST(OtherProfiles, N64FieldsAndPadSources)
{
    Profile t("n64", "input.cfg");
    EXPECT_STREQ(t.m->key_labels[0][2], "Left Shift");
    launcher_binds_set_button(t.m.get(), 1, 0, 4);  // A on the A key
    EXPECT_STREQ(t.m->key_labels[0][0], "A");
    // Loaded after the key edit, so when this model writes its pad edit the kb.A.0 line has to
    // survive, which the file check below relies on.
    auto pad = t.fresh(2);
    EXPECT_STREQ(pad->pad_labels[0][10], "righty-");
    launcher_binds_set_pad_button(pad.get(), 1, 10, 1, 3, 0);  // C_UP on button 3
    EXPECT_STREQ(pad->pad_labels[0][10], "y");
    std::string cfg = t.file("input.cfg");
    EXPECT_NE(cfg.find("\nkb.A.0=key:4\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\npad.C_UP.0=button:3\n"), std::string::npos);
    EXPECT_NE(t.file("input.ini").find("[mapping.0300feedbeef0000]"), std::string::npos);
    auto again = t.fresh(2);
    EXPECT_STREQ(again->key_labels[0][0], "A");
    EXPECT_STREQ(again->pad_labels[0][10], "y");
    launcher_binds_reset_player(again.get(), 1);
    EXPECT_STREQ(again->pad_labels[0][10], "righty-");
    EXPECT_NE(t.file("input.cfg").find("\npad.C_UP.0=axis-:3\n"), std::string::npos);
}

TEST(OtherProfiles, SnesTokensAndPadProfiles)
{
    Profile t("snes", "keybinds.ini");
    EXPECT_STREQ(t.m->pad_labels[0][0], "D-Pad Up");
    EXPECT_STREQ(t.m->pad_labels[0][10], "Start");  // row 10 shows configuration position 5
    launcher_binds_set_pad_button(t.m.get(), 1, 10, 1, 9, 0);   // Lb
    launcher_binds_set_pad_button(t.m.get(), 1, 11, 2, 5, 1);   // R2
    launcher_binds_set_pad_button(t.m.get(), 1, 4, 2, 4, -1);   // a trigger released: refused
    launcher_binds_set_pad_button(t.m.get(), 1, 4, 2, 1, 1);    // a stick: refused
    launcher_binds_set_pad_button(t.m.get(), 1, 4, 1, 15, 0);   // beyond the buttons: refused
    EXPECT_STREQ(t.m->pad_labels[0][10], "L1");
    EXPECT_STREQ(t.m->pad_labels[0][11], "R2");
    // Positions count from 0: row 10 went to position 5 as Lb and row 11 to position 4 as R2. Lb
    // stands there twice because giving it to Start leaves position 10 alone. Comparing the whole
    // line also shows that the three refused edits changed nothing.
    EXPECT_NE(t.file("config.ini").find("Controls = DpadUp,DpadDown,DpadLeft,DpadRight,R2,Lb,B,A,Y,X,Lb,Rb\n"),
              std::string::npos)
        << t.file("config.ini");
    // The generic keyboard rows: row 0 is the store's "up".
    launcher_binds_set_button(t.m.get(), 1, 0, 44);
    EXPECT_STREQ(t.m->key_labels[0][0], "Space");

    auto pad = t.fresh(2);
    EXPECT_STREQ(pad->pad_labels[0][10], "L1");
    const ConnectedPad pads[1] = {{9, "Blue Pad", "0300feedbeef0000", 0, 0.0f}};
    launcher_binds_hydrate_snes_pad_names(pad.get(), pads, 1);
    EXPECT_STREQ(pad->pad_name[0], "Blue Pad");
    EXPECT_EQ(pad->pad_instance_id[0], 9);
    pad->settings.pad_deadzone[0] = 130;
    launcher_binds_save_snes_gamepad(pad.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists("0300feedbeef0000"), 1);
    launcher_binds_rename_snes_gamepad(pad.get(), 1, "Mine");
    std::string ini = t.file("config.ini");
    EXPECT_NE(ini.find("[Controller.0300feedbeef0000]\nControls = DpadUp,DpadDown,DpadLeft,DpadRight,R2,Lb,B,A,Y,X,Lb,Rb\n"
                       "Deadzone = 100\nName = Mine\nNameCustom = 1\n"),
              std::string::npos)
        << ini;
    // A reset writes the default tokens; applying the profile brings the saved ones back.
    launcher_binds_reset_player(pad.get(), 1);
    EXPECT_STREQ(pad->pad_labels[0][10], "Start");
    // Differs from the stored 100 (130 was cut to that on saving), so the check after the apply
    // cannot pass on a leftover value.
    pad->settings.pad_deadzone[0] = 5;
    launcher_binds_apply_snes_pad_profile(pad.get(), 1);
    EXPECT_STREQ(pad->pad_labels[0][10], "L1");
    EXPECT_EQ(pad->settings.pad_deadzone[0], 100);
    EXPECT_STREQ(pad->pad_name[0], "Mine");
    launcher_binds_delete_snes_gamepad(pad.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists("0300feedbeef0000"), 0);
    // A deleted profile still leaves name lines in the file, with the name empty and the custom
    // flag back at 0.
    EXPECT_NE(t.file("config.ini").find("Name = \nNameCustom = 0\n"), std::string::npos) << t.file("config.ini");
}

TEST(OtherProfiles, GenericRowsForGba)
{
    Profile t("gba", "keybinds.ini");
    launcher_binds_set_button(t.m.get(), 1, 6, 44);  // row 6: store button 4 (l)
    launcher_binds_set_button(t.m.get(), 1, 10, 44); // no row 10
    EXPECT_STREQ(t.m->key_labels[0][6], "Space");
    // Asks the store by its own button number, which pins the translation from row 6 to button 4
    // independently of the labels.
    EXPECT_EQ(varnokui_keybinds_get_button(1, 4), 44);
    auto again = t.fresh();
    EXPECT_STREQ(again->key_labels[0][6], "Space");
    launcher_binds_reset_player(again.get(), 1);
    EXPECT_STRNE(again->key_labels[0][6], "Space");
}

}  // namespace
