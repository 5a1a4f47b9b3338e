// A guest program translated into this binary as the game unit runs compiled and interpreted
// from the same start; both must end with the same registers, RAM and cycle count, and the
// program's own results must be the console's answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/cpu/interp.h"
#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "core/psx_host_ops.h"
#include "support/own_process.h"
#include "tests/core/exec/recomp_run.h"

namespace {

struct Final {
    CPUState cpu;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> scratch;
    uint64_t cycles = 0;
    uint32_t pc = 0;
    uint64_t insns = 0;
    // The stores the bus noted at RAM word 0x79D44 during the run: pc, old and new value each.
    std::vector<uint32_t> d44;
};

uint64_t g_d44_from = 0; // g_d44_seq when the run started

Final capture(const CPUState& c, uint32_t pc, uint64_t cycles) {
    Final f;
    f.cpu = c;
    f.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_BYTES);
    f.scratch.assign(memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + PSX_SCRATCHPAD_BYTES);
    f.cycles = cycles;
    f.pc = pc;
    for (uint64_t q = g_d44_from; q < g_d44_seq && q < g_d44_from + PSX_D44_RING_SIZE; ++q) {
        const PsxD44Record& r = g_d44_ring[q % PSX_D44_RING_SIZE];
        f.d44.insert(f.d44.end(), {r.store_pc, r.old_value, r.new_value});
    }
    return f;
}

// arrivals: stop when the pc reaches the exit spin for this many times.
Final run_interpreted(const char* exe, int arrivals = 1) {
    CPUState c;
    EXPECT_EQ(psx_harness_load_exe_file(&c, exe), 1);
    g_d44_from = g_d44_seq;
    const uint32_t spin = recomp_test::find_exit_spin();
    uint32_t pc = c.pc;
    const uint64_t start = psx_get_cycle_count();
    const uint64_t first = g_interp_executed;
    int seen = 0;
    for (uint64_t n = 0; n < 50000000; ++n) {
        if (pc == spin && ++seen == arrivals) break;
        uint32_t next = 0;
        if (exec_one_fetched(&c, pc, fetch_word(pc & 0x1FFFFFu), &next))
            pc = c.pc;
        else
            pc = next;
    }
    psx_cyc_batch_flush();
    Final f = capture(c, pc, psx_get_cycle_count() - start);
    f.insns = g_interp_executed - first;
    return f;
}

// The loaded image as the reference text (stays valid for the whole test program).
std::vector<uint8_t> g_text_ref;

Final run_compiled(const char* exe, uint64_t* interpreted = nullptr, bool through_dispatcher = false) {
    CPUState c;
    EXPECT_EQ(psx_harness_load_exe_file(&c, exe), 1);
    g_d44_from = g_d44_seq;
    if (through_dispatcher) {
        g_text_ref.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_BYTES);
        dirty_ram_register_text_image(0x10000, g_text_ref.data() + 0x10000, 0x28000);
    }
    const uint32_t spin = recomp_test::find_exit_spin();
    const uint64_t start = psx_get_cycle_count();
    const uint32_t pc = recomp_test::run_game_rows(&c, c.pc, spin, 50000000, interpreted, through_dispatcher);
    psx_cyc_batch_flush();
    return capture(c, pc, psx_get_cycle_count() - start);
}

[[maybe_unused]] uint32_t ram_word(const Final& f, uint32_t address) {
    uint32_t w;
    std::memcpy(&w, f.ram.data() + (address & 0x1FFFFCu), 4);
    return w;
}

TEST(RecompDiff, ProgramEndsInTheSameStateCompiledAndInterpreted) {
    const Final in = run_interpreted(RECOMP_GUEST_EXE);
    uint64_t interpreted = 0;
    const Final co = run_compiled(RECOMP_GUEST_EXE, &interpreted);
    // Only computed jumps into the middle of a function may leave compiled code.
    EXPECT_LT(interpreted * 20, in.insns) << interpreted << " of " << in.insns << " interpreted";
#ifdef RECOMP_MIX_RESULTS
    // Every target of its switch table was found in the raw image, so nothing is interpreted.
    EXPECT_EQ(interpreted, 0u);
#endif
    ASSERT_EQ(in.pc, recomp_test::find_exit_spin_in(in.ram));
    ASSERT_EQ(co.pc, in.pc) << "compiled run stopped elsewhere";
    for (int r = 0; r < 32; ++r) EXPECT_EQ(co.cpu.gpr[r], in.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(co.cpu.hi, in.cpu.hi);
    EXPECT_EQ(co.cpu.lo, in.cpu.lo);
    EXPECT_EQ(0, std::memcmp(co.cpu.cop0, in.cpu.cop0, sizeof co.cpu.cop0));
    EXPECT_EQ(0, std::memcmp(co.cpu.cop2_data, in.cpu.cop2_data, sizeof co.cpu.cop2_data));
    EXPECT_EQ(0, std::memcmp(co.cpu.cop2_ctrl, in.cpu.cop2_ctrl, sizeof co.cpu.cop2_ctrl));
    EXPECT_EQ(0, std::memcmp(co.cpu.read_absorb, in.cpu.read_absorb, sizeof co.cpu.read_absorb));
    EXPECT_EQ(co.cpu.load_delay_reg, in.cpu.load_delay_reg);
    EXPECT_EQ(co.cpu.load_delay_absorb, in.cpu.load_delay_absorb);
    EXPECT_EQ(co.cpu.read_absorb_which, in.cpu.read_absorb_which);
    EXPECT_EQ(co.cpu.read_fudge, in.cpu.read_fudge);
    size_t diffs = 0, first = 0;
    for (size_t i = 0; i < in.ram.size(); ++i)
        if (in.ram[i] != co.ram[i] && diffs++ == 0) first = i;
    EXPECT_EQ(diffs, 0u) << "first differing RAM byte at 0x" << std::hex << first;
    EXPECT_EQ(co.scratch, in.scratch);
    EXPECT_EQ(co.d44, in.d44) << "the stores noted at 0x79D44 (pc, old, new)";
#ifdef RECOMP_MIX_RESULTS
    // rt_steady_two's word store (its fourth instruction) reaches 0x79D44 at i = 8 and stores the
    // source byte 8 * 37 + 11.
    ASSERT_EQ(in.d44.size(), 3u);
    EXPECT_EQ(in.d44[0], recomp_test::symbol_address(RECOMP_GUEST_EXE, "rt_steady_two") + 12u);
    EXPECT_EQ(in.d44[2], (8u * 37u + 11u) & 0xFFu);
#endif
    EXPECT_GT(in.cycles, 1000u);
#ifdef RECOMP_PLAIN_CYCLES_AGREE
    // No multiplier or divider wait of this program straddles a batch flush on one side only
    // (see below), so with batching on the two sides agree to the cycle as well.
    EXPECT_EQ(co.cycles, in.cycles);
#endif
}

// With batching on, HI/LO and GTE readiness are measured against the counter without the
// pending batch, and the interpreter's batch flushes at its limit while compiled code defers to
// the block end, so a stall can straddle a flush on one side only. With every charge applied at
// once both sides see the same counter and must agree to the cycle.
TEST(RecompDiff, ConservativeSteppingGivesTheSameCycleCount) {
    psx_cyc_set_conservative(1);
    const Final in = run_interpreted(RECOMP_GUEST_EXE);
    const Final co = run_compiled(RECOMP_GUEST_EXE);
    psx_cyc_set_conservative(0);
    EXPECT_EQ(co.cycles, in.cycles);
    EXPECT_EQ(co.ram, in.ram);
}

// Entered through the dispatcher's guarded game-row call with the text image registered: the
// guard accepts the unchanged ranges and fall-through calls go straight into the next function,
// so crt0 runs into its exit spin's function, which turns once before handing its pc back. The
// text image stays registered for the life of the process, so the case runs in a process of its
// own and the other cases run without it.
TEST(RecompDiff, ThroughTheDispatcherWithItsTextImageRegistered) {
    test_files::run_in_own_process([] {
        const Final in = run_interpreted(RECOMP_GUEST_EXE, 2);
        uint64_t interpreted = 0;
        const Final co = run_compiled(RECOMP_GUEST_EXE, &interpreted, true);
        ASSERT_EQ(co.pc, in.pc);
        EXPECT_LT(interpreted * 20, in.insns) << interpreted << " of " << in.insns << " interpreted";
        for (int r = 0; r < 32; ++r) EXPECT_EQ(co.cpu.gpr[r], in.cpu.gpr[r]) << "r" << r;
        EXPECT_EQ(co.ram, in.ram);
        psx_cyc_set_conservative(1);
        const Final in2 = run_interpreted(RECOMP_GUEST_EXE, 2);
        const Final co2 = run_compiled(RECOMP_GUEST_EXE, nullptr, true);
        psx_cyc_set_conservative(0);
        EXPECT_EQ(co2.cycles, in2.cycles);
    });
}

#ifdef RECOMP_MIX_RESULTS
TEST(RecompDiff, CompiledResultsAreTheConsolesAnswers) {
    const Final co = run_compiled(RECOMP_GUEST_EXE);
    const uint32_t results = recomp_test::symbol_address(RECOMP_GUEST_EXE, "results");
    ASSERT_NE(results, 0u);
    // Hand-derived: DIV by zero gives lo = -1 (dividend >= 0) or 1, hi = dividend;
    // INT_MIN / -1 gives lo = INT_MIN, hi = 0; DIVU by zero gives lo = 0xFFFFFFFF.
    const uint32_t want[] = {
        0xFFFFFFFFu, 7u,                 // div 7 / 0
        1u, 0xFFFFFFF9u,                 // div -7 / 0
        0x80000000u, 0u,                 // div INT_MIN / -1
        0xFFFFFFFDu, 0xFFFFFFFFu,        // div -7 / 2
        0xFFFFFFFFu, 7u,                 // divu 7 / 0
        0x55555550u, 0u,                 // divu 0xFFFFFFF0 / 3
        0x40000000u, 0xFFFFFFFFu,        // mult -3 * 2^30
        1u, 0xFFFFFFFEu,                 // multu 0xFFFFFFFF^2
        2u, 1u, 0xF8000000u,             // sllv by 33, srlv by 63, srav by 36
        16u, 256u,                       // bltzal taken / bgezal taken
        26u, 0xFFFFFFFEu,                // jalr through t8; twice(0xFFFFFFFF)
        0x4010u,                         // critical section: IEc was 0, then SR | 0x401
        0x443322EEu, 0xEEEEEE55u, 0x4433EEEEu, 0xEEEE6655u, 0x77665544u, 0xEEEEEEEEu,
        144u,                            // fib(12)
        0x15C30F8Au,                     // switch table accumulator (python)
        0xFFBDu,                         // -5 + -300 + 0xFFFE + 0xF0
    };
    EXPECT_EQ(ram_word(co, 0x80009004u), 0x54495845u) << "main did not return";
    EXPECT_EQ(ram_word(co, 0x80009008u), 34u);
    const size_t n = sizeof want / sizeof want[0];
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(ram_word(co, results + 4 * uint32_t(i)), want[i]) << "results[" << i << "]";
}

#endif

} // namespace
