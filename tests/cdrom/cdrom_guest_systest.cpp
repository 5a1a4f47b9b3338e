// A guest program reads a known file from an ISO9660 test disc through the CD-ROM ports and DMA
// channel 3, run by the interpreter; the bytes in guest RAM must equal the file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "cdrom/cdrom.h"
#include "cdrom/iso_reader.h"
#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "devices/dma/dma.h"
#include "support/core_bus_bios.h"
#include "support/disc_builder.h"
#include "support/toolchain_guest_map.h"

namespace {

// Builds an ISO image, looks up DATA.BIN with the host-side reader, and hands its LBA and sector
// count to the guest through the args symbol. After the run, the guest's results words and buffer
// are read straight from RAM. Memory must be initialised before the program is loaded, and the
// arguments are poked after that load so that it cannot overwrite them.
void poke32(uint32_t address, uint32_t v) { std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFCu), &v, 4); }
// The mask drops the segment bits and aligns to a word: 0x80012346 reads RAM offset 0x12344.
uint32_t peek32(uint32_t address)
{
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return v;
}

TEST(CdromGuest, ReadsAFileByteForByteUnderTheInterpreter)
{
    disc_test::TempDir dir;
    // The 777 extra bytes make the last sector a partial one.
    const size_t file_bytes = 5 * 2048 + 777;
    const auto content = disc_test::pattern_bytes(file_bytes, 0xC0FFEE);
    ASSERT_TRUE(disc_test::write_tree(dir / "root", {{"PADDING.BIN", disc_test::pattern_bytes(3000, 1)},
                                                      {"DATA.BIN", content}}));
    const auto iso = dir / "disc.iso";
    ASSERT_TRUE(disc_test::make_iso(dir / "root", iso, "CDTEST"));
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(iso.string()));
    PS1::ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("DATA.BIN", entry));
    ASSERT_EQ(entry.size, file_bytes);
    // Rounds up: 11,017 bytes give 13,064 / 2048, so 6 sectors.
    const uint32_t sectors = (entry.size + 2047) / 2048;

    const auto bios_dir = core_bus_test::make_temp_dir("cdrom_guest");
    memory_init(core_bus_test::write_counting_bios(bios_dir, PSX_BIOS_BYTES).c_str());
    std::filesystem::remove_all(bios_dir);
    CPUState c;
    ASSERT_EQ(psx_harness_load_exe_file(&c, PSX_CDROM_READ_EXE), 1);
    dma_init();
    cdrom_init(iso.string().c_str());
    const auto syms = psx_test_read_guest_map(PSX_CDROM_READ_MAP);
    const uint32_t args = psx_test_guest_symbol(syms, "args");
    const uint32_t results = psx_test_guest_symbol(syms, "results");
    const uint32_t buffer = psx_test_guest_symbol(syms, "buffer");
    poke32(args, entry.lba);
    poke32(args + 4, sectors);

    const PsxHarnessResult r = psx_harness_run(&c, 200000000);
    ASSERT_EQ(r.status, PSX_HARNESS_EXITED) << "pc " << std::hex << r.final_pc;
    // Checked first, since the other result words mean little if the guest did not report success.
    EXPECT_EQ(peek32(results + 4), 0x600Du);
    EXPECT_EQ(peek32(results), 0u) << "interrupt types the guest did not expect";
    EXPECT_EQ(peek32(results + 8), sectors);
    const uint8_t* ram = memory_get_ram_ptr() + (buffer & 0x1FFFFFu);
    // Compares the 11,017 file bytes, not the full 12,288 of six sectors, so the last sector's
    // tail is not checked.
    EXPECT_EQ(std::memcmp(ram, content.data(), content.size()), 0);
    // Double speed: the first sector 451,584 cycles after ReadN, then one per 225,792.
    EXPECT_GE(r.cycles, 451584u + (sectors - 1) * 225792u);
}

} // namespace
