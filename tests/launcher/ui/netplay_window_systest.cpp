// The Netplay page in a real window (Xvfb, OpenGL 3.3 on llvmpipe) over a fake host table: lobbies, players
// online and the server chat, captured through the launcher's shot command and kept in the build tree for
// people to look at, with pixel checks that the three panels and the footer actions were drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/launcher.h"
#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"
#include "../model/model_fixture.h"
#include "../netplay/fake_netplay.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

const bool kPreserve = (varnok_launcher_set_preserve_sdl(1), true);

struct Rgb {
    std::string bytes;
    int w = 0, h = 0;
    const unsigned char* at(int x, int y) const { return (const unsigned char*)bytes.data() + ((size_t)y * w + x) * 3; }
};

Rgb decode(const std::string& png, const fs::path& rgb)
{
    Rgb out;
    const std::string cmd = "python3 " PSX_SOURCE_DIR "/tests/host/frontend/frontend_png_decode.py '" + png + "' '" + rgb.string() + "'";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%d %d", &out.w, &out.h) != 2) out.w = out.h = 0;
        pclose(p);
    }
    out.bytes = test_files::read_whole_file(rgb);
    return out;
}

// Pixels in a rectangle that are much brighter than the launcher's dark backdrop (text and frames).
int bright_pixels(const Rgb& img, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1 && y < img.h; ++y)
        for (int x = x0; x < x1 && x < img.w; ++x) {
            const unsigned char* c = img.at(x, y);
            if (c[0] + c[1] + c[2] > 420) ++n;
        }
    return n;
}

TEST(NetplayWindow, NetplayPageWithLobbiesPlayersAndServerChat)
{
    WorkDir dir("netplay_window");
    const fs::path shots = fs::path(PSX_BINARY_DIR) / "tests" / "launcher_ui_shots";
    fs::create_directories(shots);
    const std::string shot = (shots / "netplay_page.png").string();

    FakeNetplay host;
    host.connected = true;
    host.addresses = {host_address("192.168.1.40", "Ethernet")};
    host.lobbies = {lobby_row("srv:1", "Ada's Lobby", 2), lobby_row("srv:2", "Friday race", 4, 1, 1),
                    lobby_row("lan:192.168.1.7:7777", "Kitchen LAN", 2)};
    host.lobbies[0].latency_ms = 38;
    std::snprintf(host.lobbies[0].country, sizeof host.lobbies[0].country, "it");
    host.lobbies[1].spectators_allowed = 1;
    host.lobbies[1].spectator_capacity = 4;
    host.lobbies[1].players = 3;
    for (const char* n : {"Ada", "Bea", "Cy"}) {
        VarnokLauncherCOnlinePlayer p{};
        std::snprintf(p.name, sizeof p.name, "%s", n);
        std::snprintf(p.country, sizeof p.country, "IT");
        host.online.push_back(p);
    }
    host.online[0].is_you = 1;
    host.online[1].in_lobby = host.online[1].hosting = 1;
    host.server_chat = {chat_line(1, "Bea", "anyone up for a race?"), chat_line(2, "", "joined", 0, 1),
                        chat_line(3, "Ada", "me!", 1)};

    LauncherPlatform p;
    ASSERT_TRUE(launcher_platform_open(&p, "Launcher", 1200, 880));
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.netplay = &host.table;
    d.lobby_offered = 1;
    VarnokLauncherCSettings s = blank_settings();
    std::snprintf(s.netplay_name, sizeof s.netplay_name, "Ada");
    auto m = new_model();
    launcher_model_init(m.get(), &s, &d, nullptr);
    LauncherTheme th;
    launcher_theme_for("psx", &th);
    setenv("LQT_SCRIPT", ("view:netplay;wait:6;shot:" + shot + ";quit").c_str(), 1);
    const int r = launcher_backend_run(&p, m.get(), &th);
    unsetenv("LQT_SCRIPT");
    const LauncherUiFrameFacts f = *launcher_ui_frame_facts();
    launcher_model_shutdown(m.get());
    launcher_platform_close(&p);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(host.connects, 0);  // already connected: the page only asks for the list
    EXPECT_GE(host.list_requests, 1);

    const Rgb img = decode(shot, dir / "x.rgb");
    ASSERT_EQ(img.w, 1200);
    ASSERT_EQ(img.h, 880);
    // Lobby table (left), players online (right 300), server chat (bottom): each holds text.
    EXPECT_GT(bright_pixels(img, 20, 130, 860, 330), 300);
    EXPECT_GT(bright_pixels(img, 880, 130, 1180, 330), 100);
    EXPECT_GT(bright_pixels(img, 20, 480, 1180, 760), 150);
    // The footer's actions on PLAY's row (no PLAY on this page).
    EXPECT_EQ(f.play_w, 0);
    EXPECT_GT(bright_pixels(img, 20, 790, 600, 870), 100);
    std::printf("netplay page captured in %s\n", shot.c_str());
}

TEST(NetplayWindow, LobbyPageWithSeatsChatAndPlay)
{
    WorkDir dir("netplay_lobby_window");
    const fs::path shots = fs::path(PSX_BINARY_DIR) / "tests" / "launcher_ui_shots";
    fs::create_directories(shots);
    const std::string shot = (shots / "netplay_lobby.png").string();
    FakeNetplay host;
    host.connected = host.in_lobby_answer = host.is_host_answer = true;
    host.seats = 4;
    host.members = {member(0, "Ada", 1, 1), member(1, "Bea", 0, 0, 42), member(3, "Cy", 0, 0, 120)};
    host.members[1].ready = 1;
    host.members[1].bios_known = host.members[1].has_scph1001 = 1;
    host.chat = {chat_line(1, "Bea", "ready when you are"), chat_line(2, "Ada", "go!", 1)};
    LauncherPlatform p;
    ASSERT_TRUE(launcher_platform_open(&p, "Launcher", 1200, 880));
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.netplay = &host.table;
    d.lobby_offered = 1;
    VarnokLauncherCSettings s = blank_settings();
    std::snprintf(s.netplay_name, sizeof s.netplay_name, "Ada");
    auto m = new_model();
    launcher_model_init(m.get(), &s, &d, nullptr);
    LauncherTheme th;
    launcher_theme_for("psx", &th);
    setenv("LQT_SCRIPT", ("wait:6;shot:" + shot + ";quit").c_str(), 1);
    EXPECT_EQ(launcher_backend_run(&p, m.get(), &th), 2);
    unsetenv("LQT_SCRIPT");
    EXPECT_EQ(m->view, 7);  // the lobby switch took the launcher into the lobby view
    EXPECT_EQ(np_frame_facts()->play_enabled, 1);
    launcher_model_shutdown(m.get());
    launcher_platform_close(&p);
    const Rgb img = decode(shot, dir / "x.rgb");
    ASSERT_EQ(img.w, 1200);
    // Seats (left) and chat (right 380).
    EXPECT_GT(bright_pixels(img, 20, 130, 780, 400), 300);
    EXPECT_GT(bright_pixels(img, 800, 130, 1180, 400), 100);
    std::printf("lobby page captured in %s\n", shot.c_str());
}

}  // namespace
