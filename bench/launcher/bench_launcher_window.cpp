// Time from the launcher window run's entry to its first presented frame, as a user's start
// takes it (SDL started by the run itself, a fresh window, the model and bindings built).
// Without a display it runs itself again under xvfb-run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/launcher.h"
#include "launcher/shell/shell.h"

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if ((!display || !display[0]) && !(argc > 1 && std::strcmp(argv[1], "--inner") == 0)) {
        const std::string cmd = std::string("xvfb-run -a -s '-screen 0 1280x720x24' '") + argv[0] + "' --inner";
        return std::system(cmd.c_str()) == 0 ? 0 : 1;
    }
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("LQT_SCRIPT", "quit", 1);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench_launcher_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string cfg = (dir / "config.ini").string(), kb = (dir / "keybinds.ini").string();
    VarnokLauncherCDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.system_id = "psx";
    d.system_name = "PLAYSTATION";
    d.port_count = 2;
    d.media_noun = "Disc";
    d.config_ini_path = cfg.c_str();
    d.keybinds_path = kb.c_str();
    VarnokLauncherCSettings s;
    std::memset(&s, 0, sizeof s);
    char out[1024] = {};
    double first = -1, best = 1e9;
    for (int i = 0; i < 5; ++i) {
        varnok_launcher_run_window("Launcher", &s, &d, nullptr, "", out, sizeof out);
        const double ms = launcher_first_frame_ms();
        if (i == 0) first = ms;
        if (ms < best) best = ms;
    }
    std::filesystem::remove_all(dir);
    if (first < 0) {
        std::fprintf(stderr, "launcher window did not open\n");
        return 1;
    }
    std::printf("bench: launcher_first_frame_ms: %.1f ms\n", first);
    std::printf("bench: launcher_first_frame_again_ms: %.1f ms\n", best);
    return 0;
}
