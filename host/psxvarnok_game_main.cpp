// psxvarnok-game: the program a person runs. Start-up runs its phases in order on the main
// thread; a phase that returns an exit status ends the program right there.
//
//   psxvarnok-game [--game game.toml] [--disc image.cue] [--bios bios.bin] [--headless] ...
#include <cstdio>

#include "diagnostics/fatal.h"
#include "host/startup/startup.h"
#include "launcher/launcher.h"
#include "platform/signals.h"

int main(int argc, char** argv)
{
    using namespace PSXVarnokV4;
    static char out_buf[512], err_buf[512];
    std::setvbuf(stdout, out_buf, _IOLBF, sizeof out_buf);
    std::setvbuf(stderr, err_buf, _IOLBF, sizeof err_buf);
    std::fprintf(stderr, "psxvarnok: main() entered\n");
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");
    psx_crash_trace_install_handlers();
    launcher_boot_timing_mark("host:crash_handlers");

    StartupOptions o;
    int (*const phases[])(int, char**, StartupOptions&) = {
        startup_parse_command_line,
        startup_configure,
        [](int, char** v, StartupOptions& s) { return startup_launcher(v, s); },
        [](int, char** v, StartupOptions& s) { return startup_launch_checks(v, s); },
        [](int, char** v, StartupOptions& s) { return startup_devices(v, s); },
        [](int, char** v, StartupOptions& s) { return startup_frontend(v, s); },
        [](int, char** v, StartupOptions& s) { return startup_run(v, s); },
    };
    for (auto phase : phases) {
        const int rc = phase(argc, argv, o);
        // Ctrl+C or a termination signal during start-up ends the program as it would in the run,
        // also when it cut a phase short (a dialog it closed, a launcher it shut).
        if (psx_platform_stop_requested()) {
            std::fflush(stdout);
            return 0;
        }
        if (rc != kContinue) {
            std::fflush(stdout);
            return rc;
        }
    }
    return 0;
}
