// A mod plan's guarded writes land in a guest program of ours at its entry dispatch: the boot
// test program's "return 7" becomes "return 9" when the guard holds, a wrong guard byte leaves
// RAM as loaded, and a savestate load re-applies the writes.
#include <cstring>

#include "core/bus/memory.h"
#include "core/exec/dispatch.h"
#include "mods/runtime/runtime_fixture.h"
#include "support/boot_harness.h"
#include "support/toolchain_guest_map.h"

extern "C" const PsxBiosBackend OpenBIOS_psx_backend;

using namespace PSXVarnokV4;
using namespace modrt_test;

namespace {

const char* kRom = PSX_BINARY_DIR "/guest/bios/openbios_boottest.bin";
const char* kExe = PSX_BINARY_DIR "/guest/bios/ob_boottest.exe";
const char* kMap = PSX_BINARY_DIR "/guest/bios/ob_boottest.map.txt";

uint32_t le32(const std::string& s, size_t at)
{
    uint32_t w;
    std::memcpy(&w, s.data() + at, 4);
    return w;
}

uint32_t ram_word(uint32_t address)
{
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

class ModEntryWrites : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        exe_ = test_files::read_whole_file(kExe);
        ASSERT_GT(exe_.size(), 0x800u);
        entry_ = le32(exe_, 0x10);
        const uint32_t text = le32(exe_, 0x18);
        const uint32_t main_at = psx_test_guest_symbol(psx_test_read_guest_map(kMap), "main");
        // main's "li v0, 7; jr ra": the word the plan rewrites.
        for (uint32_t a = main_at; a < main_at + 0x400; a += 4)
            if (le32(exe_, 0x800 + a - text) == 0x24020007u && le32(exe_, 0x800 + a + 4 - text) == 0x03E00008u) site_ = a;
        ASSERT_NE(site_, 0u);
    }
    // Commits a plan that rewrites the return value, guarded by the given bytes.
    void commit_plan(const std::string& guard)
    {
        install("p", head("p") + kFeature + exe_patch(site_, guard, "09000224"));
        ASSERT_TRUE(init(entry_ & 0x1FFFFFFFu, kExe)) << "the kuseg alias of the entry counts too";
        std::string e;
        ASSERT_TRUE(mod_runtime_commit("", &e)) << e;
        ASSERT_EQ(state().active.writes.size(), 1u);
    }
    BootHarnessResult boot()
    {
        static CPUState ctx;
        BootHarnessOptions o;
        o.bios_path = kRom;
        o.backend = &OpenBIOS_psx_backend;
        o.cycle_limit = 400'000'000ull;
        return boot_harness_run(&ctx, o);
    }
    std::string exe_;
    uint32_t entry_ = 0, site_ = 0;
};

TEST_F(ModEntryWrites, GuardedWriteChangesTheResultAndIsReappliedAfterALoad)
{
    commit_plan("07000224");
    ::testing::internal::CaptureStdout();
    const BootHarnessResult r = boot();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.exited) << r.tty;
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_EQ(ram_word(site_), 0x24020009u);
    EXPECT_NE(out.find("psxvarnok: applied mod plan " + mod_runtime_fingerprint() + "\n"), std::string::npos) << out;
    EXPECT_TRUE(state().boot_writes_handled);

    // A state loaded with the stock word (taken before the plan) gets the write back.
    psx_write_word(site_, 0x24020007u);
    ::testing::internal::CaptureStdout();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "psxvarnok: reapplied mod plan " + mod_runtime_fingerprint() + " after savestate restore\n");
    EXPECT_EQ(ram_word(site_), 0x24020009u);
}

TEST_F(ModEntryWrites, WrongGuardByteLeavesRamAsLoaded)
{
    commit_plan("07000225");
    ::testing::internal::CaptureStderr();
    const BootHarnessResult r = boot();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.exited) << r.tty;
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(ram_word(site_), 0x24020007u);
    char want[160];
    std::snprintf(want, sizeof want,
                  "psxvarnok: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                  mod_runtime_fingerprint().c_str(), site_ + 3);
    EXPECT_NE(err.find(want), std::string::npos) << err;
    // After a rejection a savestate load leaves memory as loaded.
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(ram_word(site_), 0x24020007u);
}

}  // namespace
