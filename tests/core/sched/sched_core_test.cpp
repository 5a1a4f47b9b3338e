// Run loop, TCB context save/restore, thread switching and the fatal paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/sched/scheduler.h"
#include "support/sched_machine.h"
#include "support/test_files.h"

namespace {

// Drives the scheduler's run loop and thread switches with host lambdas in place of guest code, so
// a test can record which addresses are dispatched and in what order. The fixture resets the
// machine, kernel_tables lays out the thread tables in guest RAM, and a test then fills in resume
// PCs, installs g_handler and calls psx_scheduler_run or a switch function directly. A handler
// ends a run by clearing pc when no thread is left to resume, or by requesting the return to the
// lobby. The death tests run the fatal paths in a child process and compare the psx_crash.txt it
// leaves behind.
constexpr uint32_t kCurPtr = 0x80003000u;
constexpr uint32_t kTcbBase = 0x80004000u;
// TCBs are 192 (0xC0) bytes apart, so tcb(1) is 0x800040C0, the address that the expected crash
// messages spell out.
constexpr uint32_t tcb(int i) { return kTcbBase + 192u * static_cast<uint32_t>(i); }

// The backend takes plain function pointers, which can't hold captures, so the two functions below
// forward to this object. The lambdas capture test locals by reference, so a test that dispatches
// must install its own handler first.
std::function<void(CPUState*, uint32_t)> g_handler;
void host_dispatch(CPUState* c, uint32_t t) { g_handler(c, t); }
void host_dispatch_call(CPUState* c, uint32_t t, uint32_t) { g_handler(c, t); }
PsxBiosImage g_image{0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "HOST", 1};
PsxBiosBackend g_backend{&g_image, host_dispatch, host_dispatch_call, nullptr, 0};

// A file that can't be opened reads as an empty string, so a crash dump that was never written
// fails the comparison with its expected text.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Sched : public ::testing::Test {
protected:
    CPUState ctx{};
    // Also called by hand inside tests that loop over several cases, because gtest runs it only
    // once per test and each case needs a fresh machine.
    void SetUp() override {
        sched_test::reset(&ctx);
        psx_sched_reset_threads_for_tests();
        psx_bios_activate(&g_backend);
    }
    void TearDown() override {
        // Thread state and environment variables outlive the fixture object, so they are cleared
        // here to keep one test's mode or stack size out of the next.
        psx_sched_reset_threads_for_tests();
        unsetenv("PSX_HLE_SCHEDULER");
        unsetenv("PSX_FIBER_STACK_KB");
    }
    // Word 0x108 points to the cell that holds the current TCB's address, 0x110 holds the array's
    // base and 0x114 its size in bytes, not its count: two threads give 384. Resume PCs are left
    // for the test to write.
    void kernel_tables(int count, uint32_t current) {
        ctx.write32(0x108, kCurPtr);
        ctx.write32(0x110, kTcbBase);
        ctx.write32(0x114, 192u * static_cast<uint32_t>(count));
        for (int i = 0; i < count; ++i) ctx.write32(tcb(i), 0x4000u);
        ctx.write32(kCurPtr, current);
    }
    void mode(bool hle) {
        setenv("PSX_HLE_SCHEDULER", hle ? "1" : "0", 1);
        // The reset follows the change of mode, so no thread state from the previous mode is
        // carried into the new one.
        psx_sched_reset_threads_for_tests();
    }
};

TEST_F(Sched, SaveAndRestorePushAndPopTheInterruptPairs) {
    kernel_tables(2, tcb(0));
    // Each register gets a distinct value, so a slot that is off by one shows up: register i
    // belongs at offset 8 + 4 * i, which puts r1 at 0x0C and r31 at 0x84.
    for (uint32_t i = 1; i < 32; ++i) ctx.gpr[i] = 0x1000u + i;
    ctx.hi = 0xAAAA;
    ctx.lo = 0xBBBB;
    ctx.cop0[PSX_COP0_SR] = 0x40000405u;
    ctx.cop0[PSX_COP0_CAUSE] = 0x20u;
    psx_save_context_to_tcb(&ctx, tcb(1), 0x80010100u);
    EXPECT_EQ(ctx.read32(tcb(1) + 0x0C), 0x1001u);
    EXPECT_EQ(ctx.read32(tcb(1) + 0x84), 0x101Fu);
    // Register 26 held 0x101A, so a zero here shows that its slot was left untouched.
    EXPECT_EQ(ctx.read32(tcb(1) + 0x0C + 4 * 25), 0u) << "k0 is not saved";
    EXPECT_EQ(ctx.read32(tcb(1) + 0x88), 0x80010100u);
    // The low six bits 0x05 shift left by two to 0x14, as on exception entry, and the upper bits
    // stay: 0x40000405 becomes 0x40000414.
    EXPECT_EQ(ctx.read32(tcb(1) + 0x94), 0x40000414u) << "(SR & ~0x3F) | ((SR << 2) & 0x3F)";
    EXPECT_EQ(ctx.read32(tcb(1) + 0x98), 0x20u);

    // The general registers and SR are cleared in the copy, so the values expected in them below
    // can only come from the TCB.
    CPUState other = ctx;
    for (uint32_t i = 1; i < 32; ++i) other.gpr[i] = 0;
    other.cop0[PSX_COP0_SR] = 0;
    const uint32_t pc = psx_restore_context_from_tcb(&other, tcb(1));
    EXPECT_EQ(pc, 0x80010100u);
    // Restoring overwrites k0 with the resume address, so guest code can't expect k0 to survive a
    // thread switch.
    EXPECT_EQ(other.gpr[26], 0x80010100u) << "resume pc in k0";
    EXPECT_EQ(other.gpr[31], 0x101Fu);
    EXPECT_EQ(other.hi, 0xAAAAu);
    // The shift back turns 0x14 into 0x05 and gives the SR from before the save.
    EXPECT_EQ(other.cop0[PSX_COP0_SR], 0x40000405u) << "(saved & ~0x3F) | ((saved >> 2) & 0xF)";
    // The sequence number is already one past the newest record; the mask wraps the index into the
    // ring.
    EXPECT_EQ(g_thread_ctx_ring[(g_thread_ctx_ring_seq - 1) & 0xFF].kind, 1u);
}

TEST_F(Sched, TcbValidity) {
    kernel_tables(3, 0);
    EXPECT_TRUE(psx_sched_tcb_valid(&ctx, tcb(2)));
    // With three TCBs, tcb(3) is the first address past the array. The next two checks cover an
    // address inside the array that is not on a TCB boundary, and one just below the base.
    EXPECT_FALSE(psx_sched_tcb_valid(&ctx, tcb(3)));
    EXPECT_FALSE(psx_sched_tcb_valid(&ctx, tcb(1) + 4));
    EXPECT_FALSE(psx_sched_tcb_valid(&ctx, kTcbBase - 192));
    // A size of zero makes even the first TCB invalid, and its state then reads as 0 although its
    // first word still holds 0x4000.
    ctx.write32(0x114, 0);
    EXPECT_FALSE(psx_sched_tcb_valid(&ctx, tcb(0)));
    EXPECT_EQ(psx_tcb_state(&ctx, tcb(0)), 0u);
}

// kernel_tables is not called here, so the scheduler has no thread to resume from and has to start
// at ctx.pc. A thread change then acts as a plain return from exception to EPC.
TEST_F(Sched, EmptyTcbArrayDispatchesThePcAndChangeThreadReturnsFromException) {
    std::vector<uint32_t> targets;
    // 99 remains if the handler never ran, and 98 marks a result of 1 that came with the wrong pc,
    // so a failure tells the two cases apart.
    uint32_t change_result = 99;
    g_handler = [&](CPUState* c, uint32_t t) {
        targets.push_back(t);
        c->gpr[5] = tcb(1);
        c->cop0[PSX_COP0_SR] = 0x0000040Cu;
        c->cop0[PSX_COP0_EPC] = 0x80020000u;
        change_result = psx_sched_change_thread(c);
        if (change_result == 1 && c->pc != 0x80020000u) change_result = 98;
        c->pc = 0;
    };
    ctx.pc = 0x80010000u;
    psx_scheduler_run(&ctx);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], 0x80010000u);
    EXPECT_EQ(change_result, 1u);
    // The low bits 0x0C shift right by two to 0x03, which turns 0x40C into 0x403.
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x00000403u) << "the pairs popped";
    EXPECT_EQ(g_in_scheduler_run, 0);
}

TEST_F(Sched, ChangeThreadToTheRunningThread) {
    for (bool hle : {true, false}) {
        SetUp();
        mode(hle);
        kernel_tables(2, tcb(0));
        ctx.gpr[5] = tcb(0);
        ctx.pc = 0x80010200u;
        EXPECT_EQ(psx_sched_change_thread(&ctx), 0u);
        // Nothing has to be switched, yet the modes differ in what they leave: HLE mode keeps pc,
        // while fiber mode clears it and gives reason 1.
        EXPECT_EQ(ctx.pc, hle ? 0x80010200u : 0u) << hle;
        if (!hle) {
            EXPECT_EQ(g_pc0_reason, 1u);
        }
    }
}

TEST_F(Sched, HleThreadWhoseCodeReturnsResumesTheSwitchingThreadAtItsRa) {
    mode(true);
    kernel_tables(2, tcb(0));
    // The run loop starts by resuming the current thread from its TCB.
    ctx.write32(tcb(0) + 0x88, 0x80010000u);
    ctx.write32(tcb(1) + 0x88, 0x80011000u);
    std::vector<uint32_t> targets;
    g_handler = [&](CPUState* c, uint32_t t) {
        targets.push_back(t);
        if (t == 0x80010000u) {
            // The switch saves this ra as thread 0's resume address, so the third dispatch goes to
            // 0x80010040 and not back to the entry at 0x80010000.
            c->gpr[31] = 0x80010040u;
            // Thread 1 zeroes this register, so finding 0x5151 again in the third dispatch proves
            // that it came back from thread 0's TCB.
            c->gpr[16] = 0x5151u;
            c->gpr[5] = tcb(1);
            psx_sched_change_thread(c); // escapes to the run loop
            ADD_FAILURE() << "the switch returned";
        } else if (t == 0x80011000u) {
            c->gpr[16] = 0;
            c->pc = 0; // thread 1's code returns
        } else {
            EXPECT_EQ(c->gpr[16], 0x5151u);
            psx_request_return_to_lobby();
        }
    };
    ctx.pc = 0x80010000u;
    psx_scheduler_run(&ctx);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[1], 0x80011000u);
    EXPECT_EQ(targets[2], 0x80010040u);
    EXPECT_EQ(psx_sched_current_tcb(&ctx), tcb(0));
    EXPECT_TRUE(psx_return_to_lobby_requested());
    psx_clear_return_to_lobby();
}

// The check is made straight from the run loop's dispatch, so the new thread can be entered at
// once: the check never returns to the handler lambda, and the run loop dispatches thread 1's
// saved pc.
TEST_F(Sched, HandlerThreadSwitchAtTopLevelResumesTheNewThread) {
    mode(true);
    kernel_tables(2, tcb(0));
    ctx.write32(tcb(0) + 0x88, 0x80010000u);
    ctx.write32(tcb(1) + 0x88, 0x80011000u);
    std::vector<uint32_t> targets;
    bool check_returned = false;
    g_handler = [&](CPUState* c, uint32_t t) {
        targets.push_back(t);
        if (t == 0x80010000u) {
            // Main thread: an interrupt arrives at a top-level check.
            i_stat = 1;
            i_mask = 1;
            c->cop0[PSX_COP0_SR] = 0x401;
            psx_check_interrupts_at(c, 0x80010010u);
            check_returned = true;
        } else if (t == 0x80000080u || t == 0x80002000u) {
            // The handler makes thread 1 current and acknowledges.
            c->write32(kCurPtr, tcb(1));
            i_stat = 0;
        } else if (t == 0x80011000u) {
            psx_request_return_to_lobby();
        }
        c->pc = 0;
    };
    // The words at the exception vector lead to 0x80002000, which is why the second recorded
    // target is that address and not the vector itself.
    sched_test::poke(0x80000080u, {0x3C1A8000u, 0x275A2000u});
    ctx.pc = 0x80010000u;
    psx_scheduler_run(&ctx);
    EXPECT_FALSE(check_returned);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[1], 0x80002000u);
    EXPECT_EQ(targets[2], 0x80011000u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    psx_clear_return_to_lobby();
}

TEST_F(Sched, HandlerThreadSwitchInsideANestedCallIsDeferredToTheNextFullCheck) {
    mode(true);
    kernel_tables(2, tcb(0));
    ctx.write32(tcb(0) + 0x88, 0x80010000u);
    ctx.write32(tcb(1) + 0x88, 0x80011000u);
    sched_test::poke(0x80000080u, {0x3C1A8000u, 0x275A2000u});
    std::vector<uint32_t> targets;
    bool deferred = false, stayed = false, second_returned = false;
    uint32_t pc_after_first = 0, t2_after_first = 0;
    g_handler = [&](CPUState* c, uint32_t t) {
        targets.push_back(t);
        if (t == 0x80010000u) {
            // A raised depth makes the check look nested. Host frames of the interrupted thread
            // are then still live, so the switch has to wait and the check has to return here.
            ++g_psx_dispatch_depth; // as inside a dispatch loop
            c->gpr[10] = 0x1010u;
            i_stat = 1;
            i_mask = 1;
            c->cop0[PSX_COP0_SR] = 0x401;
            psx_check_interrupts_at(c, 0x80010010u);
            uint32_t from = 0, to = 0;
            deferred = psx_deferred_switch_pending(&from, &to) && from == tcb(0) && to == tcb(1);
            // The handler wrote tcb(1) as current, so the check must have put tcb(0) back when it
            // postponed the switch.
            stayed = psx_sched_current_tcb(c) == tcb(0);
            pc_after_first = c->pc;
            t2_after_first = c->gpr[10];
            psx_check_interrupts_at(c, 0x80010020u); // the later full check switches
            second_returned = true;
        } else if (t == 0x80002000u) {
            c->gpr[10] = 0xBAD;
            c->write32(kCurPtr, tcb(1));
            // Acknowledging leaves nothing pending for the second check, so that one only carries
            // out the waiting switch and the handler is dispatched once.
            i_stat = 0;
        } else if (t == 0x80011000u) {
            psx_request_return_to_lobby();
        }
        c->pc = 0;
    };
    ctx.pc = 0x80010000u;
    psx_scheduler_run(&ctx);
    EXPECT_TRUE(deferred);
    EXPECT_TRUE(stayed) << "the interrupted thread stays current";
    EXPECT_EQ(pc_after_first, 0x80010010u) << "resumes at EPC";
    EXPECT_EQ(t2_after_first, 0x1010u) << "registers put back";
    EXPECT_FALSE(second_returned);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[2], 0x80011000u);
    // Thread 0 ran on between the two checks, so it must resume at 0x80010020; the pc of the first
    // check would repeat that stretch.
    EXPECT_EQ(ctx.read32(tcb(0) + 0x88), 0x80010020u) << "saved at the last check pc";
    EXPECT_EQ(psx_deferred_switch_pending(nullptr, nullptr), 0);
    psx_clear_return_to_lobby();
}

TEST_F(Sched, ResumeAtEscapesToTheRunLoopAndDispatchesThePc) {
    std::vector<uint32_t> targets;
    g_handler = [&](CPUState* c, uint32_t t) {
        targets.push_back(t);
        if (t == 0x80010000u) {
            psx_scheduler_resume_at(0x80015000u); // a state load
            ADD_FAILURE() << "resume_at returned";
        }
        c->pc = 0;
    };
    psx_scheduler_top_level_resume_clear();
    ctx.pc = 0x80010000u;
    psx_scheduler_run(&ctx);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[1], 0x80015000u);
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80015000u);
    // Both resume latches are global and would otherwise still be set in later tests.
    psx_scheduler_top_level_resume_clear();
    psx_irq_clear_resume_latches();
}

TEST_F(Sched, FiberStackSizeFromTheEnvironment) {
    struct Case {
        const char* value;
        // Unset gives 1 MiB, 100 is raised to the 256 KiB minimum, and 512 is taken as given.
        size_t bytes;
    } cases[] = {{nullptr, 1024u * 1024u}, {"100", 256u * 1024u}, {"512", 512u * 1024u}};
    for (const Case& k : cases) {
        SetUp();
        mode(false);
        if (k.value) setenv("PSX_FIBER_STACK_KB", k.value, 1);
        kernel_tables(2, tcb(0));
        ctx.write32(tcb(1) + 0x88, 0x80011000u);
        size_t seen = 0;
        bool on_fiber = false;
        g_handler = [&](CPUState* c, uint32_t t) {
            if (t == 0x80011000u) {
                // Looked up while thread 1 is running, since this is where its fiber is known to
                // exist and can be compared with the current one. A missing record leaves the size
                // at 0 and fails the case.
                const PsxHostThread* r = psx_find_host_thread(tcb(1));
                seen = r ? psx_fiber_stack_bytes(r->fiber) : 0;
                on_fiber = r && psx_fiber_current() == r->fiber;
                c->gpr[5] = tcb(0);
                psx_sched_change_thread(c); // back to the main fiber
            }
            c->pc = 0;
        };
        ctx.gpr[5] = tcb(1);
        ctx.gpr[31] = 0x80010040u;
        // Called without the run loop: the call enters thread 1 on its own fiber and returns here
        // once that thread has switched back to tcb(0).
        EXPECT_EQ(psx_sched_change_thread(&ctx), 0u);
        EXPECT_EQ(g_pc0_reason, 2u) << "fiber switch completed";
        EXPECT_TRUE(on_fiber);
        EXPECT_EQ(seen, k.bytes) << (k.value ? k.value : "unset");
        EXPECT_EQ(psx_sched_current_tcb(&ctx), tcb(0));
        unsetenv("PSX_FIBER_STACK_KB");
    }
}

TEST_F(Sched, BailLedgerCountsByKey) {
    psx_bail_record(0x80010000u, 0x80020000u, 1, 2);
    psx_bail_record(0x80010000u, 0x80020000u, 1, 2);
    psx_bail_record(0x80030000u, 0x80040000u, 3, 4);
    uint32_t ra, wild, ssp, gsp, unique;
    uint64_t count;
    psx_bail_ledger_top(&ra, &wild, &ssp, &gsp, &count, &unique);
    EXPECT_EQ(ra, 0x80010000u);
    EXPECT_EQ(wild, 0x80020000u);
    EXPECT_EQ(count, 2u);
    // Only a lower bound, because the ledger is global and other tests in the process may have
    // added keys.
    EXPECT_GE(unique, 2u);
}

using SchedDeathTest = Sched;

// A folder of this test process for a death test's crash dump, removed when the case ends. The
// death test's child runs the case again in a new process; it takes its parent's folder.
struct CrashDir {
    std::filesystem::path path;
    bool owner = true;
    explicit CrashDir(const char* name) {
        const char* parent = std::getenv("PSX_SCHED_CRASH_DIR");
        // Both conditions are needed: gtest sets this flag only in the child, so a variable left
        // in the environment can't make the parent adopt, and later keep, a foreign folder.
        if (parent && !GTEST_FLAG_GET(internal_run_death_test).empty()) {
            path = parent;
            owner = false;
            return;
        }
        path = test_files::fresh_temp_dir("psx_sched_", name);
        // Set before the death test starts its child, which inherits the environment and finds the
        // folder through it.
        setenv("PSX_SCHED_CRASH_DIR", path.c_str(), 1);
    }
    ~CrashDir() {
        // Only the process that made the folder removes it, as the parent still has to read the
        // dump after the child is gone.
        if (!owner) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        unsetenv("PSX_SCHED_CRASH_DIR");
    }
};

// The child changes into the crash folder first because the dump goes to the working directory.
// Exit code 3 marks a failed chdir, so it can't pass for the expected fatal exit with 1.
TEST_F(SchedDeathTest, ResumeAtTheSentinelIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CrashDir crash("resume_sentinel");
    const std::string dir = crash.path.string();
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) std::exit(3);
            psx_scheduler_resume_at(PSX_EXCEPTION_SENTINEL);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(dir + "/psx_crash.txt"), "savestate restore: non-dispatchable resume PC 0x80000048\n");
}

// tcb(1) is made current but gets no resume pc, so the run loop finds zero there and must stop
// before dispatching it.
TEST_F(SchedDeathTest, TcbWithZeroResumePcIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CrashDir crash("tcb_zero");
    const std::string dir = crash.path.string();
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) std::exit(3);
            kernel_tables(2, tcb(1));
            psx_scheduler_run(&ctx);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(dir + "/psx_crash.txt"),
              "scheduler: TCB 0x800040C0 has non-dispatchable resume PC 0x00000000\n");
}

// The sentinel is refused when it is saved, so the message names the save and not some later
// resume of that thread.
TEST_F(SchedDeathTest, SavingTheSentinelAsResumePcIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CrashDir crash("save_sentinel");
    const std::string dir = crash.path.string();
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) std::exit(3);
            kernel_tables(2, tcb(0));
            psx_save_context_to_tcb(&ctx, tcb(1), PSX_EXCEPTION_SENTINEL);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(dir + "/psx_crash.txt"),
              "fatal: exception sentinel 0x80000048 persisted in TCB 0x800040C0 resume PC (save_context_to_tcb)\n");
}

} // namespace
