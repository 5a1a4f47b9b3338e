// The harness's EXE loader: the BSS range it clears must lie inside guest RAM, also when the
// header's size would wrap the end address past 2^32. And its run's counts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "core/exec/psx_exe.h"

namespace {

std::vector<uint8_t> exe_with_bss(uint32_t bss_start, uint32_t bss_size) {
    std::vector<uint8_t> f(PSXVarnok::kPS1ExeHeaderSize + 2048, 0);
    std::memcpy(f.data(), "PS-X EXE", 8);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(f.data() + at, &v, 4); };
    put(PSXVarnok::kPS1ExeEntryPc, 0x80010000u);
    put(PSXVarnok::kPS1ExeLoadAddress, 0x80010000u);
    put(PSXVarnok::kPS1ExeImageSize, 2048);
    put(PSXVarnok::kPS1ExeBssStart, bss_start);
    put(PSXVarnok::kPS1ExeBssSize, bss_size);
    return f;
}

// The loader zeroes RAM before it copies the image, so what it must get right is the bound: a
// BSS that runs past the end of RAM, or whose end wraps, is left alone instead of clearing
// host memory beyond the guest's 2 MiB (which ends the process, or trips the sanitizer).
TEST(HarnessLoad, BssPastTheEndOfRamIsLeftAlone) {
    const struct {
        uint32_t start, size;
    } rows[] = {
        {0x80100000u, 0x100u},       // an ordinary BSS
        {0x801FFF00u, 0x100u},       // ends exactly at the end of RAM
        {0x801FFF00u, 0x101u},       // one byte past it
        {0x80100000u, 0xFFFFF000u},  // the end wraps past 2^32
        {0x801FFFFCu, 0xFFFFFFFFu},
    };
    static CPUState ctx;
    for (const auto& r : rows) {
        const std::vector<uint8_t> f = exe_with_bss(r.start, r.size);
        EXPECT_EQ(psx_harness_load_exe(&ctx, f.data(), f.size()), 1) << std::hex << r.start << " " << r.size;
        EXPECT_EQ(ctx.pc, 0x80010000u);
    }
}

// A countdown loop of five rounds, then a jump out of RAM, which stops the run: one set-up
// instruction, five rounds of decrement, branch and delay slot, and the jump's set-up, jump and
// delay slot make 19 instructions; the steps count each branch with its delay slot, 13.
TEST(HarnessRun, StepsCountABranchWithItsDelaySlot) {
    std::vector<uint8_t> f = exe_with_bss(0x80100000u, 0);
    const uint32_t code[] = {
        0x24080005u, // addiu t0, zero, 5
        0x2508FFFFu, // addiu t0, t0, -1
        0x1500FFFEu, // bne t0, zero, back to the decrement
        0x00000000u, // nop
        0x3C09BFC0u, // lui t1, 0xBFC0
        0x01200008u, // jr t1
        0x00000000u, // nop
    };
    std::memcpy(f.data() + PSXVarnok::kPS1ExeHeaderSize, code, sizeof code);
    static CPUState ctx;
    ASSERT_EQ(psx_harness_load_exe(&ctx, f.data(), f.size()), 1);
    const PsxHarnessResult r = psx_harness_run(&ctx, 0);
    EXPECT_EQ(r.status, PSX_HARNESS_STOPPED);
    EXPECT_EQ(r.final_pc, 0xBFC00000u);
    EXPECT_EQ(ctx.gpr[8], 0u);
    EXPECT_EQ(r.instructions, 19u);
    EXPECT_EQ(r.steps, 13u);
}

} // namespace
