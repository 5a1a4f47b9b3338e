// The host stack guard between interpreted and compiled code: past the watermark the call is
// not entered, the call bail is raised instead with the target left in the pc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch_image.h"
#include "support/dispatch_machine.h"

namespace {

// Read once on first use: 10 KiB is raised to the 64 KiB minimum.
const int k_env_set = setenv("PSX_MIXED_STACK_KB", "10", 1);

int g_runs = 0;
void func_80011000(CPUState* c)
{
    ++g_runs;
    c->pc = c->gpr[31];
}
const PsxGameDispatchEntry k_rows[] = {{0x80011000u, 0, 0, 1, func_80011000}};
const PsxGameCodeRange k_ranges[] = {{0x80011000u, 0x40}};
uint8_t g_text[0x28000];

int enter_at_stack_depth(CPUState* c, size_t bytes)
{
    volatile char pad[4096];
    pad[0] = 1;
    if (bytes > sizeof pad) return enter_at_stack_depth(c, bytes - sizeof pad) + pad[0] - 1;
    return interp_enter_compiled(c, 0x80011000u);
}

TEST(MixedStackGuard, DeepHostStackRaisesTheBail)
{
    ASSERT_EQ(k_env_set, 0);
    CPUState c{};
    dispatch_test::reset(&c);
    psx_game_register_tables(k_rows, 1, k_ranges, 1);
    std::memcpy(g_text, memory_get_ram_ptr() + 0x10000, sizeof g_text);
    dirty_ram_register_text_image(0x10000, g_text, sizeof g_text);
    c.gpr[31] = 0x80020000u;

    EXPECT_EQ(enter_at_stack_depth(&c, 32 * 1024), 1);
    EXPECT_EQ(g_runs, 1) << "32 KiB deep is below the 64 KiB watermark";
    EXPECT_EQ(g_psx_call_bail, 0);

    EXPECT_EQ(enter_at_stack_depth(&c, 96 * 1024), 1);
    EXPECT_EQ(g_runs, 1) << "96 KiB deep the compiled function is not entered";
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(c.pc, 0x80011000u);
    g_psx_call_bail = 0;
}

}  // namespace
