// Building the model from the host's records, its normalisations, views, confirmations and
// names, and the settings operations (cycles, toggles, labels).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_fixture.h"

namespace {

using namespace launcher_test;

// With settings, descriptor and the last argument all null, init still has to leave a model that
// can be shown. The profile falls back to "snes", the texts get placeholders instead of null
// pointers, and -1 stands for no disc, since 0 would be the first one.
TEST(LauncherModelInit, WithoutHostRecords)
{
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_STREQ(m->profile->id, "snes");
    EXPECT_EQ(m->port_count, 2);
    EXPECT_EQ(m->view, 0);
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_STREQ(m->rom_name, "(none)");
    EXPECT_STREQ(m->rom_size_text, "--");
    EXPECT_EQ(m->disc_selected, -1);
}

TEST(LauncherModelInit, DescriptorCopiesAndProfileChoice)
{
    // The name is matched without regard to case, and "Sega Genesis" and "GENESIS" reach the same
    // profile. The empty name shows the second way in: with bios_offered set it gives "psx". A
    // null or unknown name without that flag ends at "snes".
    struct {
        const char* system_name;
        int bios_offered;
        const char* profile;
    } profiles[] = {{"PLAYSTATION", 0, "psx"},  {"playstation", 0, "psx"}, {"Sega Genesis", 0, "genesis"},
                    {"GENESIS", 0, "genesis"},  {"NINTENDO", 0, "nes"},    {"GAME BOY", 0, "gb"},
                    {"GAME BOY COLOR", 0, "gbc"}, {"VIRTUAL BOY", 0, "vb"}, {"", 1, "psx"},
                    {nullptr, 0, "snes"},       {"ATARI", 0, "snes"}};
    for (const auto& c : profiles) {
        SCOPED_TRACE(c.system_name ? c.system_name : "(null)");
        VarnokLauncherCDescriptor d;
        // Zeroed by hand rather than taken from psx_descriptor(), so title and media noun are null
        // here and the placeholders "Unknown Game" and "ROM" are checked for every profile.
        std::memset(&d, 0, sizeof d);
        d.system_name = c.system_name;
        d.bios_offered = c.bios_offered;
        auto m = new_model();
        launcher_model_init(m.get(), nullptr, &d, nullptr);
        EXPECT_STREQ(m->profile->id, c.profile);
        EXPECT_STREQ(m->title, "Unknown Game");
        EXPECT_STREQ(m->media_noun, "ROM");
    }
    // Port counts: 0 means 2, clamped to 1..8 and to the profile's maximum.
    struct {
        // The last row shows the profile's limit at work: 4 lies within 1..8, but the Super
        // Nintendo profile allows 2. A negative count is not read as "unset" the way 0 is, so -3
        // becomes 1 and not 2.
        const char* system_name;
        int32_t ports, want;
    } ports[] = {{"PLAYSTATION", 0, 2}, {"PLAYSTATION", 12, 8}, {"PLAYSTATION", -3, 1}, {"SUPER NINTENDO", 4, 2}};
    for (const auto& c : ports) {
        VarnokLauncherCDescriptor d = psx_descriptor();
        d.system_name = c.system_name;
        d.port_count = c.ports;
        auto m = new_model();
        launcher_model_init(m.get(), nullptr, &d, nullptr);
        EXPECT_EQ(m->port_count, c.want) << c.system_name << " " << c.ports;
    }
}

// The host may reuse or free its path buffer once init has returned, so the model needs its own
// copy of the text.
TEST(LauncherModelInit, PathsAreCopiedNotKept)
{
    VarnokLauncherCDescriptor d = psx_descriptor();
    char config[64] = "/tmp/some/config.ini";
    d.config_ini_path = config;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    // The last byte stays 0, so the buffer is still a terminated string of 63 x's. A model that
    // had kept the pointer would fail the comparison below instead of reading past the array.
    std::memset(config, 'x', sizeof config - 1);
    EXPECT_STREQ(m->config_ini_path, "/tmp/some/config.ini");
}

TEST(LauncherModelInit, SettingsNormalisation)
{
    // One row per rule: prepare spoils the settings or the offers, check looks at the finished
    // model. The lambdas capture nothing, which is what lets them convert to plain function
    // pointers.
    struct Case {
        const char* what;
        void (*prepare)(VarnokLauncherCSettings&, VarnokLauncherCDescriptor&);
        bool (*check)(const LauncherModel&);
    };
    const Case cases[] = {
        {"rewind 75/30 -> 50/30", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.rewind_depth = 75, s.rewind_interval = 30; },
         [](const LauncherModel& m) { return m.settings.rewind_depth == 50 && m.settings.rewind_interval == 30; }},
        {"rewind interval 7 -> 15", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.rewind_depth = 200, s.rewind_interval = 7; },
         [](const LauncherModel& m) { return m.settings.rewind_depth == 200 && m.settings.rewind_interval == 15; }},
        {"card_inserted -1/1 -> 0/1", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.card_inserted[0] = -1, s.card_inserted[1] = 1; },
         [](const LauncherModel& m) { return m.settings.card_inserted[0] == 0 && m.settings.card_inserted[1] == 1; }},
        {"window width 1000 -> 960", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.window_width = 1000; },
         [](const LauncherModel& m) { return m.settings.window_width == 960; }},
        {"supersampling 0 -> 1, 9 -> 4", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.supersampling = 0; },
         [](const LauncherModel& m) { return m.settings.supersampling == 1; }},
        {"supersampling 9 -> 4", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.supersampling = 9; },
         [](const LauncherModel& m) { return m.settings.supersampling == 4; }},
        {"movie filter 0 -> 4", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.fmv_filter = 0; },
         [](const LauncherModel& m) { return m.settings.fmv_filter == 4; }},
        {"vsync 0 -> 1", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.vsync = 0; },
         [](const LauncherModel& m) { return m.settings.vsync == 1; }},
        {"renderer 7 without labels -> 1", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.renderer = 7; },
         [](const LauncherModel& m) { return m.settings.renderer == 1; }},
        {"renderer beyond the labels -> the OpenGL label",
         [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor& d) {
             // Static because the descriptor keeps only a pointer to this array, and init reads it
             // after prepare has returned.
             static const char* const kLabels[3] = {"Software", "OpenGL (Recommended)", "Vulkan"};
             d.renderer_labels = kLabels;
             d.renderer_count = 3;
             // Index 5 lies beyond the three labels. The result is 1, the place of the OpenGL
             // label in this list, and not the last valid index 2.
             s.renderer = 5;
         },
         [](const LauncherModel& m) { return m.settings.renderer == 1; }},
        {"deadzone 47 -> 45 for players 1 and 2", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.pad_deadzone[0] = 47, s.pad_deadzone[1] = 3; },
         [](const LauncherModel& m) { return m.settings.pad_deadzone[0] == 45 && m.settings.pad_deadzone[1] == 45; }},
        {"pad mode 0 -> analog, keyboard player -> D-pad",
         [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.player_source[0] = 2, s.player_source[1] = 1; },
         [](const LauncherModel& m) { return m.settings.pad_mode[0] == 1 && m.settings.pad_mode[1] == 2; }},
        {"fixed pad mode for everyone",
         [](VarnokLauncherCSettings&, VarnokLauncherCDescriptor& d) { d.pad_mode_selectable = 0, d.fixed_pad_mode = 7; },
         [](const LauncherModel& m) { return m.settings.pad_mode[0] == 2 && m.settings.pad_mode[7] == 2; }},
        // aspect_bits: bit 1 (value 2) offers 16:9, bit 2 (value 4) 21:9; bit 0 offers nothing.
        {"aspect 2 with only 16:9 offered -> 1", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor& d) { d.aspect_bits = 2, s.aspect = 2; },
         [](const LauncherModel& m) { return m.settings.aspect == 1; }},
        {"aspect 1 with only 21:9 offered -> 0", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor& d) { d.aspect_bits = 4, s.aspect = 1; },
         [](const LauncherModel& m) { return m.settings.aspect == 0; }},
        {"aspect 2 with 21:9 offered stays", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor& d) { d.aspect_bits = 4, s.aspect = 2; },
         [](const LauncherModel& m) { return m.settings.aspect == 2; }},
        {"aspect 1 with 16:9 offered stays", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor& d) { d.aspect_bits = 2, s.aspect = 1; },
         [](const LauncherModel& m) { return m.settings.aspect == 1; }},
        {"aspect 2 with bit 0 alone -> 0", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor& d) { d.aspect_bits = 1, s.aspect = 2; },
         [](const LauncherModel& m) { return m.settings.aspect == 0; }},
        {"mouse never set: keyboard and mouse defaults",
         [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor& d) { d.mouse_offered = 1, s.player_source[0] = 2, s.mouse_sensitivity = 0; },
         [](const LauncherModel& m) {
             // A sensitivity of 0 is what marks the mouse as never set, so the whole group of
             // mouse defaults is filled in at once. It also moves player 1 from the gamepad (2) to
             // the keyboard (1).
             return m.settings.player_source[0] == 1 && m.settings.mouse_enabled == 1 && m.settings.mouse_sensitivity == 0.06f &&
                    m.settings.mouse_invert_y == 1 && m.settings.mouse_invert_x == 0 && m.settings.mouse_bind[0] == 0 &&
                    m.settings.mouse_bind[1] == 2 && m.settings.mouse_bind[2] == -1;
         }},
        {"sharp fractional dropped while linear filtering",
         [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor& d) { d.sharp_fractional_offered = 1, s.linear_filter = 5, s.sharp_fractional = 1; },
         [](const LauncherModel& m) { return m.settings.linear_filter == 1 && m.settings.sharp_fractional == 0; }},
        {"ROM patch not offered: cleared", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.rom_patch_enabled = 1, std::strcpy(s.rom_patch_path, "x.ips"); },
         [](const LauncherModel& m) { return m.settings.rom_patch_enabled == 0 && m.settings.rom_patch_path[0] == 0; }},
        {"fast-forward 0 -> minimum 2", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.fast_forward_speed = 0; },
         [](const LauncherModel& m) { return m.settings.fast_forward_speed == 2; }},
        {"netplay launch request zeroed", [](VarnokLauncherCSettings& s, VarnokLauncherCDescriptor&) { s.netplay_launch[100] = 9; },
         [](const LauncherModel& m) { return m.settings.netplay_launch[100] == 0; }},
    };
    // Each row builds its own settings, descriptor and model, so no row can see what an earlier
    // one changed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VarnokLauncherCSettings s = blank_settings();
        // Starting values that the rows override where they need to. Without them the zeros from
        // blank_settings() would themselves set off corrections, such as supersampling 0 -> 1 or
        // vsync 0 -> 1.
        s.window_width = 1280;
        s.supersampling = 2;
        s.fmv_filter = 2;
        s.vsync = 2;
        s.rewind_depth = 100;
        s.rewind_interval = 4;
        // Must not be 0, as that is the sign of a mouse that was never set.
        s.mouse_sensitivity = 0.2f;
        VarnokLauncherCDescriptor d = psx_descriptor();
        // Runs after the starting values and before init, so the row's values win and init sees
        // them.
        c.prepare(s, d);
        auto m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        // The check reads the model's own settings, not s, which only serves as input here.
        EXPECT_TRUE(c.check(*m));
    }
}

TEST(LauncherModelInit, DiscSetSelection)
{
    // The members are the disc's number, a label that may be null, and the path. The folder in
    // these paths need not exist for the disc to be listed.
    const VarnokLauncherCDisc two[2] = {{1, nullptr, "/nowhere/A (Disc 1).cue"}, {2, nullptr, "/nowhere/A (Disc 2).cue"}};
    // An empty path in the first entry drops the whole set: the expected count is 0 and the
    // selection -1, although the second entry has a path.
    const VarnokLauncherCDisc empty_first[2] = {{1, nullptr, ""}, {2, nullptr, "/nowhere/b.cue"}};
    const VarnokLauncherCDisc unnumbered[1] = {{0, nullptr, "/nowhere/c.cue"}};
    struct {
        const VarnokLauncherCDisc* discs;
        // disc_number counts from 1 while disc_selected is an index from 0. With two discs, number
        // 5 lands on the last index 1 and number 0 on index 0; with one disc, number 2 also ends
        // at 0.
        int count, disc_number, want_count, want_selected;
    } cases[] = {{two, 2, 5, 2, 1}, {two, 2, 0, 2, 0}, {two, 1, 2, 1, 0}, {empty_first, 2, 1, 0, -1}, {unnumbered, 1, 0, 1, 0}};
    for (const auto& c : cases) {
        VarnokLauncherCDescriptor d = psx_descriptor();
        d.discs = c.discs;
        d.disc_count = c.count;
        VarnokLauncherCSettings s = blank_settings();
        s.disc_number = c.disc_number;
        auto m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        EXPECT_EQ(launcher_model_disc_count(m.get()), c.want_count);
        EXPECT_EQ(m->disc_selected, c.want_selected);
    }
    // A disc with neither number nor label takes both from its position: index 0 becomes number 1
    // and "Disc 1".
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.discs = unnumbered;
    d.disc_count = 1;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 0), "Disc 1");
    EXPECT_EQ(launcher_model_disc_number(m.get(), 0), 1);
    // The suggested name is the last part of the path, with its extension.
    EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 0), "c.cue");
    // An index past the end gives an empty string, not a null pointer, so the result can be drawn
    // as it is.
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "");
}

// A global, because the callback is a plain function that can carry no state of its own, and it
// ignores the pointer it is handed. Each case sets it before init.
int g_lobby_connected = 0;
int lobby_is_connected(void*) { return g_lobby_connected; }

// A host that starts in its lobby opens on the Netplay view, but only when the netplay table says
// it is connected; the lobby pages count only with a table.
TEST(LauncherModelInit, LobbyHostOpensOnTheNetplayViewWhenConnected)
{
    // Declared outside the loop so that the address put in the descriptor stays valid for every
    // model. Zeroing it leaves the connection query as the one callback that is set.
    VarnokLauncherCNetplayCallbacks table;
    std::memset(&table, 0, sizeof table);
    table.is_connected = lobby_is_connected;
    // The first row has all four conditions and opens view 3. Each other row takes away exactly
    // one of them and must fall back to view 0.
    const struct {
        int lobby_offered, open_lobby, connected;
        bool with_table;
        int view;
    } cases[] = {
        {1, 1, 1, true, 3}, {1, 1, 0, true, 0}, {1, 0, 1, true, 0}, {0, 1, 1, true, 0}, {1, 1, 1, false, 0},
    };
    for (const auto& c : cases) {
        // The trace reads as the three flags in a row, for example "110 table" for a lobby that is
        // offered and wanted but not connected.
        SCOPED_TRACE(std::to_string(c.lobby_offered) + std::to_string(c.open_lobby) + std::to_string(c.connected) +
                     (c.with_table ? " table" : " no table"));
        VarnokLauncherCDescriptor d = psx_descriptor();
        d.lobby_offered = c.lobby_offered;
        d.open_lobby = c.open_lobby;
        d.netplay = c.with_table ? &table : nullptr;
        // Has to be set before init, since the opening view is already settled when init returns.
        g_lobby_connected = c.connected;
        auto m = new_model();
        launcher_model_init(m.get(), nullptr, &d, nullptr);
        EXPECT_EQ(m->view, c.view);
    }
    // A table without the connection query never opens the lobby.
    table.is_connected = nullptr;
    // g_lobby_connected is still 1 from the last row, so view 0 here can only come from the query
    // that is not there.
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.lobby_offered = d.open_lobby = 1;
    d.netplay = &table;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    EXPECT_EQ(m->view, 0);
}

TEST(LauncherModel, ViewsConfirmationsAndNames)
{
    VarnokLauncherCDescriptor d = psx_descriptor();
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    launcher_model_set_view(m.get(), 4);
    EXPECT_EQ(m->view, 4);
    // 8 is past the last view. The request is dropped, not clamped, so view 4 stays.
    launcher_model_set_view(m.get(), 8);
    EXPECT_EQ(m->view, 4);
    // Here the player is clamped instead: 9 becomes 7, the last of the eight player slots, even
    // though this host has only two ports. Opening the page also switches to view 2.
    launcher_model_open_config(m.get(), 9);
    EXPECT_EQ(m->config_player, 7);
    EXPECT_EQ(m->view, 2);

    // The descriptor carries no defaults yet, so there is nothing to restore: the question does
    // not open, and restoring directly leaves the volume at 33.
    launcher_model_request_restore_defaults(m.get());
    EXPECT_EQ(m->restore_confirm_open, 0);
    m->settings.volume = 33;
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->settings.volume, 33);

    VarnokLauncherCSettings defaults = blank_settings();
    defaults.volume = 80;
    // Depth 60 and interval 2 are not among the offered steps. Restoring must pass the host's
    // defaults through the same corrections as init, which gives 50 and 15 further down.
    defaults.rewind_depth = 60;
    defaults.rewind_interval = 2;
    d.defaults = &defaults;
    // The same model is initialised a second time, now with defaults to restore.
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    EXPECT_EQ(launcher_model_can_restore_defaults(m.get()), 1);
    launcher_model_request_restore_defaults(m.get());
    EXPECT_EQ(m->restore_confirm_open, 1);
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->settings.volume, 80);
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.rewind_interval, 15);
    EXPECT_EQ(m->restore_confirm_open, 0);

    // Turning the skip on needs a confirmation, because the launcher will then not appear; the
    // setting stays 0 until skip_confirm. Turning it off takes effect at once and opens no
    // question.
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->skip_confirm_open, 1);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 1);
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_EQ(m->skip_confirm_open, 0);

    // The round trip of a session: commit writes the settings out, and a new model started from
    // them must come up with the same value. 30 is a valid interval, so init leaves it alone.
    VarnokLauncherCSettings out = blank_settings();
    m->settings.rewind_interval = 30;
    launcher_model_commit(m.get(), &out);
    // Compares the raw bytes of the whole structure, so a field that commit forgot would show up
    // without being listed here.
    EXPECT_EQ(std::memcmp(&out, &m->settings, sizeof out), 0);
    auto again = new_model();
    launcher_model_init(again.get(), &out, &d, nullptr);
    EXPECT_EQ(again->settings.rewind_interval, 30);

    EXPECT_STREQ(launcher_view_name(5), "Assist Tools");
    // Names outside their table give "?", at the upper end here and below zero for the hotkeys
    // further down.
    EXPECT_STREQ(launcher_view_name(8), "?");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_hotkey_name(15), "Save states menu");
    EXPECT_STREQ(launcher_hotkey_name(-1), "?");
    // The first index is the player and the second the action; 11 is the action named "Select"
    // above. An action without a key gets a text of its own instead of an empty label.
    EXPECT_STREQ(m->key_labels[0][11], "RShift");
    EXPECT_STREQ(m->key_labels[0][12], "(unbound)");
    EXPECT_STREQ(m->pad_labels[1][23], "(unbound)");
    EXPECT_EQ(lps_streq_ci("Game Boy", "GAME BOY"), 1);
    // A null argument counts as not equal, so callers may pass a host string that was never set.
    EXPECT_EQ(lps_streq_ci("Game Boy", nullptr), 0);
}

TEST(LauncherModel, TextsAreCutOnCharacterBoundaries)
{
    // Six bytes leave room for five and the terminator. All the cases below turn on that limit.
    char buf[6];
    lm_copy_text(buf, sizeof buf, "abcd\xC3\xA9");  // "abcd" + e-acute: the 2-byte sequence does not fit
    EXPECT_STREQ(buf, "abcd");
    // 2 + 3 = 5 bytes, so the sign fits and the letters after it are dropped. The literal is split
    // because a hex escape takes in every hex digit that follows, and "cd" would be read as part
    // of it.
    lm_copy_text(buf, sizeof buf, "ab\xE2\x82\xAC" "cd");  // euro sign fits whole
    EXPECT_STREQ(buf, "ab\xE2\x82\xAC");
    lm_copy_text(buf, sizeof buf, "a\xF0\x9F\x98\x80");  // 4-byte sequence fits exactly
    EXPECT_STREQ(buf, "a\xF0\x9F\x98\x80");
    // 2 + 4 = 6 bytes is one too many. All the bytes of the sequence go, not just the last, or the
    // text would end in broken UTF-8.
    lm_copy_text(buf, sizeof buf, "ab\xF0\x9F\x98\x80");  // cut inside it
    EXPECT_STREQ(buf, "ab");
    VarnokLauncherCDescriptor d = psx_descriptor();
    // 254 letters and a 2-byte character make 256 bytes. The model's title must end before that
    // character rather than keep its first byte.
    const std::string title = std::string(254, 'T') + "\xC3\xA9";
    d.title = title.c_str();
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    EXPECT_EQ(std::string(m->title), std::string(254, 'T'));
}

// Each cycle from a start value (in or out of its table) to the expected next value.
TEST(LauncherSettingsOps, CyclesWrapAndRecover)
{
    // The pointer to member lets one loop drive every setting, whichever field a row names.
    struct Case {
        const char* what;
        int32_t VarnokLauncherCSettings::*field;
        void (*op)(LauncherModel*);
        int32_t from, to;
    };
    using S = VarnokLauncherCSettings;
    // A value in the table moves to the next one and wraps at the end. Most values outside it
    // first count as a fallback and then step: width 1000 counts as 960 and gives 1280, interval 7
    // counts as 15 and gives 30. The rate, 22050, goes straight to 32000. Vsync's toggle differs
    // from its cycle: from 3 it goes to 2, not to 1.
    const Case cases[] = {
        {"scale 6", &S::window_scale, launcher_model_cycle_scale, 6, 1},
        {"scale 0", &S::window_scale, launcher_model_cycle_scale, 0, 1},
        {"scale 3", &S::window_scale, launcher_model_cycle_scale, 3, 4},
        {"fullscreen 2", &S::fullscreen, launcher_model_cycle_fullscreen, 2, 0},
        {"fullscreen -1", &S::fullscreen, launcher_model_cycle_fullscreen, -1, 1},
        {"rate 48000", &S::sample_rate, launcher_model_cycle_freq, 48000, 32040},
        {"rate 22050", &S::sample_rate, launcher_model_cycle_freq, 22050, 32000},
        {"rate 32040", &S::sample_rate, launcher_model_cycle_freq, 32040, 32000},
        {"width 1920", &S::window_width, launcher_model_cycle_window_size, 1920, 960},
        {"width 1000", &S::window_width, launcher_model_cycle_window_size, 1000, 1280},
        {"supersampling 4", &S::supersampling, launcher_model_cycle_supersampling, 4, 1},
        {"supersampling 0", &S::supersampling, launcher_model_cycle_supersampling, 0, 2},
        {"aa 8", &S::anti_aliasing, launcher_model_cycle_aa, 8, 0},
        {"aa 3", &S::anti_aliasing, launcher_model_cycle_aa, 3, 0},
        {"aa 2", &S::anti_aliasing, launcher_model_cycle_aa, 2, 4},
        {"movie filter 4", &S::fmv_filter, launcher_model_cycle_fmv_filter, 4, 1},
        {"movie filter 9", &S::fmv_filter, launcher_model_cycle_fmv_filter, 9, 1},
        {"interp 60", &S::interp_fps, launcher_model_cycle_interp_fps, 60, 90},
        {"interp 240", &S::interp_fps, launcher_model_cycle_interp_fps, 240, 0},
        {"depth 200", &S::rewind_depth, launcher_model_cycle_rewind_depth, 200, 50},
        {"depth 75", &S::rewind_depth, launcher_model_cycle_rewind_depth, 75, 100},
        {"interval 15", &S::rewind_interval, launcher_model_cycle_rewind_interval, 15, 30},
        {"interval 30", &S::rewind_interval, launcher_model_cycle_rewind_interval, 30, 1},
        {"interval 7", &S::rewind_interval, launcher_model_cycle_rewind_interval, 7, 30},
        {"vsync 3", &S::vsync, launcher_model_cycle_vsync, 3, 1},
        {"vsync 0", &S::vsync, launcher_model_cycle_vsync, 0, 2},
        {"screen kind 3", &S::screen_kind, launcher_model_cycle_screen_kind, 3, 0},
        {"screen kind -2", &S::screen_kind, launcher_model_cycle_screen_kind, -2, 1},
        {"screen kind 9", &S::screen_kind, launcher_model_cycle_screen_kind, 9, 0},
        {"renderer 1 without labels", &S::renderer, launcher_model_toggle_renderer, 1, 0},
        {"vsync toggle 2", &S::vsync, launcher_model_toggle_vsync, 2, 1},
        {"vsync toggle 3", &S::vsync, launcher_model_toggle_vsync, 3, 2},
        {"fullscreen toggle 2", &S::fullscreen, launcher_model_toggle_fullscreen, 2, 0},
    };
    // The helper's descriptor switches on the offers that guarded cycles look at, such as rewind.
    VarnokLauncherCDescriptor d = psx_descriptor();
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.op) continue;
        // Written straight into the model, past the corrections init makes, so the operation
        // itself meets the out-of-range value.
        m->settings.*c.field = c.from;
        c.op(m.get());
        EXPECT_EQ(m->settings.*c.field, c.to);
    }
    // Deadzone: 47 -> 50 -> 0, players 1 and 2 always equal.
    m->settings.pad_deadzone[0] = 47;
    // Player 2 differs on purpose. The step is taken from player 1's value and written to both, so
    // the 10 has no influence.
    m->settings.pad_deadzone[1] = 10;
    launcher_model_cycle_deadzone_pct(m.get());
    EXPECT_EQ(m->settings.pad_deadzone[0], 50);
    EXPECT_EQ(m->settings.pad_deadzone[1], 50);
    launcher_model_cycle_deadzone_pct(m.get());
    EXPECT_EQ(m->settings.pad_deadzone[0], 0);
    EXPECT_EQ(m->settings.pad_deadzone[1], 0);
    // Guarded cycles do nothing when their offer is off.
    m->rewind_offered = 0;
    // 50 is a valid step that the cycle would normally leave, so finding it unchanged shows that
    // the guard held.
    m->settings.rewind_depth = 50;
    launcher_model_cycle_rewind_depth(m.get());
    EXPECT_EQ(m->settings.rewind_depth, 50);
    // Nothing to compare: the call passes if it returns without touching the null model.
    launcher_model_cycle_rewind_depth(nullptr);
}

TEST(LauncherSettingsOps, AspectAndViewModeWalks)
{
    VarnokLauncherCDescriptor d = psx_descriptor();
    auto m = new_model();
    // steps holds the aspect expected after each call, as 0 for 4:3, 1 for 16:9 and 2 for 21:9.
    // Five calls are enough to see every walk wrap around.
    struct {
        int32_t bits;
        int adaptive;
        int steps[5];
    } walks[] = {
        {4, 0, {2, 0, 2, 0, 2}},  // bit 2: only 21:9
        {2, 0, {1, 0, 1, 0, 1}},  // bit 1: only 16:9
        {6, 0, {1, 2, 0, 1, 2}},
        {1, 0, {0, 0, 0, 0, 0}},  // bit 0 offers no choice: 4:3 stays
    };
    for (const auto& w : walks) {
        d.aspect_bits = w.bits;
        // Starting again with no settings puts the aspect back to 0, so a walk does not continue
        // from where the previous one stopped.
        launcher_model_init(m.get(), nullptr, &d, nullptr);
        for (int i = 0; i < 5; ++i) {
            launcher_model_cycle_aspect(m.get());
            EXPECT_EQ(m->settings.aspect, w.steps[i]) << "bits " << w.bits << " step " << i;
        }
    }
    // The view mode: 4:3 -> 16:9 -> 21:9 -> adaptive -> 4:3.
    d.aspect_bits = 6;
    d.adaptive_view_offered = 1;
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    // The list begins with the first label after a step, not with the starting one. Its last entry
    // therefore shows that the walk has come back to 4:3.
    const char* labels[] = {"16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"};
    for (const char* want : labels) {
        launcher_model_cycle_view_mode(m.get());
        EXPECT_STREQ(launcher_model_view_mode_label(m.get()), want);
    }
    // Fixed only: native -> 16:9 fixed -> native.
    d.aspect_bits = 0;
    // Adaptive has to be taken back, as d still carries the offers of the walk before. With no
    // aspect bits, the widescreen offer alone gives a two-way switch, and the start is labelled
    // plain "Native".
    d.adaptive_view_offered = 0;
    d.widescreen_offered = 1;
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "Native");
    launcher_model_cycle_view_mode(m.get());
    EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "16:9 fixed");
    launcher_model_cycle_view_mode(m.get());
    EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "Native");
    EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
}

TEST(LauncherSettingsOps, Labels)
{
    VarnokLauncherCDescriptor d = psx_descriptor();
    // Has to be set before init; without this offer the scaling filter walk below would have no
    // "Sharp fractional" stop.
    d.sharp_fractional_offered = 1;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    // A reference into the model, so the values below reach the label functions uncorrected and
    // show how each label treats a value outside its table.
    VarnokLauncherCSettings& s = m->settings;
    s.window_width = 1280;
    s.aspect = 2;
    // The height follows from the width and the aspect: 1280 * 9 / 21 = 548.57, cut to 548. At 4:3
    // it is 1280 * 3 / 4 = 960. The two escaped bytes are the multiplication sign in UTF-8.
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1280 \xC3\x97 548");
    s.aspect = 0;
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1280 \xC3\x97 960");
    s.anti_aliasing = 3;
    EXPECT_STREQ(launcher_model_aa_label(m.get()), "On");
    s.vsync = 0;
    launcher_model_cycle_vsync(m.get());
    EXPECT_EQ(s.vsync, 2);
    s.vsync = 7;
    EXPECT_STREQ(launcher_model_vsync_label(m.get()), "On");
    // The label falls back to 15 just as init does, so the text names the value that would be in
    // force after a restart.
    s.rewind_interval = 7;
    EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "15");
    s.sample_rate = 44100;
    // The rate is printed as the number it is, with no fallback to a neighbouring step.
    EXPECT_STREQ(launcher_model_freq_label(m.get()), "44100 Hz");
    s.window_scale = 0;
    EXPECT_STREQ(launcher_model_scale_label(m.get()), "1x");
    s.supersampling = 9;
    EXPECT_STREQ(launcher_model_supersampling_label(m.get()), "4x");
    s.interp_fps = 0;
    EXPECT_STREQ(launcher_model_interp_fps_label(m.get()), "Display refresh");
    // Shown as the top step, 50%, though the stored value remains 70.
    s.pad_deadzone[0] = 70;
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
    s.fullscreen = 5;
    EXPECT_STREQ(launcher_model_fullscreen_label(m.get()), "Exclusive");
    s.screen_kind = 2;
    EXPECT_STREQ(launcher_model_screen_kind_label(m.get()), "Composite");
    // This descriptor brings no renderer labels, so the built-in names are used.
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), s.renderer ? "OpenGL" : "Software");
    // Scaling filter: Nearest -> Linear -> Sharp fractional -> Nearest; linear on clears sharp.
    s.linear_filter = s.sharp_fractional = 0;
    // Starts with the label after the first step; both flags at 0 mean "Nearest".
    const char* walk[] = {"Linear", "Sharp fractional", "Nearest"};
    for (const char* want : walk) {
        launcher_model_cycle_scaling_filter(m.get());
        EXPECT_STREQ(launcher_model_scaling_filter_label(m.get()), want);
    }
    s.sharp_fractional = 1;
    s.linear_filter = 0;
    launcher_model_toggle_filter(m.get());
    EXPECT_STREQ(launcher_model_scaling_filter_label(m.get()), "Linear");
    EXPECT_STREQ(launcher_model_display_layout_label(m.get()), "Default");
    s.geometry_correction = 1;
    s.supersampling = 1;
    // The correction is switched on but has no effect at 1x supersampling, and the model reports
    // that so the two settings can be told apart.
    EXPECT_EQ(launcher_model_geometry_correction_inert(m.get()), 1);
    // The volume is held within 0..100: +250 stops at 100 from any start in that range, and -300
    // then stops at 0 instead of going negative.
    launcher_model_volume_delta(m.get(), 250);
    EXPECT_EQ(s.volume, 100);
    launcher_model_volume_delta(m.get(), -300);
    EXPECT_EQ(s.volume, 0);
}

}  // namespace
