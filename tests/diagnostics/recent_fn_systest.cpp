// A fatal halt at a VBLANK of the running demo: the run report's recent-function ring holds the
// last 64 functions the dispatcher entered, oldest first: as many entries as the core counted
// static dispatches, the newest the function the core ran last, each a kernel, ROM or demo
// function. The fatal freeze dump lists the per-frame recorder's history up to the halt.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/exec/dispatch.h"
#include "core/bus/memory.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/fatal.h"
#include "diagnostics/server/debug_server.h"
#include "support/open_bios_boot.h"
#include "support/test_files.h"
#include "support/toolchain_guest_map.h"

namespace fs = std::filesystem;

namespace {

// The core's own view of the last static dispatch, written down just before the halt.
void halt_at_frame(uint64_t frame)
{
    debug_server_record_frame();
    if (frame != 200) return;
    std::ofstream("core_view.txt") << (g_dispatch_static_hits & 0xFFFFFFFFu) << " " << g_debug_current_func_addr << "\n";
    psx_fatal_halt("halted by the test");
}

TEST(RecentFunctionRing, FatalHaltReportsRecentFunctionsAndFrameHistory)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const fs::path dir = test_files::fresh_temp_dir("psx_dbg_", "recent_fn");
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    EXPECT_EXIT(
        {
            std::freopen("stderr.txt", "w", stderr);
            static CPUState ctx;
            debug_server_set_cpu(&ctx);
            BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
            o.cycle_limit = 400'000'000ull;
            o.on_vblank = halt_at_frame;
            boot_harness_run(&ctx, o);
            std::exit(3);  // the halt never came
        },
        ::testing::ExitedWithCode(1), "");
    fs::current_path(old);
    std::string symbols;
    for (const auto& [name, addr] : psx_test_read_guest_map(DEMO_MAP)) symbols += std::to_string(addr & 0x1FFFFFFFu) + ",";
    ASSERT_FALSE(symbols.empty());
    uint64_t hits = 0, last = 0;
    std::ifstream(dir / "core_view.txt") >> hits >> last;
    ASSERT_GT(hits, 64u);
    // The core counts a static dispatch when its function returns; the one running at the halt is
    // in the ring but not yet counted.
    const fs::path check = dir / "check.py";
    std::ofstream(check) << "import json, sys\n"
                            "d = json.load(open(sys.argv[1]))\n"
                            "r = d['recent_fn']\n"
                            "demo = {" << symbols << "}\n"
                            "assert r['total'] == " << hits + 1 << " and r['count'] == 64 and len(r['addrs']) == 64, r\n"
                            "assert int(r['addrs'][-1], 16) == " << last << ", r\n"
                            "a = [int(x, 16) & 0x1FFFFFFF for x in r['addrs']]\n"
                            "strange = [hex(x) for x in a if x not in demo and not (x < 0x10000 or x >= 0x1FC00000)]\n"
                            "assert not strange, strange\n"

                            "assert d['recursion_func'] == '0x00000000'\n";
    const std::string cmd = "python3 '" + check.string() + "' '" + (dir / "psx_last_run_report.json").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // The fatal freeze dump carries the recorder's frame history: every frame up to the halt,
    // the newest with the registers the halt left.
    fs::path dump;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) dump = e.path();
    ASSERT_FALSE(dump.empty());
    std::ofstream(check) << "import json, sys\n"
                            "h = json.load(open(sys.argv[1]))['frame_history']\n"
                            "f = [e['frame'] for e in h]\n"
                            "assert f and f[-1] == 200 and f == list(range(f[0], 201)) and len(f) >= 190, f[:3]\n"
                            "assert all(e['verify'] == -1 and e['last_func'] == '(no tracking)' for e in h)\n"
                            "assert h[-1]['disp']['w'] > 0 and h[-1]['total_dispatches'] == 200\n";
    EXPECT_EQ(std::system(("python3 '" + check.string() + "' '" + dump.string() + "'").c_str()), 0);
    fs::remove_all(dir);
}

}  // namespace
