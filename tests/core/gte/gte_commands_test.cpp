// GTE command constants and hand-derived cases: the division table and its quotients,
// saturation bounds, FLAG summary rules and the intended arithmetic differences.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <tuple>
#include <string>

#include "core/gte/gte.h"
#include "core/gte/gte_internal.h"

namespace {

constexpr uint32_t SF = 1u << 19;
constexpr uint32_t LM = 1u << 10;
constexpr uint32_t RTPS = 0x01, NCLIP = 0x06, MVMVA = 0x12, AVSZ3 = 0x2D, AVSZ4 = 0x2E, GPL = 0x3E,
                   SQR = 0x28, OP = 0x0C;

uint32_t flag(const CPUState& c) { return gte_read_ctrl(const_cast<CPUState*>(&c), 31); }
int32_t data_s(CPUState& c, uint32_t r) { return static_cast<int32_t>(gte_read_data(&c, r)); }

TEST(GteDivision, TableMatchesThePublishedFormula) {
    const uint8_t* t = PSXVarnok::GTE::gte_unr_table();
    for (int i = 0; i < 257; ++i) {
        const int expect = std::max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101);
        EXPECT_EQ(t[i], expect) << "entry " << i;
    }
    EXPECT_EQ(t[0], 0xFF);
    EXPECT_EQ(t[1], 0xFD);
    EXPECT_EQ(t[255], 0);
    EXPECT_EQ(t[256], t[255]);
}

// RTPS with V0 = 0 and RT = 0: MAC3 = TRZ (sf set), so SZ3 = TRZ; with DQA = 1 and DQB = 0,
// MAC0 is the quotient n.
struct DivCase {
    uint16_t h, sz3;
    uint32_t n;
    bool overflow;
};

TEST(GteDivision, QuotientsThroughRtps) {
    const DivCase cases[] = {
        {1000, 1000, 0x10000, false}, {512, 300, 111848, false}, {0xFFFF, 0xFFFF, 0xFFFF, false},
        {1, 1, 0x10000, false},       {0, 0, 0x1FFFF, true},     {1, 0xFFFF, 1, false},
        {300, 150, 0x1FFFF, true},    {299, 150, 130635, false},
    };
    for (const DivCase& c : cases) {
        CPUState ctx{};
        gte_write_ctrl(&ctx, 7, c.sz3);
        gte_write_ctrl(&ctx, 26, c.h);
        gte_write_ctrl(&ctx, 27, 1);
        gte_execute(&ctx, RTPS | SF);
        EXPECT_EQ(gte_read_data(&ctx, 19), c.sz3);
        EXPECT_EQ(gte_read_data(&ctx, 24), c.n) << "H " << c.h << " SZ3 " << c.sz3;
        EXPECT_EQ((flag(ctx) >> 17) & 1, c.overflow ? 1u : 0u) << "H " << c.h << " SZ3 " << c.sz3;
        EXPECT_EQ((flag(ctx) >> 31) & 1, c.overflow ? 1u : 0u);
    }
}

TEST(GteRtps, Ir3FlagFollowsDepthAndDoesNotRaiseTheSummary) {
    CPUState ctx{};
    gte_write_ctrl(&ctx, 7, 0x8000);  // TRZ: MAC3 >> 12 = 0x8000 with sf
    gte_execute(&ctx, RTPS | SF | LM);
    EXPECT_EQ(gte_read_data(&ctx, 11), 0x7FFFu);
    EXPECT_EQ(flag(ctx), 1u << 22);
}

TEST(GteRtps, Ir3FlagIgnoresSfAndLm) {
    // sf clear: MAC3 = TRZ * 0x1000 = 0x1000000, clamped to 0x7FFF; depth 0x1000 is in range.
    CPUState ctx{};
    gte_write_ctrl(&ctx, 7, 0x1000);
    gte_write_ctrl(&ctx, 26, 0);
    gte_execute(&ctx, RTPS);
    EXPECT_EQ(gte_read_data(&ctx, 11), 0x7FFFu);
    EXPECT_EQ(gte_read_data(&ctx, 27), 0x1000000u);
    EXPECT_EQ(flag(ctx) & (1u << 22), 0u);
    // lm set, negative depth: IR3 = 0 without flag 22 while depth >= -0x8000, SZ3 = 0 with flag 18
    CPUState neg{};
    gte_write_ctrl(&neg, 7, static_cast<uint32_t>(-5));
    gte_execute(&neg, RTPS | SF | LM);
    EXPECT_EQ(gte_read_data(&neg, 11), 0u);
    EXPECT_EQ(gte_read_data(&neg, 19), 0u);
    EXPECT_EQ(flag(neg) & (1u << 22), 0u);
    EXPECT_NE(flag(neg) & (1u << 18), 0u);
}

TEST(GteRtps, ScreenCoordinatesSaturateAndMac0StaysForXY) {
    // IR1 = 0x800 with n = 0x10000 (H = SZ3): X >> 16 = 0x800 clamps to 0x3FF; IR2 = -0x800 to -0x400.
    CPUState ctx{};
    gte_write_ctrl(&ctx, 5, 0x800);
    gte_write_ctrl(&ctx, 6, static_cast<uint32_t>(-0x800));
    gte_write_ctrl(&ctx, 7, 1000);
    gte_write_ctrl(&ctx, 26, 1000);
    gte_write_ctrl(&ctx, 27, 0);
    gte_write_ctrl(&ctx, 28, 0x00800000);  // DQB: IR0 = 0x800
    gte_execute(&ctx, RTPS | SF);
    EXPECT_EQ(gte_read_data(&ctx, 14), 0x03FFu | (0xFC00u << 16));
    EXPECT_EQ(gte_read_data(&ctx, 15), gte_read_data(&ctx, 14));
    EXPECT_EQ(flag(ctx), (1u << 31) | (1u << 14) | (1u << 13));
    EXPECT_EQ(gte_read_data(&ctx, 24), 0x00800000u);  // MAC0 from DQA/DQB only
    EXPECT_EQ(gte_read_data(&ctx, 8), 0x800u);
}

TEST(GteRtps, Ir0SaturatesToOneAndZero) {
    for (const auto& [dqb, ir0, flagged] : {std::tuple{0x01001000, 0x1000u, true}, std::tuple{-0x1000, 0u, true},
                                           std::tuple{0x00FFF000, 0xFFFu, false}}) {
        CPUState ctx{};
        gte_write_ctrl(&ctx, 7, 1000);
        gte_write_ctrl(&ctx, 26, 1000);
        gte_write_ctrl(&ctx, 28, static_cast<uint32_t>(dqb));
        gte_execute(&ctx, RTPS | SF);
        EXPECT_EQ(gte_read_data(&ctx, 8), ir0);
        EXPECT_EQ((flag(ctx) >> 12) & 1, flagged ? 1u : 0u);
        EXPECT_EQ(flag(ctx) >> 31, 0u) << "IR0 saturation is outside the error summary";
    }
}

TEST(GteRtpt, ProjectsThreeVerticesThroughTheFifos) {
    CPUState ctx{};
    // RT = identity (Q12), TR = 0, H = 1000: SZ = VZ, SX = VX * 1000 / VZ (n = H/SZ in 16.16).
    gte_write_ctrl(&ctx, 0, 0x1000);
    gte_write_ctrl(&ctx, 2, 0x1000);
    gte_write_ctrl(&ctx, 4, 0x1000);
    gte_write_ctrl(&ctx, 26, 1000);
    gte_write_data(&ctx, 0, 10u | (20u << 16));
    gte_write_data(&ctx, 1, 1000);
    gte_write_data(&ctx, 2, 30u | (40u << 16));
    gte_write_data(&ctx, 3, 2000);
    gte_write_data(&ctx, 4, 50u | (60u << 16));
    gte_write_data(&ctx, 5, 800);
    gte_write_data(&ctx, 19, 77);
    gte_execute(&ctx, 0x30 | SF);
    EXPECT_EQ(gte_read_data(&ctx, 16), 77u);
    EXPECT_EQ(gte_read_data(&ctx, 17), 1000u);
    EXPECT_EQ(gte_read_data(&ctx, 18), 2000u);
    EXPECT_EQ(gte_read_data(&ctx, 19), 800u);
    EXPECT_EQ(gte_read_data(&ctx, 12), 10u | (20u << 16));
    EXPECT_EQ(gte_read_data(&ctx, 13), 15u | (20u << 16));
    EXPECT_EQ(gte_read_data(&ctx, 14), 62u | (75u << 16));  // n = 1.25 in 16.16
    EXPECT_EQ(gte_read_data(&ctx, 9), 50u);  // IR of the last vertex
    EXPECT_EQ(flag(ctx), 0u);
}

TEST(GteAverageZ, ScalesAndSaturates) {
    struct C {
        uint32_t cmd;
        int32_t zsf;
        uint16_t sz[4];
        int32_t mac0;
        uint32_t otz;
        uint32_t flag;
    };
    const C cases[] = {
        {AVSZ3, 0x555, {9999, 100, 200, 300}, 0x555 * 600, (0x555 * 600) >> 12, 0},
        {AVSZ4, 0x400, {100, 200, 300, 400}, 0x400 * 1000, 250, 0},
        {AVSZ3, -1, {0, 1, 2, 3}, -6, 0, (1u << 31) | (1u << 18)},
        {AVSZ3, 0x7FFF, {0, 0xFFFF, 0xFFFF, 0xFFFF}, static_cast<int32_t>(0x7FFFll * 0x2FFFD),
         0xFFFF, (1u << 31) | (1u << 16) | (1u << 18)},
        {AVSZ4, 0x1000, {0x4000, 0x4000, 0x4000, 0x4000}, 0x10000000, 0xFFFF, (1u << 31) | (1u << 18)},
    };
    for (const C& c : cases) {
        CPUState ctx{};
        gte_write_ctrl(&ctx, c.cmd == AVSZ3 ? 29 : 30, static_cast<uint32_t>(c.zsf));
        for (int i = 0; i < 4; ++i) gte_write_data(&ctx, 16 + i, c.sz[i]);
        gte_execute(&ctx, c.cmd);
        EXPECT_EQ(data_s(ctx, 24), c.mac0) << "zsf " << c.zsf;
        EXPECT_EQ(gte_read_data(&ctx, 7), c.otz) << "zsf " << c.zsf;
        EXPECT_EQ(flag(ctx), c.flag) << "zsf " << c.zsf;
    }
}

TEST(GteNclip, WindingSignsAndOverflow) {
    auto nclip = [](uint32_t a, uint32_t b, uint32_t c, uint32_t* f) {
        CPUState ctx{};
        gte_write_data(&ctx, 12, a);
        gte_write_data(&ctx, 13, b);
        gte_write_data(&ctx, 14, c);
        gte_execute(&ctx, NCLIP);
        *f = flag(ctx);
        return data_s(ctx, 24);
    };
    uint32_t f = 0;
    EXPECT_EQ(nclip(0, 10, 10u << 16, &f), 100);
    EXPECT_EQ(f, 0u);
    EXPECT_EQ(nclip(0, 10u << 16, 10, &f), -100);
    // (-0x8000,-0x8000), (0x7FFF,-0x8000), (-0x8000,0x7FFF): 0xFFFF * 0xFFFF overflows s32
    const int64_t area = int64_t{0xFFFF} * 0xFFFF;
    EXPECT_EQ(nclip(0x80008000u, 0x80007FFFu, 0x7FFF8000u, &f), static_cast<int32_t>(area));
    EXPECT_EQ(f, (1u << 31) | (1u << 16));
    EXPECT_EQ(nclip(0x80008000u, 0x7FFF8000u, 0x80007FFFu, &f), static_cast<int32_t>(-area));
    EXPECT_EQ(f, (1u << 31) | (1u << 15));
}

TEST(GteMvmva, TranslationFcActsLikeTr) {
    CPUState ctx{};
    gte_write_ctrl(&ctx, 21, 100);
    gte_write_ctrl(&ctx, 22, static_cast<uint32_t>(-200));
    gte_write_ctrl(&ctx, 23, 0x9000);
    // matrix 3 (zero), vector 0, translation 2 (FC)
    gte_execute(&ctx, MVMVA | SF | (3u << 17) | (0u << 15) | (2u << 13));
    EXPECT_EQ(data_s(ctx, 25), 100);
    EXPECT_EQ(data_s(ctx, 26), -200);
    EXPECT_EQ(data_s(ctx, 27), 0x9000);
    EXPECT_EQ(data_s(ctx, 9), 100);
    EXPECT_EQ(data_s(ctx, 10), -200);
    EXPECT_EQ(data_s(ctx, 11), 0x7FFF);
    EXPECT_EQ(flag(ctx), 1u << 22);  // IR3 saturation is outside the error summary
}

TEST(GteMvmva, MatrixThreeIsZeroAndVectorThreeIsIr) {
    CPUState ctx{};
    gte_write_ctrl(&ctx, 0, 0x1000);  // RT11
    gte_write_ctrl(&ctx, 2, 0x2000);  // RT22
    gte_write_ctrl(&ctx, 4, 0x1000);  // RT33
    gte_write_data(&ctx, 9, 7);
    gte_write_data(&ctx, 10, 8);
    gte_write_data(&ctx, 11, static_cast<uint32_t>(-9));
    gte_execute(&ctx, MVMVA | SF | (0u << 17) | (3u << 15) | (3u << 13));
    EXPECT_EQ(data_s(ctx, 25), 7);
    EXPECT_EQ(data_s(ctx, 26), 16);
    EXPECT_EQ(data_s(ctx, 27), -9);
    gte_execute(&ctx, MVMVA | SF | (3u << 17) | (3u << 15) | (0u << 13));
    EXPECT_EQ(data_s(ctx, 25), 0);
    EXPECT_EQ(data_s(ctx, 26), 0);
    EXPECT_EQ(data_s(ctx, 27), 0);
}

TEST(GteMvmva, OverflowFlagsAtThirtyFiveBits) {
    // sf clear, TR only: MAC = TR * 0x1000. TRX = 0x800000 gives 2^35 (> 0x7FFFFFFFF);
    // TRY = 0x7FFFFF gives 2^35 - 0x1000 (no flag); TRZ = -0x800001 is below -2^35.
    CPUState ctx{};
    gte_write_ctrl(&ctx, 5, 0x800000);
    gte_write_ctrl(&ctx, 6, 0x7FFFFF);
    gte_write_ctrl(&ctx, 7, static_cast<uint32_t>(-0x800001));
    gte_execute(&ctx, MVMVA | (3u << 17) | (0u << 13));
    const uint32_t f = flag(ctx);
    EXPECT_NE(f & (1u << 30), 0u);
    EXPECT_EQ(f & ((1u << 29) | (1u << 26)), 0u);
    EXPECT_NE(f & (1u << 25), 0u);
    EXPECT_EQ(f & (1u << 28), 0u);
    EXPECT_EQ(f & (1u << 27), 0u);
    EXPECT_NE(f & (1u << 31), 0u);
    EXPECT_EQ(gte_read_data(&ctx, 25), 0u);  // low 32 bits of 2^35
}

TEST(GteGpl, AccumulatesOnTheUnshiftedMacWithSfClear) {
    CPUState ctx{};
    gte_write_data(&ctx, 25, 100);
    gte_write_data(&ctx, 8, 2);
    gte_write_data(&ctx, 9, 3);
    gte_execute(&ctx, GPL);
    EXPECT_EQ(data_s(ctx, 25), 106);
    CPUState sf{};
    gte_write_data(&sf, 25, 100);
    gte_write_data(&sf, 8, 0x800);
    gte_write_data(&sf, 9, 0x1000);
    gte_execute(&sf, GPL | SF);
    EXPECT_EQ(data_s(sf, 25), 100 + 0x800);
}

TEST(GteSaturation, IrBoundsWithAndWithoutLm) {
    // SQR of IR = 0x7FFF with sf clear: 0x3FFF0001 saturates to 0x7FFF.
    CPUState ctx{};
    gte_write_data(&ctx, 9, 0x7FFF);
    gte_write_data(&ctx, 10, 0x40);
    gte_execute(&ctx, SQR);
    EXPECT_EQ(data_s(ctx, 25), 0x3FFF0001);
    EXPECT_EQ(data_s(ctx, 9), 0x7FFF);
    EXPECT_EQ(data_s(ctx, 10), 0x1000);
    EXPECT_EQ(flag(ctx), (1u << 31) | (1u << 24));
    // OP with a negative result: -0x8000 bound without lm, 0 with lm.
    for (const auto& [lm, ir] : {std::pair{0u, -0x8000}, std::pair{LM, 0}}) {
        CPUState op{};
        gte_write_ctrl(&op, 2, 0x7FFF);  // RT22
        gte_write_ctrl(&op, 4, 0);       // RT33
        gte_write_data(&op, 11, static_cast<uint32_t>(-0x8000));  // IR3
        gte_execute(&op, OP | lm);
        EXPECT_EQ(data_s(op, 25), -0x8000 * 0x7FFF);
        EXPECT_EQ(data_s(op, 9), ir);
        EXPECT_NE(flag(op) & (1u << 24), 0u);
    }
}

TEST(GteColour, FifoPushKeepsCodeAndSaturates) {
    // GPF with IR0 = 0x1000, sf: MAC = IR; colours = IR >> 4.
    CPUState ctx{};
    gte_write_data(&ctx, 6, 0xAB000000u);
    gte_write_data(&ctx, 20, 0x11);
    gte_write_data(&ctx, 21, 0x22);
    gte_write_data(&ctx, 22, 0x33);
    gte_write_data(&ctx, 8, 0x1000);
    gte_write_data(&ctx, 9, 0x0100);
    gte_write_data(&ctx, 10, 0x7FFF);
    gte_write_data(&ctx, 11, static_cast<uint32_t>(-16));
    gte_execute(&ctx, 0x3D | SF);
    EXPECT_EQ(gte_read_data(&ctx, 20), 0x22u);
    EXPECT_EQ(gte_read_data(&ctx, 21), 0x33u);
    EXPECT_EQ(gte_read_data(&ctx, 22), 0xAB00FF10u);
    EXPECT_EQ(flag(ctx), (1u << 20) | (1u << 19));  // colour flags do not raise the summary
}

TEST(GteColour, DepthCueTintsFarColourByRgbcInNcds) {
    // L = 0, BK = 0x100 (light level IR = 0x100 after the light colour), IR0 = 0x1000 (full
    // far colour): depth cue makes IR = FC; then the colour multiply scales it by RGBC.
    CPUState ctx{};
    gte_write_ctrl(&ctx, 13, 0x100);
    gte_write_ctrl(&ctx, 14, 0x100);
    gte_write_ctrl(&ctx, 15, 0x100);
    gte_write_ctrl(&ctx, 21, 0x800);
    gte_write_ctrl(&ctx, 22, 0x800);
    gte_write_ctrl(&ctx, 23, 0x800);
    gte_write_data(&ctx, 8, 0x1000);
    gte_write_data(&ctx, 6, 0x00804020u);  // R 0x20, G 0x40, B 0x80
    gte_execute(&ctx, 0x13 | SF);
    // MAC = FC * C >> 8 = 0x800 * C / 256 = 8 * C; colour = 0x800 * C >> 12 = C / 2
    EXPECT_EQ(data_s(ctx, 25), 8 * 0x20);
    EXPECT_EQ(data_s(ctx, 26), 8 * 0x40);
    EXPECT_EQ(data_s(ctx, 27), 8 * 0x80);
    EXPECT_EQ(gte_read_data(&ctx, 22), 0x10u | (0x20u << 8) | (0x40u << 16));
    EXPECT_EQ(flag(ctx), 0u);
}

TEST(GteColour, DpclMultipliesBeforeTheDepthCue) {
    // IR = 0x1000, C = 0x80: MAC = IR * C >> 8 = 0x800; IR0 = 0 keeps it; colour = 0x800 >> 4.
    CPUState ctx{};
    gte_write_data(&ctx, 6, 0x00808080u);
    for (uint32_t r : {9u, 10u, 11u}) gte_write_data(&ctx, r, 0x1000);
    gte_execute(&ctx, 0x29 | SF);
    EXPECT_EQ(data_s(ctx, 25), 0x800);
    EXPECT_EQ(gte_read_data(&ctx, 22), 0x00808080u);
}

TEST(GteColour, LightStepsIgnoreSf) {
    // NCS with sf clear still shifts by 12: L11 = 0x1000, VX = 0x100 gives IR1 = 0x100.
    CPUState ctx{};
    gte_write_ctrl(&ctx, 8, 0x1000);
    gte_write_ctrl(&ctx, 16, 0x1000);  // LR1
    gte_write_data(&ctx, 0, 0x100);
    gte_execute(&ctx, 0x1E);
    EXPECT_EQ(data_s(ctx, 25), 0x100);
    EXPECT_EQ(gte_read_data(&ctx, 22) & 0xFF, 0x10u);
}

TEST(GteFlag, StaleFlagBitsAreClearedByEveryCommand) {
    CPUState ctx{};
    gte_write_ctrl(&ctx, 31, 0xFFFFFFFF);
    gte_execute(&ctx, NCLIP);
    EXPECT_EQ(flag(ctx), 0u);
}

TEST(GteDeathTest, UnimplementedCommandHaltsWithCommandAndPc) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto dir = std::filesystem::temp_directory_path() / "gte_fatal_test";
    std::filesystem::create_directories(dir);
    EXPECT_EXIT(
        {
            std::filesystem::current_path(dir);
            CPUState ctx{};
            ctx.pc = 0x80012344;
            gte_execute(&ctx, 0x0180003F & ~0x3Fu);  // command number 0
        },
        ::testing::ExitedWithCode(1), "0x01800000.*0x80012344");
    std::filesystem::remove_all(dir);
}

}  // namespace
