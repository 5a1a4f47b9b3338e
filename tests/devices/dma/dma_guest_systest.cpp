// A guest program clears an ordering table with channel 6, links primitives into it and sends
// it to the GPU with channel 2 while it polls; run by the interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "support/toolchain_guest_map.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "gpu/gpu.h"
#include "support/core_bus_bios.h"

namespace {

uint32_t ram_word(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

TEST(DmaGuest, OrderingTableWalkedIntoGp0) {
    const auto dir = core_bus_test::make_temp_dir("dma_guest");
    memory_init(core_bus_test::write_counting_bios(dir, PSX_BIOS_BYTES).c_str());
    std::filesystem::remove_all(dir);
    CPUState c;
    ASSERT_EQ(psx_harness_load_exe_file(&c, PSX_DMA_OT_EXE), 1);
    gpu_init();
    dma_init();
    mdec_init();
    const PsxHarnessResult r = psx_harness_run(&c, 5000000);
    ASSERT_EQ(r.status, PSX_HARNESS_EXITED) << "pc " << std::hex << r.final_pc;
    const auto syms = psx_test_read_guest_map(PSX_DMA_OT_MAP);
    ASSERT_TRUE(syms.count("results") && syms.count("ot") && syms.count("ot_after_clear"));
    const uint32_t res = syms.at("results"), ot = syms.at("ot") & 0x1FFFFFu;
    auto result = [&](int i) { return ram_word(res + 4 * i); };
    ASSERT_EQ(result(10), 0x600Du);
    RecordProperty("walk_cycles", std::to_string(result(1)));
    RecordProperty("polls", std::to_string(result(2)));
    RecordProperty("walk_cycles_no_irq", std::to_string(result(7)));

    // Channel 6: each slot points at the one below it, the lowest holds the end marker.
    const uint32_t clr = syms.at("ot_after_clear");
    EXPECT_EQ(ram_word(clr), 0xFFFFFFu);
    for (uint32_t i = 1; i < 8; i++) EXPECT_EQ(ram_word(clr + 4 * i), ot + 4 * (i - 1)) << i;

    // Order of delivery, from what the uploads left in VRAM: slot 7 first, slot 2 after
    // slot 5, and in slot 3 the packet linked last goes first.
    EXPECT_EQ(gpu_vram_peek(0, 0), 0x2222);
    EXPECT_EQ(gpu_vram_peek(1, 0), 0x3333);
    EXPECT_EQ(gpu_vram_peek(2, 0), 0x5555);

    // Timing: 8 slot headers at 1 cycle and 5 packets at 4 + 1 cycles: the walk completes
    // 33 cycles after the start; the polling loop and the register reads around it add a
    // little. The CPU ran meanwhile.
    EXPECT_EQ(result(0) & 8, 0u);
    EXPECT_GE(result(1), 33u);
    EXPECT_LE(result(1), 33u + 30u);
    EXPECT_GT(result(2), 0u);
    // Completion: flag of channel 2 set, IRQ 3 raised, MADR at the end marker, busy clear.
    EXPECT_NE(result(3) & 8, 0u);
    EXPECT_EQ(result(4), 0x80840000u | (1u << 26));
    EXPECT_EQ(result(5), 0xFFFFFFu);
    EXPECT_EQ(result(6) & 0x01000000u, 0u);
    // Without the flag enable: the same walk, no flag, no interrupt.
    EXPECT_GE(result(7), 33u);
    EXPECT_LE(result(7), 33u + 30u);
    EXPECT_EQ(result(8) & 8, 0u);
    EXPECT_EQ(result(9), 0x00800000u);
}

}  // namespace
