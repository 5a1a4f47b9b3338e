// The demo's overlay captured automatically while it runs interpreted, compiled by the real job
// (python3 running compile_overlays.py, with gcc or tcc), published, bound on a later frame and
// then run natively, with the picture and the TTY text of the interpreted run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "overlay/overlay.h"
#include "platform/process.h"
#include "support/core_bus_bios.h"
#include "support/demo_autocompile.h"
#include "support/own_process.h"

namespace {

namespace fs = std::filesystem;

const DemoAutocompilePaths kPaths = {DEMO_GAME_TOML, DEMO_EXE,      DEMO_DISC_CUE,
                                     DEMO_MAP,       DEMO_PART2_MAP, TOOLCHAIN_DIR,
                                     PSX_BINARY_DIR "/host/bios/openbios.bin"};

void captured_compiled_and_bound(const char* compiler)
{
    const fs::path dir = core_bus_test::make_temp_dir("autocompile");
    DemoAutocompileOptions ref;
    ref.folder = dir / "ref";
    ref.autocompile = false;
    const DemoAutocompileRun interp = demo_autocompile_run(kPaths, ref);
    ASSERT_TRUE(interp.ok);
    ASSERT_EQ(interp.native, 0u);

    DemoAutocompileOptions o;
    o.folder = dir / "auto";
    o.compiler = compiler;
    const DemoAutocompileRun run = demo_autocompile_run(kPaths, o);
    ASSERT_TRUE(run.ok) << run.status_json;
    EXPECT_GT(run.native, 0u) << run.status_json << "\n" << overlay_loader_last_msg();
    EXPECT_NE(run.status_json.find("\"shard_result_seen\":1"), std::string::npos) << run.status_json;
    EXPECT_EQ(run.frame, interp.frame);
    EXPECT_EQ(run.calls, interp.calls);
    EXPECT_EQ(run.tty, interp.tty);
    EXPECT_EQ(run.vram_crc, interp.vram_crc);

    // The shard came from the compile job into this compiler's part of the cache.
    bool found = false;
    for (const auto& e : fs::recursive_directory_iterator(o.folder / "cache"))
        found |= e.path().extension() == ".so" && e.path().string().find(std::string("/") + compiler + "/") !=
                                                      std::string::npos;
    EXPECT_TRUE(found);

    // Every capture the run kept parses as JSON and holds the second part's code as the demo
    // loaded it from the disc.
    const std::string history = (o.folder / "store" / "overlay_captures.json.d").string();
    const char* argv[] = {"python3", CHECK_CAPTURE_PY, history.c_str(), PART2_EXE, nullptr};
    char out[4096];
    EXPECT_EQ(psx_platform_run(argv, nullptr, 60, out, sizeof out), 0) << out;
    if (!getenv("OV2_KEEP")) fs::remove_all(dir);
}

// The loader keeps the shards it bound for the life of the process (a gcc shard bound first would
// serve the tcc case): each case runs in a process of its own.
TEST(DemoAutocompile, CapturedCompiledWithGccBoundAndRunNatively)
{
    test_files::run_in_own_process([] { captured_compiled_and_bound("gcc"); });
}
TEST(DemoAutocompile, CapturedCompiledWithTccBoundAndRunNatively)
{
    test_files::run_in_own_process([] { captured_compiled_and_bound("tcc"); });
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() { return "leak:psx_module_open\n"; }
