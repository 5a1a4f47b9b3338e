// Savestates on the running demo: saving a slot as the safe-point poll does it (the compressed
// state and its thumbnail, both synced and renamed into place), loading the state back, and one
// rewind capture (raw snapshot into the ring plus its thumbnail), each timed on the demo's
// machine state at frame 200.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "state/state.h"

#ifndef DEMO_DISC_CUE
int main()
{
    std::printf("bench: savestate_save_ms: skipped (no demo disc in this build)\n");
    return 0;
}
#else
#include "core/sched/scheduler.h"
#include "support/open_bios_boot.h"


namespace {

CPUState s_cpu;
std::vector<double> s_save, s_load, s_capture, s_encode;
std::string s_dir;

double ms_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void at_vblank(uint64_t frame)
{
    if (frame < 200) return;
    if (frame == 200) {
        savestate_configure(s_dir.c_str(), 1, 0x80010000u, "openbios", 0);
        char path[600];
        if (!savestate_slot_path(0, path, sizeof path)) return;
        for (int i = 0; i < 9; ++i) {
            if (!savestate_request_save(0)) return;
            const auto t0 = std::chrono::steady_clock::now();
            savestate_poll(&s_cpu, savestate_pick_resume_pc(&s_cpu, 0));
            const double ms = ms_since(t0);
            if (savestate_pending() || savestate_take_save_failed()) return;
            s_save.push_back(ms);
        }
        for (int i = 0; i < 9; ++i) {
            uint8_t* data = nullptr;
            size_t len = 0;
            const auto t0 = std::chrono::steady_clock::now();
            if (!boot_state_save_buffer(&s_cpu, 1, 0x80010000u, &data, &len)) return;
            s_encode.push_back(ms_since(t0));
            std::free(data);
        }
        for (int i = 0; i < 9; ++i) {
            CPUState c = s_cpu;
            const auto t0 = std::chrono::steady_clock::now();
            if (!boot_state_load(path, 1, 0x80010000u, &c)) return;
            s_load.push_back(ms_since(t0));
        }
    }
    // One capture per frame, as rewind at interval 1 takes them; timed once the ring is full
    // (the steady state of a run).
    psx_rewind_note_frame();
    const bool full = psx_rewind_ring_count() == psx_rewind_depth();
    const auto t0 = std::chrono::steady_clock::now();
    psx_rewind_poll(&s_cpu, s_cpu.pc);
    if (full) s_capture.push_back(ms_since(t0) * 1000.0);
    if (s_capture.size() >= 100) psx_request_return_to_lobby();
}

}  // namespace

int main()
{
    const auto dir = std::filesystem::temp_directory_path() / "psx_bench_state";
    std::filesystem::create_directories(dir);
    s_dir = dir.string();
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(1);
    psx_rewind_set_depth(50);
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 1'000'000'000ull;
    o.on_vblank = [](uint64_t f) {
        if (f == 1) psx_rewind_configure(1, 0x80010000u);
        at_vblank(f);
    };
    boot_harness_run(&s_cpu, o);
    std::printf("bench: savestate_save_ms: %.2f ms\n", median(s_save));
    std::printf("bench: savestate_encode_ms: %.2f ms\n", median(s_encode));
    std::printf("bench: savestate_load_ms: %.2f ms\n", median(s_load));
    std::printf("bench: rewind_capture_us: %.1f us\n", median(s_capture));
    std::filesystem::remove_all(dir);
    return 0;
}
#endif
