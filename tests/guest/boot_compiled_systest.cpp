// Reset vector -> compiled open BIOS -> embedded test program, run by the scheduler through
// the headless boot harness, checked against the text the program and the kernel print and
// against the route each part of the boot took.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/bus/memory.h"
#include "guest/bios/openbios_layout.h"
#include "support/bios_boot_runner.h"
#include "support/boot_harness.h"
#include "support/disc_builder.h"

extern "C" const PsxBiosBackend OpenBIOS_psx_backend;

namespace {

const char* test_rom() { return PSX_BINARY_DIR "/guest/bios/openbios_boottest.bin"; }
const char* plain_rom() { return PSX_BINARY_DIR "/host/bios/openbios.bin"; }
const char* boottest_exe() { return PSX_BINARY_DIR "/guest/bios/ob_boottest.exe"; }
const char* console_rom() { return PSX_BINARY_DIR "/guest/bios/openbios_consoleprog.bin"; }
const char* console_exe() { return PSX_BINARY_DIR "/guest/bios/ob_consoleprog.exe"; }

const std::string kExpectedTty = std::string(kShellEmbeddedIntro) + kBoottestTty;

uint32_t ram_word(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

uint32_t rom_word(uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, memory_get_bios_ptr() + offset, 4);
    return w;
}

std::vector<uint8_t> read_all(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

BootHarnessOptions compiled_options() {
    BootHarnessOptions o;
    o.bios_path = test_rom();
    o.backend = &OpenBIOS_psx_backend;
    o.cycle_limit = 400'000'000ull;
    return o;
}

struct RouteCounts {
    uint64_t static_hits, dirty_insns, bless[6], mismatches;
};

RouteCounts counts() {
    RouteCounts c{g_dispatch_static_hits, g_dirty_ram_insns_run, {}, kbless_mismatches};
    psx_kernel_bless_stats(c.bless);
    return c;
}

// A harness run with the route counters read on both sides of it.
struct CountedBoot {
    BootHarnessResult r;
    RouteCounts before, after;
};

CountedBoot boot_counted(CPUState* ctx, const BootHarnessOptions& o) {
    CountedBoot b;
    b.before = counts();
    b.r = boot_harness_run(ctx, o);
    b.after = counts();
    return b;
}

TEST(BootCompiled, ResetToEmbeddedProgramThroughTheCompiledImage) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "boot_compiled_systest";
    std::filesystem::create_directories(dir);
    const std::string tty_path = (dir / "tty.txt").string(), ram_path = (dir / "ram.bin").string(),
                      vram_path = (dir / "vram.bin").string();
    static CPUState ctx;
    BootHarnessOptions o = compiled_options();
    o.tty_out = tty_path.c_str();
    o.ram_dump = ram_path.c_str();
    o.vram_dump = vram_path.c_str();
    const auto [r, before, after] = boot_counted(&ctx, o);
    ASSERT_TRUE(r.activated);
    ASSERT_TRUE(r.exited) << "cycles " << r.cycles << " frames " << r.frames << "\nTTY:\n" << r.tty;
    EXPECT_FALSE(r.cycle_limit_hit);
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.tty, kExpectedTty);
    // The program waits for three VBLANK events.
    EXPECT_GE(r.frames, 3u);
    EXPECT_GE(r.cycles, 3ull * 564480ull);

    // Both routes ran: compiled ROM and kernel bodies, interpreted shell and program.
    EXPECT_GT(after.static_hits, before.static_hits);
    EXPECT_GT(after.dirty_insns, before.dirty_insns);
    EXPECT_GT(after.bless[3], before.bless[3]) << "no kernel body ran natively";
    EXPECT_EQ(after.mismatches, before.mismatches);
    // Before game start the shell's window 0x30000-0x37FFF is interpreted: its entry went
    // through the dirty-RAM route, as did the program's entry.
    const PsxDirtyPcRecord* shell = dirty_ram_pc_record(0x30000u);
    ASSERT_NE(shell, nullptr);
    EXPECT_GT(shell->dispatches, 0u);
    EXPECT_GT(shell->insns, 0u);

    // The outputs: the TTY file as returned, RAM and VRAM dumps of their full size with the
    // kernel's ring inside the RAM dump.
    const auto tty_file = read_all(tty_path);
    EXPECT_EQ(std::string(tty_file.begin(), tty_file.end()), r.tty);
    const auto ram = read_all(ram_path);
    ASSERT_EQ(ram.size(), 2u * 1024u * 1024u);
    uint32_t magic;
    std::memcpy(&magic, &ram[OB_TTY_RING & 0x1FFFFFu], 4);
    EXPECT_EQ(magic, OB_TTY_RING_MAGIC);
    EXPECT_EQ(read_all(vram_path).size(), 1024u * 512u * 2u);
    std::filesystem::remove_all(dir);
}

TEST(BootCompiled, SameTextAsTheInterpreterRoute) {
    static CPUState ctx;
    const BootHarnessResult compiled = boot_harness_run(&ctx, compiled_options());
    ASSERT_TRUE(compiled.exited);
    bios_boot_reset(&ctx, test_rom());
    const BiosBootResult interp = bios_boot_run(&ctx, 400'000'000ull);
    ASSERT_EQ(interp.status, BiosBootResult::kExited);
    EXPECT_EQ(bios_tty_text(), compiled.tty);
    EXPECT_EQ(interp.exit_code, compiled.exit_code);
}

// The kernel body that holds the exception handler gets one byte changed once the kernel is
// in RAM: a nop becomes "or zero, zero, zero", so the guest sees the same program, but the
// RAM no longer matches the ROM and the body must run interpreted.
uint32_t s_patched_at = 0;

void patch_kernel_nop(uint64_t) {
    if (s_patched_at) return;
    if (std::memcmp(memory_get_ram_ptr() + 0x500, memory_get_bios_ptr() + OB_KERNEL_ROM_OFFSET, 0x100) != 0)
        return; // not copied yet
    const uint32_t handler = (ram_word(0x80) << 16) + static_cast<uint32_t>(static_cast<int16_t>(ram_word(0x84) & 0xFFFF));
    const uint32_t h = handler & 0x1FFFFFu;
    for (uint32_t i = 0; i < psx_bios_kernel_body_count; ++i) {
        const PsxBiosKernelBody& b = psx_bios_kernel_bodies[i];
        if (h < b.body_start || h >= b.body_end) continue;
        for (uint32_t a = b.body_start; a < b.body_end; a += 4) {
            if (ram_word(a) != 0 || rom_word(OB_KERNEL_ROM_OFFSET + (a - 0x500u)) != 0) continue;
            psx_write_word(0x80000000u | a, 0x00000025u);
            s_patched_at = a;
            return;
        }
    }
}

TEST(BootCompiled, KernelByteChangedInRamRunsInterpretedWithTheSameText) {
    static CPUState ctx;
    BootHarnessOptions o = compiled_options();
    o.on_vblank = patch_kernel_nop;
    s_patched_at = 0;
    const auto [r, before, after] = boot_counted(&ctx, o);
    ASSERT_NE(s_patched_at, 0u) << "no nop found in the handler's kernel body";
    ASSERT_TRUE(r.exited) << "TTY:\n" << r.tty;
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.tty, kExpectedTty);
    EXPECT_EQ(ram_word(s_patched_at), 0x00000025u);
    EXPECT_GT(after.mismatches, before.mismatches) << "the changed body was never refused";
    EXPECT_GT(after.dirty_insns, before.dirty_insns);
}

// The plain image (nothing embedded) boots the program from a disc made here: SYSTEM.CNF names
// it in a folder, with an argument. The shell announces the disc, then the program's own text.
TEST(BootCompiled, PlainImageBootsTheProgramFromADisc) {
    disc_test::TempDir dir;
    const auto exe = disc_test::read_bytes(boottest_exe());
    ASSERT_GT(exe.size(), 0x800u);
    const auto iso = disc_test::make_boottest_disc(dir.path(), exe);
    ASSERT_FALSE(iso.empty());
    const std::string iso_path = iso.string();
    static CPUState ctx;
    BootHarnessOptions o = compiled_options();
    o.bios_path = plain_rom();
    o.disc_path = iso_path.c_str();
    o.cycle_limit = 600'000'000ull;
    const auto [r, before, after] = boot_counted(&ctx, o);
    ASSERT_TRUE(r.activated);
    ASSERT_TRUE(r.exited) << "cycles " << r.cycles << " frames " << r.frames << "\nTTY:\n" << r.tty;
    EXPECT_FALSE(r.cycle_limit_hit);
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.tty, std::string(kShellDiscIntro) + kBoottestTty);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory_get_ram_ptr() + 0x180)), "fast");
    // Compiled ROM and kernel bodies, interpreted shell and program loaded from the disc.
    EXPECT_GT(after.static_hits, before.static_hits) << "no compiled code ran";
    EXPECT_GT(after.dirty_insns, before.dirty_insns);
    EXPECT_EQ(after.mismatches, before.mismatches);
    // Leave no disc mounted for whatever runs next.
    cdrom_init("/nonexistent/boot-compiled-no-disc.iso");
}

// A program whose code lies at 0x80038000 and above (inside the shell's RAM window, outside the
// game text window) runs as the booted program from the ROM and from a disc alike.
TEST(BootCompiled, ProgramAboveTheTextWindowGivesTheSameTextFromRomAndDisc) {
    static CPUState ctx;
    BootHarnessOptions o = compiled_options();
    o.bios_path = console_rom();
    const BootHarnessResult rom = boot_harness_run(&ctx, o);
    ASSERT_TRUE(rom.exited) << "TTY:\n" << rom.tty;
    EXPECT_EQ(rom.exit_code, 5);
    EXPECT_EQ(rom.tty, kShellEmbeddedIntro + consoleprog_expected_tty());

    disc_test::TempDir dir;
    const auto iso = disc_test::make_boottest_disc(dir.path(), disc_test::read_bytes(console_exe()));
    ASSERT_FALSE(iso.empty());
    const std::string iso_path = iso.string();
    o.bios_path = plain_rom();
    o.disc_path = iso_path.c_str();
    o.cycle_limit = 600'000'000ull;
    const BootHarnessResult disc = boot_harness_run(&ctx, o);
    cdrom_init("/nonexistent/boot-compiled-no-disc.iso");
    ASSERT_TRUE(disc.exited) << "TTY:\n" << disc.tty;
    EXPECT_EQ(disc.exit_code, 5);
    EXPECT_EQ(disc.tty.substr(std::strlen(kShellDiscIntro)), rom.tty.substr(std::strlen(kShellEmbeddedIntro)));
}

} // namespace
