// One launcher dashboard frame as a user's launcher draws it: events, ImGui's build of the whole
// layout and the OpenGL draw on llvmpipe (swap excluded), and the buffer swap beside it.
// Without a display it runs itself again under xvfb-run.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"

namespace {
double median(const double* v, int n)
{
    std::vector<double> s(v, v + n);
    std::sort(s.begin(), s.end());
    return n ? s[(size_t)n / 2] : 0.0;
}
}  // namespace

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if ((!display || !display[0]) && !(argc > 1 && std::strcmp(argv[1], "--inner") == 0)) {
        const std::string cmd = std::string("xvfb-run -a -s '-screen 0 1280x1024x24' '") + argv[0] + "' --inner";
        return std::system(cmd.c_str()) == 0 ? 0 : 1;
    }
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("LQT_SMOKE_FRAMES", "240", 1);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench_launcher_frame_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string cfg = (dir / "config.ini").string(), kb = (dir / "keybinds.ini").string();
    VarnokLauncherCDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.title = "Demo";
    d.system_id = "psx";
    d.system_name = "PLAYSTATION";
    d.port_count = 2;
    d.pad_modes_offered = d.pad_mode_selectable = 1;
    d.media_noun = "Disc";
    d.config_ini_path = cfg.c_str();
    d.keybinds_path = kb.c_str();
    VarnokLauncherCSettings s;
    std::memset(&s, 0, sizeof s);
    char out[1024] = {};
    varnok_launcher_run_window("Launcher", &s, &d, nullptr, "", out, sizeof out);
    std::filesystem::remove_all(dir);
    const double *frame = nullptr, *swap = nullptr, *build = nullptr;
    const int n = launcher_ui_frame_times(&frame, &swap, &build);
    if (n < 100) {
        std::fprintf(stderr, "launcher drew only %d frames\n", n);
        return 1;
    }
    // The first frames build the font atlas and measure the content-sized panels: leave them out.
    std::printf("bench: launcher_frame_ms: %.3f ms\n", median(frame + 10, n - 10));
    std::printf("bench: launcher_swap_ms: %.3f ms\n", median(swap + 10, n - 10));
    // The share of the frame that is ImGui's layout and draw lists, before llvmpipe rasterises them.
    std::printf("bench: launcher_frame_build_ms: %.3f ms\n", median(build + 10, n - 10));
    return 0;
}
