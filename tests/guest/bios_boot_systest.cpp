// Reset vector -> open BIOS (reset code, kernel, shell) -> embedded test program, all under
// the interpreter with the real cycle model, root counters and VBLANK.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/bus/memory.h"
#include "devices/dma/dma.h"
#include "guest/bios/openbios_layout.h"
#include "support/bios_boot_runner.h"
#include "support/disc_builder.h"

namespace {

const char* test_rom() { return PSX_BINARY_DIR "/guest/bios/openbios_boottest.bin"; }
const char* plain_rom() { return PSX_BINARY_DIR "/host/bios/openbios.bin"; }
const char* boottest_exe() { return PSX_BINARY_DIR "/guest/bios/ob_boottest.exe"; }
const char* console_rom() { return PSX_BINARY_DIR "/guest/bios/openbios_consoleprog.bin"; }

std::vector<uint8_t> read_all(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

uint32_t ram_word(uint32_t address) { return le32(memory_get_ram_ptr() + (address & 0x1FFFFCu)); }

const std::string kExpectedTty = kBoottestTty;

// Memory control, RAM size and cache control as the console's kernel leaves them for a program
// it starts (guest/bios/bus-setup-facts.md), read through the bus. The boot test program does
// not touch them, so after its run they still hold what it started with.
void expect_bus_set_up_of_a_booted_program() {
    static const struct { uint32_t address, value; } kTable[] = {
        {0x1F801000u, 0x1F000000u}, {0x1F801004u, 0x1F802000u}, {0x1F801008u, 0x0013243Fu},
        {0x1F80100Cu, 0x00003022u}, {0x1F801010u, 0x0013243Fu}, {0x1F801014u, 0x200931E1u},
        {0x1F801018u, 0x00020943u}, {0x1F80101Cu, 0x00070777u}, {0x1F801020u, 0x0000132Cu},
        {0x1F801060u, 0x00000B88u}, {0xFFFE0130u, 0x0001E988u}};
    for (const auto& row : kTable)
        EXPECT_EQ(psx_read_word(row.address), row.value) << std::hex << row.address;
}

TEST(BiosBoot, RomLayoutMatchesTheImageWindows) {
    const auto rom = read_all(plain_rom());
    ASSERT_EQ(rom.size(), 524288u);
    // Reset code: the first stores set ROM timing, 0x0013243F to 0x1F801010 (lui/ori pair).
    EXPECT_EQ(le32(&rom[0]) >> 16, 0x3C08u); // lui t0, 0x1F80
    // Kernel image at 0x1E4D4: its first word is the entry (lui sp, 0x801F).
    EXPECT_EQ(le32(&rom[OB_KERNEL_ROM_OFFSET]), 0x3C1D801Fu);
    // No embedded program in the built-in image.
    EXPECT_NE(le32(&rom[OB_EMBED_ROM_OFFSET]), OB_EMBED_MAGIC);
    const auto test = read_all(test_rom());
    ASSERT_EQ(test.size(), 524288u);
    EXPECT_EQ(le32(&test[OB_EMBED_ROM_OFFSET]), OB_EMBED_MAGIC);
    EXPECT_EQ(std::memcmp(&test[OB_EMBED_ROM_OFFSET + 16], "PS-X EXE", 8), 0);
}

TEST(BiosBoot, ResetToEmbeddedProgramPrintsHandlesInterruptsAndSwitchesThreads) {
    static CPUState ctx;
    bios_boot_reset(&ctx, test_rom());
    const BiosBootResult r = bios_boot_run(&ctx, 400'000'000ull, 0x80010000u);
    ASSERT_EQ(r.status, BiosBootResult::kExited)
        << "pc " << std::hex << r.final_pc << " insn " << r.unsupported_insn << " "
        << r.unsupported_reason << "\nTTY:\n" << bios_tty_text();
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(bios_tty_text(),
              kShellEmbeddedIntro + kExpectedTty);
    EXPECT_GT(r.rom_instructions, 0u);
    EXPECT_NE(r.watch_cycle, 0u) << "the program's entry was never reached";
    // At least three VBLANKs and three timer-2 interrupts were taken, so three frames passed.
    EXPECT_GE(r.interrupts, 6u);
    EXPECT_GE(r.cycles, 3ull * 564480ull);
    std::printf("boot: %llu instructions, %llu cycles, %llu interrupts, entry at cycle %llu\n",
                (unsigned long long)r.instructions, (unsigned long long)r.cycles,
                (unsigned long long)r.interrupts, (unsigned long long)r.watch_cycle);
    // Kernel data the core reads: vectors in the stub form, table of tables.
    for (uint32_t v : {0xA0u, 0xB0u, 0xC0u}) {
        EXPECT_EQ(ram_word(v) >> 16, 0x3C08u) << std::hex << v;
        EXPECT_EQ(ram_word(v + 4) >> 16, 0x2508u) << std::hex << v;
        EXPECT_EQ(ram_word(v + 8), 0x01000008u);
        EXPECT_EQ(ram_word(v + 12), 0u);
    }
    EXPECT_EQ(ram_word(0x80) >> 16, 0x3C1Au);
    EXPECT_EQ(ram_word(0x84) >> 16, 0x275Au);
    EXPECT_EQ(ram_word(0x88), 0x03400008u);
    const uint32_t target = (ram_word(0x80) << 16) +
                            static_cast<uint32_t>(static_cast<int16_t>(ram_word(0x84) & 0xFFFF));
    EXPECT_GE(target, 0x80000500u);
    EXPECT_LT(target, 0x80004BA0u);
    EXPECT_EQ(ram_word(0x124), 16u * 0x1Cu);
    EXPECT_EQ(ram_word(0x114), 4u * 0xC0u);
    EXPECT_EQ(ram_word(ram_word(0x108)), ram_word(0x110)); // back on thread 0
    EXPECT_EQ(ram_word(0x60), 2u);
    // Nothing of the kernel's lands in the words cleared at game start or on the sentinel.
    for (uint32_t a = 0; a < 0x10; a += 4) EXPECT_EQ(ram_word(a), 0u);
    EXPECT_EQ(ram_word(0x48), 0u);
}

TEST(BiosBoot, BusSetUpAtProgramStartFollowsTheTable) {
    static CPUState ctx;
    bios_boot_reset(&ctx, test_rom());
    // Before the reset code runs the registers are clear, so every value below was written.
    EXPECT_EQ(psx_read_word(0x1F801020u), 0u);
    const BiosBootResult r = bios_boot_run(&ctx, 400'000'000ull);
    ASSERT_EQ(r.status, BiosBootResult::kExited);
    expect_bus_set_up_of_a_booted_program();
}

// printf against the host's printf, a program's putchar and unresolved-exception functions in
// the kernel's tables, all from code above the game text window.
TEST(BiosBoot, ConsoleProgramPrintfTableHooksAndAddressErrors) {
    static CPUState ctx;
    bios_boot_reset(&ctx, console_rom());
    const BiosBootResult r = bios_boot_run(&ctx, 100'000'000ull);
    ASSERT_EQ(r.status, BiosBootResult::kExited) << "pc " << std::hex << r.final_pc << "\nTTY:\n"
                                                 << bios_tty_text();
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(bios_tty_text(), kShellEmbeddedIntro + consoleprog_expected_tty());
}

TEST(BiosBoot, KernelWindowIsTheRomImageAfterBoot) {
    static CPUState ctx;
    bios_boot_reset(&ctx, test_rom());
    const BiosBootResult r = bios_boot_run(&ctx, 400'000'000ull);
    ASSERT_EQ(r.status, BiosBootResult::kExited);
    // The kernel never stores into its own code window.
    const uint8_t* rom = memory_get_bios_ptr();
    EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x500, rom + OB_KERNEL_ROM_OFFSET, OB_KERNEL_MAX), 0);
}

// Kernel calls checked against their C-library meaning (printf formats as C's printf prints them).
TEST(BiosBoot, KernelCallsGiveTheirDocumentedResults) {
    static CPUState ctx;
    bios_boot_reset(&ctx, PSX_BINARY_DIR "/guest/bios/openbios_kcalls.bin");
    const BiosBootResult r = bios_boot_run(&ctx, 50'000'000ull);
    ASSERT_EQ(r.status, BiosBootResult::kExited) << "pc " << std::hex << r.final_pc << "\nTTY:\n"
                                                 << bios_tty_text();
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(bios_tty_text(),
              "openbios\r\nshell: booting the embedded program\r\n"
              "cat openbios 8\r\n"
              "ncpy 98 0 0 x\r\n"
              "ncmp 0 1 1\r\n"
              "chr 1 3 1\r\n"
              "str 3 1\r\n"
              "spn 4 2 1\r\n"
              "mem 1 0\r\n"
              "move 121234\r\n"
              "move 123434\r\n"
              "memchr 3\r\n"
              "case Q q 7 35 9999999\r\n"
              "strtol -123 abc 31 255 10\r\n"
              "abs 5\r\n"
              "jump 1\r\n"
              "fmt [0000beef] [+5] [ 7] [010] [0xff] [004] [ab    ] [xy] [   9] [-1] [1234] [4000000000]\r\n"
              "count 89\r\n"
              "tab     x\r\n");
}

// A disc made here: SYSTEM.CNF names the same program in a folder, with an argument.
TEST(BiosBoot, DiscBootRunsTheSameProgram) {
    disc_test::TempDir dir;
    const auto exe = disc_test::read_bytes(boottest_exe());
    ASSERT_GT(exe.size(), 0x800u);
    const auto iso = disc_test::make_boottest_disc(dir.path(), exe);
    ASSERT_FALSE(iso.empty());
    static CPUState ctx;
    bios_boot_reset(&ctx, plain_rom());
    dma_init();
    cdrom_init(iso.string().c_str());
    const BiosBootResult r = bios_boot_run(&ctx, 600'000'000ull, 0x80010000u);
    ASSERT_EQ(r.status, BiosBootResult::kExited) << "pc " << std::hex << r.final_pc << "\nTTY:\n"
                                                 << bios_tty_text();
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(bios_tty_text(), kShellDiscIntro + kExpectedTty);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory_get_ram_ptr() + 0x180)), "fast");
    expect_bus_set_up_of_a_booted_program();
    std::printf("disc boot: entry at cycle %llu\n", (unsigned long long)r.watch_cycle);
}

TEST(BiosBoot, NoProgramAndNoDiscStopsWithASystemError) {
    static CPUState ctx;
    bios_boot_reset(&ctx, plain_rom());
    dma_init();
    cdrom_init("/nonexistent/openbios-no-disc.iso"); // unmounts whatever an earlier test left
    const BiosBootResult r = bios_boot_run(&ctx, 60'000'000ull);
    EXPECT_EQ(r.status, BiosBootResult::kBudget);
    EXPECT_EQ(bios_tty_text(),
              "openbios\r\nshell: booting the disc\r\n"
              "openbios: cannot load cdrom:PSX.EXE;1\r\n"
              "\r\nopenbios: system error D 38c\r\n");
}

} // namespace
