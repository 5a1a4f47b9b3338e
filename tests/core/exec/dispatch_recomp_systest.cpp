// A guest program translated into this binary as the game unit, run by the dispatch loop from its
// entry to its exit spin (every game function reached through the dirty-RAM route and the text
// guard), against the same program interpreted instruction by instruction.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch_image.h"
#include "core/cpu/interp.h"
#include "core/exec/psx_exe.h"
#include "support/dispatch_machine.h"

namespace {

struct Final {
    CPUState cpu{};
    std::vector<uint8_t> ram;
    uint64_t cycles = 0;
};

uint8_t g_text_ref[0x28000];

// Loads the program as a boot would; returns the exit spin ("j ." / nop) address, 0 on failure.
uint32_t load(CPUState* c)
{
    dispatch_test::reset(c);
    std::string error;
    auto exe = PSXVarnok::PS1ExeParser::parse_file(DISPATCH_GUEST_EXE, error);
    if (!exe) return 0;
    const uint32_t off = exe->header.load_address() & 0x1FFFFFu;
    std::memcpy(memory_get_ram_ptr() + off, exe->image.data(), exe->image.size());
    c->pc = exe->header.entry_pc();
    c->gpr[28] = exe->header.initial_gp();
    c->gpr[29] = c->gpr[30] = 0x801FFF00u;
    for (uint32_t a = 0x10000; a + 8 <= 0x38000; a += 4) {
        const uint32_t w = dispatch_test::peek(0x80000000u | a), d = dispatch_test::peek(0x80000000u | (a + 4));
        if (w == (0x08000000u | (((0x80000000u | a) >> 2) & 0x3FFFFFFu)) && d == 0) return 0x80000000u | a;
    }
    return 0;
}

Final capture(const CPUState& c, uint64_t start)
{
    psx_cyc_batch_flush();
    Final f;
    f.cpu = c;
    f.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_BYTES);
    f.cycles = psx_get_cycle_count() - start;
    return f;
}

Final run_interpreted(uint32_t* stop)
{
    CPUState c;
    const uint32_t spin = load(&c);
    *stop = spin;
    // Dirty text that no longer matches the reference: calls stay with the interpreter.
    static uint8_t s_other_text[0x28000];
    dirty_ram_mark_executable_range(0x10000, 0x28000);
    dirty_ram_register_text_image(0x10000, s_other_text, sizeof s_other_text);
    uint32_t pc = c.pc;
    const uint64_t start = psx_get_cycle_count();
    // The compiled run falls into the spin's own function, which turns once before handing its
    // pc back: stop at the second arrival.
    int arrivals = 0;
    for (uint64_t n = 0; n < 50000000; ++n) {
        if (pc == spin && ++arrivals == 2) break;
        uint32_t next = 0;
        pc = exec_one_fetched(&c, pc, fetch_word(pc & 0x1FFFFFu), &next) ? c.pc : next;
    }
    c.pc = pc;
    return capture(c, start);
}

Final run_dispatched(uint64_t* interpreted)
{
    CPUState c;
    const uint32_t spin = load(&c);
    std::memcpy(g_text_ref, memory_get_ram_ptr() + 0x10000, sizeof g_text_ref);
    dirty_ram_register_text_image(0x10000, g_text_ref, sizeof g_text_ref);
    const PsxDispatchImage img = dispatch_test::image_a_windows(nullptr, 0);
    const uint64_t insns = g_dirty_ram_insns_run;
    const uint64_t start = psx_get_cycle_count();
    // Wait for the program to reach its exit spin at the stack depth it started with.
    c.gpr[31] = spin;
    psx_dispatch_impl(&c, c.pc, spin, &img);
    *interpreted = g_dirty_ram_insns_run - insns;
    c.pc = spin;
    return capture(c, start);
}

TEST(DispatchRecomp, CompiledRunThroughTheDispatcherMatchesTheInterpreter)
{
    ASSERT_NE(psx_game_is_function_entry(0x80010000u), 0) << "the game unit is linked in";
    uint32_t spin = 0;
    const Final in = run_interpreted(&spin);
    ASSERT_NE(spin, 0u);
    ASSERT_EQ(in.cpu.pc, spin);
    uint64_t interpreted = 0;
    const Final co = run_dispatched(&interpreted);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(co.cpu.gpr[r], in.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(co.cpu.hi, in.cpu.hi);
    EXPECT_EQ(co.cpu.lo, in.cpu.lo);
    size_t diffs = 0, first = 0;
    for (size_t i = 0; i < in.ram.size(); ++i)
        if (in.ram[i] != co.ram[i] && diffs++ == 0) first = i;
    EXPECT_EQ(diffs, 0u) << "first differing RAM byte at 0x" << std::hex << first;
    EXPECT_EQ(dispatch_test::peek(0x80009004u), 0x54495845u) << "the program reported its exit";
    // Compiled code did the work; the interpreter only bridged computed jumps into functions.
    EXPECT_LT(interpreted * 10, in.cycles) << interpreted << " instructions interpreted";
}

TEST(DispatchRecomp, ConservativeSteppingGivesTheSameCycleCount)
{
    psx_cyc_set_conservative(1);
    uint32_t spin = 0;
    const Final in = run_interpreted(&spin);
    uint64_t interpreted = 0;
    const Final co = run_dispatched(&interpreted);
    psx_cyc_set_conservative(0);
    EXPECT_EQ(co.cycles, in.cycles);
    EXPECT_EQ(co.ram, in.ram);
}

}  // namespace
