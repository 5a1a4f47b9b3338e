// The dispatch loop over a small hand-written image in the shape of the generated code: pc
// hand-backs, call-and-wait, bails, the call vectors, kernel blessing, and the image registry.
#include <gtest/gtest.h>

#include <cstring>

#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_image.h"
#include "support/dispatch_machine.h"

namespace {

using dispatch_test::image_a_windows;
using dispatch_test::poke;

int g_runs[16];

// Generated-style functions: they do their work and hand the next pc back in ctx->pc.
void f_entry(CPUState* c)  // 0xBFC00000: jal 0xBFC00100, resumes at 0xBFC00010
{
    ++g_runs[0];
    c->gpr[31] = 0xBFC00010u;
    c->pc = 0xBFC00100u;
}
void f_entry_cont(CPUState* c)  // 0xBFC00010: returns to its caller
{
    ++g_runs[1];
    c->pc = 0;
}
void f_leaf(CPUState* c)  // 0xBFC00100: jr ra
{
    ++g_runs[2];
    c->pc = c->gpr[31];
}
void f_scratch_stack(CPUState* c)  // 0xBFC00200: moves sp into the scratchpad, jr ra
{
    ++g_runs[3];
    c->gpr[29] = 0x1F8003F0u;
    c->pc = c->gpr[31];
}
void f_moves_stack(CPUState* c)  // 0xBFC00400: lowers sp in RAM, jr ra
{
    ++g_runs[4];
    c->gpr[29] -= 0x100;
    c->pc = c->gpr[31];
}
void f_moves_stack_cont(CPUState* c)  // 0xBFC00410: restores sp, returns
{
    ++g_runs[5];
    c->gpr[29] += 0x100;
    c->pc = 0;
}
void f_wrong_return(CPUState* c)  // 0xBFC00500: returns with ra pointing elsewhere
{
    ++g_runs[6];
    c->gpr[31] = 0xBFC00600u;
    c->pc = 0;
}
void f_landing(CPUState* c)  // 0xBFC00600: where the lost return went; ends cleanly
{
    ++g_runs[7];
    c->gpr[31] = 0xBFC00010u;
    c->pc = 0;
}
void f_vector_target(CPUState* c)  // 0xBFC08700
{
    ++g_runs[8];
    c->pc = 0;
}
void f_kernel(CPUState* c)  // 0x80000600 (kernel RAM copy)
{
    ++g_runs[9];
    c->pc = 0;
}
void f_shell(CPUState* c)  // 0x80040000 (shell copy past the game text), key 0x1FC1A500
{
    ++g_runs[10];
    c->pc = 0;
}
void f_outer(CPUState* c);  // 0xBFC00800: waits for a nested call that loses its return point

const PsxBiosDispatchEntry k_table[] = {
    {0x00000600u, f_kernel},        {0x1FC00000u, f_entry},        {0x1FC00010u, f_entry_cont},
    {0x1FC00100u, f_leaf},          {0x1FC00200u, f_scratch_stack}, {0x1FC00400u, f_moves_stack},
    {0x1FC00410u, f_moves_stack_cont}, {0x1FC00500u, f_wrong_return}, {0x1FC00600u, f_landing},
    {0x1FC00800u, f_outer},         {0x1FC08700u, f_vector_target}, {0x1FC1A500u, f_shell},
};
const PsxDispatchImage k_img = image_a_windows(k_table, sizeof k_table / sizeof k_table[0]);

void f_outer(CPUState* c)
{
    ++g_runs[11];
    c->gpr[31] = 0xBFC00010u;
    psx_dispatch_impl(c, 0xBFC00500u, 0xBFC00010u, &k_img);
    // The nested loop left with the bail raised; hand back what it left.
}

const PsxBiosImage k_desc = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0x11111111u, 0x22222222u,
                             "0000000000000000000000000000000000000000000000000000000000000000", "TESTBIOS", 1};
const PsxBiosKernelBody k_bodies[] = {{0x600, 0x600, 0x640}};
void test_dispatch(CPUState* c, uint32_t t) { psx_dispatch_impl(c, t, 0, &k_img); }
void test_dispatch_call(CPUState* c, uint32_t t, uint32_t r) { psx_dispatch_impl(c, t, r, &k_img); }
const PsxBiosBackend k_backend = {&k_desc, test_dispatch, test_dispatch_call, k_bodies, 1};

class DispatchLoop : public ::testing::Test {
protected:
    CPUState c{};
    void SetUp() override
    {
        dispatch_test::reset(&c);
        std::memset(g_runs, 0, sizeof g_runs);
        ASSERT_EQ(psx_bios_register(&k_backend, PSX_BIOS_SLOT_A), 1);
        ASSERT_EQ(psx_bios_activate(&k_backend), 1);
    }
};

TEST(DispatchKeys, CanonicalKeysFoldMirrorsKernelAndShell)
{
    const struct {
        uint32_t target, key;
    } cases[] = {
        {0xBFC1E4D4u, 0x500u},      // kernel ROM copy -> kernel RAM key
        {0x9FC22B73u, 0x4B9Fu},     // last byte of the kernel ROM window
        {0xBFC22B74u, 0x1FC22B74u}, // just past it: ordinary ROM
        {0x80030000u, 0x1FC0A500u}, // shell RAM copy -> shell ROM origin
        {0x80043D43u, 0x1FC1E243u}, // last shell byte
        {0x80043D44u, 0x43D44u},    // past the shell window
        {0xA0012390u, 0x12390u},    {0x80012390u, 0x12390u}, {0x00012390u, 0x12390u},
        {0x80600500u, 0x500u},      // RAM mirror folds onto the first 2 MiB
        {0xBFC00000u, 0x1FC00000u}, {0x1F800010u, 0x1F800010u},
    };
    for (const auto& k : cases)
        EXPECT_EQ(psx_dispatch_canonical_key(&k_img, k.target), k.key) << std::hex << k.target;
}

TEST(DispatchKeys, RowSearchIsExact)
{
    for (const auto& row : k_table) EXPECT_EQ(psx_dispatch_find_row(&k_img, row.address), &row);
    for (uint32_t miss : {0u, 0x5FFu, 0x601u, 0x1FC00001u, 0x1FC0A501u, 0xFFFFFFFFu})
        EXPECT_EQ(psx_dispatch_find_row(&k_img, miss), nullptr) << std::hex << miss;
    const PsxDispatchImage empty = image_a_windows(nullptr, 0);
    EXPECT_EQ(psx_dispatch_find_row(&empty, 0x500), nullptr);
}

TEST_F(DispatchLoop, RunsUntilTheGuestHandsBackZero)
{
    const uint64_t hits = g_dispatch_static_hits;
    psx_dispatch(&c, 0xBFC00000u);
    EXPECT_EQ(g_runs[0], 1);
    EXPECT_EQ(g_runs[2], 1);
    EXPECT_EQ(g_runs[1], 1);
    EXPECT_EQ(g_dispatch_static_hits - hits, 3u);
    EXPECT_EQ(c.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_debug_current_func_addr, 0x1FC00010u);
}

TEST_F(DispatchLoop, CallAndWaitReturnsAtTheReturnPc)
{
    c.gpr[31] = 0xBFC00010u;
    psx_dispatch_call(&c, 0xBFC00100u, 0xBFC00010u);
    EXPECT_EQ(g_runs[2], 1);
    EXPECT_EQ(g_runs[1], 0) << "the return point belongs to the waiting host caller";
    EXPECT_EQ(c.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(DispatchLoop, CallAndWaitSurvivesAScratchpadStackSwitch)
{
    c.gpr[31] = 0xBFC00010u;
    psx_dispatch_call(&c, 0xBFC00200u, 0xBFC00010u);
    EXPECT_EQ(g_runs[3], 1);
    EXPECT_EQ(g_runs[1], 0);
    EXPECT_EQ(c.pc, 0u);
    EXPECT_EQ(c.gpr[29], 0x1F8003F0u);
}

TEST_F(DispatchLoop, ReturnPcAtAnotherRamStackDepthIsAnOrdinaryTarget)
{
    c.gpr[31] = 0xBFC00410u;
    psx_dispatch_call(&c, 0xBFC00400u, 0xBFC00410u);
    EXPECT_EQ(g_runs[4], 1);
    EXPECT_EQ(g_runs[5], 1) << "with sp lowered in RAM the return pc is dispatched, not taken as the return";
    EXPECT_EQ(c.pc, 0u);
    EXPECT_EQ(c.gpr[29], 0x801FFF00u);
}

TEST_F(DispatchLoop, LostReturnAtDepthZeroIsFlattened)
{
    const uint64_t first = g_psx_bail_first, flat = g_psx_bail_flattened;
    c.gpr[31] = 0xBFC00010u;
    psx_dispatch_call(&c, 0xBFC00500u, 0xBFC00010u);
    EXPECT_EQ(g_runs[6], 1);
    EXPECT_EQ(g_runs[7], 1) << "execution goes on where the guest went";
    EXPECT_EQ(g_psx_bail_first - first, 1u);
    EXPECT_EQ(g_psx_bail_flattened - flat, 1u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(DispatchLoop, BailFromANestedLoopUnwindsToTheOutermost)
{
    const uint64_t first = g_psx_bail_first, flat = g_psx_bail_flattened;
    psx_dispatch(&c, 0xBFC00800u);
    EXPECT_EQ(g_runs[11], 1);
    EXPECT_EQ(g_runs[6], 1);
    EXPECT_EQ(g_runs[7], 1) << "the outer loop continues at the lost return address";
    EXPECT_EQ(g_psx_bail_first - first, 1u);
    EXPECT_EQ(g_psx_bail_flattened - flat, 1u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(DispatchLoop, CallVectorStubIsFollowed)
{
    // lui t0, 0xBFC1 / addiu t0, t0, -0x7900 / jr t0 / nop
    poke(0xB0, 0x3C08BFC1u);
    poke(0xB4, 0x25088700u);
    poke(0xB8, 0x01000008u);
    poke(0xBC, 0);
    const uint64_t before = psx_get_cycle_count();
    psx_dispatch(&c, 0xB0);
    EXPECT_EQ(c.gpr[8], 0xBFC08700u);
    EXPECT_EQ(g_runs[8], 1);
    EXPECT_GE(psx_get_cycle_count() - before, 4u) << "four instruction steps";
}

TEST_F(DispatchLoop, KernelRowRunsOnlyWhileItsRamCopyMatchesTheRom)
{
    std::memcpy(memory_get_ram_ptr() + 0x600, memory_get_bios_ptr() + 0x1E4D4 + 0x100, 0x40);
    psx_dispatch(&c, 0x80000600u);
    EXPECT_EQ(g_runs[9], 1);
    // The guest patches the body: jr ra / nop with ra = 0 (return to the host).
    c.gpr[31] = 0;
    c.write32(0x80000600u, 0x03E00008u);
    c.write32(0x80000604u, 0);
    const uint64_t blocks = g_dirty_ram_blocks_run;
    psx_dispatch(&c, 0x80000600u);
    EXPECT_EQ(g_runs[9], 1) << "a patched kernel body is not run compiled";
    EXPECT_EQ(g_dirty_ram_blocks_run - blocks, 1u) << "the interpreter ran it";
    uint64_t s[6];
    psx_kernel_bless_stats(s);
    EXPECT_EQ(s[2], 1u) << "one rejected body";
}

TEST_F(DispatchLoop, ShellCopyIsKeyedByItsRomAddress)
{
    psx_dispatch(&c, 0x80040000u);
    EXPECT_EQ(g_runs[10], 1);
}

TEST_F(DispatchLoop, ShellCopyInsideTheGameTextIsInterpreted)
{
    // jr ra / nop with ra = 0: the interpreter returns to the host.
    poke(0x80030000u, 0x03E00008u);
    poke(0x80030004u, 0);
    c.gpr[31] = 0;
    const uint64_t blocks = g_dirty_ram_blocks_run;
    psx_dispatch(&c, 0x80030000u);
    EXPECT_EQ(g_dirty_ram_blocks_run - blocks, 1u);
    EXPECT_EQ(c.pc, 0u);
}

int g_hook_calls = 0;
int hook_handles_b0(CPUState*, uint32_t p)
{
    ++g_hook_calls;
    return p == 0xB0u;
}

TEST_F(DispatchLoop, HostKernelCallHookGoesFirst)
{
    // A valid B0 stub in RAM that the hook pre-empts.
    poke(0xB0, 0x3C08BFC1u);
    poke(0xB4, 0x25088700u);
    poke(0xB8, 0x01000008u);
    poke(0xBC, 0);
    psx_bios_hle_hook_set(hook_handles_b0);
    g_hook_calls = 0;
    c.gpr[31] = 0xBFC00010u;
    psx_dispatch(&c, 0x800000B0u);
    psx_bios_hle_hook_set(nullptr);
    EXPECT_EQ(g_runs[8], 0) << "the vector was not followed";
    EXPECT_EQ(g_runs[1], 1) << "handled calls continue at ra";
    EXPECT_EQ(g_hook_calls, 2);
}

TEST_F(DispatchLoop, NoActiveBackendRunsNothing)
{
    const PsxBiosBackend* saved = psx_bios_active;
    psx_bios_active = nullptr;
    psx_dispatch(&c, 0xBFC00000u);
    c.gpr[31] = 0xBFC00010u;
    psx_dispatch_call(&c, 0xBFC00100u, 0xBFC00010u);
    psx_bios_active = saved;
    EXPECT_EQ(g_runs[0] + g_runs[2], 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(DispatchLoop, ActivationAndRegistry)
{
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_active, &k_backend) << "a null backend leaves the active one unchanged";
    const PsxBiosBackend no_image = {nullptr, test_dispatch, test_dispatch_call, nullptr, 0};
    EXPECT_EQ(psx_bios_activate(&no_image), 0);
    EXPECT_EQ(psx_bios_active, &k_backend);
    EXPECT_EQ(psx_bios_image.kernel_ram_end, 0x4BA0u);
    EXPECT_EQ(psx_bios_kernel_bodies, k_bodies);
    EXPECT_EQ(psx_bios_kernel_body_count, 1u);

    EXPECT_EQ(psx_bios_find("TESTBIOS"), &k_backend);
    EXPECT_EQ(psx_bios_find("testbios"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_bundled(), &k_backend);
    EXPECT_EQ(psx_bios_registry_count, 1u) << "no user ROM: image A alone";
    EXPECT_EQ(psx_bios_has_selectable(), 0);

    const PsxBiosImage user_desc = {0x500, 0x8500, 0x10000, 0x30000, 0x80001720u, 0x80000, 1, 2, "", "USERBIOS", 0};
    const PsxBiosBackend user = {&user_desc, test_dispatch, test_dispatch_call, nullptr, 0};
    EXPECT_EQ(psx_bios_register(&user, PSX_BIOS_SLOT_B), 1);
    EXPECT_EQ(psx_bios_registry_count, 2u);
    EXPECT_EQ(psx_bios_registry[0], &k_backend);
    EXPECT_EQ(psx_bios_registry[1], &user);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(psx_bios_find("USERBIOS"), &user);
    EXPECT_EQ(psx_bios_register(nullptr, PSX_BIOS_SLOT_B), 0);
    EXPECT_EQ(psx_bios_register(&user, PSX_BIOS_SLOTS), 0);
}

}  // namespace
