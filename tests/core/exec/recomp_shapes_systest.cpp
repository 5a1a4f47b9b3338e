// The translation scheme's shapes, assembled at the addresses of their worked examples and
// translated into this binary: hand-backs after an interrupt check, resume entries, the
// fall-through call into the next function, the frame's defer depth, alias entries, the
// unknown-target stub and the store-pc note.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "core/psx_host_ops.h"
#include "core/cpu/traps.h"
#include "core/cpu/interp_slice.h"
#include "tests/core/exec/recomp_run.h"

extern "C" {
void func_80011D60(CPUState* ctx);
void func_80012390(CPUState* ctx);
void func_80012400(CPUState* ctx);
void func_8001D148(CPUState* ctx);
void func_8001D150(CPUState* ctx);
void func_8002DE34(CPUState* ctx);
}

namespace {

class RecompShapes : public ::testing::Test {
protected:
    CPUState c{};
    std::vector<uint8_t> text;

    void SetUp() override {
        ASSERT_EQ(psx_harness_load_exe_file(&c, RECOMP_SHAPES_EXE), 1);
        c.pc = 0;
    }
    // Lets the text-image guard accept the fixture's ranges as unchanged.
    void register_text() {
        text.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_BYTES);
        dirty_ram_register_text_image(0x10000, text.data() + 0x10000, 0x28000);
    }
    uint32_t ram_word(uint32_t a) {
        uint32_t w;
        std::memcpy(&w, memory_get_ram_ptr() + (a & 0x1FFFFCu), 4);
        return w;
    }
};

TEST_F(RecompShapes, JumpOutOfTheFunctionHandsBackItsTarget) {
    g_psx_cyc_bb_defer = 0;
    func_80012390(&c);
    EXPECT_EQ(c.pc, 0x800123A4u);
    EXPECT_EQ(c.gpr[4], 0x80020144u) << "lui a0 then addiu a0 in the delay slot";
    EXPECT_EQ(g_psx_last_fn_entry, 0x80012390u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u) << "the exit at depth 0 flushes";
}

// The block head asks the precise-slice gate exactly while the switch is on: with every block
// sliced, the block runs interpreted to its jump, with the same result.
TEST_F(RecompShapes, BlockHeadAsksTheSliceGateWhileTheSwitchIsOn) {
    setenv("PSX_PRECISE_ALWAYS", "1", 1);
    psx_slice_reset_for_tests();
    struct Case {
        int32_t on;
        uint64_t slices;
    };
    for (const Case& k : {Case{1, 1}, Case{0, 0}, Case{1, 1}}) {
        SCOPED_TRACE(k.on);
        psx_precise_slice_set(k.on);
        const uint64_t fired = g_slice_fired;
        c.pc = 0;
        c.gpr[4] = 0;
        g_psx_cyc_bb_defer = 0;
        func_80012390(&c);
        EXPECT_EQ(g_slice_fired - fired, k.slices);
        EXPECT_EQ(c.pc, 0x800123A4u);
        EXPECT_EQ(c.gpr[4], 0x80020144u);
    }
    psx_precise_slice_set(0);
    unsetenv("PSX_PRECISE_ALWAYS");
    psx_slice_reset_for_tests();
}

TEST_F(RecompShapes, NestedExitLeavesTheDepthToTheOuterFunction) {
    g_psx_cyc_bb_defer = 1; // entered through another generated function's direct call
    func_80012390(&c);
    EXPECT_EQ(g_psx_cyc_bb_defer, 1);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(RecompShapes, UnknownResumePcRunsFromTheEntry) {
    c.pc = 0x80012394u; // not a resume point of func_80012390
    func_80012390(&c);
    EXPECT_EQ(c.pc, 0x800123A4u);
    EXPECT_EQ(c.gpr[4], 0x80020144u);
}

TEST_F(RecompShapes, KernelCallStubHandsBackTheVectorAndResumesIntoTheNextFunction) {
    c.gpr[31] = 0;
    func_80011D60(&c);
    EXPECT_EQ(c.pc, 0xA0u);
    EXPECT_EQ(c.gpr[10], 0xA0u);
    EXPECT_EQ(c.gpr[9], 0x51u);
    EXPECT_EQ(c.gpr[31], 0x80011D6Cu);
    ASSERT_NE(recomp_test::find_row(0x80011D6Cu), nullptr);
    EXPECT_EQ(recomp_test::find_row(0x80011D6Cu)->resume_pc, 0x80011D6Cu);

    // Resumed without a trusted text image: one instruction, then 0x80011D70 is handed back.
    c.gpr[2] = 0;
    c.pc = 0x80011D6Cu;
    func_80011D60(&c);
    EXPECT_EQ(c.gpr[2], 3u);
    EXPECT_EQ(c.pc, 0x80011D70u);

    // With the text image registered the next function is called directly.
    register_text();
    ASSERT_EQ(psx_game_text_native_ok(0x80011D70u), 1);
    c.gpr[2] = 0;
    c.gpr[31] = 0x80005550u;
    c.pc = 0x80011D6Cu;
    func_80011D60(&c);
    EXPECT_EQ(c.gpr[2], 10u);
    EXPECT_EQ(ram_word(0x300), 10u);
    EXPECT_EQ(g_debug_last_store_pc, 0x80011D78u);
    EXPECT_EQ(c.pc, 0x80005550u) << "the callee's jr ra";
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(RecompShapes, AliasEntriesShareOneBody) {
    c.gpr[2] = 0;
    c.gpr[31] = 0x80004000u;
    func_8001D148(&c);
    EXPECT_EQ(g_psx_last_fn_entry, 0x8001D148u);
    EXPECT_EQ(c.gpr[2], 0x130u);
    EXPECT_EQ(c.pc, 0x80004000u);
    c.gpr[2] = 0;
    func_8001D150(&c);
    EXPECT_EQ(g_psx_last_fn_entry, 0x8001D150u);
    EXPECT_EQ(c.gpr[2], 0x100u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    ASSERT_NE(recomp_test::find_row(0x8001D148u), nullptr);
    EXPECT_EQ(recomp_test::find_row(0x8001D148u)->fn, &func_8001D148);
}

TEST_F(RecompShapes, DataWordBecomesAnUnknownTargetStub) {
    const PsxGameDispatchEntry* row = recomp_test::find_row(0x8002DE34u);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->fn, &func_8002DE34);
    // The stub's whole body is the unknown-dispatch call with the address and its RAM offset;
    // by default that stops the run, so it runs in a child inside a temporary folder.
    const auto dir = std::filesystem::temp_directory_path() / "recomp_shapes_unknown";
    std::filesystem::create_directories(dir);
    c.gpr[31] = 0x80012408u;
    EXPECT_EXIT(
        {
            std::filesystem::current_path(dir);
            func_8002DE34(&c);
        },
        ::testing::ExitedWithCode(1), "unknown dispatch: addr=0x8002DE34 phys=0x0002DE34 ra=0x80012408");
    std::filesystem::remove_all(dir);
    // Its caller hands it back like any call.
    func_80012400(&c);
    EXPECT_EQ(c.pc, 0x8002DE34u);
    EXPECT_EQ(c.gpr[31], 0x80012408u);
}

} // namespace
