// DMA controller: registers and DICR, synchronous channels, per-channel pacing in guest time,
// transfers to and from the GPU and the MDEC, deadlines, snapshot round trips and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "devices/dma/dma.h"
#include "devices/dma/dma_diag.h"
#include "devices/mdec/mdec.h"
#include "gpu/gpu.h"
#include "support/core_bus_bios.h"
#include "support/snapshot_layout.h"

namespace {

// Tests program the controller as a guest would, through register writes, then move guest time
// with dma_advance and compare RAM, VRAM, registers, DICR and i_stat with worked-out values.
// start() is the usual way in; depending on the channel, a transfer ends inside its CHCR write or
// leaves a deadline that the dma_cycles_to_* queries report. DICR enables therefore have to be set
// before start(), since a completion may already have happened when it returns. The devices, guest
// RAM and i_stat are globals shared by the tests, and the fixture sets them up again before each
// one. The snapshot tests save that state, disturb it and check that a restore is either exact or
// refused.
constexpr uint32_t kMadr = 0x1F801080, kBcr = 0x1F801084, kChcr = 0x1F801088;
constexpr uint32_t kDpcr = 0x1F8010F0, kDicr = 0x1F8010F4;
// Both are CHCR bits. The literals or-ed with them in the tests are bit 0 (set for a transfer out
// of RAM), bit 1 (addresses go down) and the sync mode from bit 9: 1u << 9 is block mode, 2u << 9
// the linked list.
constexpr uint32_t kBusy = 1u << 24, kTrigger = 1u << 28;

// Channel register blocks are 16 bytes apart, so reg(6, kMadr) is 0x1F8010E0. Keep ch within 0 to
// 6: 7 would land on DPCR at 0x1F8010F0.
uint32_t reg(int ch, uint32_t base) { return base + 16u * static_cast<uint32_t>(ch); }
// Indexes guest RAM directly with no address masking, so pass a physical offset such as 0x1000,
// not 0x80001000. The memcpy avoids alignment and aliasing trouble.
uint32_t ram32(uint32_t a) { uint32_t v; std::memcpy(&v, g_psx_ram + a, 4); return v; }
void set_ram32(uint32_t a, uint32_t v) { std::memcpy(g_psx_ram + a, &v, 4); }

// Bit 3 of a channel's nibble is its enable, so channel 2 is bit 11 and channel 6 is bit 27. The
// reset value 0x07654321 has all of these clear, so a test that skips this call starts nothing.
void enable_all_channels() { dma_write(kDpcr, 0x0FEDCBA8u | 0x08888888u); }

// DICR: master enable plus the flag enables of the given channels.
void enable_irq(uint32_t channels) { dma_write(kDicr, 0x00800000u | (channels << 16)); }

// CHCR goes last because writing its busy bit starts the transfer, which takes its address and
// length from MADR and BCR.
void start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
    dma_write(reg(ch, kMadr), madr);
    dma_write(reg(ch, kBcr), bcr);
    dma_write(reg(ch, kChcr), chcr);
}

bool busy(int ch) { return dma_read(reg(ch, kChcr)) & kBusy; }
// i_stat bit 3 is latched: it stays set after a raise. Tests zero i_stat by hand before checking
// whether a later step raises the line again.
bool irq3() { return i_stat & (1u << 3); }

// The documented snapshot layout.
constexpr snapshot_layout::Field kSnapLayout[] = {
    {"channels", 7 * 12}, {"dpcr", 4}, {"dicr", 4}, {"mdec_in", 18}, {"mdec_out", 18},
    {"cdrom", 18}, {"walker", 4 + 10 * 4}, {"delayed", 7 * 9},
};
// With the fields laid end to end, "dicr" is at byte 84 + 4 = 88 and "walker" at 146. Tests patch
// single bytes through these offsets, so a layout change has to be made in kSnapLayout too.
constexpr uint32_t snap_at(std::string_view field) { return snapshot_layout::offset(kSnapLayout, field); }

// Fixture that writes one BIOS image per suite and reloads it for each test, so tests share the
// file but not the machine state.
class Dma : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = core_bus_test::make_temp_dir("dma");
        bios_ = core_bus_test::write_counting_bios(dir_, PSX_BIOS_BYTES);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    // Runs before each test. Several tests count on RAM reading 0 afterwards, for instance at
    // 0x8000 before any MDEC output has landed there.
    void SetUp() override {
        psx_cycles_reset_for_boot();
        memory_init(bios_.c_str());
        interrupts_init();
        gpu_init();
        mdec_init();
        dma_init();
    }
    static std::filesystem::path dir_;
    static std::string bios_;
};
std::filesystem::path Dma::dir_;
std::string Dma::bios_;

TEST_F(Dma, ResetValuesAndUnmappedRegisters) {
    EXPECT_EQ(dma_read(kDpcr), 0x07654321u);
    EXPECT_EQ(dma_read(kDicr), 0u);
    for (int ch = 0; ch < 7; ch++) {
        EXPECT_EQ(dma_read(reg(ch, kMadr)), 0u);
        dma_write(reg(ch, kMadr) + 0xC, 0x12345678u);  // ignored
        EXPECT_EQ(dma_read(reg(ch, kMadr) + 0xC), 0u);
    }
    dma_write(0x1F8010F8, 0xFFFFFFFFu);
    EXPECT_EQ(dma_read(0x1F8010F8), 0u);
    EXPECT_EQ(dma_read(0x1F8010FC), 0u);
    // 0xFFFFFFFF is the deadline queries' answer for "nothing pending". The same value comes back
    // for an interrupt line not asked for and for a channel paused through DPCR.
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

TEST_F(Dma, DicrWritableBitsAndComputedBit31) {
    dma_write(kDicr, 0xFFFFFFFFu);  // flags are write-1-to-clear, bit 31 is never stored
    // 0x80FF807F is bits 0-6, 15 and 16-23 kept as written, bits 7-14 and the flags reading 0, and
    // bit 31 computed from bit 15.
    EXPECT_EQ(dma_read(kDicr), 0x80FF807Fu);
    EXPECT_TRUE(irq3());  // bit 15 forced it
    dma_write(kDicr, 0);
    EXPECT_EQ(dma_read(kDicr), 0u);
    // Byte-lane write of the master enable alone.
    dma_write_masked(kDicr, 0x00800000u, 0x00FF0000u);
    EXPECT_EQ(dma_read(kDicr), 0x00800000u);
    // The mask names the bits being written. A merge that treated unmasked bits as zero would drop
    // the master enable here.
    dma_write_masked(kDicr, 0x00000000u, 0x000000FFu);
    EXPECT_EQ(dma_read(kDicr), 0x00800000u);
}

// Bit 31 = bit 15 OR (bit 23 AND any flag of bits 24-30); the flag enables (bits 16-22) play
// no part. Every channel's flag/enable pair with the master enable off and on, with and without
// the force bit, through a restored register.
TEST_F(Dma, DicrBit31NeedsTheMasterEnableForAFlag) {
    // Flags cannot be set by writing DICR, where a 1 clears them, so the wanted register image is
    // patched into a snapshot record and restored.
    std::vector<uint8_t> rec(dma_snapshot_bytes());
    dma_snapshot_write(rec.data());
    for (uint32_t ch = 0; ch < 7; ++ch)
        for (uint32_t bits = 0; bits < 16; ++bits) {
            // The low four bits of the counter choose the combination. Channel 2 with bits = 5
            // (flag and master) stores 0x04800000 and must read 0x84800000, although its flag
            // enable is off.
            const bool flag = bits & 1, enable = bits & 2, master = bits & 4, force = bits & 8;
            const uint32_t stored = (flag ? 1u << (24 + ch) : 0) | (enable ? 1u << (16 + ch) : 0) |
                                    (master ? 1u << 23 : 0) | (force ? 1u << 15 : 0);
            const uint32_t want = stored | ((force || (master && flag)) ? 0x80000000u : 0);
            // The record is little-endian. Bit 31 is left 0 in the stored value, so a 1 read back
            // has to be computed.
            for (int b = 0; b < 4; ++b) rec[snap_at("dicr") + b] = static_cast<uint8_t>(stored >> (8 * b));
            ASSERT_EQ(dma_snapshot_read(rec.data(), static_cast<uint32_t>(rec.size())), 1);
            EXPECT_EQ(dma_read(kDicr), want) << "channel " << ch << " bits " << bits;
            EXPECT_EQ(dma_get_dicr(), want) << "channel " << ch << " bits " << bits;
        }
}

// The same by the guest's route: a completion flags channel 6, the master enable goes off
// (the flag stays: only a 1 written to it clears it) and on again.
TEST_F(Dma, MasterEnableOffHoldsBit31LowOverASetFlag) {
    enable_all_channels();
    enable_irq(1u << 6);
    // Channel 6 finishes within the CHCR write, so its flag is already visible on the next line
    // without advancing time.
    start(6, 0x100, 1, kBusy | kTrigger);
    EXPECT_EQ(dma_read(kDicr), 0x80C00000u | (1u << 30));
    i_stat = 0;
    // Bits 24-30 are written as 0, which leaves the flag held: 0x40400000 is flag 30 plus enable
    // 22, with bit 31 now low.
    dma_write(kDicr, 1u << 22);  // master off, flag not acknowledged
    EXPECT_EQ(dma_read(kDicr), 0x40400000u);
    EXPECT_FALSE(irq3());
    dma_write(kDicr, 0x00C00000u);  // master on again over the held flag: a new edge
    EXPECT_EQ(dma_read(kDicr), 0xC0C00000u);
    EXPECT_TRUE(irq3());
}

// The interrupt follows the change of bit 31 from 0 to 1, not its level. Writing 0 in between
// lowers it and makes the next write an edge again.
TEST_F(Dma, ForceBitRaisesOnlyOnItsEdge) {
    dma_write(kDicr, 0x8000);
    EXPECT_TRUE(irq3());
    i_stat = 0;
    dma_write(kDicr, 0x8000);  // bit 31 already 1
    EXPECT_FALSE(irq3());
    dma_write(kDicr, 0);
    dma_write(kDicr, 0x8000);
    EXPECT_TRUE(irq3());
}

TEST_F(Dma, CompletionFlagsAndAcknowledge) {
    enable_all_channels();
    enable_irq(0x7F);
    start(6, 0x100, 1, kBusy | kTrigger);
    EXPECT_EQ(dma_read(kDicr), 0x80FF0000u | (1u << 30));
    EXPECT_TRUE(irq3());
    i_stat = 0;
    start(5, 0x200, 1, kBusy | 1);  // second flag while bit 31 is held: no new edge
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, (1u << 30) | (1u << 29));
    EXPECT_FALSE(irq3());
    // An acknowledge has to repeat 0x00FF0000, because the same write also replaces the enables.
    // Flag 29 survives it, so bit 31 never falls and no new edge occurs.
    dma_write(kDicr, 0x00FF0000u | (1u << 30));  // acknowledge one of the two
    EXPECT_EQ(dma_read(kDicr), 0x80FF0000u | (1u << 29));
    EXPECT_FALSE(irq3());
    // Clearing the last flag lets bit 31 drop to 0, which is what rearms the interrupt for the
    // next completion.
    dma_write(kDicr, 0x00FF0000u | (1u << 29));
    EXPECT_EQ(dma_read(kDicr), 0x00FF0000u);
    // With the flag gone, the next completion is a new edge.
    start(6, 0x100, 1, kBusy);
    EXPECT_TRUE(irq3());
}

TEST_F(Dma, CompletionWithoutEnableSetsNothingButClearsBusy) {
    enable_all_channels();
    // The enable is looked at when the channel completes: with bit 22 off, channel 6 leaves no
    // flag behind, even though the master enable is on.
    dma_write(kDicr, 0x00800000u | (1u << 16));  // only channel 0 enabled
    start(6, 0x100, 1, kBusy | kTrigger);
    EXPECT_FALSE(busy(6));
    EXPECT_EQ(dma_read(reg(6, kChcr)) & kTrigger, 0u);
    EXPECT_EQ(dma_read(kDicr), 0x00810000u);
    EXPECT_FALSE(irq3());
}

TEST_F(Dma, OrderingTableClear) {
    enable_all_channels();
    // The clear runs downwards from MADR: four words at 0x1010, 0x100C, 0x1008 and 0x1004, each
    // holding the address below it, and the last holding the end marker 0xFFFFFF.
    start(6, 0x1010, 4, kBusy | kTrigger);
    EXPECT_EQ(ram32(0x1010), 0x100Cu);
    EXPECT_EQ(ram32(0x100C), 0x1008u);
    EXPECT_EQ(ram32(0x1008), 0x1004u);
    EXPECT_EQ(ram32(0x1004), 0xFFFFFFu);
    EXPECT_EQ(dma_read(reg(6, kMadr)), 0x1010u);  // unchanged
    set_ram32(0x2000, 0xDEADBEEF);
    set_ram32(0x1FFC, 0xDEADBEEF);
    // A length of one writes just the end marker. The untouched word at 0x1FFC shows that the
    // count is not one too many, and the 0x80000000 address reaches physical 0x2000.
    start(6, 0x80002000u, 1, kBusy | 2);  // BS = 1, direction bit ignored
    EXPECT_EQ(ram32(0x2000), 0xFFFFFFu);
    EXPECT_EQ(ram32(0x1FFC), 0xDEADBEEFu);
}

TEST_F(Dma, DisabledChannelIsNotRetriedWhenEnabled) {
    set_ram32(0x100, 0x5555);
    start(6, 0x100, 1, kBusy);  // channel 6 disabled at reset
    EXPECT_TRUE(busy(6));
    EXPECT_EQ(ram32(0x100), 0x5555u);
    enable_all_channels();
    // Gives a postponed start time to show itself. The enable is sampled at the CHCR write, so the
    // channel stays busy and RAM keeps its 0x5555.
    dma_advance(100);
    EXPECT_TRUE(busy(6));
    EXPECT_EQ(ram32(0x100), 0x5555u);
}

TEST_F(Dma, PioMovesNothingUseful) {
    enable_all_channels();
    set_ram32(0x300, 0x1234);
    set_ram32(0x304, 0x5678);
    start(5, 0x300, 2, kBusy);  // to RAM: zeros
    EXPECT_EQ(ram32(0x300), 0u);
    EXPECT_EQ(ram32(0x304), 0u);
    // MADR still moves on by two words, 0x300 to 0x308, as if data had arrived.
    EXPECT_EQ(dma_read(reg(5, kMadr)), 0x308u);
    EXPECT_FALSE(busy(5));
}

TEST_F(Dma, SpuCompletionComesFortyEightCyclesPerWordLater) {
    enable_all_channels();
    enable_irq(1u << 4);
    start(4, 0x400, 0x00020002u, kBusy | 1 | (1u << 9));  // sync mode 1: 2 x 2 = 4 words to the SPU
    // The address is already at its final value, 0x400 + 4 * 4, while the channel is still busy:
    // the words move at the start and the completion alone is delayed.
    EXPECT_EQ(dma_read(reg(4, kMadr)), 0x410u);
    EXPECT_TRUE(busy(4));
    // 4 words at 48 cycles give 192. The argument is a mask of interrupt lines, and 0xF7 below
    // leaves out bit 3, the DMA line.
    EXPECT_EQ(dma_cycles_to_irq(0xFF), 192u);
    EXPECT_EQ(dma_cycles_to_irq(0xF7), 0xFFFFFFFFu);  // line 3 not asked for
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0xFF), 192u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 192u);
    // Advancing by 0 must not use up any of the countdown.
    dma_advance(0);
    EXPECT_EQ(dma_cycles_to_irq(0xFF), 192u);
    dma_advance(191);
    EXPECT_TRUE(busy(4));
    EXPECT_EQ(dma_cycles_to_irq(0xFF), 1u);
    dma_advance(1);
    EXPECT_FALSE(busy(4));
    EXPECT_TRUE(irq3());
}

TEST_F(Dma, DeliverableDeadlineIgnoresChannelsWithoutEnable) {
    enable_all_channels();
    enable_irq(1u << 2);  // GPU only
    start(4, 0x400, 4, kBusy | 1);
    // The plain query counts a coming completion whatever its flag enable; the deliverable one
    // skips channel 4 because only channel 2's enable is set.
    EXPECT_EQ(dma_cycles_to_irq(0xFF), 192u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0xFF), 0xFFFFFFFFu);
}

TEST_F(Dma, CdromFromRamClearsBusyWithoutFlag) {
    enable_all_channels();
    enable_irq(0x7F);
    // The channel ends at once and, unlike the others, sets no flag even with its enable on.
    start(3, 0x500, 0x00010200u, kBusy | kTrigger | 1);
    EXPECT_EQ(dma_read(reg(3, kChcr)) & (kBusy | kTrigger), 0u);
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0u);
    EXPECT_FALSE(irq3());
}

TEST_F(Dma, CdromToRamWaitsForTheDriveAndCancels) {
    enable_all_channels();
    enable_irq(0x7F);
    start(3, 0x500, 0x00010200u, kBusy);  // the drive never offers data here
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    dma_advance(10000);
    EXPECT_TRUE(busy(3));
    EXPECT_EQ(dma_read(reg(3, kMadr)), 0x500u);
    // Writing CHCR without bit 24 cancels the waiting transfer: it stops being active, and since
    // nothing completed there is neither flag nor interrupt.
    dma_write(reg(3, kChcr), 0);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0u);
    EXPECT_FALSE(irq3());
}

TEST_F(Dma, NarrowBusWritesReachTheirLanes) {
    psx_write_half(0x1F8010F6, 0x0084);  // DICR bits 16-31: master and channel 2 enables
    EXPECT_EQ(dma_read(kDicr), 0x00840000u);
    // 0x08000000 is bit 27, the enable of channel 6 alone.
    psx_write_word(0x1F8010F0, 0x08000000u);
    psx_write_word(reg(6, kMadr), 0x100);
    psx_write_word(reg(6, kBcr), 1);
    psx_write_byte(reg(6, kChcr) + 1, 0x00);  // a lane without bit 24 starts nothing
    EXPECT_EQ(ram32(0x100), 0u);
    // Byte 3 of CHCR holds bits 24-31, so writing 0x01 there sets busy and starts the one-word
    // clear programmed above.
    psx_write_byte(reg(6, kChcr) + 3, 0x01);  // the busy bit's lane
    EXPECT_EQ(ram32(0x100), 0xFFFFFFu);
    EXPECT_EQ(psx_read_half(0x1F8010F6), 0x0084u);
}

// ---- GPU block transfers ----

// A CPU-to-VRAM upload of a w x h rectangle at (x, y) as GP0 words in RAM at addr.
uint32_t put_upload(uint32_t addr, int x, int y, int w, int h, uint16_t first_pixel) {
    std::vector<uint32_t> words = {0xA0000000u, static_cast<uint32_t>(y << 16 | x), static_cast<uint32_t>(h << 16 | w)};
    uint16_t p = first_pixel;
    // Two pixels go into a word, the first in the low half, and an odd count is padded. A 4 x 2
    // upload is 3 + 4 = 7 words and a 1 x 1 upload is 4; the returned count serves as the transfer
    // length.
    for (int i = 0; i < w * h; i += 2) {
        const uint16_t lo = p++, hi = p++;
        words.push_back(lo | (static_cast<uint32_t>(hi) << 16));
    }
    for (size_t i = 0; i < words.size(); i++) set_ram32(addr + 4 * static_cast<uint32_t>(i), words[i]);
    return static_cast<uint32_t>(words.size());
}

TEST_F(Dma, GpuBlockFromRamDeliversNowCompletesLater) {
    enable_all_channels();
    enable_irq(1u << 2);
    const uint32_t n = put_upload(0x1000, 16, 8, 4, 2, 0x100);  // 3 + 4 words
    ASSERT_EQ(n, 7u);
    // In sync mode 1 the low half of BCR is the block size and the high half the number of blocks,
    // here 1 x 7 words.
    start(2, 0x1000, 0x00010007u, kBusy | 1 | (1u << 9));  // sync 1: BA 1 x BS 7
    for (int i = 0; i < 8; i++) EXPECT_EQ(gpu_vram_peek(16 + i % 4, 8 + i / 4), 0x100 + i) << i;
    EXPECT_EQ(dma_read(reg(2, kMadr)), 0x1000u + 4 * n);
    EXPECT_TRUE(busy(2));
    // One cycle per word, 7 in all. The pixels are already in VRAM, so only busy, the flag and the
    // interrupt wait for guest time.
    EXPECT_EQ(dma_cycles_to_irq(0xFF), 7u);
    dma_advance(6);
    EXPECT_TRUE(busy(2));
    dma_advance(1);
    EXPECT_FALSE(busy(2));
    EXPECT_TRUE(irq3());
}

TEST_F(Dma, GpuBlockSizesAndDirections) {
    enable_all_channels();
    // Sync mode 1 with BA = 0 moves nothing and completes at once.
    start(2, 0x80001002u, 0x00000007u, kBusy | 1 | (1u << 9));
    EXPECT_FALSE(busy(2));
    // Even an empty transfer normalises the address: 0x80001002 reads back without its top bit and
    // its low two bits.
    EXPECT_EQ(dma_read(reg(2, kMadr)), 0x1000u);
    // Sync mode 0 takes BS words; going down with bit 1.
    const uint32_t n = put_upload(0x2000, 40, 0, 2, 1, 0x300);
    ASSERT_EQ(n, 4u);
    std::vector<uint32_t> w(n);
    for (uint32_t i = 0; i < n; i++) w[i] = ram32(0x2000 + 4 * i);
    // Stores the upload mirrored, its first word at 0x3000 and its fourth at 0x2FF4, so that a
    // transfer going down still delivers the words in GP0 order.
    for (uint32_t i = 0; i < n; i++) set_ram32(0x3000 - 4 * i, w[i]);
    start(2, 0x3000, n, kBusy | 1 | 2);
    EXPECT_EQ(gpu_vram_peek(40, 0), 0x300);
    EXPECT_EQ(gpu_vram_peek(41, 0), 0x301);
    EXPECT_EQ(dma_read(reg(2, kMadr)), 0x3000u - 4 * n);
    dma_advance(n);
    EXPECT_FALSE(busy(2));
    // To RAM outside sync mode 1 moves nothing.
    set_ram32(0x4000, 0xAAAA5555u);
    start(2, 0x4000, 0x00010001u, kBusy);
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(ram32(0x4000), 0xAAAA5555u);
}

TEST_F(Dma, GpuBlockToRamReadsVram) {
    enable_all_channels();
    const uint32_t n = put_upload(0x1000, 100, 50, 4, 2, 0x7000);
    start(2, 0x1000, n, kBusy | 1);
    dma_advance(n);
    // The GPU has to be switched to sending VRAM before the channel starts, since the transfer
    // takes its words from that read.
    gpu_write_gp0(0xC0000000u);  // VRAM to CPU of the same rectangle
    gpu_write_gp0(50u << 16 | 100u);
    gpu_write_gp0(2u << 16 | 4u);
    start(2, 0x6000, 0x00020002u, kBusy | (1u << 9));  // 2 x 2 words to RAM
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(ram32(0x6000 + 4 * i), (0x7000u + 2 * i) | ((0x7001u + 2 * i) << 16)) << i;
    EXPECT_EQ(dma_read(reg(2, kMadr)), 0x6010u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 4u);
}

// ---- GPU linked list ----

TEST_F(Dma, LinkedListFeedsGp0OneWordPerCycle) {
    enable_all_channels();
    enable_irq(1u << 2);
    // Two slots: slot 0 holds a one-pixel upload (4 words), then the end slot.
    set_ram32(0x100, 0x04000200u);
    // The header above has the word count, 4, in its top byte and the next slot, 0x200, in the low
    // 24 bits.
    put_upload(0x104, 7, 3, 1, 1, 0x1234);  // the second half of the data word is padding
    set_ram32(0x200, 0x00FFFFFFu);
    start(2, 0x100, 0, kBusy | 1 | (2u << 9));
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    // The walk costs 6 cycles: one for the first header, four for its words and one for the end
    // slot. After four of them the pixel word is still to come, so VRAM reads 0.
    dma_advance(4);  // header + 3 words
    EXPECT_EQ(gpu_vram_peek(7, 3), 0);
    dma_advance(1);  // the pixel word
    EXPECT_EQ(gpu_vram_peek(7, 3), 0x1234);
    EXPECT_TRUE(busy(2));
    EXPECT_FALSE(irq3());
    dma_advance(1);  // end slot
    EXPECT_FALSE(busy(2));
    EXPECT_TRUE(irq3());
    EXPECT_EQ(dma_read(reg(2, kMadr)), 0xFFFFFFu);
    DmaGpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.starts, 1u);
    EXPECT_EQ(st.completes, 1u);
    // The end slot counts as a node, while headers do not count as words.
    EXPECT_EQ(st.nodes_last, 2u);
    EXPECT_EQ(st.words_last, 4u);
}

TEST_F(Dma, LinkedListPausesWhileDisabledAndDropsRestarts) {
    enable_all_channels();
    set_ram32(0x100, 0x00000104u);
    set_ram32(0x104, 0x00000108u);
    set_ram32(0x108, 0x00FFFFFFu);
    start(2, 0x100, 0, kBusy | 1 | (2u << 9));
    dma_advance(1);
    // Bit 11 enables channel 2. Clearing it freezes the walk after the first of three slots.
    dma_write(kDpcr, dma_read(kDpcr) & ~(1u << 11));
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    // These cycles are not saved up: once enabled again, the walk still needs one cycle for each
    // of the two remaining slots.
    dma_advance(100);
    EXPECT_TRUE(busy(2));
    enable_all_channels();
    // The restart is counted and dropped, leaving the position alone. Had it begun again at 0x100,
    // three more cycles would be needed instead of two.
    dma_write(reg(2, kChcr), kBusy | 1 | (2u << 9));  // a second start while walking
    DmaGpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.starts_dropped, 1u);
    dma_advance(1);
    EXPECT_TRUE(busy(2));
    dma_advance(1);
    EXPECT_FALSE(busy(2));
}

TEST_F(Dma, LinkedListCancelSetsNoFlag) {
    enable_all_channels();
    enable_irq(0x7F);
    set_ram32(0x100, 0x00000100u);  // loops forever
    start(2, 0x100, 0, kBusy | 1 | (2u << 9));
    dma_advance(50);
    dma_write(reg(2, kChcr), 1 | (2u << 9));
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0u);
    EXPECT_FALSE(irq3());
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    DmaGpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.cancels, 1u);
    // An empty slot costs one cycle, so 50 cycles before the cancel make 50 nodes in the ring's
    // first entry.
    EXPECT_EQ(st.cancel_ring[0].nodes, 50u);
}

TEST_F(Dma, LoopingLinkedListAbortsAtTheNodeLimit) {
    enable_all_channels();
    enable_irq(1u << 2);
    set_ram32(0x100, 0x00000100u);
    start(2, 0x100, 0, kBusy | 1 | (2u << 9));
    // 0x40000 slots at one cycle each are still allowed. The next cycle ends the walk as an
    // ordinary completion, with flag and interrupt, so a guest's endless list cannot hang the
    // channel.
    dma_advance(0x40000);
    EXPECT_TRUE(busy(2));
    dma_advance(1);
    EXPECT_FALSE(busy(2));
    EXPECT_TRUE(irq3());
    EXPECT_EQ(dma_read(reg(2, kMadr)), 0x100u);  // left where it stopped
}

// ---- MDEC channels ----

// A decode command and its data in RAM: six DC-only blocks (a flat macroblock, 15-bit).
uint32_t put_mdec_stream(uint32_t addr) {
    const uint32_t words[] = {0x38000006u, 0xFE000100u, 0xFE000100u, 0xFE000100u,
                              0xFE000100u, 0xFE000100u, 0xFE000100u};
    for (uint32_t i = 0; i < 7; i++) set_ram32(addr + 4 * i, words[i]);
    return 7;
}

TEST_F(Dma, MdecInOneWordPerCycleOutOneWordPerFourteen) {
    enable_all_channels();
    enable_irq(0x3);
    const uint32_t n = put_mdec_stream(0x1000);
    // Reference output: the same stream written straight to the decoder.
    for (uint32_t i = 0; i < n; i++) mdec_write(0x1F801820, ram32(0x1000 + 4 * i));
    // A 16 x 16 macroblock at two bytes per pixel is 512 bytes, or 128 words.
    std::vector<uint32_t> want(128);
    for (uint32_t& w : want) w = mdec_read(0x1F801820);
    // The decoder must be drained first: leftover output would let channel 1 start early and shift
    // every word compared below.
    ASSERT_FALSE(mdec_dma_read_ready());

    start(0, 0x1000, n, kBusy | 1);  // to the MDEC
    start(1, 0x8000, 0x00040020u, kBusy | (1u << 9));  // 4 x 32 = 128 words from it
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(3);
    // Three cycles have moved three words, 0x1000 to 0x100C; the next advance pays for the
    // remaining four.
    EXPECT_EQ(dma_read(reg(0, kMadr)), 0x100Cu);
    EXPECT_EQ(ram32(0x8000), 0u);  // no output yet, channel 1 banks nothing
    dma_advance(4);
    EXPECT_FALSE(busy(0));
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 1u << 24);
    // The output became readable within that advance, so channel 1 banked those 4 cycles:
    // 10 more pay for its first word.
    EXPECT_EQ(dma_cycles_to_internal_event(), 10u);
    dma_advance(9);
    EXPECT_EQ(ram32(0x8000), 0u);
    dma_advance(1);
    EXPECT_EQ(ram32(0x8000), want[0]);
    EXPECT_EQ(dma_read(reg(1, kMadr)), 0x8004u);
    // One word is already in RAM, so 126 more leave the last of the 128 still owed and the channel
    // busy.
    dma_advance(14 * 126);
    EXPECT_TRUE(busy(1));
    dma_advance(14);
    EXPECT_FALSE(busy(1));
    for (uint32_t i = 0; i < 128; i++) ASSERT_EQ(ram32(0x8000 + 4 * i), want[i]) << i;
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 3u << 24);
}

TEST_F(Dma, MdecBothChannelsGoingDown) {
    enable_all_channels();
    const uint32_t n = put_mdec_stream(0x1000);
    std::vector<uint32_t> stream(n);
    for (uint32_t i = 0; i < n; i++) stream[i] = ram32(0x1000 + 4 * i);
    for (uint32_t i = 0; i < n; i++) mdec_write(0x1F801820, stream[i]);
    std::vector<uint32_t> want(128);
    for (uint32_t& w : want) w = mdec_read(0x1F801820);
    for (uint32_t i = 0; i < n; i++) set_ram32(0x5000 - 4 * i, stream[i]);
    start(0, 0x5000, n, kBusy | 1 | 2);
    // Sync mode 0 takes BCR as a plain word count; going down, the output fills 0x9000 to 0x8E04.
    start(1, 0x9000, 128, kBusy | 2);
    dma_advance(n);
    EXPECT_FALSE(busy(0));
    EXPECT_EQ(dma_read(reg(0, kMadr)), 0x5000u - 4 * n);
    dma_advance(14 * 128);
    EXPECT_FALSE(busy(1));
    for (uint32_t i = 0; i < 128; i++) ASSERT_EQ(ram32(0x9000 - 4 * i), want[i]) << i;
}

TEST_F(Dma, MdecChannelPointingTheWrongWayFinishesEmpty) {
    enable_all_channels();
    enable_irq(0x1);
    set_ram32(0x1000, 0x12345678);
    // Channel 0 can only feed the MDEC. Pointed at RAM, it ends after one cycle with RAM and MADR
    // untouched, but still raises its flag and interrupt.
    start(0, 0x1000, 4, kBusy);  // channel 0 to RAM
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    EXPECT_FALSE(busy(0));
    EXPECT_EQ(ram32(0x1000), 0x12345678u);
    EXPECT_EQ(dma_read(reg(0, kMadr)), 0x1000u);
    EXPECT_TRUE(irq3());
}

TEST_F(Dma, MdecCancelMidTransfer) {
    enable_all_channels();
    enable_irq(0x3);
    put_mdec_stream(0x1000);
    start(0, 0x1000, 7, kBusy | 1);
    dma_advance(2);
    dma_write(reg(0, kChcr), 1);
    EXPECT_FALSE(busy(0));
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0u);
    EXPECT_FALSE(irq3());
    // Checks that the cancel sticks: MADR stays at 0x1008, just after the two words moved before
    // it.
    dma_advance(100);
    EXPECT_EQ(dma_read(reg(0, kMadr)), 0x1008u);
}

TEST_F(Dma, TraceRecordsStartsCompletionsAndDicrWrites) {
    enable_all_channels();
    dma_write(kDicr, 0x00C00000u);  // master enable, channel 6 flag enable
    start(6, 0x100, 2, kBusy);
    // The trace call takes no buffer length, so the buffer is sized for a full ring.
    std::vector<DmaTraceRecord> ring(DMA_TRACE_RING);
    const uint64_t n = dma_debug_get_trace(ring.data());
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(ring[0].kind, uint32_t('W'));
    // A register write belongs to no channel and is recorded as -1. The DPCR write above leaves no
    // record, which is why the total is 3.
    EXPECT_EQ(ring[0].channel, -1);
    EXPECT_EQ(ring[0].reg_addr, kDicr);
    EXPECT_EQ(ring[0].value, 0x00C00000u);
    EXPECT_EQ(ring[0].dicr_after, 0x00C00000u);
    EXPECT_EQ(ring[1].kind, uint32_t('S'));
    EXPECT_EQ(ring[1].channel, 6);
    EXPECT_EQ(ring[1].words, 2u);
    EXPECT_EQ(ring[2].kind, uint32_t('C'));
    EXPECT_EQ(ring[2].dicr_before, 0x00C00000u);
    // The completion record brackets the change: flag 30 and bit 31 turn 0x00C00000 into
    // 0xC0C00000, and i_stat bit 3 goes from 0 to 1.
    EXPECT_EQ(ring[2].dicr_after, 0xC0C00000u);
    EXPECT_EQ(ring[2].istat_before & 8, 0u);
    EXPECT_EQ(ring[2].istat_after & 8, 8u);
    EXPECT_EQ(ring[2].seq, 2u);
    dma_debug_clear_trace();
    EXPECT_EQ(dma_debug_get_trace(ring.data()), 0u);
    // No CD-ROM transfer has landed: every index answers "none".
    EXPECT_EQ(cd_dma_log_get_total(), 0u);
    int32_t lba = 0;
    uint32_t dest = 1, size = 1;
    cd_dma_log_get_entry(0, &lba, &dest, &size);
    EXPECT_EQ(lba, -1);
}

// ---- length guard ----

TEST_F(Dma, InsaneLengthStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child keeps this temporary working folder
    const auto dir = core_bus_test::make_temp_dir("dma_fatal");
    const auto cwd = std::filesystem::current_path();
    // The child process inherits this folder, so files it writes on its way out land in the
    // temporary one.
    std::filesystem::current_path(dir);
    enable_all_channels();
    // 0x100 blocks of 0x1000 words
    EXPECT_EXIT(start(4, 0x1000, 0x01001000u, kBusy | 1 | (1u << 9)), ::testing::ExitedWithCode(1),
                "DMA ch4 insane transfer length 0x100000 words \\(MADR=0x00001000 BCR=0x01001000 CHCR=0x01000201\\)");
    // Exactly 0x80000 words is still accepted.
    start(4, 0x1000, 0x00801000u, kBusy | 1 | (1u << 9));
    // 0x80 blocks of 0x1000 words are 0x80000, the largest length accepted. The channel is still
    // busy because its completion lies 48 cycles per word ahead.
    EXPECT_TRUE(busy(4));
    // Step out of the folder before deleting it, or later tests would run in a directory that no
    // longer exists.
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}

// ---- snapshot ----

std::vector<uint8_t> snap() {
    // dma_snapshot_write is given no length, so the buffer has to be sized with dma_snapshot_bytes
    // first.
    std::vector<uint8_t> b(dma_snapshot_bytes());
    dma_snapshot_write(b.data());
    return b;
}

TEST_F(Dma, SnapshotMidTransferResumesIdentically) {
    enable_all_channels();
    enable_irq(0x7F);
    put_mdec_stream(0x1000);
    start(0, 0x1000, 7, kBusy | 1);
    start(1, 0x8000, 0x00040020u, kBusy | (1u << 9));
    start(4, 0x400, 8, kBusy | 1);
    set_ram32(0x100, 0x00000104u);
    set_ram32(0x104, 0x02000200u);
    set_ram32(0x200, 0x00FFFFFFu);
    start(2, 0x100, 0, kBusy | 1 | (2u << 9));
    // By now channel 0 (7 cycles) and the list (5 cycles) are finished, while channel 1, at 14
    // cycles a word, and channel 4, due at 8 * 48 = 384, are caught midway.
    dma_advance(20);
    ASSERT_EQ(dma_snapshot_bytes(), snapshot_layout::bytes(kSnapLayout));
    const std::vector<uint8_t> s = snap();
    std::vector<uint8_t> m(mdec_snapshot_bytes());
    mdec_snapshot_write(m.data());
    std::vector<uint8_t> ram(g_psx_ram, g_psx_ram + PSX_RAM_BYTES);

    // Steps one cycle at a time and records when DICR changes, so a completion even one cycle off
    // gives a different list. 3000 steps cover the longest transfer, 128 * 14 = 1792 cycles.
    auto run_out = [] {
        std::vector<uint32_t> events;
        for (uint32_t t = 0; t < 3000; t++) {
            const uint32_t before = dma_read(kDicr);
            dma_advance(1);
            if (dma_read(kDicr) != before) events.push_back(t);
        }
        return events;
    };
    const std::vector<uint32_t> first = run_out();
    const std::vector<uint8_t> ram_after(g_psx_ram, g_psx_ram + PSX_RAM_BYTES);
    ASSERT_FALSE(first.empty());

    dma_init();
    mdec_init();
    // The DMA record contains neither RAM nor decoder state, so both are put back separately;
    // otherwise the second run would work on the results of the first.
    std::memcpy(g_psx_ram, ram.data(), ram.size());
    ASSERT_EQ(mdec_snapshot_read(m.data(), static_cast<uint32_t>(m.size())), 1);
    ASSERT_EQ(dma_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 1);
    EXPECT_EQ(snap(), s);
    EXPECT_EQ(run_out(), first);
    EXPECT_EQ(std::memcmp(g_psx_ram, ram_after.data(), PSX_RAM_BYTES), 0);
}

TEST_F(Dma, CorruptSnapshotsAreRefusedWhole) {
    enable_all_channels();
    set_ram32(0x100, 0x03000200u);
    start(2, 0x100, 0, kBusy | 1 | (2u << 9));
    // Stops inside a packet, after the header and one of its three words, so the walker fields in
    // the record are in use.
    dma_advance(2);
    const std::vector<uint8_t> good = snap();
    const uint32_t walker = snap_at("walker"), n = snapshot_layout::bytes(kSnapLayout);
    ASSERT_EQ(good[walker], 1);  // walker active
    // Each entry spoils one byte of an otherwise good record. For example, 9 words done in a
    // packet of 3 could never arise from a real walk.
    struct Bad { const char* what; size_t off; uint8_t value; } bad[] = {
        {"walker phase 4", walker + 1, 4},
        {"node_done above node_words", walker + 4 + 4 * 4, 9},
        {"walker flag 2", walker, 2},
        {"MDEC entry flag 2", snap_at("mdec_in"), 2},
        {"MDEC remaining above total", snap_at("mdec_in") + 6, 5},  // remaining_words low byte, total 0
        {"CD-ROM remaining above total", snap_at("cdrom") + 8, 1},
        {"delayed completion flag 2", snap_at("delayed"), 2},
    };
    // Makes the live state differ from the good record, so a refused restore that had already
    // copied some fields would show up in the comparison with now.
    dma_write(kDicr, 0x00800004u);
    const std::vector<uint8_t> now = snap();
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        std::vector<uint8_t> buf = good;
        buf[b.off] = b.value;
        EXPECT_EQ(dma_snapshot_read(buf.data(), static_cast<uint32_t>(buf.size())), 0);
        EXPECT_EQ(snap(), now);
    }
    EXPECT_EQ(dma_snapshot_read(good.data(), n - 1), 0);
    EXPECT_EQ(dma_snapshot_read(nullptr, n), 0);
    std::vector<uint8_t> longer = good;
    // The length must match exactly: a record with one extra byte is refused just like a short
    // one.
    longer.push_back(0);
    EXPECT_EQ(dma_snapshot_read(longer.data(), n + 1), 0);
    EXPECT_EQ(snap(), now);
    // The unaltered record still loads, so the refusals above came from the changed byte or length
    // and not from the record itself.
    EXPECT_EQ(dma_snapshot_read(good.data(), n), 1);
    EXPECT_EQ(snap(), good);
}

}  // namespace
