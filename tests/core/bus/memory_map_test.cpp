// The memory map: every region, width and mirror, the open-bus rule and the device routing
// that the bus itself serves (memory control, RAM size, I_STAT / I_MASK).
#include <gtest/gtest.h>

#include <cstring>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/fntrace.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "diagnostics/rings.h"
#include "gpu/gpu.h"
#include "overlay/overlay.h"
#include "support/core_bus_bios.h"
#include "support/own_process.h"

namespace {

// The cases drive a freshly initialised memory bus through the guest read and write calls and
// compare the results with worked values, globals and counters. The suite writes one BIOS image to
// a temporary directory, and the setup loads it again before each case. Counters may already hold
// counts from earlier work, so cases take a baseline first and check the difference. The status
// register pointer, the cause pointer, the last store PC and the game-start latch are shared too,
// so a case that changes one of them puts it back before it ends.
class MemoryMap : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = core_bus_test::make_temp_dir("memmap");
        // Each word of the image holds its own index, so the word at offset N reads N / 4: offset
        // 0x404 gives 0x101.
        bios_ = core_bus_test::write_counting_bios(dir_, PSX_BIOS_BYTES);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    void SetUp() override
    {
        psx_cycles_reset_for_boot();
        memory_init(bios_.c_str());
        // With no pointer the status register reads as 0, so the cache counts as not isolated and
        // stores reach memory.
        memory_set_sr_ptr(nullptr);
        // The game-start store filter compares this PC and the mask trace records it, so a value
        // left by one case would change what the next one sees.
        g_debug_last_store_pc = 0;
    }
    // Static because the suite setup runs before any fixture object exists; the image is then
    // shared by all cases.
    static std::filesystem::path dir_;
    static std::string bios_;
};
std::filesystem::path MemoryMap::dir_;
std::string MemoryMap::bios_;

TEST_F(MemoryMap, BiosImageAndChecksum)
{
    // Words 0..131071: their sum is 131071 * 131072 / 2 = 0x1FFFF0000, i.e. 0xFFFF0000 mod 2^32.
    EXPECT_EQ(memory_get_bios_checksum(), 0xFFFF0000u);
    // The narrow columns are the low part of the word at the same address: 0x1FFFF reads as 0xFFFF
    // and 0xFF. The three address prefixes are the KSEG1, KSEG0 and KUSEG views of one ROM.
    struct {
        uint32_t addr;
        uint32_t word, half, byte;
    } rows[] = {
        {0xBFC00000u, 0, 0, 0},
        {0x9FC00004u, 1, 1, 1},
        {0x1FC00404u, 0x101, 0x101, 0x01},
        {0xBFC7FFFCu, 0x1FFFF, 0xFFFF, 0xFF},
    };
    for (auto& r : rows) {
        EXPECT_EQ(psx_read_word(r.addr), r.word) << std::hex << r.addr;
        EXPECT_EQ(psx_read_half(r.addr), r.half) << std::hex << r.addr;
        EXPECT_EQ(psx_read_byte(r.addr), r.byte) << std::hex << r.addr;
    }
    EXPECT_EQ(psx_read_half(0xBFC00406u), 0u); // upper half of word 0x101
    EXPECT_EQ(psx_read_byte(0xBFC00405u), 0x01u);
    // The ROM ignores stores.
    psx_write_word(0xBFC00004u, 0xDEADBEEFu);
    psx_write_half(0xBFC00004u, 0xBEEFu);
    psx_write_byte(0xBFC00004u, 0xEFu);
    // Offset 4 is word 1, so the counting pattern must still show 1 after a store of each width.
    EXPECT_EQ(psx_read_word(0xBFC00004u), 1u);
    // The 512 KiB end: one word past it is unmapped.
    EXPECT_EQ(psx_read_word(0xBFC80000u), 0u);
}

TEST_F(MemoryMap, RamMirrorsAndWidths)
{
    psx_write_word(0x00001000u, 0x11223344u);
    // The 2 MiB of RAM repeats four times in an 8 MiB window, in each of the three segments. Base
    // 0xA0600000 is the fourth copy in KSEG1, and 0xA0601000 comes down to offset 0x1000.
    for (uint32_t base : {0x00000000u, 0x80000000u, 0xA0000000u, 0x00200000u, 0x00400000u, 0x80600000u, 0xA0600000u}) {
        EXPECT_EQ(psx_read_word(base + 0x1000u), 0x11223344u) << std::hex << base;
        EXPECT_EQ(psx_read_half(base + 0x1000u), 0x3344u);
        EXPECT_EQ(psx_read_half(base + 0x1002u), 0x1122u);
        EXPECT_EQ(psx_read_byte(base + 0x1001u), 0x33u);
        EXPECT_EQ(psx_read_byte(base + 0x1003u), 0x11u);
    }
    // Little-endian partial stores through a mirror land in the same bytes.
    psx_write_half(0xA0601002u, 0xAABBu);
    psx_write_byte(0x80201000u, 0xCCu);
    // Both mirrors come down to offsets 0x1002 and 0x1000, so 0x11223344 becomes 0xAABB3344 and
    // then 0xAABB33CC.
    EXPECT_EQ(psx_read_word(0x80001000u), 0xAABB33CCu);
    EXPECT_EQ(memory_get_ram_ptr()[0x1000], 0xCCu);
    // Last word of RAM and the first address past the mirrors.
    psx_write_word(0x801FFFFCu, 0xCAFEF00Du);
    // 0x807FFFFC modulo 2 MiB is 0x1FFFFC, the same word that was stored through 0x801FFFFC.
    EXPECT_EQ(psx_read_word(0x807FFFFCu), 0xCAFEF00Du);
    EXPECT_EQ(psx_read_word(0x80800000u), 0u);
    // Code that uses the global pointer directly must see the same bytes as code that asks for the
    // pointer.
    EXPECT_EQ(g_psx_ram, memory_get_ram_ptr());
}

TEST_F(MemoryMap, Kseg2AndCacheControl)
{
    const uint64_t r0 = g_kseg2_ignored_reads, w0 = g_kseg2_ignored_writes;
    EXPECT_EQ(psx_read_word(0xC0000000u), 0u);
    EXPECT_EQ(psx_read_byte(0xFFFFFFFFu), 0u);
    psx_write_word(0xC0001000u, 5);
    // One word read and one byte read each count once, whatever the width, and return 0 rather
    // than all ones.
    EXPECT_EQ(g_kseg2_ignored_reads, r0 + 2);
    EXPECT_EQ(g_kseg2_ignored_writes, w0 + 1);
    // The cache control register is a word register only.
    psx_write_word(0xFFFE0130u, 0x0001E988u);
    EXPECT_EQ(psx_read_word(0xFFFE0130u), 0x0001E988u);
    EXPECT_EQ(g_kseg2_ignored_writes, w0 + 1);
    // At the register's own address a halfword store is treated as an ignored KSEG2 access: it is
    // counted, and the value written as a word stays, as the last check shows.
    psx_write_half(0xFFFE0130u, 0);
    EXPECT_EQ(g_kseg2_ignored_writes, w0 + 2);
    EXPECT_EQ(psx_read_half(0xFFFE0130u), 0u);
    EXPECT_EQ(g_kseg2_ignored_reads, r0 + 3);
    EXPECT_EQ(psx_read_word(0xFFFE0130u), 0x0001E988u);
}

TEST_F(MemoryMap, ExpansionScratchpadAndUnmapped)
{
    EXPECT_EQ(psx_read_word(0x1F000000u), 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_half(0x9F400002u), 0xFFFFu);
    EXPECT_EQ(psx_read_byte(0xBF7FFFFFu), 0xFFu);
    psx_write_word(0x1F000000u, 0);
    // The store is discarded, so the area still reads as all ones.
    EXPECT_EQ(psx_read_word(0x1F000000u), 0xFFFFFFFFu);

    psx_write_word(0x1F800000u, 0x01020304u);
    psx_write_half(0x9F8003FEu, 0xBEEFu);
    psx_write_byte(0xBF800001u, 0x77u); // KSEG1 alias of the scratchpad
    // Byte 1 of 0x01020304 was 0x03 and is now 0x77, which gives 0x01027704.
    EXPECT_EQ(psx_read_word(0x9F800000u), 0x01027704u);
    EXPECT_EQ(psx_read_half(0x1F8003FEu), 0xBEEFu);
    // The halfword 0xBEEF at 0x3FE puts its high byte in the last byte of the scratchpad.
    EXPECT_EQ(memory_get_scratchpad_ptr()[0x3FF], 0xBEu);
    EXPECT_EQ(psx_read_word(0x1F800400u), 0u); // past the 1 KiB

    // Addresses just past the RAM window, below expansion 1, past expansion 2 and past the ROM.
    // They read 0, unlike the all ones of expansion 1, and the second read proves that the store
    // left nothing behind.
    for (uint32_t a : {0x00800000u, 0x1E000000u, 0x1F804000u, 0x1FC80000u, 0x1FFFFFFCu}) {
        EXPECT_EQ(psx_read_word(a), 0u) << std::hex << a;
        psx_write_word(a, 0x12345678u);
        EXPECT_EQ(psx_read_word(a), 0u) << std::hex << a;
    }
}

// The mod regions stay allocated for the life of the process: the case allocates them in a
// process of its own, and the other cases see the unmapped expansion area.
TEST_F(MemoryMap, ModRegionsVisibleOnlyWhereUsed)
{
    test_files::run_in_own_process([&] {
        // Allocation rules first.
        EXPECT_EQ(psx_mod_memory_alloc(1, 3), 0u);
        // A return of 0 means refused: 3 is not a power of two, a size of 0 is empty, and 8192 is
        // too large an alignment. A refusal must not use up space, since the next allocation is
        // expected at the very start.
        EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
        EXPECT_EQ(psx_mod_memory_alloc(4, 8192), 0u);

        const uint32_t a = psx_mod_memory_alloc(16, 0);
        ASSERT_EQ(a, 0x9F000000u) << "first allocation starts the region";
        EXPECT_EQ(psx_read_word(0x1F000000u), 0u); // zeroed block replaces the all-ones
        psx_write_word(0x9F000000u, 0xA1B2C3D4u);
        psx_write_half(0xBF00000Cu, 0x5566u);
        EXPECT_EQ(psx_read_word(0x1F000000u), 0xA1B2C3D4u);
        EXPECT_EQ(psx_read_half(0x1F000002u), 0xA1B2u);
        EXPECT_EQ(psx_read_byte(0x1F000003u), 0xA1u);
        // The halfword landed in the lower half of a zeroed word, so the upper half still reads 0.
        EXPECT_EQ(psx_read_word(0x1F00000Cu), 0x5566u);
        // A word that crosses the used end falls back to expansion 1.
        EXPECT_EQ(psx_read_word(0x1F000010u), 0xFFFFFFFFu);
        // This halfword covers bytes 15 and 16, but only 0 to 15 are allocated, so the whole
        // access goes to expansion 1. Byte 15 alone is inside and reads the block's zero.
        EXPECT_EQ(psx_read_half(0x1F00000Fu), 0xFFFFu);
        EXPECT_EQ(psx_read_byte(0x1F00000Fu), 0x00u);

        // Rounded up to the alignment: used 16 -> 17, then 16-aligned gives offset 32.
        EXPECT_EQ(psx_mod_memory_alloc(1, 1), 0x9F000010u);
        EXPECT_EQ(psx_mod_memory_alloc(4, 16), 0x9F000020u);
        EXPECT_EQ(psx_mod_memory_alloc(0x100000, 0), 0u) << "does not fit any more";

        const uint32_t g = psx_mod_gpu_dma_memory_alloc(8, 4);
        ASSERT_EQ(g, 0x80F00000u);
        psx_write_word(0x80F00004u, 0x0BADCAFEu);
        EXPECT_EQ(psx_read_word(0x00F00004u), 0x0BADCAFEu);
        EXPECT_EQ(psx_read_word(0x1FF00004u), 0x0BADCAFEu) << "any address with low 24 bits >= 0xF00000";
        EXPECT_EQ(psx_read_word(0x80F00008u), 0u) << "past the used part: unmapped";
        // An address in the allocated part keeps its 24-bit form. Others fold into the 2 MiB of
        // RAM with the low two bits cleared: 0xF00008 becomes 0x100008, and 0x123457 becomes
        // 0x123454.
        EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00004u), 0xF00004u);
        EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00008u), 0x100008u);
        EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80123457u), 0x123454u);
    });
}

TEST_F(MemoryMap, MemoryControlAndRamSizeMergeNarrowWrites)
{
    psx_write_word(0x1F801000u, 0x1F000000u);
    psx_write_half(0x1F801002u, 0xABCDu);
    psx_write_byte(0x1F801001u, 0x77u);
    // The halfword replaces bits 16 to 31, giving 0xABCD0000, and the byte then replaces bits 8 to
    // 15. A narrow store must leave the other lanes alone.
    EXPECT_EQ(psx_read_word(0x1F801000u), 0xABCD7700u);
    EXPECT_EQ(psx_read_half(0x1F801002u), 0xABCDu);
    EXPECT_EQ(psx_read_byte(0x1F801003u), 0xABu);
    psx_write_word(0x1F80103Cu, 0x55u);
    EXPECT_EQ(psx_read_word(0x1F80103Cu), 0x55u);

    psx_write_word(0x1F801060u, 0x00000B88u);
    psx_write_byte(0x1F801062u, 0x12u);
    // Byte 2 becomes 0x12 and the other three keep 0x00000B88.
    EXPECT_EQ(psx_read_word(0x1F801060u), 0x00120B88u);
    EXPECT_EQ(psx_read_half(0x1F801060u), 0x0B88u);
}

TEST_F(MemoryMap, InterruptMaskWritesByLane)
{
    // I_MASK keeps bits 0..10 only.
    psx_write_word(0x1F801074u, 0xFFFFFFFFu);
    EXPECT_EQ(i_mask, 0x7FFu);
    psx_write_word(0x1F801074u, 0x00000005u);
    psx_write_byte(0x1F801075u, 0x01u); // bit 8, other bits untouched
    EXPECT_EQ(i_mask, 0x105u);
    EXPECT_EQ(psx_read_byte(0x1F801075u), 0x01u);
    psx_write_half(0x1F801076u, 0xFFFFu); // bits 16..31 do not exist
    EXPECT_EQ(i_mask, 0x105u);
    psx_write_half(0x1F801074u, 0x0080u);
    // A halfword store replaces both low lanes, so bits 0, 2 and 8 of 0x105 are gone and just bit
    // 7 remains.
    EXPECT_EQ(i_mask, 0x080u);
    EXPECT_EQ(psx_read_half(0x1F801074u), 0x0080u);
}

TEST_F(MemoryMap, InterruptMaskTrace)
{
    // Starting from 0 makes bit 7 change exactly twice below: 0 to 0x81 sets it, and 0x81 to 0x01
    // clears it.
    psx_write_word(0x1F801074u, 0);
    const uint32_t set0 = memory_get_imask_bit7_set_count(), clr0 = memory_get_imask_bit7_clear_count();
    int32_t idx0 = 0, n0 = 0;
    // Taken after the zeroing store, so that any record of that store is behind the baseline. The
    // index names the slot that the next record will fill.
    memory_get_imask_trace(&idx0, &n0);
    g_debug_last_store_pc = 0x80012000u;
    psx_write_byte(0x1F801074u, 0x81u);
    psx_write_half(0x1F801074u, 0x0001u);
    g_debug_last_store_pc = 0;
    int32_t idx = 0, n = 0;
    const PsxImaskTraceRecord* ring = memory_get_imask_trace(&idx, &n);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(n, n0 + 2);
    // The ring wraps, so the advance of two is compared modulo its size.
    EXPECT_EQ(static_cast<uint32_t>(idx), (static_cast<uint32_t>(idx0) + 2) % PSX_IMASK_TRACE_SIZE);
    const PsxImaskTraceRecord& a = ring[(idx0) % PSX_IMASK_TRACE_SIZE];
    const PsxImaskTraceRecord& b = ring[(idx0 + 1) % PSX_IMASK_TRACE_SIZE];
    EXPECT_EQ(a.old_mask, 0u);
    EXPECT_EQ(a.new_mask, 0x81u);
    EXPECT_EQ(a.width, 8u);
    EXPECT_EQ(a.bit7_set, 1u);
    EXPECT_EQ(a.store_pc, 0x80012000u);
    EXPECT_EQ(b.new_mask, 0x01u);
    EXPECT_EQ(b.width, 16u);
    EXPECT_EQ(b.bit7_cleared, 1u);
    EXPECT_EQ(memory_get_imask_bit7_set_count(), set0 + 1);
    EXPECT_EQ(memory_get_imask_bit7_clear_count(), clr0 + 1);
    // Both output pointers are optional; this call just has to return.
    memory_get_imask_trace(nullptr, nullptr);
}

TEST_F(MemoryMap, InterruptStatusAcknowledge)
{
    const uint64_t acks = g_vblank_ack_count;
    // Bits written as 0 are cleared and bits written as 1 are kept, and lanes outside a narrow
    // store behave as if ones were written. So 0x7FF goes to 0x0FF with the byte store and to
    // 0x0FE with the word store.
    i_stat = 0x7FFu;
    psx_write_byte(0x1F801071u, 0x00u); // clears bits 8..10 only
    EXPECT_EQ(i_stat, 0x0FFu);
    psx_write_half(0x1F801072u, 0x0000u); // upper lanes: nothing there to clear
    EXPECT_EQ(i_stat, 0x0FFu);
    psx_write_word(0x1F801070u, 0xFFFFFFFEu); // ack VBLANK alone
    EXPECT_EQ(i_stat, 0x0FEu);
    // The count follows bit 0 going from 1 to 0, not the number of writes.
    EXPECT_EQ(g_vblank_ack_count, acks + 1);
    psx_write_word(0x1F801070u, 0xFFFFFFFEu); // already clear: no second count
    EXPECT_EQ(g_vblank_ack_count, acks + 1);
    EXPECT_EQ(psx_read_word(0x1F801070u), 0x0FEu);
    EXPECT_EQ(psx_read_byte(0x1F801070u), 0xFEu);
    EXPECT_EQ(psx_read_half(0x1F801072u), 0u);

    // Writing 0 while bit 0 is set clears it and counts one acknowledge.
    i_stat = 1;
    psx_write_word(0x1F801070u, 0);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(g_vblank_ack_count, acks + 2);
}

TEST_F(MemoryMap, InterruptRegistersDriveCauseIp2)
{
    uint32_t cause = 0;
    // The interrupt code keeps this pointer to a local variable, so it must be detached before the
    // case returns.
    psx_irq_set_cause_ptr(&cause);
    i_stat = 0x8u;
    psx_write_word(0x1F801074u, 0);
    EXPECT_EQ(cause & 0x400u, 0u);
    // Bit 10 of the cause, IP2, is on while a pending bit is also unmasked. Source 3 is pending,
    // so unmasking it raises the bit, and acknowledging it drops the bit again.
    psx_write_word(0x1F801074u, 0x8u);
    EXPECT_EQ(cause & 0x400u, 0x400u);
    psx_write_word(0x1F801070u, ~0x8u);
    EXPECT_EQ(cause & 0x400u, 0u);
    psx_irq_set_cause_ptr(nullptr);
}

TEST_F(MemoryMap, OpenBusRule)
{
    // The size picks the access width in bytes. Reads and writes have separate flags because a
    // device may serve one and not the other at the same width.
    struct {
        uint32_t addr;
        int size;
        bool read_counted, write_counted;
    } rows[] = {
        {0x1F801814u, 2, true, true},   // GPU ports are word-only
        {0x1F801810u, 1, true, true},
        {0x1F801802u, 2, true, true},   // CD-ROM has no halfword access
        {0x1F801104u, 1, true, false},  // timers: byte reads are not served, byte writes merge
        {0x1F801050u, 1, true, false},  // serial byte reads stop at 0x1F80104F, writes do not
        {0x1F801C00u, 1, true, true},   // SPU: no byte access
        {0x1F801064u, 4, true, true},   // gaps between devices
        {0x1F801130u, 4, true, true},
        {0x1F802000u, 4, false, false}, // expansion 2: word and byte not counted
        {0x1F802041u, 1, false, false},
        {0x1F802FFEu, 2, true, true},   // ... but halfwords always are
        {0x1F803000u, 4, true, true},
    };
    for (auto& r : rows) {
        const uint64_t before = g_io_openbus_reads, wbefore = g_io_openbus_writes;
        uint32_t v = r.size == 4 ? psx_read_word(r.addr) : r.size == 2 ? psx_read_half(r.addr) : psx_read_byte(r.addr);
        // An uncounted read gives 0 here as well, so the counter is what tells the two kinds
        // apart.
        EXPECT_EQ(v, 0u) << std::hex << r.addr;
        EXPECT_EQ(g_io_openbus_reads - before, r.read_counted ? 1u : 0u) << std::hex << r.addr << " size " << r.size;
        if (r.size == 4)
            psx_write_word(r.addr, 0xFFFFFFFFu);
        else if (r.size == 2)
            psx_write_half(r.addr, 0xFFFFu);
        else
            psx_write_byte(r.addr, 0xFFu);
        EXPECT_EQ(g_io_openbus_writes - wbefore, r.write_counted ? 1u : 0u) << std::hex << r.addr << " size " << r.size;
    }
}

TEST_F(MemoryMap, DeviceAccessesAreCounted)
{
    const uint64_t n = g_mmio_access_count;
    const uint64_t ob = g_io_openbus_reads;
    (void)psx_read_word(0x1F801814u);
    (void)psx_read_byte(0x1F801000u);
    psx_write_half(0x1F801060u, 0);
    // One word read, one byte read and one halfword write, each a single access.
    EXPECT_EQ(g_mmio_access_count, n + 3);
    EXPECT_EQ(g_io_openbus_reads, ob) << "served registers are not open bus";
    // Non-device regions never count.
    (void)psx_read_word(0x80000000u);
    (void)psx_read_word(0x1F800000u);
    EXPECT_EQ(g_mmio_access_count, n + 3);
}

TEST_F(MemoryMap, NarrowAccessesReachWordDevices)
{
    // DMA channel 0 base address: halfword and byte lanes of one word register.
    psx_write_word(0x1F801080u, 0);
    psx_write_half(0x1F801082u, 0x0012u);
    psx_write_byte(0x1F801081u, 0x34u);
    // From 0, the halfword gives 0x00120000 and the byte in lane 1 gives 0x00123400.
    EXPECT_EQ(psx_read_word(0x1F801080u), 0x00123400u);
    EXPECT_EQ(psx_read_half(0x1F801082u), 0x0012u);
    EXPECT_EQ(psx_read_byte(0x1F801081u), 0x34u);
    psx_write_word(0x1F801080u, 0);
    // Root counter 0 target: the byte write merges into the register's current value.
    psx_write_half(0x1F801108u, 0x0056u);
    psx_write_byte(0x1F801109u, 0x12u);
    // The low byte 0x56 survives the byte store to the upper lane, which gives 0x1256.
    EXPECT_EQ(psx_read_half(0x1F801108u), 0x1256u);
    EXPECT_EQ(psx_read_word(0x1F801108u), 0x1256u);
    psx_write_word(0x1F801108u, 0);
}

TEST_F(MemoryMap, GpustatWordReadMatchesThePort)
{
    // Compared with the GPU's own answer rather than a constant, so the check does not depend on
    // the state the GPU is in.
    EXPECT_EQ(psx_read_word(0x1F801814u), gpu_read_gpustat());
}

TEST_F(MemoryMap, IsolatedCacheDropsStores)
{
    psx_write_word(0x80000100u, 0x11111111u);
    // Bit 16 of the status register isolates the cache. The bus keeps the pointer and not a copy,
    // which is why setting the variable to 0 further down lets stores through at once.
    uint32_t sr = 0x00010000u;
    memory_set_sr_ptr(&sr);
    EXPECT_EQ(memory_get_sr(), 0x00010000u);
    psx_write_word(0x80000100u, 0x22222222u);
    psx_write_half(0x80000100u, 0x3333u);
    psx_write_byte(0x80000100u, 0x44u);
    psx_write_word(0x1F800000u, 0x55555555u);
    EXPECT_EQ(psx_read_word(0x80000100u), 0x11111111u);
    // Nothing set the scratchpad beforehand, so the case can only say that the stored value did
    // not arrive.
    EXPECT_NE(psx_read_word(0x1F800000u), 0x55555555u);
    sr = 0;
    psx_write_byte(0x80000100u, 0x44u);
    EXPECT_EQ(psx_read_word(0x80000100u), 0x11111144u);
    // The pointer leads to a local variable and must not outlive the case.
    memory_set_sr_ptr(nullptr);
    EXPECT_EQ(memory_get_sr(), 0u);
}

TEST_F(MemoryMap, StoreCountAndLowBootScratch)
{
    const uint64_t n = g_guest_store_count;
    psx_write_word(0x80000000u, 0xFFFFFFFFu);
    psx_write_word(0x8000000Cu, 0xFFFFFFFFu);
    psx_write_half(0xC0000000u, 1); // ignored stores count too
    psx_write_byte(0x80000010u, 0x5Au);
    EXPECT_EQ(g_guest_store_count, n + 4);
    memory_clear_low_boot_scratch();
    EXPECT_EQ(psx_read_word(0x80000000u), 0u);
    EXPECT_EQ(psx_read_word(0x8000000Cu), 0u);
    // The clear covers the first 16 bytes, 0x00 to 0x0F, so the byte at 0x10 keeps its value.
    EXPECT_EQ(psx_read_byte(0x80000010u), 0x5Au);
}

TEST_F(MemoryMap, GameStartStoreFilters)
{
    CPUState ctx{};
    // Before game start nothing is filtered.
    g_debug_last_store_pc = 0xBFC10A00u;
    psx_write_word(0x80000008u, 0x1234u);
    EXPECT_EQ(psx_read_word(0x80000008u), 0x1234u);

    g_debug_last_store_pc = 0;
    fntrace_mark_game_started(&ctx);
    // A store is dropped for a pair of address and PC, not for either alone: 0xBFC10A00 is
    // filtered at offsets 8 and 0xC but not at 0x10, and offset 0 is filtered for 0x800125AC but
    // not for 0x80012430.
    struct {
        uint32_t addr, pc;
        bool dropped;
    } rows[] = {
        {0x80000008u, 0xBFC10A00u, true}, {0x8000000Cu, 0xBFC10A00u, true}, {0x80000010u, 0xBFC10A00u, false},
        {0x80000000u, 0xBFC04E90u, true}, {0x80000000u, 0x800125ACu, true}, {0x80000004u, 0xBFC04E90u, false},
        {0x80000000u, 0x80012430u, false},
    };
    for (auto& r : rows) {
        // The PC is 0 here, so this store passes and gives a known start: a dropped store then
        // reads 0 and an accepted one 0xA5A5A5A5.
        psx_write_word(r.addr, 0);
        g_debug_last_store_pc = r.pc;
        psx_write_word(r.addr, 0xA5A5A5A5u);
        g_debug_last_store_pc = 0;
        EXPECT_EQ(psx_read_word(r.addr), r.dropped ? 0u : 0xA5A5A5A5u) << std::hex << r.addr << " pc " << r.pc;
    }
    // Halfword and byte stores are never filtered.
    g_debug_last_store_pc = 0xBFC10A00u;
    psx_write_half(0x80000008u, 0x7777u);
    psx_write_byte(0x8000000Au, 0x66u);
    g_debug_last_store_pc = 0;
    // The loop left this word at 0; the halfword makes it 0x00007777 and the byte in lane 2 makes
    // it 0x00667777.
    EXPECT_EQ(psx_read_word(0x80000008u), 0x00667777u);
    fntrace_set_game_range(0x80010000u, 0); // clears the latch again
}

} // namespace
