// The open BIOS as a compiled image: registered as image A with the ROM's identity and both
// anchors, so start-up's plan turns the kernel-call tier and the boot skip on for it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/sched/bios_hooks.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_image.h"
#include "guest/bios/openbios_layout.h"

// Holds the compiled BIOS backend's descriptor against the ROM file on disk and the layout header,
// then activates the backend and feeds its anchors to the hook planner. The expected length,
// CRC-32 and SHA-256 are worked out from the file at run time, so the descriptor and the ROM must
// come from the same build.
extern "C" const PsxBiosBackend OpenBIOS_psx_backend;

namespace {

const char* rom_path() { return PSX_BINARY_DIR "/host/bios/openbios.bin"; }

std::vector<uint8_t> read_all(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// SHA-256 from the system's sha256sum, an independent implementation.
std::string sha256sum(const char* path) {
    std::string out;
    FILE* p = popen((std::string("sha256sum '") + path + "'").c_str(), "r");
    if (!p) return out;
    char buf[128];
    // The digest is the first 64 characters of the line, with the file name after it. When popen
    // or the read fails the string stays empty, and the caller's length check stops the test.
    if (std::fgets(buf, sizeof buf, p)) out.assign(buf, 64);
    pclose(p);
    return out;
}

TEST(BiosCompiled, RegisteredAsBuiltInImageWithTheRomIdentity) {
    const PsxBiosImage* img = OpenBIOS_psx_backend.image;
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_backend);
    EXPECT_EQ(img->built_in, 1u);
    const auto rom = read_all(rom_path());
    ASSERT_EQ(rom.size(), 524288u);
    EXPECT_EQ(img->rom_length, rom.size());
    EXPECT_EQ(img->rom_crc32, static_cast<uint32_t>(crc32(0L, rom.data(), static_cast<uInt>(rom.size()))));
    const std::string sha = sha256sum(rom_path());
    ASSERT_EQ(sha.size(), 64u);
    EXPECT_EQ(std::string(img->sha256_text), sha);
    // The mask keeps the offset within 2 MB of RAM, so an address such as 0x80000500 becomes
    // 0x500. The end checked next is exclusive.
    EXPECT_EQ(img->kernel_ram_base, OB_KERNEL_RAM & 0x1FFFFFu);
    EXPECT_EQ(img->kernel_ram_end, (OB_KERNEL_RAM & 0x1FFFFFu) + OB_KERNEL_MAX);
    EXPECT_EQ(img->kernel_rom_offset, OB_KERNEL_ROM_OFFSET);
    EXPECT_EQ(img->shell_entry_anchor, OB_SHELL_RAM & 0x1FFFFFFFu);
    EXPECT_EQ(img->deliver_event_anchor, OB_DELIVER_EVENT_RET);
}

TEST(BiosCompiled, StartUpPlanEnablesBothHooks) {
    ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_backend), 1);
    // Each anchor goes in as 0 or 1: the plan learns only whether it is nonzero. Both are read
    // from psx_bios_image, not from the backend, hence the activation first.
    const uint32_t in[6] = {1, 0, 0, psx_bios_image.deliver_event_anchor != 0,
                            psx_bios_image.shell_entry_anchor != 0, 1};
    uint32_t out[4];
    psx_bios_hle_plan(out, in);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 1u);
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(out[3], 0u);
    psx_bios_hle_configure(static_cast<int>(out[0]), static_cast<int>(out[1]));
    EXPECT_EQ(psx_bios_hle_enabled(), 1);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
    EXPECT_NE(g_psx_bios_hle_hook, nullptr);
}

} // namespace
