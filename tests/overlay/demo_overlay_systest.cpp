// The demo's second part runs natively from a shard built from it: the same TTY text, frame
// count, call count and VRAM as with the part interpreted, the same guest cycle count and
// interrupt deliveries, and the native count rises.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
#include "core/sched/exceptions.h"
#include "core/sched/scheduler.h"
#include "core/timing/cycles.h"
#include "diagnostics/fatal.h"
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
    uint64_t irqs = 0, vblank_irqs = 0, cdrom_irqs = 0;
    std::vector<uint64_t> irq_cycles;  // the guest cycle of each interrupt delivery, in order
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
    const uint64_t n0 = native_count(), seq0 = g_irqctx_seq;
    d.r = boot_harness_run(&ctx, o);
    d.native = native_count() - n0;
    d.irqs = g_irq_deliver_count;
    d.vblank_irqs = g_vblank_deliver_count;
    d.cdrom_irqs = g_exc_cdrom_deliver_count;
    for (uint64_t k = seq0; k < g_irqctx_seq; ++k) d.irq_cycles.push_back(g_irqctx_ring[k % PSX_IRQCTX_RING_SIZE].cycle);
    d.frame = ram_word(s_frame_addr);
    d.calls = ram_word(psx_test_guest_symbol(map2, "s_calls"));
    d.vram_crc = crc32_compute(gpu_get_vram_ptr(), GPU_VRAM_BYTES);
    cdrom_init("/nonexistent/demo-no-disc.iso");
    return d;
}

// A cache folder holding the demo's shard, with the loader started on it: made once per process
// (the loader keeps the shard it bound) and removed when the process ends.
struct ShardCache {
    fs::path root;
    ShardCache()
    {
        std::ifstream in(fs::path(DEMO_SHARD_DIR) / "stem.txt");
        std::string stem;
        in >> stem;
        root = core_bus_test::make_temp_dir("demo_shards");
        const fs::path dir = root / "demo" / "gcc" / PSX_MODULE_ARCH / "cg10_e4839529_gc00000000_f0";
        fs::create_directories(dir);
        for (const char* ext : {".so", ".ranges"})
            fs::copy_file(fs::path(DEMO_SHARD_DIR) / "gcc" / (stem + ext), dir / (stem + ext));
        overlay_loader_init(root.c_str(), "demo", 0);
    }
    ~ShardCache() { fs::remove_all(root); }
};

fs::path install_demo_shard()
{
    static ShardCache cache;
    return cache.root;
}

TEST(DemoOverlay, SecondPartRunsNativelyWithTheInterpretedResults)
{
    install_demo_shard();

    // The part's writable words live outside the page of its code, so a call's own stores never
    // make the host re-prove the code it runs.
    const auto map2 = psx_test_read_guest_map(DEMO_PART2_MAP);
    EXPECT_NE(psx_test_guest_symbol(map2, "s_calls") >> 12, psx_test_guest_symbol(map2, "_start") >> 12);
    EXPECT_NE(psx_test_guest_symbol(map2, "part2_last_frame") >> 12, psx_test_guest_symbol(map2, "_start") >> 12);

    const DemoRun interp = run_demo(false);
    const DemoRun native = run_demo(true);
    EXPECT_EQ(interp.native, 0u);
    EXPECT_GE(native.native, kFrames) << overlay_loader_last_msg();
    EXPECT_FALSE(native.r.cycle_limit_hit);
    EXPECT_EQ(native.frame, kFrames);
    EXPECT_EQ(native.frame, interp.frame);
    EXPECT_EQ(native.calls, interp.calls);
    EXPECT_EQ(native.r.tty, interp.r.tty);
    EXPECT_EQ(native.vram_crc, interp.vram_crc);
}

// The shard charges each instruction as the interpreter does and hands its pending cycles over
// wherever the host reads the counter: both runs end at the same guest cycle and take every
// interrupt at the same cycle. Compared with every charge applied at once: by default the
// interpreter's multiplier and GTE stamps leave out the cycles it still holds in its batch, which
// the shard has handed over, so only this mode promises equal counts for any code.
TEST(DemoOverlay, SecondPartRunsNativelyInTheInterpretedCyclesAndInterrupts)
{
    install_demo_shard();
    struct Conservative {
        Conservative() { psx_cyc_set_conservative(1); }
        ~Conservative() { psx_cyc_set_conservative(0); }
    } conservative;
    const DemoRun interp = run_demo(false);
    const DemoRun native = run_demo(true);
    EXPECT_EQ(interp.native, 0u);
    EXPECT_GE(native.native, kFrames) << overlay_loader_last_msg();
    EXPECT_EQ(native.frame, kFrames);
    EXPECT_EQ(native.frame, interp.frame);
    EXPECT_EQ(native.vram_crc, interp.vram_crc);
    EXPECT_EQ(native.r.cycles, interp.r.cycles);
    EXPECT_GT(interp.vblank_irqs, kFrames / 2);
    EXPECT_EQ(native.irqs, interp.irqs);
    EXPECT_EQ(native.vblank_irqs, interp.vblank_irqs);
    EXPECT_EQ(native.cdrom_irqs, interp.cdrom_irqs);
    ASSERT_LE(interp.irq_cycles.size(), PSX_IRQCTX_RING_SIZE);
    EXPECT_EQ(native.irq_cycles, interp.irq_cycles);
}


// A fatal halt after the overlay ran natively: the run report carries the loader's own counts.
TEST(DemoOverlay, FatalHaltAfterNativeRunReportsTheLoaderCounts)
{
    install_demo_shard();
    const DemoRun native = run_demo(true);
    ASSERT_GE(native.native, kFrames) << overlay_loader_last_msg();
    int active = 0, valid = 0, checked = 0, found = 0;
    uint32_t crc = 0;
    overlay_loader_get_status(&active, &valid, &checked, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &crc, &found);
    uint64_t loads = 0, inval = 0, disp_native = 0, disp_interp = 0, stale = 0, reval = 0;
    overlay_loader_get_counters(&loads, &inval, nullptr, &disp_native, &disp_interp, &stale, nullptr, nullptr, nullptr,
                                nullptr, &reval);
    ASSERT_GT(loads, 0u);

    const fs::path old_cwd = fs::current_path();
    const fs::path dir = core_bus_test::make_temp_dir("demo_report");
    fs::current_path(dir);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            std::freopen("stderr.txt", "w", stderr);
            psx_fatal_halt("stopped after the overlay ran");
        },
        ::testing::ExitedWithCode(1), "");
    fs::current_path(old_cwd);
    std::ostringstream py;
    py << "import json, sys\n"
          "d = json.load(open(sys.argv[1]))\n"
          "o = d['overlay_loader']\n"
          "assert d['reason'] == 'stopped after the overlay ran', d['reason']\n"
          "assert d['autocompile_degraded'] == 0 and d['autocompile_degraded_reason'] == ''\n"
          "assert o['disp_native'] == " << disp_native << " and o['disp_native'] > 0, o\n"
          "assert o['disp_interp'] == " << disp_interp << ", o\n"
          "assert o['loads'] == " << loads << " and o['invalidations'] == " << inval << ", o\n"
          "assert o['revalidations'] == " << reval << " and o['stale_blocked'] == " << stale << ", o\n"
          "assert o['active'] == " << (active ? 1 : 0) << " and o['valid_count'] == " << valid << ", o\n"
          "assert o['registered'] == " << overlay_loader_registered_count() << ", o\n"
          "assert o['regions_checked'] == " << checked << " and o['last_file_found'] == " << found << ", o\n"
          "assert int(o['last_crc'], 16) == " << crc << ", o\n"
          "assert o['inprogress'] == '0x00000000' and o['load_freeze'] == 0 and o['loads_allowed'] == 1, o\n";
    std::ofstream(dir / "check.py") << py.str();
    const std::string cmd = "python3 '" + (dir / "check.py").string() + "' '" +
                            (dir / "psx_last_run_report.json").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    fs::remove_all(dir);
}

// The continuation-lookup probe on the bound shard: an address inside the part's entry function
// is served by that function's ranges; what the lookup found and what became of it.
TEST(DemoOverlay, ContinuationProbeFollowsTheRangeLookup)
{
    install_demo_shard();
    ASSERT_GE(run_demo(true).native, kFrames) << overlay_loader_last_msg();
    ASSERT_EQ(g_psx_cps_mode, 1);
    const auto map2 = psx_test_read_guest_map(DEMO_PART2_MAP);
    const uint32_t entry = psx_test_guest_symbol(map2, "_start"), inside = entry + 8;
    struct Probe {
        uint32_t pc;
        uint64_t hits;
        int32_t found, index, nranges, match, outcome;
        uint32_t live;
    };
    auto get = [] {
        Probe p{};
        overlay_loader_cps_probe_get(&p.pc, &p.hits, &p.found, &p.index, &p.nranges, &p.match, &p.outcome, &p.live);
        return p;
    };
    static CPUState ctx;

    overlay_loader_cps_probe_set(inside | 0xA0000000u);
    Probe p = get();
    EXPECT_EQ(p.pc, inside & 0x1FFFFFFFu);
    EXPECT_EQ(p.hits, 0u);
    EXPECT_EQ(p.index, -2);
    EXPECT_EQ(p.nranges, -1);
    EXPECT_EQ(p.match, -1);
    EXPECT_EQ(p.outcome, -1);

    // Native execution off: found and matched, not run. Another address leaves the probe alone.
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(overlay_loader_dispatch(&ctx, inside + 4), 0);
    EXPECT_EQ(get().hits, 0u);
    EXPECT_EQ(overlay_loader_dispatch(&ctx, inside), 0);
    p = get();
    EXPECT_EQ(p.hits, 1u);
    EXPECT_GE(p.index, 0);
    EXPECT_EQ(uint32_t(p.found) & 0x1FFFFFFFu, entry & 0x1FFFFFFFu);
    EXPECT_GE(p.nranges, 1);
    EXPECT_EQ(p.match, 1);
    EXPECT_EQ(p.outcome, 4);
    EXPECT_GE(p.live, 1u);
    const int32_t index = p.index;

    // The same with the entry function on the native block list.
    overlay_loader_set_native_exec(1);
    ASSERT_GE(overlay_loader_native_block_add(entry), 1);
    EXPECT_EQ(overlay_loader_dispatch(&ctx, inside), 0);
    EXPECT_EQ(get().outcome, 4);
    EXPECT_EQ(get().hits, 2u);
    overlay_loader_native_block_clear();

    // The function's code changed under the loader (as a state load changes it, with the
    // loader told to re-check): its check fails, nothing is found, and the live candidate that
    // holds the address is still counted.
    uint8_t* code = memory_get_ram_ptr() + (inside & 0x1FFFFFu);
    code[2] ^= 1u;
    overlay_loader_resync_validation_after_restore();
    overlay_loader_clear_lazy_miss();
    overlay_loader_cps_probe_set(inside);
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(overlay_loader_dispatch(&ctx, inside), 0);
    p = get();
    EXPECT_EQ(p.hits, 1u);
    EXPECT_EQ(p.index, -1);
    EXPECT_EQ(p.found, 0);
    EXPECT_EQ(p.nranges, -1);
    EXPECT_EQ(p.match, 0);
    EXPECT_EQ(p.outcome, 1);
    EXPECT_GE(p.live, 1u);
    code[2] ^= 1u;
    overlay_loader_resync_validation_after_restore();
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(overlay_loader_dispatch(&ctx, inside), 0);
    EXPECT_EQ(get().index, index) << "the restored code passes its check again";

    // An address that no candidate's ranges hold.
    const uint32_t outside = (psx_test_guest_symbol(map2, "part2_last_frame") & 0x1FFFFFFFu) + 0x10000u;
    overlay_loader_cps_probe_set(outside);
    overlay_loader_dispatch(&ctx, outside | 0x80000000u);
    p = get();
    EXPECT_EQ(p.index, -1);
    EXPECT_EQ(p.outcome, 0);
    EXPECT_EQ(p.live, 0u);
    overlay_loader_set_native_exec(1);
}

}  // namespace

// Loaded shards stay mapped for the life of the process; the tests reset the loader's tables
// between cases without unloading them, which the leak checker would report.
extern "C" const char* __lsan_default_suppressions() { return "leak:psx_module_open\n"; }
