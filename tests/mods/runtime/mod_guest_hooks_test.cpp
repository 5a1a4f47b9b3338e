// The entry-dispatch decision and the savestate-load paths on plain guest RAM: all-or-nothing
// guards, the relaxed check of a state saved with the plan applied, re-application after an
// applied plan, and a plan of disc writes only.
#include "core/bus/memory.h"
#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "mods/runtime/runtime_fixture.h"
#include "support/core_bus_bios.h"

using namespace PSXVarnokV4;
using namespace modrt_test;

namespace {

constexpr uint32_t kEntry = 0x80010000u;
constexpr uint32_t kA = 0x80020000u, kB = 0x80021000u;

class ModGuestHooks : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        psx_cycles_reset_for_boot();
        memory_init(core_bus_test::write_counting_bios(dir_, PSX_BIOS_BYTES).c_str());
        psx_write_word(kA, 0x11223344u);
        psx_write_word(kB, 0x55667788u);
    }
    void commit(const std::string& body)
    {
        install("p", head("p") + kFeature + body);
        ASSERT_TRUE(init(kEntry));
        std::string e;
        ASSERT_TRUE(mod_runtime_commit("", &e)) << e;
    }
    // Two guarded writes: a word at kA and a byte inside the guard at kB (sparse field).
    void commit_two()
    {
        commit(exe_patch(kA, "44332211", "aabbccdd") + "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " +
               std::to_string(kB) + "\nexpected = \"88776655\"\n[[patch.fields]]\noffset = 2\nreplace = \"ee\"\n");
    }
    std::string fp() { return mod_runtime_fingerprint(); }
};

TEST_F(ModGuestHooks, EntryDecisionIsAllOrNothing)
{
    commit_two();
    mod_runtime_on_dispatch(kEntry + 4);
    EXPECT_EQ(psx_read_word(kA), 0x11223344u) << "another pc decides nothing";
    psx_write_byte(kB + 3, 0x99);  // the second write's guard no longer holds
    ::testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(kEntry);
    char want[200];
    std::snprintf(want, sizeof want,
                  "psxvarnok: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                  fp().c_str(), kB + 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), want);
    EXPECT_EQ(psx_read_word(kA), 0x11223344u) << "the first write is not applied either";
    // Decided: later entry dispatches and savestate loads leave memory alone.
    psx_write_byte(kB + 3, 0x55);
    mod_runtime_on_dispatch(kEntry);
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(psx_read_word(kA), 0x11223344u);
}

TEST_F(ModGuestHooks, AppliedPlanIsReappliedAfterEveryLoad)
{
    commit_two();
    const uint32_t gen = g_dirty_ram_code_gen;
    ::testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(kEntry & 0x1FFFFFFFu);  // the kuseg alias counts
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "psxvarnok: applied mod plan " + fp() + "\n");
    EXPECT_EQ(psx_read_word(kA), 0xDDCCBBAAu);
    EXPECT_EQ(psx_read_word(kB), 0x55EE7788u) << "only the field is written";
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 2) << "each written range is marked as code";
    // A state holding stock bytes, and one already holding the plan's bytes: both get the writes.
    for (uint32_t a : {0x11223344u, 0xDDCCBBAAu}) {
        psx_write_word(kA, a);
        ::testing::internal::CaptureStdout();
        mod_runtime_on_savestate_loaded();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "psxvarnok: reapplied mod plan " + fp() + " after savestate restore\n");
        EXPECT_EQ(psx_read_word(kA), 0xDDCCBBAAu);
    }
}

TEST_F(ModGuestHooks, LoadBeforeTheEntryDecisionUsesTheRelaxedGuards)
{
    commit_two();
    // A state saved with the plan applied, loaded before this run's entry dispatch.
    psx_write_word(kA, 0xDDCCBBAAu);
    psx_write_word(kB, 0x55EE7788u);
    ::testing::internal::CaptureStdout();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "psxvarnok: reapplied mod plan " + fp() + " after savestate restore\n");
    EXPECT_TRUE(state().boot_writes_handled);

    // A byte that is neither stock nor the plan's: rejected, and the entry dispatch decides later.
    commit_two();
    psx_write_word(kA, 0x11223344u);
    psx_write_word(kB, 0x55017788u);
    ::testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    char want[200];
    std::snprintf(want, sizeof want,
                  "psxvarnok: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                  fp().c_str(), kB + 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), want);
    EXPECT_FALSE(state().boot_writes_handled);
    EXPECT_EQ(psx_read_word(kA), 0x11223344u);
    psx_write_word(kB, 0x55667788u);
    ::testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(kEntry);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_read_word(kA), 0xDDCCBBAAu);
}

TEST_F(ModGuestHooks, PlanOfDiscWritesOnlyStillReportsAtTheEntry)
{
    commit(disc_patch("disc_user", 100, "00", "01"));
    ::testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(kEntry);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "psxvarnok: applied mod plan " + fp() + "\n");
    // After a re-commit the next entry dispatch decides again.
    std::string e;
    ASSERT_TRUE(mod_runtime_commit("", &e));
    EXPECT_FALSE(state().boot_writes_handled);
}

}  // namespace
