// The cartridge systems' settings of the model: path helpers, accessories, solar sensor, the
// offered guards, saves with their backups, and the ROM patch prepared into a cached copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "model_fixture.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

TEST(OtherSettings, PathHelpers)
{
    const struct { const char* in; const char* ext; } exts[] = {
        {"a/b.sfc", ".sfc"}, {"a.b/c", ".rom"}, {"x/game.abcdefghijkl", ".rom"}, {"x/game.abcdefghijk", ".abcdefghijk"},
        {"C:\\roms\\z.SMC", ".SMC"}, {"noext", ".rom"},
    };
    for (const auto& e : exts) EXPECT_STREQ(lm_path_extension(e.in), e.ext) << e.in;
    const struct { const char* in; const char* out; } msu[] = {
        {"dir/game.sfc", "dir/game.msu1.sfc"}, {"game", "game.msu1"}, {"a.b/c", "a.b/c.msu1"},
    };
    char buf[600];
    for (const auto& t : msu) {
        lm_msu1_target_path(t.in, buf);
        EXPECT_STREQ(buf, t.out);
    }
}

std::unique_ptr<LauncherModel> cart_model(const char* system_name)
{
    VarnokLauncherCDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.system_name = system_name;
    d.accessory_port_count = 2;
    d.solar_offered = 1;
    d.rom_patch_offered = 1;
    auto m = new_model();
    VarnokLauncherCSettings s = blank_settings();
    launcher_model_init(m.get(), &s, &d, nullptr);
    return m;
}

TEST(OtherSettings, AccessoriesSolarAndGuards)
{
    auto m = cart_model("NINTENDO 64");
    launcher_model_set_tpak_rom(m.get(), 0, "/carts/pokemon.gb");
    EXPECT_EQ(m->settings.accessory_enabled[0], 1);
    m->settings.accessory_enabled[0] = 0;  // a cartridge and no choice yet counts as on
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 0), 1);
    launcher_model_toggle_tpak(m.get(), 0);
    EXPECT_EQ(m->settings.accessory_enabled[0], -1);
    launcher_model_toggle_tpak(m.get(), 0);
    EXPECT_EQ(m->settings.accessory_enabled[0], 1);
    launcher_model_set_tpak_rom(m.get(), 2, "/carts/x.gb");  // beyond the ports
    EXPECT_STREQ(m->settings.accessory_rom[2], "");
    launcher_model_clear_tpak(m.get(), 0);
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 0), 0);

    launcher_model_set_solar_zip(m.get(), " \t 90210 \t");
    EXPECT_STREQ(m->settings.solar_zip, "90210");
    launcher_model_set_solar_zip(m.get(), "1234567890123456789");
    EXPECT_STREQ(m->settings.solar_zip, "123456789012345");
    launcher_model_set_solar_country(m.get(), "  Italia  ");
    EXPECT_STREQ(m->settings.solar_country, "Italia");
    launcher_model_set_solar_manual_step(m.get(), 12);
    EXPECT_EQ(m->settings.solar_manual_step, 8);
    launcher_model_set_solar_full_sun(m.get(), 100);
    EXPECT_EQ(m->settings.solar_full_sun, 300);
    launcher_model_set_solar_source(m.get(), 7);
    EXPECT_EQ(m->settings.solar_source, 1);

    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
    launcher_model_set_audio_device(m.get(), "USB Audio");
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "USB Audio");
    // Not offered: these leave the settings alone.
    launcher_model_toggle_integer_scale(m.get());
    launcher_model_toggle_hdpack(m.get());
    launcher_model_toggle_msu1(m.get());
    EXPECT_EQ(m->settings.integer_scale, 0);
    EXPECT_EQ(m->settings.hd_pack, 0);
    EXPECT_EQ(m->settings.msu1_enabled, 0);
    launcher_model_toggle_rom_patch(m.get());
    EXPECT_STREQ(m->rom_patch_status, "Select a patch file first.");
}

TEST(OtherSettings, SaveImportAndClearKeepBackups)
{
    WorkDir dir("sram");
    auto m = cart_model("SUPER NINTENDO");
    const std::string save = (dir / "game.srm").string(), src = (dir / "other.srm").string();
    m->sram_path = save.c_str();
    write_file(dir / "game.srm", "old");
    write_file(dir / "other.srm", "new");
    launcher_model_import_sram(m.get(), src.c_str());
    EXPECT_EQ(test_files::read_whole_file(save), "new");
    EXPECT_EQ(test_files::read_whole_file(save + ".bak"), "old");
    launcher_model_clear_sram(m.get());
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(test_files::read_whole_file(save + ".bak"), "new");
}

TEST(OtherSettings, RomPatchIntoTheCache)
{
    WorkDir dir("patch");
    auto m = cart_model("SUPER NINTENDO");
    std::string rom(16, '\0');
    for (int i = 0; i < 16; ++i) rom[(size_t)i] = (char)i;
    write_file(dir / "game.sfc", rom);
    // IPS: two bytes 0xAA 0xBB at offset 3.
    write_file(dir / "fix.ips", std::string("PATCH\x00\x00\x03\x00\x02\xAA\xBB" "EOF", 16));
    fs::create_directories(dir / "cache");
    const std::string cache = (dir / "cache").string(), rom_path = (dir / "game.sfc").string();
    m->rom_patch_cache_dir = cache.c_str();
    lm_copy_text(m->rom_path, sizeof m->rom_path, rom_path.c_str());

    // Patches off: the game file itself.
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), rom_path.c_str());
    EXPECT_STREQ(m->settings.rom_patch_source, rom_path.c_str());

    launcher_model_set_rom_patch(m.get(), (dir / "fix.ips").c_str());
    EXPECT_EQ(m->settings.rom_patch_enabled, 1);
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);  // the source is not verified
    EXPECT_STREQ(m->rom_patch_status, "The source ROM must verify before applying a patch.");
    m->rom_loaded = 1;
    m->check_crc32 = 1;
    m->rom_crc_ok = 1;
    lm_copy_text(m->rom_sha1_hex, sizeof m->rom_sha1_hex, "56178b86a57fac22899a9964185c2cc96e7da589");
    m->rom_patch_expected_sha1 = "0000000000000000000000000000000000000000";
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->rom_patch_status, "This executable was built for a different patch release.");
    m->rom_patch_expected_sha1 = "79EBB4A45F6B26BC7A2EACE9446BE716BADCFF69";
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->rom_patch_status;
    EXPECT_STREQ(m->rom_patch_status, "Patch prepared and checksum-verified.");
    EXPECT_STREQ(m->settings.rom_patch_crc32, "5c354017");
    EXPECT_STREQ(m->settings.rom_patch_sha1, "79ebb4a45f6b26bc7a2eace9446be716badcff69");
    const std::string eff = launcher_model_effective_rom_path(m.get());
    EXPECT_EQ(eff.rfind(cache + "/56178b86a57fac22899a9964185c2cc96e7da589-", 0), 0u) << eff;
    EXPECT_EQ(eff.substr(eff.size() - 4), ".sfc");
    std::string want = rom;
    want[3] = (char)0xAA;
    want[4] = (char)0xBB;
    EXPECT_EQ(test_files::read_whole_file(eff), want);
    EXPECT_FALSE(fs::exists(eff + ".tmp"));

    // A patch that does not apply, and a cache folder that cannot be written.
    write_file(dir / "bad.ips", "NOTAPATCH");
    launcher_model_set_rom_patch(m.get(), (dir / "bad.ips").c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->rom_patch_status, "Patch rejected: wrong source, invalid data, or checksum failure.");
    launcher_model_set_rom_patch(m.get(), (dir / "fix.ips").c_str());
    const std::string missing = (dir / "no" / "such").string();
    m->rom_patch_cache_dir = missing.c_str();
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->rom_patch_status, "Could not write the patched-ROM cache.");
    launcher_model_clear_rom_patch(m.get());
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m->settings.rom_patch_path, "");
}

int g_verify_calls = 0;
std::string g_verify_save;
int verify_accessory(const char* rom, const char* save, void* out)
{
    ++g_verify_calls;
    g_verify_save = save ? save : "(null)";
    std::memcpy(out, "ok", 3);
    return std::strstr(rom, "good") != nullptr;
}

TEST(OtherSettings, AccessoryCheckAndEnhancedAudioPatch)
{
    WorkDir dir("msu1");
    auto m = cart_model("NINTENDO 64");
    m->accessory_verify_cb = verify_accessory;
    launcher_model_set_tpak_rom(m.get(), 1, "/carts/good.gb");
    EXPECT_EQ(g_verify_save, "(null)");  // no save yet: null
    EXPECT_EQ(m->accessory_valid[1], 1);
    EXPECT_STREQ((const char*)m->accessory_result[1], "ok");
    launcher_model_set_tpak_save(m.get(), 1, "/carts/good.sav");
    EXPECT_EQ(g_verify_save, "/carts/good.sav");
    launcher_model_set_tpak_rom(m.get(), 1, "/carts/bad.gb");
    EXPECT_EQ(m->accessory_valid[1], 0);
    EXPECT_EQ(m->accessory_result[1][0], 0);
    EXPECT_EQ(g_verify_calls, 3);

    // The enhanced-audio offer: the patched copy beside the game becomes the game file.
    std::string rom(16, 'r');
    write_file(dir / "game.sfc", rom);
    write_file(dir / "msu.ips", std::string("PATCH\x00\x00\x01\x00\x01Q" "EOF", 14));
    const std::string rom_path = (dir / "game.sfc").string(), patch = (dir / "msu.ips").string();
    lm_copy_text(m->rom_path, sizeof m->rom_path, rom_path.c_str());
    m->rom_loaded = 1;
    m->msu1_patch_path = patch.c_str();
    launcher_model_apply_msu1_patch(m.get());  // no offer pending: nothing
    EXPECT_FALSE(fs::exists(dir / "game.msu1.sfc"));
    m->msu1_pending = 1;
    launcher_model_apply_msu1_patch(m.get());
    EXPECT_EQ(test_files::read_whole_file(dir / "game.msu1.sfc"), "rQ" + std::string(14, 'r'));
    EXPECT_EQ(m->msu1_pending, 0);
    EXPECT_EQ(m->msu1_declined, 1);
    EXPECT_STREQ(m->rom_path, (dir / "game.msu1.sfc").c_str());
}

}  // namespace
