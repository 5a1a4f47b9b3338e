// The open BIOS profile reads back through the profile reader with the image's real layout.
#include <gtest/gtest.h>

#include "config/bios_profile.h"
#include "guest/bios/openbios_layout.h"

// Loads the open BIOS profile and compares its addresses, vector tables and copy windows with the
// constants of the layout header, so a change to one without the other fails here.
TEST(BiosProfile, OpenBiosProfileDescribesTheImageLayout) {
    const auto cfg = PSXVarnokV4::load_bios_config(PSX_SOURCE_DIR "/guest/bios/openbios.toml");
    EXPECT_EQ(cfg.load_address, 0xBFC00000u);
    EXPECT_EQ(cfg.entry_pc, 0xBFC00000u);
    EXPECT_EQ(cfg.text_size, OB_ROM_BYTES);
    EXPECT_TRUE(cfg.image_redistributable);
    EXPECT_EQ(cfg.out_stem, "openbios");
    // The mask strips the segment bits, since the profile holds a physical address here.
    EXPECT_EQ(cfg.shell_entry_phys, OB_SHELL_RAM & 0x1FFFFFFFu);
    EXPECT_EQ(cfg.deliver_event_ret, OB_DELIVER_EVENT_RET);
    // ASSERT, because the lines below index the elements and a short list must stop the test
    // first.
    ASSERT_EQ(cfg.bios_vectors.size(), 3u);
    EXPECT_EQ(cfg.bios_vectors[0].ram_addr, 0xA0u);
    EXPECT_EQ(cfg.bios_vectors[0].table_ram_addr, 0x200u);
    EXPECT_EQ(cfg.bios_vectors[1].table_ram_addr, OB_B_TABLE & 0x1FFFFFFFu);
    EXPECT_EQ(cfg.bios_vectors[1].table_count, static_cast<int32_t>(OB_B_COUNT));
    EXPECT_EQ(cfg.bios_vectors[2].table_ram_addr, OB_C_TABLE & 0x1FFFFFFFu);
    EXPECT_EQ(cfg.bios_vectors[2].table_count, static_cast<int32_t>(OB_C_COUNT));
    // Register 9 holds the function number in a kernel call.
    for (const auto& v : cfg.bios_vectors) EXPECT_EQ(v.index_reg, 9);
    ASSERT_EQ(cfg.address_copies.size(), 2u);
    const auto& k = cfg.address_copies[0];
    EXPECT_EQ(k.rom_lo, 0x1FC00000u + OB_KERNEL_ROM_OFFSET);
    // The upper bound is inclusive, hence the - 1.
    EXPECT_EQ(k.rom_hi, 0x1FC00000u + OB_KERNEL_ROM_OFFSET + OB_KERNEL_MAX - 1);
    EXPECT_EQ(k.ram_lo, OB_KERNEL_RAM & 0x1FFFFFFFu);
    EXPECT_TRUE(k.dispatch_ram);
    EXPECT_TRUE(k.kernel_bless);
    const auto& s = cfg.address_copies[1];
    EXPECT_EQ(s.rom_lo, 0x1FC00000u + OB_SHELL_ROM_OFFSET);
    EXPECT_EQ(s.rom_hi, 0x1FC00000u + OB_SHELL_ROM_OFFSET + OB_SHELL_MAX - 1);
    // Unlike the kernel window, the shell is not dispatched by its RAM address.
    EXPECT_FALSE(s.dispatch_ram);
    EXPECT_EQ(s.ram_lo, OB_SHELL_RAM & 0x1FFFFFFFu);
    EXPECT_FALSE(s.kernel_bless);
}
