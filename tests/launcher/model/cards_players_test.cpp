// Memory cards through the host's card summary, the multitap, player sources and pad types,
// and the binding-capture state machine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/startup/startup.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_fixture.h"

namespace {

using namespace launcher_test;
namespace fs = std::filesystem;

int host_card_inspect(const char* path, VarnokLauncherCMemcard* out) { return PSXVarnokV4::ae_memcard_inspect(path, out); }

std::unique_ptr<LauncherModel> psx_model(int ports = 2)
{
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.port_count = ports;
    d.memcard_inspect = host_card_inspect;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    return m;
}

// A card with saves, whose directory marks blocks 1 and 3 as used.
std::string card_with_saves()
{
    std::string card(131072, '\0');
    card[0] = 'M';
    card[1] = 'C';
    card[128 * 1] = 0x51;
    card[128 * 3] = 0x51;
    card[128 * 2] = static_cast<char>(0xA0);
    return card;
}

// A new card's path that the 512-byte card field cannot hold whole is refused: 511 bytes make the
// card there; 512, 579 and 1,023 make no file (neither there nor at the cut name), keep the slot's
// card and the block start-up writes to settings.toml, and the error line names length and limit.
// A folder that is not there says why (the reason the system gives).
TEST(LauncherCards, NewCardPathThatDoesNotFitIsRefusedWhole)
{
    WorkDir w("cards_long");
    auto m = psx_model();
    const std::string saves = card_with_saves(), prev = (w / "prev.mcd").string();
    write_file(prev, saves);
    for (size_t n : {511u, 512u, 579u, 1023u}) {
        SCOPED_TRACE(n);
        std::string p = (w / std::to_string(n)).string();
        while (n - p.size() - 1 > 200) p += "/" + std::string(150, 'd');
        fs::create_directories(p);
        p += "/" + std::string(n - p.size() - 1 - 4, 'c') + ".mcd";
        ASSERT_EQ(p.size(), n);
        launcher_model_set_memcard_path(m.get(), 0, prev.c_str());
        m->rom_patch_status[0] = 0;
        VarnokLauncherCSettings before, after;
        launcher_model_commit(m.get(), &before);
        const int r = launcher_model_new_memcard(m.get(), 0, p.c_str());
        if (n < 512) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(std::string(m->settings.card_path[0]), p);
            EXPECT_EQ(fs::file_size(p), 131072u);
            continue;
        }
        EXPECT_EQ(r, 0);
        EXPECT_FALSE(fs::exists(p));
        EXPECT_FALSE(fs::exists(p.substr(0, 511)));
        EXPECT_STREQ(m->settings.card_path[0], prev.c_str());
        launcher_model_commit(m.get(), &after);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        EXPECT_EQ(test_files::read_whole_file(prev), saves);
        const std::string status = m->rom_patch_status;
        EXPECT_NE(status.find("is " + std::to_string(n) + " bytes long"), std::string::npos) << status;
        EXPECT_NE(status.find("at most 511 bytes"), std::string::npos) << status;
    }
    const std::string missing = (w / "nodir" / "c.mcd").string();
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 0, missing.c_str()), 0);
    EXPECT_EQ(std::string(m->rom_patch_status), "cannot create " + missing + ": No such file or directory");
    EXPECT_STREQ(m->settings.card_path[0], prev.c_str());
}

// "New" onto a file that is already there asks first: without the yes the file keeps every byte and
// the slot its card; with it the file becomes a blank card and is selected.
TEST(LauncherCards, NewCardOverAnExistingFileWaitsForTheYes)
{
    WorkDir w("cards_replace");
    auto m = psx_model();
    const std::string saves = card_with_saves(), path = (w / "card1.mcd").string();
    write_file(path, saves);
    launcher_model_set_memcard_path(m.get(), 1, (w / "other.mcd").c_str());

    EXPECT_EQ(launcher_model_new_memcard(m.get(), 1, path.c_str()), 2);
    EXPECT_EQ(m->card_replace_open, 1);
    EXPECT_EQ(m->card_replace_slot, 1);
    EXPECT_STREQ(m->card_replace_path, path.c_str());
    EXPECT_EQ(test_files::read_whole_file(path), saves);
    EXPECT_EQ(m->settings.card_path[1], (w / "other.mcd").string());
    EXPECT_EQ(m->card_created[1], 0);
    launcher_model_new_memcard_cancel(m.get());
    EXPECT_EQ(m->card_replace_open, 0);
    EXPECT_EQ(launcher_model_new_memcard_confirm(m.get()), 0);  // nothing pending any more
    EXPECT_EQ(test_files::read_whole_file(path), saves);
    EXPECT_EQ(m->settings.card_path[1], (w / "other.mcd").string());

    // Asked again, and this time the yes: a formatted card, selected and reading empty.
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 1, path.c_str()), 2);
    EXPECT_EQ(test_files::read_whole_file(path), saves);
    EXPECT_EQ(launcher_model_new_memcard_confirm(m.get()), 1);
    EXPECT_EQ(m->card_replace_open, 0);
    const std::string now = test_files::read_whole_file(path);
    ASSERT_EQ(now.size(), 131072u);
    EXPECT_EQ(now.substr(0, 2), "MC");
    EXPECT_EQ(static_cast<unsigned char>(now[128 * 1]), 0xA0);  // the first directory frame is free again
    EXPECT_EQ(static_cast<unsigned char>(now[128 * 3]), 0xA0);
    EXPECT_EQ(m->settings.card_path[1], path);
    EXPECT_EQ(m->card_created[1], 1);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);

    // A file that is not a card is asked about too; a folder is no file to replace (it cannot be written).
    write_file(w / "notes.txt", "keep me");
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 0, (w / "notes.txt").c_str()), 2);
    launcher_model_new_memcard_cancel(m.get());
    EXPECT_EQ(test_files::read_whole_file(w / "notes.txt"), "keep me");
    fs::create_directories(w / "folder.mcd");
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 0, (w / "folder.mcd").c_str()), 0);
    EXPECT_EQ(m->card_replace_open, 0);
}

TEST(LauncherCards, InspectNewAndFailedWrites)
{
    WorkDir w("cards");
    auto m = psx_model();
    const std::string card = card_with_saves();
    write_file(w / "used.mcd", card);
    launcher_model_set_memcard_path(m.get(), 0, (w / "used.mcd").c_str());
    EXPECT_EQ(m->card_inspected[0], 1);
    EXPECT_EQ(m->card_valid[0], 1);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0x05);

    // A file of the wrong size is no card: inspected, not valid, nothing used, file untouched.
    write_file(w / "short.mcd", card.substr(0, 4096));
    launcher_model_set_memcard_path(m.get(), 1, (w / "short.mcd").c_str());
    EXPECT_EQ(m->card_inspected[1], 1);
    EXPECT_EQ(m->card_valid[1], 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
    EXPECT_EQ(fs::file_size(w / "short.mcd"), 4096u);

    // A path the host cannot summarise shows no blocks of the earlier card.
    launcher_model_set_memcard_path(m.get(), 0, "");
    EXPECT_EQ(m->card_inspected[0], 0);
    EXPECT_EQ(m->card_used_mask[0], 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0);

    // A new card is formatted, selected and reads empty.
    ASSERT_EQ(launcher_model_new_memcard(m.get(), 1, (w / "new.mcd").c_str()), 1);
    EXPECT_STREQ(m->settings.card_path[1], (w / "new.mcd").c_str());
    EXPECT_EQ(m->card_created[1], 1);
    EXPECT_EQ(m->card_valid[1], 1);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
    EXPECT_EQ(fs::file_size(w / "new.mcd"), 131072u);

    // A card that cannot be written leaves the slot as it was.
    write_file(w / "plainfile", "x");
    const std::string before = m->settings.card_path[1];
    const std::vector<std::string> unwritable = {(w / "plainfile" / "c.mcd").string(), (w / "nodir" / "c.mcd").string(), ""};
    for (const std::string& p : unwritable) {
        EXPECT_EQ(launcher_model_new_memcard(m.get(), 1, p.c_str()), 0) << p;
        EXPECT_EQ(m->settings.card_path[1], before);
    }
    if (geteuid() != 0) {  // a read-only folder stops only an unprivileged writer
        fs::create_directories(w / "ro");
        chmod((w / "ro").c_str(), 0555);
        EXPECT_EQ(launcher_model_new_memcard(m.get(), 1, (w / "ro" / "c.mcd").c_str()), 0);
        EXPECT_EQ(m->settings.card_path[1], before);
        chmod((w / "ro").c_str(), 0755);
    }

    const int32_t inserted = m->settings.card_inserted[0];
    launcher_model_toggle_memcard(m.get(), 0);
    EXPECT_EQ(m->settings.card_inserted[0], inserted ? 0 : 1);

    // Without a host callback and no inspection: the preview masks.
    VarnokLauncherCDescriptor d = psx_descriptor();
    auto p = new_model();
    launcher_model_init(p.get(), nullptr, &d, nullptr);
    EXPECT_EQ(launcher_model_memcard_blocks_used(p.get(), 0), 0x25);
    EXPECT_EQ(launcher_model_memcard_blocks_used(p.get(), 1), 0x09);
    EXPECT_EQ(launcher_model_memcard_blocks_used(p.get(), 2), 0);
}

TEST(LauncherPlayers, MultitapAndVisiblePlayers)
{
    auto m = psx_model(4);
    EXPECT_EQ(launcher_model_multitap_available(m.get()), 1);
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 4);
    m->config_player = 3;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->config_player, 1);
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
    EXPECT_EQ(launcher_model_multitap_analog_available(m.get()), 1);
    m->pad_mode_selectable = 0;
    m->fixed_pad_mode = 2;
    EXPECT_EQ(launcher_model_multitap_analog_available(m.get()), 0);
    auto two = psx_model(2);
    EXPECT_EQ(launcher_model_multitap_available(two.get()), 0);
    launcher_model_toggle_multitap(two.get());
    EXPECT_EQ(two->settings.multitap, 0);
}

TEST(LauncherPlayers, SourcesAndPadTypes)
{
    auto m = psx_model(8);
    launcher_model_set_source(m.get(), 9, 2, 7, nullptr, nullptr);
    EXPECT_EQ(m->settings.player_source[7], 2);
    EXPECT_EQ(m->pad_instance_id[7], 7);
    EXPECT_STREQ(m->pad_name[7], "Gamepad");
    EXPECT_STREQ(m->settings.pad_guid[7], "");
    EXPECT_EQ(m->settings.pad_mode[7], 1);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), "Gamepad");
    launcher_model_set_source(m.get(), 1, 5, 3, "Pad Pro", "03000000abcd");  // kinds above 2 are gamepads
    EXPECT_EQ(m->settings.player_source[1], 2);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Pad Pro");
    launcher_model_set_source(m.get(), 1, 1, 3, "ignored", "ignored");
    EXPECT_STREQ(m->pad_name[1], "");
    EXPECT_EQ(m->settings.pad_mode[1], 2);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Keyboard");

    // A keyboard player cannot be analog; a gamepad player can.
    launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
    launcher_model_set_pad_mode(m.get(), 0, 1);
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    launcher_model_set_source(m.get(), 0, 2, 1, nullptr, "g");
    launcher_model_set_pad_mode(m.get(), 0, 1);
    EXPECT_EQ(m->settings.pad_mode[0], 1);
    launcher_model_set_pad_mode(m.get(), 0, 5);
    EXPECT_EQ(m->settings.pad_mode[0], 2);

    m->settings.player_source[2] = 2;
    launcher_model_cycle_player_src(m.get(), 2);
    EXPECT_EQ(m->settings.player_source[2], 0);
    launcher_model_cycle_player_src(m.get(), 2);
    EXPECT_EQ(m->settings.player_source[2], 1);
    EXPECT_EQ(m->settings.pad_mode[2], 2);

    launcher_model_deadzone_delta(m.get(), 0, 500);
    EXPECT_EQ(m->settings.pad_deadzone[0], 100);
    launcher_model_set_mouse_bind(m.get(), 1, -5);
    EXPECT_EQ(m->settings.mouse_bind[1], -1);
    launcher_model_set_mouse_sensitivity(m.get(), 3.0f);
    EXPECT_EQ(m->settings.mouse_sensitivity, 0.5f);
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 24);
}

TEST(LauncherCapture, KeysPadsAndAutoMap)
{
    auto m = psx_model(2);
    launcher_model_begin_capture(m.get(), 24);
    EXPECT_EQ(m->capture_active, 0);
    launcher_model_begin_capture_slot(m.get(), 5, 1);
    EXPECT_EQ(m->capture_active, 1);
    EXPECT_EQ(m->capture_alt, 1);
    launcher_model_begin_pad_capture(m.get(), 99);  // out of range: the active capture turns to a pad one
    EXPECT_EQ(m->capture_pad, 1);
    launcher_model_set_captured_key(m.get(), 44);  // a pad capture takes no key
    EXPECT_EQ(m->settings.key_binds[0][5], 0);
    launcher_model_set_captured_pad(m.get(), 1001);
    EXPECT_EQ(m->settings.pad_binds[0][5], 1001);
    launcher_model_cancel_capture(m.get());
    EXPECT_EQ(m->capture_active, 0);

    launcher_model_begin_hk_capture(m.get(), 3);
    EXPECT_EQ(m->hk_capture, 1);
    launcher_model_begin_capture(m.get(), 2);
    EXPECT_EQ(m->hk_capture, 0);
    launcher_model_begin_camera_capture(m.get(), 4);
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_EQ(m->camera_capture, 1);

    // Auto Map on a keyboard player: 24 actions in the bind order, over on the 24th advance.
    launcher_model_begin_map_all(m.get());
    std::vector<int> visited = {m->capture_action};
    for (int i = 0; i < 23; ++i) {
        launcher_model_set_captured_key(m.get(), 100 + i);
        launcher_model_map_all_advance(m.get());
        ASSERT_EQ(m->map_all_active, 1) << i;
        visited.push_back(m->capture_action);
    }
    EXPECT_EQ(visited, std::vector<int>(kPsxGamepadBindOrder, kPsxGamepadBindOrder + 24));
    EXPECT_EQ(m->capture_pad, 0);
    launcher_model_map_all_advance(m.get());
    EXPECT_EQ(m->map_all_active, 0);
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_EQ(m->settings.key_binds[0][kPsxGamepadBindOrder[22]], 122);

    // A gamepad player maps pad sources.
    launcher_model_set_source(m.get(), 0, 2, 1, "Pad", "guid");
    launcher_model_begin_map_all(m.get());
    EXPECT_EQ(m->capture_pad, 1);
    launcher_model_map_all_advance(m.get());
    EXPECT_EQ(m->map_all_pad, 1);
    EXPECT_EQ(m->capture_action, kPsxGamepadBindOrder[1]);
}

// Each capture starts for its last id and not one past it (nor below 0); a refused one leaves
// the capture that runs as it was.
TEST(LauncherCapture, IdsEndAtTheirLast)
{
    auto m = psx_model(2);
    launcher_model_begin_capture(m.get(), 23);
    EXPECT_EQ(m->capture_active, 1);
    EXPECT_EQ(m->capture_action, 23);
    launcher_model_cancel_capture(m.get());

    launcher_model_begin_hk_capture(m.get(), 15);
    EXPECT_EQ(m->hk_capture, 1);
    EXPECT_EQ(m->hk_index, 15);
    launcher_model_cancel_hk_capture(m.get());
    launcher_model_begin_capture(m.get(), 5);
    for (int32_t bad : {16, -1}) {
        launcher_model_begin_hk_capture(m.get(), bad);
        EXPECT_EQ(m->hk_capture, 0) << bad;
        EXPECT_EQ(m->hk_index, 15) << bad;
        EXPECT_EQ(m->capture_active, 1) << bad;
    }

    launcher_model_begin_camera_capture(m.get(), 11);
    EXPECT_EQ(m->camera_capture, 1);
    EXPECT_EQ(m->camera_index, 11);
    launcher_model_cancel_camera_capture(m.get());
    launcher_model_begin_capture(m.get(), 5);
    for (int32_t bad : {12, -1}) {
        launcher_model_begin_camera_capture(m.get(), bad);
        EXPECT_EQ(m->camera_capture, 0) << bad;
        EXPECT_EQ(m->camera_index, 11) << bad;
        EXPECT_EQ(m->capture_active, 1) << bad;
    }
}

}  // namespace
