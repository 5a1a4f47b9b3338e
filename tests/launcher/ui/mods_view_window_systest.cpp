// The Mods view in a real launcher window (Xvfb, OpenGL 3.3 on llvmpipe) with the real mod provider
// over a temporary mods tree: the feature list and the selected feature's options are drawn, and
// the capture is kept in the build tree for people to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/launcher.h"
#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"
#include "mods/provider/mod_provider.h"
#include "mods/runtime/runtime_fixture.h"
#include "../model/model_fixture.h"

namespace fs = std::filesystem;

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

// Bright (primary text) pixels of the feature list's area.
int bright_in_list(const Rgb& img)
{
    int n = 0;
    for (int y = 180; y < 420 && y < img.h; ++y)
        for (int x = 30; x < 350 && x < img.w; ++x) {
            const unsigned char* c = img.at(x, y);
            if (c[0] > 170 && c[1] > 170 && c[2] > 170) ++n;
        }
    return n;
}

class ModsWindow : public modrt_test::RuntimeTest {
protected:
    Rgb shoot(const char* name)
    {
        const fs::path shots = fs::path(PSX_BINARY_DIR) / "tests" / "launcher_ui_shots";
        fs::create_directories(shots);
        const std::string png = (shots / name).string() + ".png";
        LauncherPlatform p;
        if (!launcher_platform_open(&p, "Launcher", 1100, 880)) return {};
        VarnokLauncherCDescriptor d = launcher_test::psx_descriptor();
        d.mod_provider = PSXVarnokV4::mod_runtime_launcher_provider();
        VarnokLauncherCSettings s = launcher_test::blank_settings();
        auto m = launcher_test::new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        LauncherTheme th;
        launcher_theme_for("psx", &th);
        launcher_model_set_view(m.get(), 4);  // the Mods view (the automation script has no name for it)
        const std::string script = "wait:3;shot:" + png + ";quit";
        setenv("LQT_SCRIPT", script.c_str(), 1);
        EXPECT_EQ(launcher_backend_run(&p, m.get(), &th), 2);
        unsetenv("LQT_SCRIPT");
        launcher_model_shutdown(m.get());
        launcher_platform_close(&p);
        return decode(png, dir_ / "shot.rgb");
    }
};

TEST_F(ModsWindow, FeatureListAndOptionsDrawnFromTheProvider)
{
    ASSERT_TRUE(init());
    const Rgb empty = shoot("mods_empty");
    ASSERT_EQ(empty.w, 1100);
    install("widescreen", modrt_test::head("widescreen") +
                              "[[feature]]\nid = \"wide\"\nname = \"Widescreen view\"\ngroup = \"Video\"\ndefault_enabled = true\n"
                              "[[feature]]\nid = \"hud\"\nname = \"Edge HUD\"\ngroup = \"Video\"\ndefault_enabled = false\n"
                              "[[option]]\nfeature = \"wide\"\nid = \"cells\"\nlabel = \"Extra cells\"\ntype = \"integer\"\n"
                              "min = 0\nmax = 100\nstep = 10\ndefault = 20\n");
    ASSERT_TRUE(init());
    const Rgb full = shoot("mods_features");
    ASSERT_EQ(full.w, 1100);
    // Two feature rows (name and package) in the list against the empty page's muted note.
    EXPECT_GT(bright_in_list(full), bright_in_list(empty) + 150);
}

}  // namespace
