// Thread control blocks, context save/restore, the crash file and the bail ledger.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <fstream>
#include <string>

#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"

namespace {

// Runs the scheduler's thread control block code against guest RAM, with each test in its own
// temporary working directory because the fatal paths leave psx_crash.txt in the current one.
// SetUp resets the machine before any guest access, and tests that need a thread table then call
// kernel_tables. Tests of fatal paths let a child process die, then read what it left on disk.
class Sched : public ::testing::Test {
protected:
    CPUState c{};
    std::filesystem::path old_cwd, dir;
    void SetUp() override {
        psx_harness_reset(&c);
        old_cwd = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() /
              (std::string("psx_sched_test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               "_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        // Step out before deleting, since some platforms refuse to remove a directory that is
        // still current.
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }
    uint32_t rd(uint32_t a) { return c.read32(a); }
    void wr(uint32_t a, uint32_t v) { c.write32(a, v); }
    // Kernel words: 0x108 -> pointer word at 0x80000200, TCB array at 0x80001000, 4 TCBs.
    void kernel_tables() {
        wr(0x80000108, 0x80000200);
        wr(0x80000110, 0x80001000);
        // The size is in bytes: 4 * 192 = 768, so valid blocks start at 0x80001000, 0x800010C0,
        // 0x80001180 and 0x80001240.
        wr(0x80000114, 4 * 192);
    }
};

TEST_F(Sched, TcbValidityAndTheCurrentThread) {
    EXPECT_EQ(psx_sched_current_tcb(&c), 0u) << "no pointer word yet";
    kernel_tables();
    EXPECT_TRUE(psx_sched_tcb_valid(&c, 0x80001000));
    EXPECT_TRUE(psx_sched_tcb_valid(&c, 0x80001000 + 3 * 192));
    // One past the last block. The next two are an address inside the table but off the 192-byte
    // stride, and one a word below its base.
    EXPECT_FALSE(psx_sched_tcb_valid(&c, 0x80001000 + 4 * 192));
    EXPECT_FALSE(psx_sched_tcb_valid(&c, 0x80001000 + 100));
    EXPECT_FALSE(psx_sched_tcb_valid(&c, 0x80000FFC));
    psx_sched_set_current_tcb(&c, 0x800010C0);
    EXPECT_EQ(rd(0x80000200), 0x800010C0u);
    EXPECT_EQ(psx_sched_current_tcb(&c), 0x800010C0u);
    wr(0x800010C0, 0x4000);
    EXPECT_EQ(psx_tcb_state(&c, 0x800010C0), 0x4000u);
    // An address that is not a block start reads as state 0.
    EXPECT_EQ(psx_tcb_state(&c, 0x80001001), 0u);
}

TEST_F(Sched, SaveAndRestorePushAndPopTheStatusPairs) {
    kernel_tables();
    const uint32_t tcb = 0x80001000;
    // Each register gets a distinct value, so a wrong slot shows up. Register i is stored at tcb +
    // 0x08 + 4 * i, which puts r1 at 0x0C and r31 at 0x84.
    for (uint32_t i = 1; i < 32; ++i) c.gpr[i] = 0x1000 + i;
    c.hi = 0xAAAA;
    c.lo = 0xBBBB;
    c.cop0[12] = 0x40000401; // IEc set, KUc clear
    c.cop0[13] = 0x400;
    psx_save_context_to_tcb(&c, tcb, 0x80012340);
    EXPECT_EQ(rd(tcb + 0x0C), 0x1001u);
    EXPECT_EQ(rd(tcb + 0x84), 0x101Fu);
    EXPECT_EQ(rd(tcb + 0x0C + 4 * 25), 0u) << "k0 is not saved";
    EXPECT_EQ(rd(tcb + 0x88), 0x80012340u);
    EXPECT_EQ(rd(tcb + 0x8C), 0xAAAAu);
    EXPECT_EQ(rd(tcb + 0x90), 0xBBBBu);
    // Saving shifts the low six status bits left by two: 0x01 becomes 0x04 and the upper bits
    // stay.
    EXPECT_EQ(rd(tcb + 0x94), 0x40000404u);
    EXPECT_EQ(rd(tcb + 0x98), 0x400u);

    CPUState d{}; // a second context on the same bus (a reset would clear RAM)
    d.read32 = c.read32;
    d.write32 = c.write32;
    d.gpr[26] = 0x77;
    // Restoring shifts the pairs back down: the low bits 0x0C become 0x03, giving 0x403.
    wr(tcb + 0x94, 0x0000040C);
    EXPECT_EQ(psx_restore_context_from_tcb(&d, tcb), 0x80012340u);
    EXPECT_EQ(d.gpr[1], 0x1001u);
    EXPECT_EQ(d.gpr[31], 0x101Fu);
    EXPECT_EQ(d.gpr[26], 0x80012340u) << "the resume pc arrives in k0";
    EXPECT_EQ(d.hi, 0xAAAAu);
    EXPECT_EQ(d.cop0[12], 0x403u);
}

TEST_F(Sched, SentinelResumePcIsFatal) {
    kernel_tables();
    // The exit happens in a child process, which with the fast death-test style is forked here and
    // inherits this directory. A child that ran SetUp again would pick another random name, and
    // the read below would find no file.
    EXPECT_EXIT(psx_save_context_to_tcb(&c, 0x80001000, 0x80000048), ::testing::ExitedWithCode(1),
                "");
    std::ifstream f(dir / "psx_crash.txt");
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "fatal: exception sentinel 0x80000048 persisted in TCB 0x80001000 resume PC "
                    "(save_context_to_tcb)");
}

TEST_F(Sched, ResumeAtANonDispatchablePcIsFatal) {
    EXPECT_EXIT(psx_scheduler_resume_at(0x80000048), ::testing::ExitedWithCode(1),
                "savestate restore: non-dispatchable resume PC 0x80000048");
    EXPECT_FALSE(psx_is_dispatchable(0));
    EXPECT_FALSE(psx_is_dispatchable(0x80000048));
    EXPECT_TRUE(psx_is_dispatchable(0x80010000));
}

TEST_F(Sched, TrapCrashWritesTheCrashFile) {
    EXPECT_EXIT(trap_crash("BIOS thread fiber table full"), ::testing::ExitedWithCode(1), "");
    std::ifstream f(dir / "psx_crash.txt");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The whole file is compared, so the message must be followed by exactly one newline.
    EXPECT_EQ(text, "BIOS thread fiber table full\n");
}

TEST_F(Sched, BailLedgerCountsBySiteAndWildPc) {
    uint32_t ra, wild, ssp, gsp, uniq;
    uint64_t count;
    psx_bail_ledger_top(&ra, &wild, &ssp, &gsp, &count, &uniq);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(uniq, 0u);
    // The three records differ only in the first argument: 0x80010000 comes once and 0x80010008
    // twice, so there are two unique entries and the top one has count 2.
    psx_bail_record(0x80010000, 0x80020000, 0x801FFF00, 0x801FFE00);
    psx_bail_record(0x80010008, 0x80020000, 0x801FFF00, 0x801FFE00);
    psx_bail_record(0x80010008, 0x80020000, 0x801FFF00, 0x801FFE00);
    psx_bail_ledger_top(&ra, &wild, &ssp, &gsp, &count, &uniq);
    EXPECT_EQ(ra, 0x80010008u);
    EXPECT_EQ(wild, 0x80020000u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(uniq, 2u);
}

} // namespace
