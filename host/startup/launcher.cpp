// Launcher hand-off: whether the launcher opens, the BIOS it is offered first, and what its
// result means for start-up. The launcher window itself is not in this build: it answers
// "window failed to open", so start-up goes on with the settings as they were.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "cdrom/checksum.h"
#include "core/exec/dispatch.h"
#include "devices/sio/memcard.h"
#include "host/startup/bios_resolve.h"
#include "host/startup/startup.h"
#include "host/startup/startup_services.h"
#include "launcher/launcher.h"
#include "platform/env.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
std::string g_lnch_argv0;
bool g_netplay_from_lobby = false;

namespace {


bool is_regular(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

fs::path discover_retail_bios_near(const fs::path& folder)
{
    static const char* const kSubdirs[] = {"bios", "", "system", "firmware", "psxvarnok/bios", "psxvarnok-v4/bios"};
    static const char* const kNames[] = {"SCPH1001.BIN",  "scph1001.bin",  "SCPH-1001.BIN",
                                         "scph-1001.bin", "SCPH1001.bin", "scph1001.BIN"};
    const PsxBiosBackend* builtin = psx_bios_bundled();
    for (fs::path a = folder;;) {
        for (const char* sub : kSubdirs)
            for (const char* name : kNames) {
                const fs::path c = (sub[0] ? a / sub : a) / name;
                if (!is_regular(c)) continue;
                if (psx_bios_registry_count > 0) {
                    const PsxBiosBackend* b = bios_backend_for_file(c, nullptr, nullptr);
                    if (b && b != builtin) return c;
                } else {
                    uint32_t crc = 0;
                    int64_t len = 0;
                    bios_backend_for_file(c, &crc, &len);
                    if (len == 524288 && crc == kValidatedRetailBiosCrc) return c;
                }
            }
        const fs::path p = a.parent_path();
        if (a == a.root_path() || p.empty() || p == a) break;
        a = p;
    }
    return {};
}

int ae_memcard_inspect(const char* path, VarnokLauncherCMemcard* record)
{
    if (!path || !path[0] || !record) return 0;
    MemcardSummary summary{};
    if (memcard_summary_path(path, &summary) != 0) return 0;
    record->valid = summary.valid;
    record->used_blocks = summary.used_blocks;
    std::memcpy(record->used, summary.used, sizeof record->used);
    return 1;
}

int startup_launcher(char** argv, StartupOptions& o)
{
    const char* argv0 = argv[0];
    const bool skip = !o.force_launcher && (psx_env_get("PSX_NO_LAUNCHER") || o.skip_launcher || o.no_launcher);
    if (skip) return kContinue;

    // No SDL adapter exists in this build, so the launcher's window could never open; the
    // hand-off still runs its BIOS pre-selection and asks the launcher, which says so.
    launcher_boot_timing_mark("host:before_sdl_init");
    launcher_boot_timing_mark("host:after_sdl_init");
    varnok_launcher_set_preserve_sdl(1);

    const bool user_bios = psx_bios_has_selectable() || psx_bios_registry_count == 0;
    std::string seed_bios;
    if (user_bios && o.bios_explicit && !o.bios_path.empty()) seed_bios = o.bios_path;
    if (user_bios && seed_bios.empty()) seed_bios = read_cached_path(argv0, "bios.cfg");
    if (!seed_bios.empty()) {
        const fs::path r = resolve_bios_path(seed_bios, argv0);
        std::error_code ec;
        seed_bios = (!r.empty() && fs::symlink_status(r, ec).type() != fs::file_type::not_found)
                        ? canonical_or_absolute(r).string()
                        : std::string();
    }
    std::error_code ec;
    if (user_bios && seed_bios.empty() &&
        fs::symlink_status(sidecar_cfg_path(argv0, "bios.cfg"), ec).type() == fs::file_type::not_found) {
        const fs::path hit = discover_retail_bios_near(exe_dir_from_argv(argv0));
        if (!hit.empty()) {
            seed_bios = canonical_or_absolute(hit).string();
            write_cached_path(argv0, "bios.cfg", seed_bios);
            std::fprintf(stderr, "psxvarnok: setup adopted retail BIOS %s\n", seed_bios.c_str());
        }
    }

    g_lnch_expected_serial = o.game_id;
    g_lnch_expected_crc = o.disc_crc;
    g_lnch_has_crc = o.has_disc_crc;
    g_lnch_argv0 = argv0 ? argv0 : "";
    const std::string title = (o.game_name.empty() ? std::string("PSX") : o.game_name) + " - Launcher";
    char out_path[1024] = {};
    launcher_boot_timing_mark("host:setup_checks_done");
    launcher_boot_timing_mark("host:before_run_window");
    const int result = varnok_launcher_run_window(title.c_str(), nullptr, nullptr, exe_dir_from_argv(argv0).c_str(),
                                                  o.disc_path.c_str(), out_path, sizeof out_path);
    launcher_boot_timing_mark("host:after_run_window");
    if (result == 1) {
        std::printf("psxvarnok: launcher closed; exiting.\n");
        std::fflush(stdout);
        startup_overlay_worker_join(o);
        return 0;
    }
    // 2 (window failed) and 3 (relaunch requested) go on unchanged; 0 cannot come from a
    // launcher without a window.
    return kContinue;
}

}  // namespace PSXVarnokV4
