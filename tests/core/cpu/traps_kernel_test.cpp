// Kernel calls, traps and unknown dispatch targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <initializer_list>

#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/cpu/interp.h"
#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "core/cpu/traps.h"
#include "diagnostics/rings.h"
#include "support/interp_asm.h"
#include "support/own_process.h"

using namespace interp_asm;

namespace {

// Holds the target of the latest dispatch. SetUp clears it, so 0 after a call means that nothing
// was dispatched.
uint32_t g_dispatched = 0;
void record_dispatch(CPUState*, uint32_t target) { g_dispatched = target; }
void record_dispatch_call(CPUState*, uint32_t target, uint32_t) { g_dispatched = target; }

const PsxBiosImage k_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "TEST", 1};
// Both dispatch callbacks only record their target, so a test sees where control would go without
// any guest handler being run.
const PsxBiosBackend k_backend = {&k_image, record_dispatch, record_dispatch_call, nullptr, 0};

class Traps : public ::testing::Test {
protected:
    CPUState c{};
    std::filesystem::path old_cwd, dir;

    void SetUp() override {
        psx_harness_reset(&c);
        psx_bios_activate(&k_backend);
        g_dispatched = 0;
        // Fatal paths write their reports into the working directory.
        old_cwd = std::filesystem::current_path();
        // The test name plus a random number gives each run its own directory, so parallel runs do
        // not delete each other's reports.
        dir = std::filesystem::temp_directory_path() /
              (std::string("psx_traps_test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               "_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        // The working directory has to be left before it is removed, since some systems refuse to
        // delete it and later tests would otherwise start in a missing one.
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }

    // Writes consecutive words into guest RAM. The mask drops the segment bits and keeps the
    // offset within 2 MB, so 0x80000080 lands at offset 0x80.
    static void poke(uint32_t addr, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFFu), &w, 4);
            addr += 4;
        }
    }
};

// Register 4 selects the call. Code 1 clears bit 0 of cop0[12] (0x401 becomes 0x400) and returns 1
// in register 2; code 2 sets both bits of 0x401. A return of 0 goes with pc = 0 and reason 3, in
// contrast to the 1 returned when the vector is entered.
TEST_F(Traps, CriticalSectionCallsAreServedOnTheHost) {
    c.gpr[4] = 1;
    c.cop0[12] = 0x401;
    c.pc = 0x80012004;
    EXPECT_EQ(psx_syscall(&c), 0u);
    EXPECT_EQ(c.cop0[12], 0x400u);
    EXPECT_EQ(c.gpr[2], 1u);
    EXPECT_EQ(c.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 3u);

    c.gpr[4] = 2;
    c.cop0[12] = 0;
    EXPECT_EQ(psx_syscall(&c), 0u);
    EXPECT_EQ(c.cop0[12], 0x401u);
    EXPECT_EQ(g_dispatched, 0u) << "no guest handler runs";
}

TEST_F(Traps, OtherCodesEnterTheExceptionVector) {
    poke(0x80000080, {0x3C1A8001}); // any non-zero handler word
    // The two status values differ only in bit 0x00400000, which picks the vector: set gives
    // 0xBFC00180, clear gives 0x80000080.
    for (uint32_t sr : {0x00400401u, 0x00000401u}) {
        c.gpr[4] = 0;
        c.cop0[12] = sr;
        c.cop0[13] = 0x7C | 0x300;
        c.pc = 0x80012344;
        EXPECT_EQ(psx_syscall(&c), 1u);
        EXPECT_EQ(c.cop0[14], 0x80012344u);
        // Only the exception code field is replaced: 0x37C loses its old 0x7C and gains 8 << 2,
        // giving 0x320, while the 0x300 bits survive.
        EXPECT_EQ(c.cop0[13], 0x300u | (8u << 2));
        // The low six status bits are a stack of mode pairs pushed left by two, so 0x401 becomes
        // 0x404 and bit 0 ends up clear, which disables interrupts on entry.
        EXPECT_EQ(c.cop0[12], (sr & ~0x3Fu) | 0x4u);
        EXPECT_EQ(g_dispatched, (sr & 0x00400000u) ? 0xBFC00180u : 0x80000080u);
    }
}

TEST_F(Traps, SyscallWithoutAHandlerIsFatal) {
    c.gpr[4] = 5;
    c.pc = 0x80012344;
    // The exit happens in a child process, so the fixture's own state is untouched and the test
    // program carries on.
    EXPECT_EXIT(psx_syscall(&c), ::testing::ExitedWithCode(1),
                "SYSCALL 5 with no handler @ PC=0x80012344");
}

TEST_F(Traps, BreakAndOverflowAreFatal) {
    EXPECT_EXIT(psx_break(&c, 0x7, 0x80012000), ::testing::ExitedWithCode(1),
                "BREAK @ PC=0x80012000, code=0x00007");
    c.pc = 0x80013000;
    EXPECT_EXIT(psx_arith_overflow(&c), ::testing::ExitedWithCode(1), "OVERFLOW @ PC=0x80013000");
}

TEST_F(Traps, InterpretedBreakReachesTheTrap) {
    // The break code sits above the six function bits, hence the shift by 6. The message must show
    // it shifted back down, padded to five digits.
    poke(0x80012000, {(0x1234u << 6) | 0x0D});
    uint32_t next;
    EXPECT_EXIT(exec_one_fetched(&c, 0x80012000, (0x1234u << 6) | 0x0D, &next),
                ::testing::ExitedWithCode(1), "BREAK @ PC=0x80012000, code=0x01234");
}

TEST_F(Traps, UnalignedAccessReportsOnlyTheFirstThree) {
    EXPECT_EXIT(psx_unaligned_access(&c, 0x80012002, 0xBFC01000), ::testing::ExitedWithCode(1),
                "ADEL: addr=0x80012002 PC=0xBFC01000");
}

TEST_F(Traps, UnknownTargetsFollowSmallTrampolines) {
    // j 0x80010000 in the same 256 MiB segment.
    poke(0x80040000, {j(0x00010000)});
    psx_unknown_dispatch(&c, 0x80040000, 0x40000);
    EXPECT_EQ(c.pc, 0x80010000u);

    // li t2, 0xA0 ; jr t2 ; li t1, 0x51
    poke(0x80040010, {addiu(10, 0, 0xA0), jr(10), addiu(9, 0, 0x51)});
    // Register 10 starts at 0 so that the check below can tell a target worked out from the
    // immediate 0xA0 from one written to the register. The delay-slot write to register 9 does
    // take effect.
    c.gpr[10] = 0;
    psx_unknown_dispatch(&c, 0x80040010, 0x40010);
    EXPECT_EQ(c.pc, 0xA0u);
    EXPECT_EQ(c.gpr[9], 0x51u);
    EXPECT_EQ(c.gpr[10], 0u) << "the jump register itself is not written";

    // jr rs
    poke(0x80040020, {jr(25)});
    c.gpr[25] = 0x80055550;
    psx_unknown_dispatch(&c, 0x80040020, 0x40020);
    EXPECT_EQ(c.pc, 0x80055550u);

    // lui/ori + jr and lui/addiu + jr
    poke(0x80040030, {lui(8, 0x8006), ori(8, 8, 0x1234), jr(8)});
    psx_unknown_dispatch(&c, 0x80040030, 0x40030);
    EXPECT_EQ(c.pc, 0x80061234u);
    // The addiu immediate is sign-extended, so -4 borrows from the upper half: 0x80060000 - 4 =
    // 0x8005FFFC. Treating it like ori would give 0x8006FFFC.
    poke(0x80040040, {lui(8, 0x8006), addiu(8, 8, -4), jr(8)});
    psx_unknown_dispatch(&c, 0x80040040, 0x40040);
    EXPECT_EQ(c.pc, 0x8005FFFCu);

    // Jump table: lui t0 ; addiu t0 ; sll t1, a0, 2 ; addu t0, t0, t1 ; lw t0, 8(t0) ; jr t0
    poke(0x80070000, {0x11111111, 0x22222222, 0x80012000, 0x80013000, 0x80014000});
    poke(0x80040050, {lui(8, 0x8007), addiu(8, 8, 0), sll(9, 4, 2), addu(8, 8, 9), lw(8, 8, 8), jr(8)});
    // Index 1 reads 0x80070000 + 1 * 4 + 8 = 0x8007000C, the fourth word. The first two words are
    // markers that would turn up as the target if the load offset of 8 were dropped.
    c.gpr[4] = 1;
    psx_unknown_dispatch(&c, 0x80040050, 0x40050);
    EXPECT_EQ(c.pc, 0x80013000u);
    // The same with a nop before the jr.
    poke(0x80040070, {lui(8, 0x8007), addiu(8, 8, 0), sll(9, 4, 2), addu(8, 8, 9), lw(8, 8, 8), NOP, jr(8)});
    c.gpr[4] = 2;
    psx_unknown_dispatch(&c, 0x80040070, 0x40070);
    EXPECT_EQ(c.pc, 0x80014000u);
}

TEST_F(Traps, ZeroTargetsAndTheSentinel) {
    // A non-zero pc beforehand proves that the dispatch itself wrote the 0.
    c.pc = 0x1234;
    psx_unknown_dispatch(&c, 0, 0);
    EXPECT_EQ(c.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);

    c.pc = 0x1234;
    psx_unknown_dispatch(&c, 0x80000E10, 0xE10);
    EXPECT_EQ(c.pc, 0u);

    // Target 0x80000048 resumes at the address held in this global and raises the fire count by
    // one, instead of ending with pc = 0 as the two targets above do.
    g_async_rfe_resume_pc = 0x80012340;
    const uint64_t fires = g_async_rfe_fire_count;
    psx_unknown_dispatch(&c, 0x80000048, 0x48);
    EXPECT_EQ(c.pc, 0x80012340u);
    EXPECT_EQ(g_async_rfe_fire_count, fires + 1);
    // The resume address is global and outlives the fixture, so it is cleared for the tests that
    // follow.
    g_async_rfe_resume_pc = 0;
}

TEST_F(Traps, MisalignedTargetIsFatalWithARamScan) {
    // The address ends in 2, so it is not on a word boundary. This case comes before the poke
    // because it needs RAM to hold no copy of the target; the pattern uses (.|\n)* to reach across
    // the lines of the report.
    EXPECT_EXIT(psx_unknown_dispatch(&c, 0x80045672, 0x45672), ::testing::ExitedWithCode(1),
                "DISPATCH FATAL: misaligned target 0x80045672(.|\n)*not found in 2MB PSX RAM");
    poke(0x80001000, {0x80045672});
    EXPECT_EXIT(psx_unknown_dispatch(&c, 0x80045672, 0x45672), ::testing::ExitedWithCode(1),
                "RAM\\[0x80001000\\] = 0x80045672");
}

TEST_F(Traps, UnrecognisedTargetFailsFastByDefault) {
    // This word matches none of the trampoline shapes, so the dispatch has no target to follow.
    poke(0x80040100, {0xFFFFFFFF});
    EXPECT_EXIT(psx_unknown_dispatch(&c, 0x80040100, 0x40100), ::testing::ExitedWithCode(1),
                "FAIL-FAST unknown dispatch: addr=0x80040100 phys=0x00040100");
}

// The switch is read once per process: the case reads it in a process of its own, and the
// default stands for the others.
TEST_F(Traps, UnrecognisedTargetEndsTheChainWhenFailFastIsOff) {
    // The variable must be in place before the separate process first reads the switch, and it is
    // removed afterwards so that later tests keep the default.
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    test_files::run_in_own_process([&] {
        poke(0x80040100, {0xFFFFFFFF});
        // The total is compared with its earlier value, so the check does not depend on dispatches
        // counted before.
        const uint64_t before = psx_unknown_dispatch_total();
        c.pc = 0x1234;
        psx_unknown_dispatch(&c, 0x80040100, 0x40100);
        EXPECT_EQ(c.pc, 0u);
        EXPECT_EQ(g_pc0_reason, 4u);
        EXPECT_EQ(psx_unknown_dispatch_total(), before + 1);
    });
    unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
}

} // namespace
