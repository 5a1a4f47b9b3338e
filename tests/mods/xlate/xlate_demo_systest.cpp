// The demo booted from its disc, its own code compiled, with a translation table naming its
// banner line: the demo hands the line to its second part at every frame, and the dispatch of
// that call has the argument repointed at the translation below the stack, in the game's
// full-width Shift-JIS, while the banner itself stays as the disc has it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/bus/memory.h"
#include "core/psx_host_ops.h"
#include "core/sched/scheduler.h"
#include "mods/xlate/text_xlate.h"
#include "support/open_bios_boot.h"
#include "support/test_files.h"
#include "support/toolchain_guest_map.h"

namespace {

constexpr const char* kBanner = "PSXVARNOK DEMO - OUR OWN CODE";
uint32_t s_frame_addr = 0;

uint32_t ram_word(uint32_t address)
{
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

void on_vblank(uint64_t) {
    if (ram_word(s_frame_addr) >= 8) psx_request_return_to_lobby();
}

size_t find(const std::string& needle)
{
    const char* ram = reinterpret_cast<const char*>(memory_get_ram_ptr());
    return std::string(ram, 0x200000).find(needle);
}

TEST(XlateDemo, BannerIsRepointedAtItsTranslation)
{
    const std::filesystem::path base = test_files::fresh_temp_dir("xlate_demo_", "base");
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup()
        {
            std::filesystem::remove_all(dir);
            text_xlate_init(dir.string().c_str(), "en");  // no tables for the rest of the process
        }
    } cleanup{base};
    std::filesystem::create_directories(base / "translations");
    std::string src;
    for (const char* p = kBanner; *p; ++p) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(*p));
        src += b;
    }
    std::ofstream(base / "translations" / "demo.toml") << "[[entry]]\nsrc_hex = \"" << src << "\"\nen = \"Hi!\"\n";
    text_xlate_init(base.string().c_str(), "en");
    const uint64_t hits = PSXVarnokV4::xlate::g_hits.load();

    ASSERT_TRUE(boot_harness_register_game_image(DEMO_EXE, k_psx_game_dispatch, k_psx_game_dispatch_count,
                                                 k_psx_game_code_ranges, k_psx_game_code_range_count));
    s_frame_addr = psx_test_guest_symbol(psx_test_read_guest_map(DEMO_MAP), "demo_frame");
    static CPUState ctx;
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 300'000'000ull;
    o.on_vblank = on_vblank;
    const BootHarnessResult r = boot_harness_run(&ctx, o);
    EXPECT_TRUE(r.activated);
    EXPECT_FALSE(r.cycle_limit_hit);

    // Once a frame at least; "Hi!" as full-width H, i and ! (high byte first), then NUL.
    EXPECT_GE(PSXVarnokV4::xlate::g_hits.load() - hits, 4u);
    const size_t translated = find(std::string("\x82\x67\x82\x89\x81\x49\0", 7));
    ASSERT_NE(translated, std::string::npos);
    EXPECT_EQ(translated & 7, 0u);  // 8-aligned below the stack
    EXPECT_GT(translated, 0x1F0000u);
    EXPECT_NE(find(std::string(kBanner) + '\0'), std::string::npos);  // the banner is unchanged
}

}  // namespace
