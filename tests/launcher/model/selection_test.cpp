// Game file, disc set and BIOS selection on temporary folders, and the sidecar files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_fixture.h"
#include "support/replaced_file_cases.h"

namespace {

using namespace launcher_test;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) { return test_files::read_whole_file(p); }

int fake_disc_verify(const char* path, VarnokLauncherCDiscVerify* out)
{
    std::snprintf(out->serial, sizeof out->serial, "SLUS-01234");
    std::snprintf(out->region, sizeof out->region, "USA");
    out->iso_header_ok = 1;
    out->mount_ok = 1;
    out->verdict = std::string(path).find("bad") != std::string::npos ? 3 : 1;
    return 1;
}

TEST(LauncherSelection, GameFileFacts)
{
    WorkDir w("facts");
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.disc_verify = fake_disc_verify;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    EXPECT_STREQ(m->rom_name, "(none)");
    EXPECT_STREQ(m->rom_size_text, "--");
    EXPECT_EQ(m->disc_verify.verdict, 0);

    write_file(w / "game.bin", std::string(1048576, '\0'));
    launcher_model_set_rom(m.get(), (w / "game.bin").c_str());
    EXPECT_STREQ(m->rom_size_text, "1.00 MB (8 Mbit)");
    EXPECT_STREQ(m->rom_name, "game.bin");
    EXPECT_EQ(m->disc_verify.verdict, 1);
    EXPECT_STREQ(m->disc_verify.serial, "SLUS-01234");

    launcher_model_set_rom(m.get(), (w / "missing.bin").c_str());
    EXPECT_EQ(m->rom_loaded, 1);
    EXPECT_STREQ(m->rom_size_text, "--");

    launcher_model_set_rom(m.get(), nullptr);
    EXPECT_EQ(m->disc_verify.verdict, 0);
    EXPECT_STREQ(m->rom_name, "(none)");
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "");

    // Without a host check a disc profile records the neutral accepted verdict.
    d.disc_verify = nullptr;
    launcher_model_init(m.get(), nullptr, &d, (w / "game.bin").c_str());
    EXPECT_EQ(m->disc_verify.verdict, 1);
    EXPECT_STREQ(m->disc_verify.region, "(USA)");
}

TEST(LauncherSelection, CartridgeHeaderSkipAndIdentity)
{
    WorkDir w("cart");
    std::string image(524800, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    write_file(w / "cart.sfc", image);
    // SHA-1 of everything after the 512-byte copier header, by Python's hashlib.
    const std::string cmd = "python3 -c \"import hashlib,sys; print(hashlib.sha1(open(sys.argv[1],'rb').read()[512:]).hexdigest())\" '" +
                            (w / "cart.sfc").string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    char want[64] = {};
    ASSERT_TRUE(std::fgets(want, sizeof want, p.get()));
    want[40] = 0;
    std::string upper = want;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    VarnokLauncherCDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.system_name = "SUPER NINTENDO";
    const char* list[2] = {"0000000000000000000000000000000000000000", upper.c_str()};
    d.sha1_list = list;
    d.sha1_count = 2;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, (w / "cart.sfc").c_str());
    EXPECT_STREQ(m->rom_sha1_hex, want);
    EXPECT_EQ(m->rom_sha1_ok, 1);
    EXPECT_EQ(launcher_model_rom_verified(m.get()), 1);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
    list[1] = list[0];
    launcher_model_set_rom(m.get(), (w / "cart.sfc").c_str());
    EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);
    EXPECT_STREQ(launcher_model_launch_blocker(m.get()), "The game file does not match the expected image.");
}

TEST(LauncherSelection, DiscSetMatchingAndAutofill)
{
    WorkDir w("discs");
    fs::create_directories(w / "a");
    fs::create_directories(w / "b");
    const std::string d1 = (w / "a" / "A (Disc 1).cue").string(), d2 = (w / "a" / "A (Disc 2).cue").string();
    const VarnokLauncherCDisc set[2] = {{1, nullptr, d1.c_str()}, {2, nullptr, d2.c_str()}};
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.discs = set;
    d.disc_count = 2;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);

    // By name in another folder, ignoring case and extension.
    write_file(w / "b" / "A (disc 2).CUE", "x");
    launcher_model_set_rom(m.get(), (w / "b" / "A (disc 2).CUE").c_str());
    EXPECT_EQ(m->disc_selected, 1);
    EXPECT_EQ(m->settings.disc_number, 2);
    // No match: the file becomes the selected slot's chosen path.
    write_file(w / "b" / "other.cue", "x");
    launcher_model_set_rom(m.get(), (w / "b" / "other.cue").c_str());
    EXPECT_EQ(m->disc_selected, 1);
    EXPECT_STREQ(launcher_model_disc_path(m.get(), 1), (w / "b" / "other.cue").c_str());
    EXPECT_EQ(launcher_model_disc_ready(m.get(), 0), 0);

    // Autofill from the located disc, keeping the letters found in the path.
    struct {
        const char* located;
        const char* sibling;
        int filled;
    } cases[] = {
        {"Game (DISC 1).cue", "Game (DISC 2).cue", 1},
        {"x/CD1.bin", "x/CD2.bin", 1},
        {"Disc1 cd1.bin", "Disc1 cd2.bin", 1},  // "disc" gives no file, "cd" does
        {"d1/Game Disc 1.bin", "d2/Game Disc 2.bin", 0},  // only the words count: the folder d1 is kept
        {"Disc 1/Game Disc 1.bin", "Disc 2/Game Disc 2.bin", 1},
        {"Disc 12.bin", "Disc 22.bin", 0},      // the 1 after Disc is followed by a digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.located);
        WorkDir f("autofill");
        for (const char* sub : {"x", "d1", "d2", "Disc 1", "Disc 2"}) fs::create_directories(f / sub);
        write_file(f / c.located, "1");
        write_file(f / c.sibling, "2");
        const std::string e1 = (f / c.located).string(), e2 = (f / "expected-elsewhere" / "two.cue").string();
        const VarnokLauncherCDisc discs[2] = {{1, nullptr, e1.c_str()}, {2, nullptr, e2.c_str()}};
        VarnokLauncherCDescriptor dd = psx_descriptor();
        dd.discs = discs;
        dd.disc_count = 2;
        launcher_model_init(m.get(), nullptr, &dd, nullptr);
        EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), c.filled);
        if (c.filled) {
            EXPECT_STREQ(launcher_model_disc_path(m.get(), 1), (f / c.sibling).c_str());
            EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 2);
        }
    }
}

struct Persisted {
    int rom_calls = 0, disc_calls = 0;
    std::string game, bios;
    std::vector<std::string> discs;
};

void on_rom(void* user, const char* game, const char* bios)
{
    auto* p = static_cast<Persisted*>(user);
    ++p->rom_calls;
    p->game = game;
    p->bios = bios;
}

void on_discs(void* user, const char* const* paths, int32_t count, const char* bios)
{
    auto* p = static_cast<Persisted*>(user);
    ++p->disc_calls;
    p->discs.assign(paths, paths + count);
    p->bios = bios;
}

TEST(LauncherSelection, SidecarsWrittenAndRemoved)
{
    WorkDir w("sidecars");
    fs::create_directories(w / "build");
    write_file(w / "game.cue", "x");
    write_file(w / "bios.bin", "b");
    Persisted seen;
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.bios_offered = 1;
    d.on_rom_persisted = on_rom;
    d.host_user_data = &seen;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, (w / "game.cue").c_str());
    std::snprintf(m->relaunch_exe, sizeof m->relaunch_exe, "%s", (w / "build" / "game-next").c_str());

    // A relative BIOS path is made absolute against the current folder.
    launcher_model_set_bios_path(m.get(), "bios.bin");
    EXPECT_STREQ(m->settings.bios_path, (w / "bios.bin").c_str());
    EXPECT_EQ(m->bios_usable, 1);
    for (const fs::path& dir : {w.path(), w / "build"}) {
        EXPECT_EQ(slurp(dir / "rom.cfg"), (w / "game.cue").string() + "\n");
        EXPECT_EQ(slurp(dir / "disc.cfg"), (w / "game.cue").string() + "\n");
        EXPECT_EQ(slurp(dir / "bios.cfg"), (w / "bios.bin").string() + "\n");
    }
    EXPECT_EQ(seen.rom_calls, 1);
    EXPECT_EQ(seen.bios, (w / "bios.bin").string());

    // An emptied value removes its file.
    launcher_model_set_bios_path(m.get(), nullptr);
    EXPECT_FALSE(fs::exists(w / "bios.cfg"));
    EXPECT_FALSE(fs::exists(w / "build" / "bios.cfg"));
    EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");
    launcher_model_set_rom(m.get(), "");
    lm_persist_setup_sidecars(m.get());
    EXPECT_FALSE(fs::exists(w / "rom.cfg"));
    EXPECT_FALSE(fs::exists(w / "disc.cfg"));
    EXPECT_EQ(seen.game, "");

    lm_write_sidecar_in_dir((w / "build/").c_str(), "rom.cfg", "value");
    EXPECT_EQ(slurp(w / "build" / "rom.cfg"), "value\n");
    lm_write_sidecar_in_dir((w / "build/").c_str(), "rom.cfg", "");
    EXPECT_FALSE(fs::exists(w / "build" / "rom.cfg"));
    lm_write_sidecar_in_dir(std::string(1200, 'd').c_str(), "rom.cfg", "v");  // too long: nothing
}

// The launcher's sidecar writer replaces the file whole.
TEST(LauncherSelection, SidecarFileIsReplacedWhole)
{
    WorkDir w("sidecar_replaced");
    replaced_file_cases::run(w.path(), "bios.cfg", [](const fs::path& file, const std::string& line) {
        lm_write_sidecar_in_dir(file.parent_path().c_str(), file.filename().c_str(), line.c_str());
    });
}

TEST(LauncherSelection, DiscSetSidecar)
{
    WorkDir w("discset");
    const std::string d1 = (w / "g1.cue").string(), d2 = (w / "g2.cue").string();
    write_file(d1, "1");
    const VarnokLauncherCDisc set[2] = {{1, nullptr, d1.c_str()}, {2, nullptr, d2.c_str()}};
    Persisted seen;
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.discs = set;
    d.disc_count = 2;
    d.on_discs_persisted = on_discs;
    d.on_rom_persisted = on_rom;
    d.host_user_data = &seen;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, d1.c_str());
    lm_persist_setup_sidecars(m.get());
    EXPECT_EQ(slurp(w / "disc.cfg"), d1 + "\n" + d2 + "\n");
    EXPECT_EQ(slurp(w / "rom.cfg"), d1 + "\n");
    EXPECT_FALSE(fs::exists(w / "bios.cfg"));  // no BIOS choice offered
    EXPECT_EQ(seen.disc_calls, 1);
    EXPECT_EQ(seen.rom_calls, 0);
    EXPECT_EQ(seen.discs, (std::vector<std::string>{d1, d2}));
}

TEST(LauncherSelection, BiosStatusWithoutHostCheck)
{
    WorkDir w("bios");
    VarnokLauncherCDescriptor d = psx_descriptor();
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    EXPECT_EQ(m->bios_usable, 1);  // no BIOS choice: always usable
    d.bios_offered = 1;
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    launcher_model_set_bios_path(m.get(), (w / "none.bin").c_str());
    EXPECT_EQ(m->bios_usable, 0);
    EXPECT_STREQ(m->bios_message, "BIOS file not found.");
}

TEST(LauncherSelection, PasswordRecord)
{
    WorkDir w("password");
    VarnokLauncherCDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.system_name = "SUPER NINTENDO";
    const std::string save = (w / "game.sav").string();
    d.password_file_path = save.c_str();
    d.password_offset = 100;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    launcher_model_password_commit(m.get(), "1234-5678\n 1234");
    EXPECT_STREQ(m->password_text, "1234-5678-1234");  // twelve digits only
    EXPECT_EQ(fs::file_size(save), 2048u);
    for (const char* bad : {"1234-5678-1239", "1234-5678-123", "1234-5678-12345"}) {
        launcher_model_password_commit(m.get(), bad);
        EXPECT_STREQ(m->password_text, "1234-5678-1234") << bad;
    }
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    EXPECT_STREQ(m->password_text, "1234-5678-1234");
}

}  // namespace
