// Reverb: an impulse from the CD input through the half-rate reverb, compared sample for sample
// with a Python reference of the formulas over 4096 output frames; reads only while disabled;
// interrupt 9 from a reverb access.
#include <gtest/gtest.h>

#include <fstream>

#include "cdrom/checksum.h"
#include "core/sched/interrupts.h"
#include "support/core_bus_bios.h"
#include "support/spu_machine.h"
#include "devices/spu/spu_diag.h"

using namespace spu_test;

namespace {

constexpr int kFrames = 4096;

// A small work area at the top of sound RAM (it wraps four times in 4096 frames) with a room
// preset's coefficients; one address register lies beyond the area's size.
void set_reverb_registers() {
    const std::pair<uint32_t, uint16_t> regs[] = {
        {0x1F801D84, 0x3000}, {0x1F801D86, 0x2C00}, {0x1F801DA2, 0xFF00}, // area 0x7F800..0x7FFFF
        {0x1F801DC0, 0x007D}, {0x1F801DC2, 0x005B}, {0x1F801DC4, 0x6D80}, {0x1F801DC6, 0x54B8},
        {0x1F801DC8, 0xBED0}, {0x1F801DCA, 0x0000}, {0x1F801DCC, 0x0000}, {0x1F801DCE, 0xBA80},
        {0x1F801DD0, 0x5800}, {0x1F801DD2, 0x5300}, {0x1F801DD4, 0x00D6}, {0x1F801DD6, 0x00C4},
        {0x1F801DD8, 0x0091}, {0x1F801DDA, 0x006A}, {0x1F801DDC, 0x00CC}, {0x1F801DDE, 0x0051},
        {0x1F801DE0, 0x00B1}, {0x1F801DE2, 0x0093}, {0x1F801DE4, 0x00D0}, {0x1F801DE6, 0x00C0},
        {0x1F801DE8, 0x0043}, {0x1F801DEA, 0x0033}, {0x1F801DEC, 0x0022}, {0x1F801DEE, 0x0011},
        {0x1F801DF0, 0x00A0}, {0x1F801DF2, 0x0090}, {0x1F801DF4, 0x003D}, {0x1F801DF6, 0x0029},
        {0x1F801DF8, 0x0130}, {0x1F801DFA, 0x0014}, {0x1F801DFC, 0x7FFF}, {0x1F801DFE, 0x8000},
        {0x1F801DB0, 0x5000}, {0x1F801DB2, 0x4000},
    };
    for (const auto& [a, v] : regs) w(a, v);
}

// Runs the reference on the current registers, sound RAM and CD frames.
std::string reference(const std::vector<uint32_t>& cd) {
    const auto dir = core_bus_test::make_temp_dir("spu_reverb");
    const std::string file = (dir / "state.bin").string();
    {
        std::ofstream o(file, std::ios::binary);
        std::vector<uint8_t> snap(spu_snapshot_bytes());
        spu_snapshot_write(snap.data()); // the registers lead the snapshot
        o.write(reinterpret_cast<const char*>(snap.data()), 512);
        o.write(reinterpret_cast<const char*>(spu_get_ram()), PSX_SPU_RAM_BYTES);
        o.write(reinterpret_cast<const char*>(cd.data()), static_cast<std::streamsize>(cd.size() * 4));
    }
    const std::string out = run_python("spu_reverb_ref.py", "\"" + file + "\" " + std::to_string(kFrames));
    std::filesystem::remove_all(dir);
    return out;
}

std::vector<uint32_t> impulse() {
    std::vector<uint32_t> cd(kFrames, 0);
    cd[0] = 0x9000u << 16 | 0x7000u; // left +0x7000, right -0x7000
    cd[1] = 0x2000u;
    cd[700] = 0x10001000u;
    return cd;
}

void compare_run(uint16_t ctrl, bool fill_area) {
    reset_enabled(ctrl);
    set_reverb_registers();
    if (fill_area)
        for (uint32_t a = 0x7F800; a < PSX_SPU_RAM_BYTES; a += 2)
            spu_get_ram()[a] = static_cast<uint8_t>(a * 7), spu_get_ram()[a + 1] = static_cast<uint8_t>(a >> 5);
    const auto cd = impulse();
    const std::string out = reference(cd);
    const auto expect = tagged_numbers(out, "O");
    const auto crc = tagged_numbers(out, "C");
    ASSERT_EQ(expect.size(), 2u * kFrames);
    ASSERT_EQ(crc.size(), 1u);
    const uint32_t area_before = crc32_compute(spu_get_ram() + 0x7F800, 0x800);

    spu_cd_audio_push(cd.data(), kFrames);
    std::vector<SpuFrame> f(kFrames);
    for (int k = 0; k < kFrames; k += 512) spu_render(f.data() + k, 512);
    int nonzero_late = 0;
    for (int k = 0; k < kFrames; ++k) {
        ASSERT_EQ(f[k].left, expect[2 * k]) << "frame " << k;
        ASSERT_EQ(f[k].right, expect[2 * k + 1]) << "frame " << k;
        nonzero_late += k > 800 && (f[k].left | f[k].right);
    }
    const uint32_t area_after = crc32_compute(spu_get_ram() + 0x7F800, 0x800);
    EXPECT_EQ(static_cast<int32_t>(area_after), crc[0]);
    if (ctrl & 0x80) {
        EXPECT_GT(nonzero_late, 100) << "the impulse rings on";
        EXPECT_NE(area_after, area_before);
    } else {
        EXPECT_EQ(area_after, area_before) << "disabled: the work area is never written";
        EXPECT_GT(nonzero_late, 100) << "yet its contents are mixed";
    }
}

TEST(SpuReverb, ImpulseMatchesTheReference) { compare_run(kEnable | 0x80 | 0x05, false); }

TEST(SpuReverb, DisabledReadsTheAreaButNeverWritesIt) { compare_run(kEnable | 0x05, true); }

TEST(SpuReverb, AccessInsideTheAreaRaisesEvenWhileDisabled) {
    reset_enabled(kEnable);
    set_reverb_registers();
    i_stat = 0;
    // Comb 4 right (0x11 units) reads base + 0x88 + 2n at step n; no other access of the first
    // steps comes near. Watching base + 0x98 first hits at step 8, which runs in frame 17.
    w(0x1F801DA4u, static_cast<uint16_t>((0x7F800 + 0x98) / 8));
    w(kSpuCnt, kEnable | 0x40);
    render(17);
    EXPECT_EQ(i_stat & (1u << 9), 0u);
    render(1);
    EXPECT_NE(i_stat & (1u << 9), 0u);
    SpuEventRecord ev[4];
    ASSERT_EQ(spu_event_get(ev, 1), 1u);
    EXPECT_EQ(ev[0].kind, 5u);
    EXPECT_EQ(ev[0].address, 0x7F898u);
}

} // namespace
