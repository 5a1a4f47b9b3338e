// An overlay shard as the compile job makes it, built as a Windows library: the overlay fixture
// translated into the shard form by the Linux tree's translator and compiled here by
// x86_64-w64-mingw32-gcc into a .dll. The loader binds it from the cache under the Windows
// loading rules and its native run equals the interpreter's, register for register and cycle for
// cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/psx_exe.h"
#include "core/timing/cycles.h"
#include "overlay/overlay.h"
#include "platform/modules.h"
#include "support/core_bus_bios.h"
#include "support/dispatch_machine.h"

#if !defined(OVL_FIXTURE_EXE) || !defined(OVL_SHARD_DLL_DIR)
#error "OVL_FIXTURE_EXE and OVL_SHARD_DLL_DIR must be defined"
#endif

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kStop = 0x80180000u;  // return address of the host's calls: never executed
constexpr uint32_t kBuf = 0x80120000u;   // ovl_main's buffer
constexpr const char* kCgDir = "cg10_e4839529_gc00000000_f0";

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Outcome {
    std::vector<uint32_t> buf;
    uint32_t gpr[32], hi, lo;
    uint64_t cycles;
};

class ShardDll : public ::testing::Test {
protected:
    CPUState c{};
    fs::path root;

    void SetUp() override
    {
        dispatch_test::reset(&c);
        g_psx_cps_mode = 1;
        root = core_bus_test::make_temp_dir("shard_dll");
        load_image();
    }
    void TearDown() override
    {
        // The loader keeps the library loaded for the process's life, so its file stays (in the
        // test's own wine prefix, which the run removes at the end).
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string stem() const { return slurp(fs::path(OVL_SHARD_DLL_DIR) / "stem.txt"); }

    fs::path install()
    {
        const fs::path dir = root / "game" / "gcc" / PSX_MODULE_ARCH / kCgDir;
        fs::create_directories(dir);
        for (const char* ext : {PSX_MODULE_SUFFIX, ".ranges"})
            fs::copy_file(fs::path(OVL_SHARD_DLL_DIR) / (stem() + ext), dir / (stem() + ext));
        return dir / (stem() + PSX_MODULE_SUFFIX);
    }

    void load_image()
    {
        std::string err;
        auto exe = PSXVarnok::PS1ExeParser::parse_file(OVL_FIXTURE_EXE, err);
        ASSERT_TRUE(exe) << err;
        const uint32_t base = exe->header.load_address();
        for (size_t i = 0; i + 4 <= exe->image.size(); i += 4) {
            uint32_t w;
            std::memcpy(&w, exe->image.data() + i, 4);
            psx_write_word(base + uint32_t(i), w);
        }
    }

    // Calls entry with a0 set and the return address kStop, through the dirty-RAM dispatcher.
    uint32_t call(uint32_t entry, uint32_t a0)
    {
        c.gpr[4] = a0;
        c.gpr[31] = kStop;
        c.gpr[29] = 0x801FF000u;
        uint32_t pc = entry;
        for (int n = 0; n < 10000 && pc != kStop; ++n) {
            c.pc = 0;
            if (!dirty_ram_dispatch(&c, pc, kStop)) break;
            pc = c.pc;
        }
        return pc;
    }

    Outcome main_run()
    {
        const uint32_t head[] = {0, 7, 0, 0, 0x80000000u, 0xFFFFFFFFu, 0, 0};
        for (uint32_t i = 0; i < 8; ++i) psx_write_word(kBuf + 4 * i, head[i]);
        for (uint32_t i = 0; i < 8; ++i) psx_write_word(kBuf + 128 + 4 * i, 0x01020304u * (i + 3) ^ 0xF0F0u);
        for (uint32_t i = 0; i < 4; ++i) psx_write_word(kBuf + 256 + 4 * i, 0x89ABCDEFu + 0x11111111u * i);
        const uint64_t c0 = psx_get_cycle_count();
        EXPECT_EQ(call(0x80100000u, kBuf), kStop);
        Outcome r;
        r.cycles = psx_get_cycle_count() - c0;
        for (uint32_t i = 0; i < 72; ++i) r.buf.push_back(psx_read_word(kBuf + 4 * i));
        std::memcpy(r.gpr, c.gpr, sizeof r.gpr);
        r.hi = c.hi;
        r.lo = c.lo;
        return r;
    }

    uint64_t native_count()
    {
        uint64_t n = 0;
        overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
        return n;
    }
};

TEST_F(ShardDll, NativeRunOfTheLibraryEqualsTheInterpreter)
{
    psx_cyc_set_conservative(1);  // cycles agree to the cycle only with every charge applied at once
    install();
    overlay_loader_init(root.string().c_str(), "game", 0);
    overlay_loader_set_native_exec(0);
    const Outcome interp = main_run();
    EXPECT_EQ(native_count(), 0u);

    dispatch_test::reset(&c);
    load_image();
    overlay_loader_set_native_exec(1);
    const Outcome native = main_run();
    EXPECT_GE(native_count(), 4u) << overlay_loader_last_msg();
    EXPECT_EQ(native.buf, interp.buf);
    for (int r = 1; r < 32; ++r) EXPECT_EQ(native.gpr[r], interp.gpr[r]) << "r" << r;
    EXPECT_EQ(native.hi, interp.hi);
    EXPECT_EQ(native.lo, interp.lo);
    EXPECT_EQ(native.cycles, interp.cycles);
    // INT_MIN / -1 gives LO = INT_MIN, HI = 0 (DIV), XORed with DIVU's.
    EXPECT_EQ(native.buf[2], 0x80000000u);
    EXPECT_EQ(native.buf[3], 0x80000000u);
}

}  // namespace
