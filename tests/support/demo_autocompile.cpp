/*
 * Boots the demo once through the boot harness, with overlay capture and the compile job on if
 * asked for, and measures when interpreted and native code first ran. demo_autocompile_run
 * resolves guest addresses, fills the file's static variables and hands control to the harness,
 * which calls back into on_vblank to poll, time and stop the run. The results are read from guest
 * memory, VRAM and the loader's counters once the harness returns. The shared statics allow one
 * run at a time.
 */
#include "support/demo_autocompile.h"

#include <chrono>
#include <thread>

#include "cdrom/cdrom.h"
#include "cdrom/checksum.h"
#include "config/codegen_hash.h"
#include "config/game_config.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "gpu/gpu.h"
#include "host/frontend/frontend.h"
#include "overlay/overlay.h"
#include "support/boot_harness.h"
#include "support/toolchain_guest_map.h"

extern "C" const PsxBiosBackend OpenBIOS_psx_backend;
extern const PsxGameDispatchEntry k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
extern const PsxGameCodeRange k_psx_game_code_ranges[];
extern const uint32_t k_psx_game_code_range_count;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// These point at the caller's options and at a local of demo_autocompile_run, so they are valid
// only until that function returns. on_vblank uses them without a null check, so they must be set
// before the harness starts.
const DemoAutocompileOptions* s_opt = nullptr;
DemoAutocompileRun* s_run = nullptr;
uint32_t s_frame_addr = 0, s_calls_addr = 0;
// Counter value before the boot. Native dispatches are measured as a difference from it, so
// earlier runs in the same process do not count.
uint64_t s_native0 = 0;
Clock::time_point s_t0, s_last_frame;

uint64_t native_count()
{
    uint64_t n = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    return n;
}

double since_start() { return std::chrono::duration<double>(Clock::now() - s_t0).count(); }

void on_vblank(uint64_t frame)
{
    s_frame_count = frame;
    // A negative time means "not seen yet", so only the first frame with a nonzero call count sets
    // it. The time is as coarse as one frame.
    if (s_run->first_interp_s < 0 && psx_read_word(s_calls_addr) >= 1) s_run->first_interp_s = since_start();
    overlay_autocapture_tick();
    code_provider_poll(code_provider_active());
    if (s_opt->wait_for_job) {
        // Deterministic frames: the frame also waits for a capture being written (its file is
        // synced to the disk, which a busy machine can hold up for seconds), so the compile job is
        // asked for at the same frame however long the write takes.
        const auto deadline = Clock::now() + std::chrono::duration<double>(s_opt->job_timeout_s);
        auto writing = [] {
            int state = 0;
            overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
            return state == 1;
        };
        // The poll inside the loop keeps the code provider served while the guest stands still.
        // The deadline is set anew for each frame; once it passes, the frame goes on even if the
        // job is still busy.
        while ((autocompile_busy() || writing()) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            code_provider_poll(code_provider_active());
        }
    }
    if (s_run->first_native_s < 0 && native_count() > s_native0) {
        s_run->first_native_s = since_start();
        if (s_opt->stop_at_first_native) psx_request_return_to_lobby();
    }
    if (s_opt->pace_60hz) {
        std::this_thread::sleep_until(s_last_frame + std::chrono::microseconds(16667));
        // Taken from the clock, not by adding 16667 us, so a late frame is not made up for. After
        // a 30 ms frame the sleep returns at once and the next frame again gets its full 16.667
        // ms.
        s_last_frame = Clock::now();
    }
    if (psx_read_word(s_frame_addr) >= s_opt->frames) psx_request_return_to_lobby();
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

DemoAutocompileRun demo_autocompile_run(const DemoAutocompilePaths& paths, const DemoAutocompileOptions& o)
{
    DemoAutocompileRun run;
    // Registered once per process: later calls reuse the first answer, failure included, and their
    // demo_exe is not looked at.
    static const bool registered =
        boot_harness_register_game_image(paths.demo_exe, k_psx_game_dispatch, k_psx_game_dispatch_count,
                                         k_psx_game_code_ranges, k_psx_game_code_range_count);
    if (!registered) return run;
    const auto config = PSXVarnokV4::load_game_config(paths.game_toml);
    const fs::path cache = o.folder / "cache", store = o.folder / "store" / "overlay_captures.json";
    fs::create_directories(store.parent_path());
    overlay_loader_init(cache.c_str(), config.id.c_str(), PSXVarnokV4::overlay_codegen_config_hash(config));
    overlay_capture_set_path(store.c_str());
    overlay_capture_set_enabled(o.autocompile ? 1 : 0);
    overlay_autocapture_set_enabled(o.autocompile ? 1 : 0);
    if (o.autocompile) {
        const fs::path tc = paths.toolchain_dir;
        std::string cmd = "python3 " + quoted(tc / "compile_overlays.py") + " --captures " + quoted(store) +
                          " --game-toml " + quoted(paths.game_toml) + " --recompiler " + quoted(tc / "psx_recomp") +
                          " --runtime-include " + quoted(tc / "include") + " --out-dir " + quoted(cache) +
                          " --compiler " + o.compiler;
        autocompile_set_cache_paths(cache.c_str(), store.c_str());
        autocompile_configure(cmd.c_str(), o.folder.c_str());
    }
    const auto map = psx_test_read_guest_map(paths.demo_map);
    const auto map2 = psx_test_read_guest_map(paths.part2_map);
    s_frame_addr = psx_test_guest_symbol(map, "demo_frame");
    s_calls_addr = psx_test_guest_symbol(map2, "s_calls");
    s_opt = &o;
    s_run = &run;
    s_native0 = native_count();
    static CPUState ctx;
    BootHarnessOptions b;
    b.bios_path = paths.bios_rom;
    b.backend = &OpenBIOS_psx_backend;
    b.disc_path = paths.disc_cue;
    // The limit grows with the frame count: 600 frames give 360,000,000 + 400,000,000 =
    // 760,000,000 cycles.
    b.cycle_limit = uint64_t(o.frames) * 600'000ull + 400'000'000ull;
    b.on_vblank = on_vblank;
    // Started after all the setup, so the reported times cover only the boot and the run.
    s_t0 = s_last_frame = Clock::now();
    const BootHarnessResult r = boot_harness_run(&ctx, b);
    run.tty = r.tty;
    run.native = native_count() - s_native0;
    run.frame = psx_read_word(s_frame_addr);
    run.calls = psx_read_word(s_calls_addr);
    run.vram_crc = crc32_compute(gpu_get_vram_ptr(), GPU_VRAM_BYTES);
    // A run stopped at its first native dispatch may end well short of o.frames, so there the
    // recorded time decides instead of the frame count. Hitting the cycle limit fails either kind
    // of run.
    run.ok = !r.cycle_limit_hit && (o.stop_at_first_native ? run.first_native_s >= 0 : run.frame >= o.frames);
    char status[4096];
    autocompile_status_json(status, sizeof status);
    run.status_json = status;
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    cdrom_init("/nonexistent/demo-no-disc.iso");
    return run;
}
