// Colour emoji in the launcher window (Xvfb, OpenGL 3.3 on llvmpipe): a player name with a flag, a
// heart and a thumbs-up drawn through the sprite cache and the font rebuild of the real frame loop.
// The capture is kept in the build tree for people to look at; the pixels under each glyph must be
// coloured (the flag green and red, the heart red, the thumb yellow). Without the colour font and the
// flag sheet the name stays text and the launcher says so once. The emoji backend is chosen, and
// said, once per process: each case runs in a process of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <imgui.h>

#include "launcher/emoji/emoji.h"
#include "launcher/launcher.h"
#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"
#include "../model/model_fixture.h"
#include "support/own_process.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

const bool kPreserve = (varnok_launcher_set_preserve_sdl(1), true);

const std::string kName = "Marco \xF0\x9F\x87\xAE\xF0\x9F\x87\xB9 \xE2\x9D\xA4\xEF\xB8\x8F \xF0\x9F\x91\x8D";

struct Glyphs {
    float x0[3] = {}, x1[3] = {}, y0 = 0, y1 = 0;
    int converted = 0;  // how many emoji became private-use characters
};
Glyphs s_glyphs;

// Draws the name in its own window and notes where each emoji glyph lies on the screen.
void draw_name(void*)
{
    ImGui::SetNextWindowPos(ImVec2(300, 300));
    ImGui::Begin("##emoji_name", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
    char shown[256];
    emoji_display(kName.c_str(), shown, sizeof shown);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::TextUnformatted(shown);
    Glyphs g;
    g.y0 = at.y;
    g.y1 = at.y + ImGui::GetTextLineHeight();
    for (const char* p = shown; *p && g.converted < 3; ++p) {
        const unsigned char b = (unsigned char)*p;
        if (b == 0xEE) {  // U+E000-U+E3FF: a cache entry
            g.x0[g.converted] = at.x + ImGui::CalcTextSize(shown, p).x;
            g.x1[g.converted] = at.x + ImGui::CalcTextSize(shown, p + 3).x;
            ++g.converted;
        }
    }
    s_glyphs = g;
    ImGui::End();
}

struct Rgb {
    std::string bytes;
    int w = 0, h = 0;
    const unsigned char* at(int x, int y) const { return (const unsigned char*)bytes.data() + ((size_t)y * w + x) * 3; }
};

}  // namespace

TEST(EmojiWindow, PlayerNameWithFlagHeartAndThumbDrawsInColour)
{
    test_files::run_in_own_process([] {
        WorkDir dir("emoji_window");
        const fs::path shots = fs::path(PSX_BINARY_DIR) / "tests" / "launcher_emoji_shots";
        fs::create_directories(shots);
        const fs::path shot = shots / "player_name.png";
        fs::remove(shot);
        LauncherPlatform p;
        ASSERT_TRUE(launcher_platform_open(&p, "Launcher", 900, 700));
        VarnokLauncherCDescriptor d = psx_descriptor();
        VarnokLauncherCSettings s = blank_settings();
        auto m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        LauncherTheme th;
        launcher_theme_for("psx", &th);
        setenv("LQT_SCRIPT", ("wait:4;shot:" + shot.string() + ";quit").c_str(), 1);
        launcher_ui_set_frame_extra(draw_name, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(launcher_backend_run(&p, m.get(), &th), 2);
        const std::string err = testing::internal::GetCapturedStderr();
        launcher_ui_set_frame_extra(nullptr, nullptr);
        unsetenv("LQT_SCRIPT");
        launcher_model_shutdown(m.get());
        launcher_platform_close(&p);
        EXPECT_NE(err.find("[vui] color emoji backend: freetype; flags: bundled sheet"), std::string::npos) << err;
        EXPECT_EQ(err.find("no flag sheet"), std::string::npos) << err;
        ASSERT_EQ(s_glyphs.converted, 3);
        ASSERT_EQ(g_emoji_sprites.size(), 3u);
        for (const EmojiSprite& e : g_emoji_sprites) {
            EXPECT_TRUE(e.rendered) << e.key;
            EXPECT_GE(e.atlas_glyph, 0) << e.key;
        }

        Rgb img;
        const std::string cmd = "python3 " PSX_SOURCE_DIR "/tests/host/frontend/frontend_png_decode.py '" + shot.string() + "' '" +
                                (dir.path() / "shot.rgb").string() + "'";
        if (FILE* f = popen(cmd.c_str(), "r")) {
            if (std::fscanf(f, "%d %d", &img.w, &img.h) != 2) img.w = img.h = 0;
            pclose(f);
        }
        img.bytes = test_files::read_whole_file(dir.path() / "shot.rgb");
        ASSERT_EQ(img.w, 900);
        ASSERT_EQ(img.h, 700);
        ASSERT_EQ(img.bytes.size(), (size_t)900 * 700 * 3);
        struct Count {
            int green = 0, red = 0, yellow = 0, blue = 0;
        } c[3];
        for (int i = 0; i < 3; ++i) {
            EXPECT_GT(s_glyphs.x1[i] - s_glyphs.x0[i], 10.0f) << i;
            for (int y = (int)s_glyphs.y0; y < (int)s_glyphs.y1; ++y)
                for (int x = (int)s_glyphs.x0[i]; x < (int)s_glyphs.x1[i]; ++x) {
                    const unsigned char* px = img.at(x, y);
                    const int r = px[0], g = px[1], b = px[2];
                    c[i].green += g > 110 && g > r + 50 && g > b + 30;
                    c[i].red += r > 150 && r > g + 80 && r > b + 60;
                    c[i].yellow += r > 180 && g > 130 && b < 110 && r > b + 90;
                    c[i].blue += b > 120 && b > r + 50;
                }
        }
        EXPECT_GT(c[0].green, 15) << "flag";
        EXPECT_GT(c[0].red, 15) << "flag";
        EXPECT_GT(c[1].red, 40) << "heart";
        EXPECT_GT(c[2].yellow, 40) << "thumb";
        EXPECT_EQ(c[1].green + c[2].green, 0);  // the heart and the thumb hold no green
        std::printf("capture kept at %s\n", shot.string().c_str());
    });
}

TEST(EmojiWindow, WithoutTheColourFontEmojiStayTextWithOneMessage)
{
    test_files::run_in_own_process([] {
        WorkDir dir("emoji_no_font");
        launcher_ui_set_base_path(dir.path().c_str());  // an executable folder without assets
        LauncherPlatform p;
        ASSERT_TRUE(launcher_platform_open(&p, "Launcher", 900, 700));
        VarnokLauncherCDescriptor d = psx_descriptor();
        VarnokLauncherCSettings s = blank_settings();
        auto m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        LauncherTheme th;
        launcher_theme_for("psx", &th);
        setenv("LQT_SMOKE_FRAMES", "6", 1);
        launcher_ui_set_frame_extra(draw_name, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(launcher_backend_run(&p, m.get(), &th), 2);
        const std::string err = testing::internal::GetCapturedStderr();
        launcher_ui_set_frame_extra(nullptr, nullptr);
        unsetenv("LQT_SMOKE_FRAMES");
        launcher_ui_set_base_path(nullptr);
        launcher_model_shutdown(m.get());
        launcher_platform_close(&p);
        EXPECT_EQ(s_glyphs.converted, 0);
        EXPECT_NE(err.find("[vui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider"), std::string::npos) << err;
        const std::string line = "[vui] color emoji backend: none";
        const size_t at = err.find(line);
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.find(line, at + 1), std::string::npos) << err;
        EXPECT_NE(err.find("emoji draw as text"), std::string::npos) << err;
        for (const EmojiSprite& e : g_emoji_sprites) EXPECT_FALSE(e.rendered) << e.key;
    });
}
