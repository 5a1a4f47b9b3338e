// Boot from the reset vector to the booted program's first instruction, under the interpreter:
// guest cycles and host time, from the ROM's embedded program and from a disc.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cdrom/cdrom.h"
#include "devices/dma/dma.h"
#include "tests/support/bios_boot_runner.cpp"

namespace {

namespace fs = std::filesystem;

// Fills dir/root with the boot configuration and the executable, then has genisoimage pack that
// folder. The image goes beside root rather than into it, so it is not part of its own input. A
// failed copy or a nonzero exit status gives false.
bool make_disc(const fs::path& dir, const fs::path& iso) {
    fs::create_directories(dir / "root");
    // The name after the backslash must match the copied file's name below, since the booted ROM
    // finds the program through this line.
    std::ofstream(dir / "root" / "SYSTEM.CNF") << "BOOT = cdrom:\\BOOTTEST.EXE;1\r\n";
    std::error_code ec;
    fs::copy_file(PSX_BINARY_DIR "/guest/bios/ob_boottest.exe", dir / "root" / "BOOTTEST.EXE",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    const std::string cmd = "genisoimage -quiet -o '" + iso.string() + "' '" + (dir / "root").string() + "'";
    return std::system(cmd.c_str()) == 0;
}

// The context is static, so both calls share one CPUState, and the reset at the start of the timed
// span sets it up again for the given ROM. A null disc is replaced by a path meant not to exist.
void measure(const char* name, const char* rom, const char* disc) {
    static CPUState ctx;
    const auto t0 = std::chrono::steady_clock::now();
    bios_boot_reset(&ctx, rom);
    dma_init();
    cdrom_init(disc ? disc : "/nonexistent/no-disc.iso");
    // The cycle limit ends a boot that never gets to 0x80010000; a watch_cycle of zero is then
    // taken as failure.
    const BiosBootResult r = bios_boot_run(&ctx, 200'000'000ull, 0x80010000u);
    const auto t1 = std::chrono::steady_clock::now();
    if (!r.watch_cycle) {
        std::printf("bench: %s: failed (program entry not reached)\n", name);
        return;
    }
    // If the run took 10 ms for 1,000,000 instructions and the entry came after 400,000, the
    // reported host time is 4 ms.
    const double total_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    // Host time to the entry, scaled from the whole run by instructions.
    const double entry_ms = total_ms * static_cast<double>(r.watch_instructions) / static_cast<double>(r.instructions);
    std::printf("bench: %s_guest_cycles: %llu cycles\n", name, static_cast<unsigned long long>(r.watch_cycle));
    std::printf("bench: %s_guest_instructions: %llu instructions\n", name,
                static_cast<unsigned long long>(r.watch_instructions));
    std::printf("bench: %s_host_time: %.2f ms\n", name, entry_ms);
}

} // namespace

int main() {
    measure("boot_embedded", PSX_BINARY_DIR "/guest/bios/openbios_boottest.bin", nullptr);
    const fs::path dir = fs::temp_directory_path() / "psx_bench_boot";
    fs::remove_all(dir);
    const fs::path iso = dir / "disc.iso";
    if (make_disc(dir, iso)) measure("boot_disc", PSX_BINARY_DIR "/host/bios/openbios.bin", iso.string().c_str());
    else std::printf("bench: boot_disc: failed (genisoimage)\n");
    fs::remove_all(dir);
    return 0;
}
