// Canonical dispatch keys under the open BIOS's windows: the reset vector keeps its ROM address,
// the kernel is keyed by its RAM copy, the shell by its ROM origin.
#include <gtest/gtest.h>

#include "core/exec/dispatch_image.h"
#include "guest/bios/openbios_layout.h"

TEST(BiosKeys, OpenBiosWindowsGiveTheExpectedKeys) {
    PsxDispatchImage img{};
    img.kernel_rom_lo = 0x1FC00000u + OB_KERNEL_ROM_OFFSET;
    img.kernel_rom_hi = img.kernel_rom_lo + OB_KERNEL_MAX - 1;
    img.kernel_ram_lo = OB_KERNEL_RAM & 0x1FFFFFu;
    img.kernel_ram_hi = img.kernel_ram_lo + OB_KERNEL_MAX - 1;
    img.shell_ram_lo = OB_SHELL_RAM & 0x1FFFFFu;
    img.shell_ram_size = OB_SHELL_MAX;
    img.shell_rom_origin = 0x1FC00000u + OB_SHELL_ROM_OFFSET;
    struct Case { uint32_t target, key; };
    const Case cases[] = {
        {0xBFC00000u, 0x1FC00000u}, // reset vector
        {0x80000500u, 0x00000500u}, // kernel entry in RAM
        {0x00000500u, 0x00000500u},
        {0xBFC1E4D4u, 0x00000500u}, // its ROM copy maps to the RAM key
        {0xBFC22B70u, 0x00004B9Cu}, // last kernel word
        {0x80030000u, 0x1FC0A500u}, // shell entry
        {0xA0043D40u, 0x1FC1E240u}, // last shell word
        {0x80043D44u, 0x00043D44u}, // past the shell: plain RAM
        {0x80010000u, 0x00010000u}, // game text
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_dispatch_canonical_key(&img, c.target), c.key) << std::hex << c.target;
}
