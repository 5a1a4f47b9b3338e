// The netplay screens in ImGui frames without a renderer, over a fake host table: what is drawn without a
// table, the Netplay page's states (connecting, lobbies, online list, server chat, the name prompt), the host
// dialog's port gate, the lobby view switch, its seats and PLAY, and leaving again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"
#include "../model/model_fixture.h"
#include "../netplay/fake_netplay.h"
#include "launcher/imgui_headless.h"

using namespace launcher_test;

namespace {

ImGuiWindow* child(const char* name)
{
    const std::string part = std::string("/") + name + "_";
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string n = w->Name;
        const size_t at = n.rfind(part);
        if (at != std::string::npos && n.find('/', at + 1) == std::string::npos && w->WasActive) return w;
    }
    return nullptr;
}

bool popup_shown(const char* name)
{
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active;
}

class NetplayFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        imgui_headless_context();
        launcher_theme_for("psx", &theme);
        g_th = &theme;
        dir = std::make_unique<WorkDir>("netplay_frames");
        np_network_settings_reset_once();
    }
    void TearDown() override
    {
        if (m) launcher_model_shutdown(m.get());
        m.reset();
        dir.reset();
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    void make(bool with_table, const char* name = "Ada")
    {
        d = psx_descriptor();
        if (with_table) {
            d.netplay = &host.table;
            d.lobby_offered = 1;
        }
        s = blank_settings();
        std::snprintf(s.netplay_name, sizeof s.netplay_name, "%s", name);
        m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        m->rom_loaded = 1;
        m->disc_verify.verdict = 1;
        std::snprintf(m->disc_verify.toc_fingerprint, sizeof m->disc_verify.toc_fingerprint, "abc");
    }
    void frame(float w = 1280, float h = 760)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw_ui(m.get(), theme, w, h);
        ImGui::Render();
    }
    void click(ImVec2 at, float w = 1280)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame(w);
        io.MouseDown[0] = true;
        frame(w);
        io.MouseDown[0] = false;
        frame(w);
        io.MousePos = ImVec2(-1, -1);
    }
    // The NETPLAY button sits 182 left of PLAY on its row.
    ImVec2 netplay_button()
    {
        const LauncherUiFrameFacts* f = launcher_ui_frame_facts();
        return ImVec2(f->play_x - 182 + 85, f->play_y + 23);
    }

    FakeNetplay host;
    LauncherTheme theme;
    std::unique_ptr<WorkDir> dir;
    VarnokLauncherCDescriptor d;
    VarnokLauncherCSettings s;
    std::unique_ptr<LauncherModel> m;
};

TEST_F(NetplayFrames, WithoutATableNothingOfNetplayIsReachable)
{
    make(false);
    frame();
    click(netplay_button());
    EXPECT_EQ(m->view, 0);
    m->view = 3;
    frame();
    frame();
    EXPECT_EQ(child("netplay_lobbies"), nullptr);
    m->view = 7;
    frame();
    EXPECT_EQ(child("lobby_seats"), nullptr);
    EXPECT_EQ(m->view, 7);  // no lobby switch either
}

TEST_F(NetplayFrames, NetplayPageConnectsListsAndShowsItsPanels)
{
    make(true);
    frame();
    click(netplay_button());
    ASSERT_EQ(m->view, 3);
    frame();
    EXPECT_EQ(host.connects, 1);
    EXPECT_EQ(host.list_requests, 1);
    EXPECT_EQ(host.player_name, "Ada");
    EXPECT_GT(host.pumps, 0);
    EXPECT_STREQ(m->np.status, "Connecting to lobby server…");
    host.connecting = false;
    frame();
    EXPECT_EQ(np_frame_facts()->lobby_rows, 0);
    EXPECT_EQ(np_frame_facts()->online_shown, 1);
    EXPECT_EQ(np_frame_facts()->chat_shown, 0);  // not connected: no server chat
    // Neither connected nor connecting after the first ask: the status says so.
    EXPECT_STREQ(m->np.status, "Could not reach lobby server.");

    host.connected = true;
    host.lobbies = {lobby_row("srv:1", "Alpha", 2), lobby_row("srv:2", "Beta \xFF", 4, 1, 1)};
    host.online = {VarnokLauncherCOnlinePlayer{}};
    std::snprintf(host.online[0].name, sizeof host.online[0].name, "Bea");
    host.server_chat = {chat_line(1, "Bea", "hi %s %n"), chat_line(2, "", "anyone?")};
    frame();
    frame();
    EXPECT_EQ(np_frame_facts()->lobby_rows, 2);
    EXPECT_EQ(np_frame_facts()->chat_shown, 1);
    EXPECT_EQ(np_frame_facts()->chat_lines, 2);
    EXPECT_EQ(m->np.server_chat_last_id, 2u);
    EXPECT_EQ(np_frame_facts()->chat_scrolled, 0);  // scrolled once, when id 2 first showed up
    host.server_chat.push_back(chat_line(3, "Cy", "late"));
    frame();
    EXPECT_EQ(np_frame_facts()->chat_scrolled, 1);
    frame();
    EXPECT_EQ(np_frame_facts()->chat_scrolled, 0);
    ImGuiWindow* lobbies = child("netplay_lobbies");
    ASSERT_NE(lobbies, nullptr);
    ImGuiWindow* online = child("netplay_online");
    ASSERT_NE(online, nullptr);
    EXPECT_FLOAT_EQ(online->Size.x, 300);
    EXPECT_FLOAT_EQ(online->Pos.x, lobbies->Pos.x + lobbies->Size.x + 20);
    EXPECT_NE(child("netplay_server_chat"), nullptr);
    // Only a "Connecting" line clears on connecting; a failure stays until another message replaces it.
    EXPECT_STREQ(m->np.status, "Could not reach lobby server.");

    // Too narrow for the players online.
    frame(860);
    frame(860);
    EXPECT_EQ(np_frame_facts()->online_shown, 0);
}

TEST_F(NetplayFrames, AnEmptyNameOpensTheForcedNamePromptAndCancelGoesHome)
{
    make(true, "");
    m->view = 3;
    frame();
    frame();
    EXPECT_EQ(m->np.name_prompt_open, 1);
    EXPECT_EQ(m->np.name_prompt_forced, 1);
    EXPECT_TRUE(popup_shown("Player Name"));
    // Typing a name and pressing Save stores it and closes the prompt.
    std::snprintf(m->lobby_name, sizeof m->lobby_name, "Zed");
    ASSERT_EQ(np_save_player_name(m.get()), 1);
    frame();
    frame();
    EXPECT_FALSE(popup_shown("Player Name"));
    EXPECT_STREQ(m->settings.netplay_name, "Zed");
}

TEST_F(NetplayFrames, HostDialogCreateFollowsThePortText)
{
    make(true);
    host.connected = true;
    host.addresses = {host_address("10.0.0.8", "Ethernet")};
    m->view = 3;
    frame();
    np_host_action(m.get());
    ASSERT_EQ(m->np.host_open, 1);
    EXPECT_STREQ(m->lobby_title, "Ada's Lobby");
    EXPECT_STREQ(m->lobby_status, "10.0.0.8");
    std::snprintf(m->lobby_host_port, sizeof m->lobby_host_port, "70000");
    frame();
    frame();
    EXPECT_TRUE(popup_shown("Host Lobby"));
    EXPECT_EQ(np_frame_facts()->create_enabled, 0);
    std::snprintf(m->lobby_host_port, sizeof m->lobby_host_port, "7777");
    frame();
    EXPECT_EQ(np_frame_facts()->create_enabled, 1);
    // Join Direct follows its own port field the same way.
    m->np.host_open = 0;
    m->np.join_direct_open = 1;
    std::snprintf(m->lobby_join_port, sizeof m->lobby_join_port, "70000");
    frame();
    frame();
    EXPECT_TRUE(popup_shown("Join Direct"));
    EXPECT_EQ(np_frame_facts()->join_direct_enabled, 0);
}

TEST_F(NetplayFrames, InALobbyTheLobbyViewShowsSeatsAndPlayThenLeavingReturns)
{
    make(true);
    host.connected = true;
    m->view = 3;
    frame();
    host.in_lobby_answer = true;
    host.is_host_answer = true;
    host.seats = 4;
    host.members = {member(0, "Ada", 1, 1), member(2, "Guest", 0, 0, 80)};
    host.chat = {chat_line(7, "Guest", "\xF0\x9F\x91\x8D ready")};
    frame();
    frame();
    ASSERT_EQ(m->view, 7);
    EXPECT_EQ(np_frame_facts()->seat_rows, 4);
    EXPECT_EQ(np_frame_facts()->chat_lines, 1);
    EXPECT_EQ(np_frame_facts()->play_enabled, 1);
    // Wide: chat to the right; narrow: below, 320 tall.
    ImGuiWindow* seats = child("lobby_seats");
    ImGuiWindow* side = child("lobby_side");
    ASSERT_TRUE(seats && side);
    EXPECT_FLOAT_EQ(side->Size.x, 380);
    EXPECT_FLOAT_EQ(side->Pos.x, seats->Pos.x + seats->Size.x + 20);
    frame(900);
    frame(900);
    side = child("lobby_side");
    ASSERT_NE(side, nullptr);
    EXPECT_FLOAT_EQ(side->Size.y, 320);

    host.members.pop_back();
    frame();
    EXPECT_EQ(np_frame_facts()->play_enabled, 0);
    host.in_lobby_answer = false;
    const int lists = host.list_requests;
    frame();
    EXPECT_EQ(m->view, 3);
    // Back on the Netplay page its connected-once flag was clear: the page asked for the list again.
    EXPECT_EQ(host.list_requests, lists + 1);
    EXPECT_EQ(m->lobby_auto_open, 1);
}

VarnokLauncherCLobbyMember spectator(VarnokLauncherCLobbyMember m)
{
    m.spectator = 1;
    return m;
}

// The first player card names this machine's lobby seat while netplay is offered; 1 when it sits in no lobby.
TEST_F(NetplayFrames, FirstPlayerCardNamesTheLocalNetplaySeat)
{
    const std::string player = launcher_i18n_text("PLAYER"), netplay = launcher_i18n_text("NETPLAY");
    make(false);
    EXPECT_EQ(launcher_ui_player_title(m.get(), 0), player + " 1");
    EXPECT_EQ(launcher_ui_player_title(m.get(), 1), player + " 2");
    launcher_model_shutdown(m.get());
    make(true);
    host.connected = true;
    const struct Case {
        const char* name;
        bool in_lobby;
        std::vector<VarnokLauncherCLobbyMember> members;
        int shown;
    } cases[] = {
        {"no lobby", false, {member(2, "Ada", 0, 1)}, 1},
        {"seat 3", true, {member(0, "Host", 1, 0), member(2, "Ada", 0, 1)}, 3},
        {"host in seat 1", true, {member(0, "Ada", 1, 1), member(1, "Guest")}, 1},
        {"not listed", true, {member(0, "Host", 1, 0)}, 1},
        {"listed first, seat 4", true, {member(3, "Ada", 0, 1), member(0, "Host", 1, 0)}, 4},
        {"a slot past the players", true, {member(8, "Ada", 0, 1)}, 1},
        {"watching", true, {member(0, "Host", 1, 0), spectator(member(2, "Ada", 0, 1))}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.in_lobby_answer = c.in_lobby;
        host.members = c.members;
        EXPECT_EQ(launcher_ui_player_title(m.get(), 0), player + " " + std::to_string(c.shown) + " / " + netplay);
        EXPECT_EQ(launcher_ui_player_title(m.get(), 1), player + " 2");  // the other cards keep their numbers
    }
    // A host without the member list cannot tell: 1, and nothing is called through a null slot.
    host.in_lobby_answer = true;
    host.members = {member(2, "Ada", 0, 1)};
    host.table.member_get = nullptr;
    EXPECT_EQ(launcher_ui_player_title(m.get(), 0), player + " 1 / " + netplay);
}

// A stand-in for the emoji conversion: U+E000 in display form is "<3" stored.
void fake_restore(const char* text, char* out)
{
    std::string r = text;
    for (size_t at; (at = r.find("\xEE\x80\x80")) != std::string::npos;) r.replace(at, 3, "<3");
    std::snprintf(out, 1024, "%s", r.c_str());
}
void fake_display(const char* text, char* out, size_t capacity) { std::snprintf(out, capacity, "%s", text); }

TEST_F(NetplayFrames, LobbyChatSendsTrimmedRestoredTextAndKeepsFailedInput)
{
    make(true);
    host.in_lobby_answer = true;
    host.seats = 2;
    host.members = {member(0, "Ada", 1, 1)};
    m->view = 7;
    np_set_emoji_hooks(fake_display, fake_restore, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 13;
    auto enter = [&]() {
        io.KeysDown[13] = true;
        frame();
        io.KeysDown[13] = false;
        frame();
        frame();  // the field takes the focus back
        frame();
    };
    auto type_and_enter = [&](const char* text) {
        io.AddInputCharactersUTF8(text);
        frame();
        enter();
    };
    // Text already in the field (as the emoji callback leaves it, with a private-use glyph) is sent
    // trimmed and in stored form.
    std::snprintf(m->np.chat_input, sizeof m->np.chat_input, "  gg \xEE\x80\x80 wp  ");
    m->np.chat_refocus = 1;
    frame();
    frame();
    enter();
    ASSERT_EQ(host.chat_sent.size(), 1u);
    EXPECT_EQ(host.chat_sent[0], "gg <3 wp");
    EXPECT_STREQ(m->np.chat_input, "");
    type_and_enter("   ");
    EXPECT_EQ(host.chat_sent.size(), 1u);
    EXPECT_STREQ(m->np.chat_input, "   ");
    io.KeyMap[ImGuiKey_Backspace] = 8;
    for (int i = 0; i < 3; ++i) {
        io.KeysDown[8] = true;
        frame();
        io.KeysDown[8] = false;
        frame();
    }
    EXPECT_STREQ(m->np.chat_input, "");
    host.chat_result = 1;
    type_and_enter("again");
    EXPECT_EQ(host.chat_sent.size(), 2u);
    EXPECT_STREQ(m->np.chat_input, "again");
    EXPECT_STREQ(m->np.status, "Chat is not available in this room.");
    np_set_emoji_hooks(nullptr, nullptr, nullptr);
}

TEST_F(NetplayFrames, KeepingMySeatDeclinesFurtherSwapRequestsForThirtySeconds)
{
    make(true);
    host.in_lobby_answer = true;
    host.seats = 2;
    host.members = {member(0, "Ada", 1, 1), member(1, "Bea")};
    m->view = 7;
    host.swap_pending = true;
    host.swap_name = "Bea";
    host.swap_slot = 1;
    frame();
    frame();
    ImGuiWindow* w = ImGui::FindWindowByName("Swap seats?");
    ASSERT_TRUE(w && w->WasActive);
    // "Keep my seat" is the second button of the popup's last row.
    const ImGuiStyle& st = ImGui::GetStyle();
    const ImVec2 keep(w->Pos.x + st.WindowPadding.x + 120 + st.ItemSpacing.x + 70,
                      w->Pos.y + w->Size.y - st.WindowPadding.y - ImGui::GetFrameHeight() / 2);
    click(keep);
    ASSERT_EQ(host.swap_answers, std::vector<int>{0});
    frame();
    EXPECT_FALSE(popup_shown("Swap seats?"));
    // The next request inside the period is answered no at once, without the popup.
    host.swap_pending = true;
    frame();
    frame();
    EXPECT_EQ(host.swap_answers, (std::vector<int>{0, 0}));
    EXPECT_FALSE(popup_shown("Swap seats?"));
}

}  // namespace
