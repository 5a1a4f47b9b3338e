// Reset -> compiled open BIOS -> a program from a disc that drives the SPU: a sample uploaded
// by DMA, voice 1 keyed on into the reverb, the capture interrupt awaited and voice 1's capture
// buffer read back by DMA. The audio pump mixes at guest time through the headless harness.
#include <gtest/gtest.h>

#include <cstring>

#include "cdrom/cdrom.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "devices/spu/spu.h"
#include "support/open_bios_boot.h"
#include "support/disc_builder.h"
#include "support/toolchain_guest_map.h"


namespace {

uint32_t ram_word(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

TEST(SpuGuest, DmaUploadVoiceWithReverbAndCaptureReadBack) {
    disc_test::TempDir dir;
    const auto exe = disc_test::read_bytes(PSX_SPU_CAPTURE_EXE);
    ASSERT_GT(exe.size(), 0x800u);
    const auto iso = disc_test::make_boottest_disc(dir.path(), exe);
    ASSERT_FALSE(iso.empty());
    const std::string iso_path = iso.string();
    static CPUState ctx;
    BootHarnessOptions o = open_bios_boot_options(iso_path.c_str());
    o.cycle_limit = 800'000'000ull;
    o.audio_pump = true;
    const uint64_t pumps_before = g_spu_sample_service_pumps;
    const BootHarnessResult r = boot_harness_run(&ctx, o);
    const uint64_t boundary_pumps = g_spu_sample_service_pumps - pumps_before;
    cdrom_init("/nonexistent/spu-guest-no-disc.iso");
    ASSERT_TRUE(r.exited) << "cycles " << r.cycles << "\nTTY:\n" << r.tty;
    EXPECT_EQ(r.exit_code, 0);

    const auto syms = psx_test_read_guest_map(PSX_SPU_CAPTURE_MAP);
    const uint32_t results = psx_test_guest_symbol(syms, "results");
    const uint32_t capture = psx_test_guest_symbol(syms, "capture");
    const uint32_t sample = psx_test_guest_symbol(syms, "sample");
    EXPECT_EQ(ram_word(results + 20), 0x600Du);
    EXPECT_EQ(ram_word(results), 1u) << "interrupt 9 from the capture write";
    EXPECT_EQ(ram_word(results + 4) & 0x40u, 0x40u) << "SPUSTAT shows the IRQ flag";
    EXPECT_EQ(ram_word(results + 12) & 0x40u, 0u) << "acknowledged by SPUCNT bit 6";
    EXPECT_EQ(ram_word(results + 24), 1u) << "the second capture address raised too";
    EXPECT_EQ(ram_word(results + 16), 5u) << "the capture position went round";
    EXPECT_GT(r.audio_frames, 1024u);
    // While SPUCNT bit 6 was set the catch-up stopped at 768-cycle boundaries and mixed there.
    EXPECT_GT(boundary_pumps, 100u);

    // The sample went to sound RAM byte for byte.
    EXPECT_EQ(std::memcmp(spu_get_ram() + 0x1000, memory_get_ram_ptr() + (sample & 0x1FFFFFu), 64), 0);
    // Voice 1 steady: 768 per sample, interpolated with the tap sum 32640 (765), times the
    // envelope's 0x7FFF (764); every entry of the buffer read back is that value.
    const uint8_t* cap = memory_get_ram_ptr() + (capture & 0x1FFFFFu);
    for (int k = 0; k < 512; ++k) {
        int16_t v;
        std::memcpy(&v, cap + 2 * k, 2);
        ASSERT_EQ(v, 764) << "capture entry " << k;
    }
    EXPECT_EQ(std::memcmp(cap, spu_get_ram() + 0x800, 1024), 0);
    // The reverb wrote its work area at 0x78000.
    int written = 0;
    for (uint32_t a = 0x78000; a < 0x80000; a += 2) written += spu_get_ram()[a] | spu_get_ram()[a + 1];
    EXPECT_GT(written, 0);
}

} // namespace
