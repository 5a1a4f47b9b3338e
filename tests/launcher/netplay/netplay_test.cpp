// The netplay model over a fake host table: error keys, the network settings file, host addresses, joining,
// hosting, the lobby snapshot's seat rules, the match start and member moves, and the text rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/net/udp_ports.h"
#include "launcher/netplay/netplay.h"
#include "../model/model_fixture.h"
#include "fake_netplay.h"

using namespace launcher_test;

namespace {

// Drives the netplay functions of the launcher model against a fake host table and reads the
// outcome from three places: the model's fields, the values the fake recorded, and the settings
// file on disk. The fixture gives each test its own work directory, fake and model, with the
// player name "Ada". Within a test the model and the fake keep their state, so later steps build
// on earlier ones. Seat, start and move tests first fill a LobbySnapshot and must take it again
// after changing members. The text tests at the end need no fixture.
class Netplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // np_save_network_settings takes no path, yet its file is found under this directory, so
        // the directory is set up before the model exists.
        dir = std::make_unique<WorkDir>("netplay");
        d = psx_descriptor();
        // The descriptor points at the fixture's own table, so a test can change or null an entry
        // later and the next np_ call sees it.
        d.netplay = &host.table;
        d.lobby_offered = 1;
        s = blank_settings();
        std::snprintf(s.netplay_name, sizeof s.netplay_name, "Ada");
        m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        // The reset takes no model, so the read-once state lives outside it. Left over from an
        // earlier test, it would stop np_network_settings_once from reading this test's file.
        np_network_settings_reset_once();
    }
    void TearDown() override
    {
        // The model is shut down while the host table, the descriptor and the directory still
        // exist; the directory goes last.
        launcher_model_shutdown(m.get());
        m.reset();
        dir.reset();
    }
    // Brings the model past the disc gate: a loaded ROM, verdict 1 and a fingerprint that is not
    // empty. Creating a lobby still needs a valid address and port on top of this.
    void netplay_disc()
    {
        m->rom_loaded = 1;
        m->disc_verify.verdict = 1;
        std::snprintf(m->disc_verify.toc_fingerprint, sizeof m->disc_verify.toc_fingerprint, "abc");
    }

    // Declared first and so destroyed last: the descriptor, and through it the model, refers to
    // host.table.
    FakeNetplay host;
    std::unique_ptr<WorkDir> dir;
    VarnokLauncherCDescriptor d;
    VarnokLauncherCSettings s;
    std::unique_ptr<LauncherModel> m;
};

TEST_F(Netplay, ModelStartsWithTheServerNameAndMatchDefaults)
{
    EXPECT_STREQ(m->lobby_server, "lobby.example.net");
    EXPECT_STREQ(m->lobby_host_port, "7777");
    EXPECT_STREQ(m->lobby_status, "Detecting...");
    // -1 means that no row is selected, because 0 is already the first row of the list.
    EXPECT_EQ(m->np.selected_lobby, -1);
    EXPECT_EQ(m->np.input_delay, 6);
    EXPECT_EQ(m->np.input_prediction, 10);
    EXPECT_EQ(m->np.rollback, 1);
    // Without the netplay flag the shared actions do nothing.
    m->lobby_offered = 0;
    np_connect_and_list(m.get());
    np_join_selected(m.get());
    EXPECT_EQ(host.connects + host.list_requests, 0);
    // Nothing is selected, so a join that got past the flag would have written "Select a lobby
    // from the server list." The empty status shows that the flag is tested first.
    EXPECT_STREQ(m->np.status, "");
}

TEST_F(Netplay, EveryErrorKeyBecomesItsStatusLine)
{
    // Pairs of key and full status text. The comparison is exact, so a change of wording in the
    // model needs the same change here.
    static const char* const kTable[][2] = {
        {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
        {"need_players", "Need two players before starting."},
        {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
        {"relay_unavailable", "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
        {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
        {"not_host", "Only the host can start the match."},
        {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy varnok-net-server main."},
        {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
        {"connect_timeout_lan",
         "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
        {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
        {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
        {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
        {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
        {"version_mismatch", "Game version does not match the lobby."},
        {"game_mismatch", "This lobby is for a different game."},
        {"peer_needs_mods",
         "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
        {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
        {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
    };
    int n = 0;
    for (const auto& row : kTable) {
        SCOPED_TRACE(row[0]);
        host.error_key = row[0];
        np_ingest_last_error(m.get(), &host.table);
        EXPECT_STREQ(m->np.status, row[1]);
        // Each ingested error is cleared exactly once, so the same key is not reported again.
        // After the third row, for example, the fake must have counted three clears.
        EXPECT_EQ(host.clear_errors, ++n);
    }
    EXPECT_EQ(n, 18);
    // An unknown key is named as it is, never read as a format; an empty one changes nothing.
    host.error_key = "odd_%s%n_key";
    np_ingest_last_error(m.get(), &host.table);
    // Used as a format, "%s" and "%n" would read and write through arguments nobody passed.
    EXPECT_STREQ(m->np.status, "Lobby error: odd_%s%n_key");
    host.error_key = "";
    np_ingest_last_error(m.get(), &host.table);
    // Only the unknown key added a clear: 18 from the table and one more make 19, and the empty
    // key leaves it there.
    EXPECT_EQ(host.clear_errors, n + 1);
    EXPECT_STREQ(m->np.status, "Lobby error: odd_%s%n_key");
    // A rejected name clears it and reopens the forced prompt; a rejected lobby name flags the dialog.
    host.error_key = "name_rejected";
    np_ingest_last_error(m.get(), &host.table);
    EXPECT_STREQ(m->settings.netplay_name, "");
    EXPECT_EQ(m->np.name_prompt_open, 1);
    EXPECT_EQ(m->np.name_prompt_forced, 1);
    EXPECT_STREQ(m->np.name_error, "That name can't be used. Please pick another one.");
    host.error_key = "lobby_name_rejected";
    np_ingest_last_error(m.get(), &host.table);
    EXPECT_EQ(m->np.lobby_name_rejected, 1);
    EXPECT_STREQ(m->np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    // Both rejections write to their own error fields, so the status line still shows the text
    // from the unknown key.
    EXPECT_STREQ(m->np.status, "Lobby error: odd_%s%n_key");
}

TEST_F(Netplay, SettingsFileRoundTripsAndBadFilesLeaveDefaults)
{
    const std::string path = (*dir / "saves/netplay/network settings").string();
    // Nothing there yet: defaults.
    EXPECT_EQ(np_load_network_settings(m.get()), 0);
    std::snprintf(m->lobby_server, sizeof m->lobby_server, "wss://lobby.test:9000/v1");
    std::snprintf(m->np.preferred_host, sizeof m->np.preferred_host, "192.168.1.20");
    std::snprintf(m->lobby_host_port, sizeof m->lobby_host_port, "7790");
    np_save_network_settings(m.get());
    // The whole file is compared, which fixes the order of the keys and the LF endings. The
    // address comes from np.preferred_host; lobby_status still holds its start text here.
    EXPECT_EQ(test_files::read_whole_file(path),
              "lobby_url=wss://lobby.test:9000/v1\npreferred_ip=192.168.1.20\npreferred_port=7790\n");

    // A second model shows that the values come from the file and not from what the first model
    // still holds.
    auto fresh = new_model();
    launcher_model_init(fresh.get(), &s, &d, nullptr);
    ASSERT_EQ(np_load_network_settings(fresh.get()), 1);
    EXPECT_STREQ(fresh->lobby_server, "wss://lobby.test:9000/v1");
    EXPECT_STREQ(fresh->np.preferred_host, "192.168.1.20");
    // A loaded preferred address also becomes the shown address at once, before the host has been
    // asked for its list.
    EXPECT_STREQ(fresh->lobby_status, "192.168.1.20");
    EXPECT_STREQ(fresh->lobby_host_port, "7790");
    launcher_model_shutdown(fresh.get());

    // CR LF endings, an empty value, a line without "=", unknown keys, an over-long line whose tail holds
    // a setting, invalid UTF-8: only the good settings apply, and the file is not touched.
    const std::string odd = "lobby_url=\r\n" "garbage line\n" "colour=blue\n" "preferred_port=7801\r\n" "lobby_url=" +
                            std::string(400, 'x') + "preferred_port=1\n" "preferred_ip=10.0.0.\xff\xfe" "1\n";
    write_file(path, odd);
    auto other = new_model();
    launcher_model_init(other.get(), &s, &d, nullptr);
    ASSERT_EQ(np_load_network_settings(other.get()), 1);
    // The CR is stripped from the port's line. The "preferred_port=1" further on belongs to the
    // over-long URL line and must not replace 7801.
    EXPECT_STREQ(other->lobby_host_port, "7801");
    EXPECT_EQ(std::strlen(other->lobby_server), 255u);  // the long URL, cut to the field
    // Each bad byte, 0xff and 0xfe, becomes one three-byte U+FFFD. The final "1" is a literal of
    // its own because a hex escape would otherwise swallow it as another digit.
    EXPECT_STREQ(other->lobby_status, "10.0.0.\xEF\xBF\xBD\xEF\xBF\xBD" "1");
    EXPECT_EQ(test_files::read_whole_file(path), odd);
    launcher_model_shutdown(other.get());

    // A binary file that is no settings file at all.
    const std::string junk("\x00\x01\x02=\x03\n\xff\xff\xff", 10);
    // The junk is built with an explicit length because its first byte is zero, where a plain C
    // string would already end.
    write_file(path, junk);
    auto third = new_model();
    launcher_model_init(third.get(), &s, &d, nullptr);
    // The return value is left open here; what counts is that the defaults survive and the file
    // keeps its bytes.
    np_load_network_settings(third.get());
    EXPECT_STREQ(third->lobby_server, "lobby.example.net");
    EXPECT_STREQ(third->lobby_host_port, "7777");
    EXPECT_STREQ(third->lobby_status, "Detecting...");
    EXPECT_EQ(test_files::read_whole_file(path), junk);
    launcher_model_shutdown(third.get());
}

// Lines at the reader's cut (319 characters before the line end): what lies past the cut is never
// read as a line of its own, and a line that fits with its line end leaves the next line alone.
TEST_F(Netplay, SettingsLinesAtTheReadersCut)
{
    // No save has run in this test, so the directories are made by hand.
    std::filesystem::create_directories(*dir / "saves/netplay");
    const std::string path = (*dir / "saves/netplay/network settings").string();
    // "lobby_url=" has 10 characters, so 309 more reach the cut at 319 exactly and 308 stop one
    // short of it. The first line sets port 7801, which makes a wrongly read tail visible as port
    // 1.
    const std::string url = "lobby_url=", first = "preferred_port=7801\n";
    // The first three cases must ignore the tail and keep 7801; the last three have a real second
    // line and must read 1. In the CR LF case 10 + 308 characters and the CR make 319, so the LF
    // alone lies past the cut and must still count as the end of that line.
    const struct {
        const char* what;
        std::string text;
        const char* port;
    } cases[] = {
        {"the tail's key starts right at the cut", first + url + std::string(309, 'x') + "preferred_port=1\n", "7801"},
        {"the tail's key starts one past the cut", first + url + std::string(310, 'x') + "preferred_port=1\n", "7801"},
        {"the same at the end of the file", first + url + std::string(309, 'x') + "preferred_port=1", "7801"},
        {"the line end falls right at the cut", first + url + std::string(309, 'x') + "\npreferred_port=1\n", "1"},
        {"the line and its end fill the buffer", first + url + std::string(308, 'x') + "\npreferred_port=1\n", "1"},
        {"a CR LF end split by the cut", first + url + std::string(308, 'x') + "\r\npreferred_port=1\r\n", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.text);
        // A new model for each case, so a port read in one case cannot make the next one pass.
        auto fresh = new_model();
        launcher_model_init(fresh.get(), &s, &d, nullptr);
        ASSERT_EQ(np_load_network_settings(fresh.get()), 1);
        EXPECT_STREQ(fresh->lobby_host_port, c.port);
        // Every case has at least 308 x's, so the URL always fills the field and is cut to 255
        // characters plus the terminator.
        EXPECT_EQ(std::string(fresh->lobby_server), std::string(255, 'x'));  // the URL, cut to the field
        launcher_model_shutdown(fresh.get());
    }
}

TEST_F(Netplay, FirstPageFrameReadsTheFileOncePassesTheUrlAndRefreshesAddresses)
{
    std::filesystem::create_directories(*dir / "saves/netplay");
    write_file(*dir / "saves/netplay/network settings", "lobby_url=ws://mine\npreferred_ip=10.1.1.2\n");
    // The preferred address is second in the list on purpose: showing the first entry would mean
    // that the refresh had dropped the file's choice.
    host.addresses = {host_address("10.1.1.1", "Ethernet"), host_address("10.1.1.2", "Wi-Fi")};
    np_network_settings_once(m.get());
    EXPECT_EQ(host.lobby_url, "ws://mine");
    EXPECT_STREQ(m->lobby_status, "10.1.1.2");
    // The fake's record is emptied so that a second hand-over would show; the second call must do
    // nothing with the file.
    host.lobby_url.clear();
    np_network_settings_once(m.get());
    EXPECT_EQ(host.lobby_url, "");
}

// Values of one character: a lobby URL is handed to the host, a preferred address is saved as it
// is; a host table without the URL entry is not called.
TEST_F(Netplay, OneCharacterSettingsAndATableWithoutTheUrlEntry)
{
    std::filesystem::create_directories(*dir / "saves/netplay");
    write_file(*dir / "saves/netplay/network settings", "lobby_url=w\n");
    np_network_settings_once(m.get());
    EXPECT_EQ(host.lobby_url, "w");

    std::snprintf(m->np.preferred_host, sizeof m->np.preferred_host, "h");
    np_save_network_settings(m.get());
    // The loaded file named no port, so the default 7777 is written out beside the two
    // one-character values.
    EXPECT_EQ(test_files::read_whole_file(*dir / "saves/netplay/network settings"),
              "lobby_url=w\npreferred_ip=h\npreferred_port=7777\n");

    host.table.set_lobby_url = nullptr;
    // The earlier call has used up the single read, so without this reset the next one would
    // return before it reaches the missing entry.
    np_network_settings_reset_once();
    np_network_settings_once(m.get());  // reads the file again and calls nothing it lacks
    EXPECT_STREQ(m->lobby_server, "w");
}

TEST_F(Netplay, HostAddressesDropRepeatsFallBackToTheLocalAddressAndKeepThePreferredOne)
{
    host.addresses = {host_address("10.0.0.5", "Ethernet"), host_address("", "blank"), host_address("10.0.0.5", "again"),
                      host_address("192.168.0.9", "Wi-Fi")};
    // Brings the host's list to twelve entries, more than the model asks for.
    for (int i = 0; i < 8; ++i) host.addresses.push_back(host_address(("172.16.0." + std::to_string(i)).c_str(), "vpn"));
    np_refresh_host_ip(m.get());
    // Indexes 0..7 are asked for: a blank and a repeat among them leave six.
    ASSERT_EQ(m->np.address_count, 6);
    EXPECT_STREQ(m->np.addresses[0].address, "10.0.0.5");
    EXPECT_STREQ(m->np.addresses[1].address, "192.168.0.9");
    // Kept entries close up without gaps and stay in the host's order: host index 4 lands in slot
    // 2, and host index 7, the last one asked for, in slot 5.
    EXPECT_STREQ(m->np.addresses[2].address, "172.16.0.0");
    EXPECT_STREQ(m->np.addresses[5].address, "172.16.0.3");
    EXPECT_STREQ(m->lobby_status, "10.0.0.5");  // "Detecting..." is not listed: the first entry

    std::snprintf(m->np.preferred_host, sizeof m->np.preferred_host, "192.168.0.9");
    np_refresh_host_ip(m.get());
    EXPECT_STREQ(m->lobby_status, "192.168.0.9");
    std::snprintf(m->np.preferred_host, sizeof m->np.preferred_host, "10.9.9.9");
    np_refresh_host_ip(m.get());
    EXPECT_STREQ(m->lobby_status, "10.0.0.5");
    EXPECT_STREQ(m->np.preferred_host, "10.0.0.5");

    // Without the list entry the model falls back to the host's single local address and gives it
    // a fixed label.
    host.table.host_address_get = nullptr;
    host.local = "192.168.5.5";
    np_refresh_host_ip(m.get());
    ASSERT_EQ(m->np.address_count, 1);
    EXPECT_STREQ(m->np.addresses[0].label, "Local network");
    EXPECT_STREQ(m->lobby_status, "192.168.5.5");
    EXPECT_STREQ(m->np.preferred_host, "192.168.5.5");

    host.local.clear();
    np_refresh_host_ip(m.get());
    EXPECT_EQ(m->np.address_count, 0);
    EXPECT_STREQ(m->lobby_status, "Unavailable");
    // With no address at all the preferred one is kept, so it can be matched again once the host
    // has addresses. "Unavailable" is a text the create gate refuses.
    EXPECT_STREQ(m->np.preferred_host, "192.168.5.5");
}

TEST_F(Netplay, JoiningTheSelectedLobby)
{
    np_join_selected(m.get());
    EXPECT_STREQ(m->np.status, "Select a lobby from the server list.");
    // Row 0 of an empty list: the index is checked against the current list, since rows can vanish
    // after they were selected.
    m->np.selected_lobby = 0;
    np_join_selected(m.get());
    EXPECT_STREQ(m->np.status, "Selected lobby is no longer available.");

    // An id that starts with "lan:" marks a LAN lobby, and the rest of it is kept as the address.
    // The second row is locked, and the first has a capacity of 1, too small to be used as a seat
    // count.
    host.lobbies = {lobby_row("lan:10.0.0.7:7777", "LAN room", 1), lobby_row("srv:42", "Locked", 4, 1),
                    lobby_row("srv:43", "Open", 3)};
    m->port_count = 4;
    np_join_selected(m.get());
    EXPECT_EQ(host.joined_address, "lan:10.0.0.7:7777");
    EXPECT_EQ(host.joined_password, "");
    // Only the start of the bind address is compared: it covers all interfaces, and the port after
    // it is left open.
    EXPECT_EQ(host.joined_bind.rfind("0.0.0.0:", 0), 0u);
    EXPECT_EQ(m->np.lan_lobby, 1);
    EXPECT_STREQ(m->np.lan_address, "10.0.0.7:7777");
    EXPECT_EQ(m->lobby_seats, 4);  // capacity 1: the port count
    m->port_count = 0;
    np_join_selected(m.get());
    // With neither a usable capacity nor a port count, two seats remain as the lowest value.
    EXPECT_EQ(m->lobby_seats, 2);

    m->np.selected_lobby = 1;
    // Emptied so that the check below can tell that a locked lobby opens the prompt without asking
    // the host to join.
    host.joined_address.clear();
    np_join_selected(m.get());
    EXPECT_EQ(m->np.password_prompt, 1);
    EXPECT_EQ(host.joined_address, "");
    std::snprintf(m->np.join_password, sizeof m->np.join_password, "hunter2");
    // The host's join answers are 0 for joined, -2 for a wrong password and -3 for no lobby at
    // that address. Other values, such as the 7 below, get the general text.
    host.join_result = -2;
    EXPECT_EQ(np_join_with_password(m.get()), 0);
    EXPECT_STREQ(m->np.status, "Incorrect password.");
    host.join_result = 0;
    EXPECT_EQ(np_join_with_password(m.get()), 1);
    EXPECT_EQ(host.joined_password, "hunter2");
    EXPECT_EQ(m->np.password_prompt, 0);
    // The LAN flag was left at 1 by the first join, so a server lobby has to reset it.
    EXPECT_EQ(m->np.lan_lobby, 0);
    // The row's capacity of 4 is used although the port count is 0 by now.
    EXPECT_EQ(m->lobby_seats, 4);

    m->np.selected_lobby = 2;
    host.join_result = -3;
    np_join_selected(m.get());
    EXPECT_STREQ(m->np.status, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    host.join_result = 7;
    np_join_selected(m.get());
    EXPECT_STREQ(m->np.status, "Could not join lobby.");
}

TEST_F(Netplay, ConnectAndListAsksOnlyWhenNotConnected)
{
    np_connect_and_list(m.get());
    EXPECT_EQ(host.player_name, "Ada");
    EXPECT_EQ(host.connects, 1);
    EXPECT_EQ(host.list_requests, 1);
    EXPECT_EQ(m->np.list_requested, 1);
    EXPECT_STREQ(m->np.status, "Connecting to lobby server…");
    // While a connection is being made, a second call must not start another one, but it still
    // asks for the list.
    host.connecting = true;
    np_connect_and_list(m.get());
    EXPECT_EQ(host.connects, 1);
    // Emptied by hand so that a call on a live connection would show if it wrote the connecting
    // text again.
    m->np.status[0] = 0;
    host.connecting = false;
    host.connected = true;
    np_connect_and_list(m.get());
    EXPECT_EQ(host.connects, 1);
    // Three calls made three list requests but only one connect.
    EXPECT_EQ(host.list_requests, 3);
    EXPECT_STREQ(m->np.status, "");
}

TEST_F(Netplay, PortAndAddressGateCreateAndJoinDirect)
{
    netplay_disc();
    // Disc and address are valid from here on, so the port text alone decides each case.
    std::snprintf(m->lobby_status, sizeof m->lobby_status, "10.0.0.2");
    // Accepted are plain digits from 1 to 65535. "000007777" and " 7777" are refused although a
    // lenient parser would read 7777 from both.
    struct Case {
        const char* port;
        int ok;
    } cases[] = {{"7777", 1}, {"1", 1}, {"65535", 1}, {"70000", 0}, {"65536", 0}, {"0", 0}, {"", 0},
                 {"77a7", 0}, {"-1", 0}, {"000007777", 0}, {" 7777", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        // Creating reads the host port and joining reads the join port, so both fields get the
        // same text.
        std::snprintf(m->lobby_host_port, sizeof m->lobby_host_port, "%s", c.port);
        std::snprintf(m->lobby_join_port, sizeof m->lobby_join_port, "%s", c.port);
        EXPECT_EQ(np_can_create_lobby(m.get()), c.ok);
        EXPECT_EQ(np_can_join_direct(m.get()), c.ok);
    }
    // The last case left a bad port behind; with a good one back, only the address can cause the
    // refusals below.
    std::snprintf(m->lobby_host_port, sizeof m->lobby_host_port, "7777");
    // The model's own placeholder texts count as no address, just like an empty one.
    for (const char* addr : {"", "Unavailable", "Detecting..."}) {
        std::snprintf(m->lobby_status, sizeof m->lobby_status, "%s", addr);
        EXPECT_EQ(np_can_create_lobby(m.get()), 0) << addr;
    }
    // The address is made valid again so that the refusal below comes from the disc verdict alone.
    std::snprintf(m->lobby_status, sizeof m->lobby_status, "10.0.0.2");
    m->disc_verify.verdict = 3;
    EXPECT_EQ(np_can_create_lobby(m.get()), 0);
}

TEST_F(Netplay, CreatingALanLobbyStoresTheEndpointAndSavesTheFile)
{
    netplay_disc();
    std::snprintf(m->lobby_status, sizeof m->lobby_status, "127.0.0.1");
    // The port is picked at run time, so the expected texts below are built from it and not
    // written out.
    std::snprintf(m->lobby_host_port, sizeof m->lobby_host_port, "%d", launcher_udp_find_free_port(7900, 64));
    const std::string port = m->lobby_host_port;
    // An empty title is not sent as it is: the lobby is created as "Netplay Lobby".
    m->lobby_title[0] = 0;
    m->np.lan_only = 1;
    m->lobby_seats = 3;
    ASSERT_EQ(np_create_lobby(m.get()), 1);
    EXPECT_EQ(host.created_name, "Netplay Lobby");
    EXPECT_EQ(host.created_endpoint, "127.0.0.1:" + port);
    EXPECT_EQ(host.created_lan, 1);
    EXPECT_EQ(host.created_seats, 3);
    // The match settings go to the host together with the new lobby; 1, 6 and 10 are the model's
    // defaults.
    EXPECT_EQ(host.rollback_sent, 1);
    EXPECT_EQ(host.delay_sent, 6);
    EXPECT_EQ(host.prediction_sent, 10);
    EXPECT_EQ(host.connects, 0);  // LAN-only: no lobby server
    EXPECT_EQ(m->np.in_lobby, 1);
    EXPECT_STREQ(m->np.lan_address, ("127.0.0.1:" + port).c_str());
    EXPECT_EQ(test_files::read_whole_file(*dir / "saves/netplay/network settings"),
              "lobby_url=lobby.example.net\npreferred_ip=127.0.0.1\npreferred_port=" + port + "\n");

    // -4 means that the port is taken and gets a text naming it; -1 gets the general one. Both
    // land in the dialog's status.
    host.create_result = -4;
    EXPECT_EQ(np_create_lobby(m.get()), 0);
    EXPECT_STREQ(m->np.host_dialog_status,
                 ("Port " + port + " is already in use. Choose a different port for this LAN lobby.").c_str());
    host.create_result = -1;
    EXPECT_EQ(np_create_lobby(m.get()), 0);
    EXPECT_STREQ(m->np.host_dialog_status, "Could not create lobby.");
    host.name_refused = 1;
    EXPECT_EQ(np_create_lobby(m.get()), 0);
    EXPECT_STREQ(m->np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
}

TEST_F(Netplay, PlayerNameSaveRenamesTheDefaultLobbyName)
{
    // This title is exactly the old name with "'s Lobby" after it, so it counts as the default and
    // follows the rename. The new player name is read from lobby_name.
    std::snprintf(m->lobby_title, sizeof m->lobby_title, "Ada's Lobby");
    std::snprintf(m->lobby_name, sizeof m->lobby_name, "Bea");
    ASSERT_EQ(np_save_player_name(m.get()), 1);
    EXPECT_STREQ(m->settings.netplay_name, "Bea");
    EXPECT_STREQ(m->lobby_title, "Bea's Lobby");
    EXPECT_EQ(host.player_name, "Bea");
    // A title that does not follow that pattern was chosen by the player and stays.
    std::snprintf(m->lobby_title, sizeof m->lobby_title, "Friday night");
    std::snprintf(m->lobby_name, sizeof m->lobby_name, "Cy");
    ASSERT_EQ(np_save_player_name(m.get()), 1);
    EXPECT_STREQ(m->lobby_title, "Friday night");
    host.name_refused = 1;
    std::snprintf(m->lobby_name, sizeof m->lobby_name, "Dee");
    EXPECT_EQ(np_save_player_name(m.get()), 0);
    // A refused name is not stored: the settings keep "Cy" from the save before.
    EXPECT_STREQ(m->settings.netplay_name, "Cy");
    EXPECT_STREQ(m->np.name_error, "That name can't be used. Please pick another one.");
}

TEST_F(Netplay, SnapshotSeatRules)
{
    LobbySnapshot snap;
    // seat_count answering 1, a model seat count of 0 and 3 controller ports: 3 seats.
    host.seats = 1;
    m->lobby_seats = 0;
    m->port_count = 3;
    np_lobby_snapshot(m.get(), &host.table, &snap);
    EXPECT_EQ(snap.seat_count, 3);
    // The host's answer above 1 wins and is kept in the model.
    host.seats = 4;
    np_lobby_snapshot(m.get(), &host.table, &snap);
    EXPECT_EQ(snap.seat_count, 4);
    EXPECT_EQ(m->lobby_seats, 4);
    host.seats = 12;
    np_lobby_snapshot(m.get(), &host.table, &snap);
    // An answer of 12 is limited to the 8 seats a snapshot can hold.
    EXPECT_EQ(snap.seat_count, 8);

    host.seats = 4;
    host.spectators_on = 1;
    host.spectator_seats = 9;
    // Spectator slots start at 8 and the count of 9 is cut to 4, so slots 8 to 11 become spectator
    // indexes 0 to 3.
    host.first_spectator = 8;
    auto spec = [](int slot, const char* name) {
        VarnokLauncherCLobbyMember mm = member(slot, name);
        mm.spectator = 1;
        return mm;
    };
    // "Lost" sits at slot 9 without the spectator flag and counts in neither table. "Outside" at
    // 12 and "Early" at 7 have the flag but lie outside slots 8 to 11.
    host.members = {member(0, "Host", 1, 1), member(1, "Bo"), member(9, "Lost"), member(3, ""),
                    spec(8, "Watcher"), spec(12, "Outside"), spec(7, "Early")};
    host.members[1].ready = 0;
    np_lobby_snapshot(m.get(), &host.table, &snap);
    EXPECT_EQ(snap.spectator_seats, 4);
    EXPECT_EQ(snap.is_host, 0);
    EXPECT_EQ(snap.seated, 2);
    EXPECT_EQ(snap.player_present[0] + snap.player_present[1] + snap.player_present[3], 2);  // an empty name is not present
    EXPECT_EQ(snap.spectator_present[0], 1);
    // Slot 12 would be index 4 and slot 7 index -1, so neither may be written to the table.
    EXPECT_EQ(snap.spectator_present[1] + snap.spectator_present[2] + snap.spectator_present[3], 0);
    EXPECT_EQ(snap.not_ready, 1);
    EXPECT_STREQ(snap.not_ready_names, "Bo");
    // A 4-seat lobby answering type 0 but offering lobby types is a link lobby.
    host.lobby_types = 1;
    np_lobby_snapshot(m.get(), &host.table, &snap);
    EXPECT_EQ(snap.link_lobby, 1);
    host.seats = 3;
    np_lobby_snapshot(m.get(), &host.table, &snap);
    // Lobby types are still offered here, so the change from 4 to 3 seats is what ends the link
    // lobby.
    EXPECT_EQ(snap.link_lobby, 0);
    // No first spectator slot: no spectator table.
    host.first_spectator = 0;
    np_lobby_snapshot(m.get(), &host.table, &snap);
    EXPECT_EQ(snap.spectator_seats, 0);
    EXPECT_EQ(snap.spectator_present[0], 0);

    // Hostile names: invalid UTF-8 replaced, no terminator needed from the host.
    VarnokLauncherCLobbyMember raw = member(2, "x");
    // 0xC3 opens a two-byte character, but another 0xC3 cannot continue it, so every byte is
    // invalid. The fill also leaves no zero, so reading has to stop at the field's size.
    std::memset(raw.name, 0xC3, sizeof raw.name);
    host.members = {raw};
    np_lobby_snapshot(m.get(), &host.table, &snap);
    ASSERT_EQ(snap.player_present[2], 1);
    EXPECT_EQ(std::string(snap.players[2].name).substr(0, 3), "\xEF\xBF\xBD");
    // Each replaced byte grows from one to three, so the cleaned name has to be cut and still
    // leave room for its terminator.
    EXPECT_LT(std::strlen(snap.players[2].name), sizeof snap.players[2].name);
}

TEST_F(Netplay, AutomaticDelayAndPredictionFollowTheWorstLatency)
{
    // Several rollback cases sit on both sides of a step: 49 ms gives 3 and 50 gives 4, 79 gives 4
    // and 80 gives 6, 259 gives 9 and 260 gives 10. Without rollback the delay is higher for the
    // same latency.
    struct Case {
        int latency, rollback, delay;
    } cases[] = {{0, 1, 3},   {49, 1, 3},  {50, 1, 4},  {79, 1, 4},  {80, 1, 6},  {119, 1, 6}, {120, 1, 7},
                 {160, 1, 8}, {200, 1, 9}, {259, 1, 9}, {260, 1, 10}, {0, 0, 4},  {1, 0, 4},  {34, 0, 5},
                 {100, 0, 7}, {600, 0, 20}};
    for (const Case& c : cases) EXPECT_EQ(np_auto_input_delay(c.latency, c.rollback), c.delay) << c.latency << " " << c.rollback;
    // Prediction is the delay plus 4, so 2 gives 6 and 6 gives 10. A delay of 14 would give 18 and
    // is held at 16.
    EXPECT_EQ(np_auto_input_prediction(2), 6);
    EXPECT_EQ(np_auto_input_prediction(6), 10);
    EXPECT_EQ(np_auto_input_prediction(14), 16);

    // PLAY: the host with a guest at 100 ms and rollback on sends 6 and 10; without rollback 7.
    host.is_host_answer = true;
    // The host's own row has 300 ms and the guest's 100. The delay of 6 expected below shows that
    // only the guest counts, because 260 ms and more would give at least 10.
    host.members = {member(0, "Host", 1, 1, 300), member(1, "Guest", 0, 0, 100)};
    LobbySnapshot snap;
    np_lobby_snapshot(m.get(), &host.table, &snap);
    ASSERT_EQ(np_can_start_match(m.get(), &snap), 1);
    // No launch is waiting, so the start ends with its status text and does not go on to launch.
    host.launch_pending_answer = 0;
    np_start_match(m.get(), &snap);
    EXPECT_EQ(host.rollback_sent, 1);
    EXPECT_EQ(host.delay_sent, 6);
    EXPECT_EQ(host.prediction_sent, 10);
    EXPECT_EQ(host.ready_sent, 1);
    EXPECT_STREQ(m->np.status, "Starting match…");
    m->np.rollback = 0;
    // -1 is a marker the model would not send; it must survive, since prediction has no use
    // without rollback.
    host.prediction_sent = -1;
    host.start_result = 1;
    np_start_match(m.get(), &snap);
    // The delay reaches the host although the start is then refused, so the settings are sent
    // before the start is asked for.
    EXPECT_EQ(host.delay_sent, 7);
    EXPECT_EQ(host.prediction_sent, -1);
    EXPECT_STREQ(m->np.status, "Could not start lobby (need at least two players, or server rejected start).");
    // A manual delay is left alone; a player missing mods blocks PLAY.
    m->np.manual_delay = 1;
    m->np.input_delay = 12;
    host.delay_sent = -1;
    np_start_match(m.get(), &snap);
    EXPECT_EQ(host.delay_sent, -1);
    // The snapshot is the old one, so the missing mods are asked from the host table at the moment
    // of the check.
    host.mods_missing = 1;
    EXPECT_EQ(np_can_start_match(m.get(), &snap), 0);
    host.members.pop_back();
    host.mods_missing = 0;
    // Seated players are read from the snapshot, so it is taken again after the guest is gone; one
    // player is too few.
    np_lobby_snapshot(m.get(), &host.table, &snap);
    EXPECT_EQ(np_can_start_match(m.get(), &snap), 0);
}

TEST_F(Netplay, StartedMatchTakesTheLaunchAndEndsTheLauncher)
{
    host.is_host_answer = true;
    host.members = {member(0, "Host", 1, 1), member(1, "Guest", 0, 0, 40)};
    // With a launch already waiting, np_start_match takes it in the same call.
    host.launch_pending_answer = 1;
    LobbySnapshot snap;
    np_lobby_snapshot(m.get(), &host.table, &snap);
    np_start_match(m.get(), &snap);
    EXPECT_EQ(m->result, 1);
    EXPECT_EQ(host.launch_started, 1);
    // Two bytes far apart show that the launch record was copied into the settings well beyond its
    // start.
    EXPECT_EQ(m->settings.netplay_launch[4], 0x5A);
    EXPECT_EQ(m->settings.netplay_launch[235], 0xA5);
    // An invalid record is not taken.
    m->result = 0;
    host.launch_valid = 0;
    np_try_launch(m.get());
    EXPECT_EQ(m->result, 0);
    // Still 1 from the first launch: a refused record must neither set the result nor tell the
    // host that the match started.
    EXPECT_EQ(host.launch_started, 1);
}

TEST_F(Netplay, MovingMembersFollowsWhoDragsWhat)
{
    LobbySnapshot snap;
    host.seats = 4;
    // The local player is "Me" in slot 1 and not the host. Slot 2 is empty and slot 3 is taken,
    // which gives one target of each kind.
    host.members = {member(0, "Host", 1), member(1, "Me", 0, 1), member(3, "Cy")};
    np_lobby_snapshot(m.get(), &host.table, &snap);
    // A guest dropping their own row onto an empty seat without request_seat: refused in the seat's words.
    host.table.request_seat = nullptr;
    np_move_member(m.get(), &snap, 1, 2);
    // Slots count from 0 in the code and from 1 in the text, so slot 2 is shown as P3.
    EXPECT_STREQ(m->np.status, "Could not move to P3 (seat refused by the host).");
    // Onto itself, or a guest dragging somebody else: nothing.
    m->np.status[0] = 0;
    np_move_member(m.get(), &snap, 1, 1);
    np_move_member(m.get(), &snap, 3, 2);
    EXPECT_STREQ(m->np.status, "");
    EXPECT_TRUE(host.moves.empty());
    // Onto an occupied seat within one table without request_swap: nothing either.
    np_move_member(m.get(), &snap, 1, 3);
    EXPECT_STREQ(m->np.status, "");
    // The host moves anybody through move_member; a refusal names the member and the seat.
    host.is_host_answer = true;
    host.members = {member(0, "Host", 1, 1), member(1, "Bo")};
    // Taken again because the snapshot carries both the host role and the member names that the
    // move uses.
    np_lobby_snapshot(m.get(), &host.table, &snap);
    host.move_result = 1;
    np_move_member(m.get(), &snap, 1, 3);
    ASSERT_EQ(host.moves.size(), 1u);
    // The move reached the host with slots 1 and 3 before it was refused, and slot 3 is shown as
    // P4.
    EXPECT_EQ(host.moves[0], std::make_pair(1, 3));
    EXPECT_STREQ(m->np.status, "Could not move Bo to P4.");
}

TEST_F(Netplay, LeavingTheLobbyReturnsToTheNetplayPage)
{
    // Any view other than 3 will do, so that the return to 3 is seen.
    m->view = 7;
    m->np.in_lobby = 1;
    m->np.lobby_settings_open = m->np.lobby_mods_open = 1;
    m->lobby_seats = 4;
    m->lobby_auto_open = 1;
    np_leave_lobby(m.get());
    EXPECT_EQ(host.leaves, 1);
    EXPECT_EQ(m->view, 3);
    EXPECT_EQ(m->np.in_lobby + m->np.lobby_settings_open + m->np.lobby_mods_open + m->lobby_auto_open, 0);
    // The seat count goes back to 0, so a seat number from this lobby is not carried into the next
    // one; a snapshot then falls back on the port count.
    EXPECT_EQ(m->lobby_seats, 0);
}

TEST(NetplayText, InvalidUtf8IsReplacedAndNoCopyEndsInsideACharacter)
{
    // The capacity includes the terminator, so 5 leaves four bytes for text. Each bad byte becomes
    // its own U+FFFD: the overlong pair gives two, the surrogate three.
    struct Case {
        const char* in;
        size_t cap;
        const char* out;
    } cases[] = {
        {"plain", 64, "plain"},
        {"caf\xC3\xA9", 64, "caf\xC3\xA9"},
        {"caf\xC3\xA9", 5, "caf"},                         // é would need bytes 4 and 5 of 4 left
        {"\xF0\x9F\x91\x8D!", 5, "\xF0\x9F\x91\x8D"},      // thumbs-up kept whole
        {"\xF0\x9F\x91\x8D!", 4, ""},                      // does not fit: nothing of it
        {"a\xC3", 64, "a\xEF\xBF\xBD"},                    // truncated sequence
        {"\xC0\xAF", 64, "\xEF\xBF\xBD\xEF\xBF\xBD"},      // overlong
        {"\xED\xA0\x80", 64, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", 64, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xEE\x80\x81x", 64, "\xEE\x80\x81x"},            // private use passes
        {"ab\xFF", 5, "ab"},                               // the replacement does not fit either
    };
    for (const Case& c : cases) {
        // Larger than the largest capacity, 64, so out[cap] can be read, and filled with 'Z' so
        // that one byte written too far shows.
        char out[80];
        std::memset(out, 'Z', sizeof out);
        const size_t n = np_clean_utf8(c.in, out, c.cap);
        EXPECT_STREQ(out, c.out) << c.in;
        EXPECT_EQ(n, std::strlen(c.out));
        EXPECT_EQ(out[c.cap], 'Z') << "wrote past the capacity";
    }
    // A capacity of 1 has room for the terminator alone, so the text is empty but still ended.
    char one[1] = {'Z'};
    EXPECT_EQ(np_clean_utf8("abc", one, 1), 0u);
    EXPECT_EQ(one[0], 0);
}

TEST(NetplayText, ChatTrimSkipsOuterSpacesOnly)
{
    char out[256];
    // A message of spaces only gives 0, the same as an empty one, so a caller can tell that there
    // is nothing to send.
    EXPECT_EQ(np_chat_trim("   ", out, sizeof out), 0);
    EXPECT_EQ(np_chat_trim("", out, sizeof out), 0);
    ASSERT_EQ(np_chat_trim("  good  game  ", out, sizeof out), 1);
    EXPECT_STREQ(out, "good  game");
    // The first argument is the link flag and the second the lock. The text brings its own leading
    // spaces, so it can be put straight after a lobby name.
    EXPECT_STREQ(np_lobby_suffix(1, 1), "  [PSX-Link] [locked]");
    EXPECT_STREQ(np_lobby_suffix(1, 0), "  [PSX-Link]");
    EXPECT_STREQ(np_lobby_suffix(0, 1), "  [locked]");
    EXPECT_STREQ(np_lobby_suffix(0, 0), "");
}

}  // namespace
