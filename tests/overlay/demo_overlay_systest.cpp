// The demo's second part runs natively from a shard built from it: the same TTY text, frame
// count, call count and VRAM as with the part interpreted, and the native count rises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/checksum.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "gpu/gpu.h"
#include "overlay/overlay.h"
#include "platform/modules.h"
#include "support/open_bios_boot.h"
#include "support/core_bus_bios.h"
#include "support/toolchain_guest_map.h"


namespace {

namespace fs = std::filesystem;
constexpr uint32_t kFrames = 64;
uint32_t s_frame_addr = 0;

uint32_t ram_word(uint32_t address) { return psx_read_word(address); }

void stop_at_frame(uint64_t)
{
    if (ram_word(s_frame_addr) >= kFrames) psx_request_return_to_lobby();
}

struct DemoRun {
    BootHarnessResult r;
    uint32_t frame = 0, calls = 0, vram_crc = 0;
    uint64_t native = 0;
};

uint64_t native_count()
{
    uint64_t n = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    return n;
}

DemoRun run_demo(bool native)
{
    const auto map = psx_test_read_guest_map(DEMO_MAP);
    const auto map2 = psx_test_read_guest_map(DEMO_PART2_MAP);
    s_frame_addr = psx_test_guest_symbol(map, "demo_frame");
    overlay_loader_set_native_exec(native ? 1 : 0);
    static CPUState ctx;
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 400'000'000ull;
    o.on_vblank = stop_at_frame;
    DemoRun d;
    const uint64_t n0 = native_count();
    d.r = boot_harness_run(&ctx, o);
    d.native = native_count() - n0;
    d.frame = ram_word(s_frame_addr);
    d.calls = ram_word(psx_test_guest_symbol(map2, "s_calls"));
    d.vram_crc = crc32_compute(gpu_get_vram_ptr(), GPU_VRAM_BYTES);
    cdrom_init("/nonexistent/demo-no-disc.iso");
    return d;
}

TEST(DemoOverlay, SecondPartRunsNativelyWithTheInterpretedResults)
{
    std::ifstream in(fs::path(DEMO_SHARD_DIR) / "stem.txt");
    std::string stem;
    in >> stem;
    const fs::path root = core_bus_test::make_temp_dir("demo_shards");
    const fs::path dir = root / "demo" / "gcc" / PSX_MODULE_ARCH / "cg10_e4839529_gc00000000_f0";
    fs::create_directories(dir);
    for (const char* ext : {".so", ".ranges"})
        fs::copy_file(fs::path(DEMO_SHARD_DIR) / "gcc" / (stem + ext), dir / (stem + ext));
    overlay_loader_init(root.c_str(), "demo", 0);

    // The part's writable words live outside the page of its code, so a call's own stores never
    // make the host re-prove the code it runs.
    const auto map2 = psx_test_read_guest_map(DEMO_PART2_MAP);
    EXPECT_NE(psx_test_guest_symbol(map2, "s_calls") >> 12, psx_test_guest_symbol(map2, "_start") >> 12);
    EXPECT_NE(psx_test_guest_symbol(map2, "part2_last_frame") >> 12, psx_test_guest_symbol(map2, "_start") >> 12);

    const DemoRun interp = run_demo(false);
    const DemoRun native = run_demo(true);
    fs::remove_all(root);
    EXPECT_EQ(interp.native, 0u);
    EXPECT_GE(native.native, kFrames) << overlay_loader_last_msg();
    EXPECT_FALSE(native.r.cycle_limit_hit);
    EXPECT_EQ(native.frame, kFrames);
    EXPECT_EQ(native.frame, interp.frame);
    EXPECT_EQ(native.calls, interp.calls);
    EXPECT_EQ(native.r.tty, interp.r.tty);
    EXPECT_EQ(native.vram_crc, interp.vram_crc);
}

}  // namespace

// Loaded shards stay mapped for the life of the process; the tests reset the loader's tables
// between cases without unloading them, which the leak checker would report.
extern "C" const char* __lsan_default_suppressions() { return "leak:psx_module_open\n"; }
