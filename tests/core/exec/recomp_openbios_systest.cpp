// The open BIOS translated as image A: the registry holds it alone, it is the bundled image,
// its descriptor carries the ROM's identity and its entry points exist under their keys.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/psx_host_ops.h"

extern "C" {
extern const PsxBiosBackend OpenBIOS_psx_backend;
void OpenBIOS_func_1FC00000(CPUState* ctx); // reset
void OpenBIOS_func_00000500(CPUState* ctx); // kernel entry (ROM 0x1FC1E4D4)
void OpenBIOS_func_1FC0A500(CPUState* ctx); // shell entry (RAM 0x30000)
}

namespace {

// Reads in binary mode so no byte is translated. A file that cannot be opened yields an empty
// vector, which the size check in the caller turns into a failure.
std::vector<uint8_t> read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RecompOpenBios, RegistryHoldsImageAAloneAsTheBundledImage) {
    EXPECT_EQ(psx_bios_registry_count, 1u);
    EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_backend);
    EXPECT_EQ(psx_bios_find("OPENBIOS"), &OpenBIOS_psx_backend);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    EXPECT_EQ(g_psx_cps_mode, 1);
}

TEST(RecompOpenBios, DescriptorCarriesTheRomsIdentityAndLayout) {
    const std::vector<uint8_t> rom = read_all(RECOMP_OPENBIOS_ROM);
    // Stops here on a missing or cut file, before a checksum of the wrong bytes is compared.
    ASSERT_EQ(rom.size(), 524288u);
    const PsxBiosImage* img = OpenBIOS_psx_backend.image;
    EXPECT_EQ(img->rom_crc32, static_cast<uint32_t>(crc32(0, rom.data(), static_cast<uInt>(rom.size()))));
    FILE* p = popen((std::string("sha256sum '") + RECOMP_OPENBIOS_ROM + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    // sha256sum prints 64 hex digits before the file name. Reading just those leaves the last zero
    // byte as the terminator that the string comparison needs.
    char sum[65] = {};
    ASSERT_EQ(fread(sum, 1, 64, p), 64u);
    pclose(p);
    EXPECT_STREQ(img->sha256_text, sum);
    EXPECT_EQ(img->kernel_ram_base, 0x500u);
    EXPECT_EQ(img->kernel_ram_end, 0x4BA0u);
    // ROM address 0x1FC1E4D4 less the ROM base 0x1FC00000; these bytes correspond to RAM 0x500.
    EXPECT_EQ(img->kernel_rom_offset, 0x1E4D4u);
    EXPECT_EQ(img->shell_entry_anchor, 0x30000u);
    // A KSEG0 address, unlike the plain RAM offsets above: physical 0x530, inside the kernel
    // range.
    EXPECT_EQ(img->deliver_event_anchor, 0x80000530u);
    EXPECT_EQ(img->rom_length, 0x80000u);
    EXPECT_STREQ(img->name, "OPENBIOS");
    EXPECT_EQ(img->built_in, 1u);
    // With no bodies the loop below would pass without checking anything.
    EXPECT_GT(OpenBIOS_psx_backend.kernel_body_count, 0u);
    for (uint32_t i = 0; i < OpenBIOS_psx_backend.kernel_body_count; ++i) {
        const PsxBiosKernelBody& b = OpenBIOS_psx_backend.kernel_bodies[i];
        EXPECT_GE(b.body_start, 0x500u);
        // Ends are exclusive, so a body may end exactly at 0x4BA0, while its entry must lie below
        // its end.
        EXPECT_LE(b.body_end, 0x4BA0u);
        EXPECT_GE(b.entry, b.body_start);
        EXPECT_LT(b.entry, b.body_end);
    }
}

} // namespace
