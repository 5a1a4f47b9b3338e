// The in-place INI key writer, the [KeyMap] hotkey map (value text, labels, the front end reading
// what the launcher wrote) and the temporary-file-and-rename writer under failure and SIGKILL.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/frontend/frontend.h"
#include "host/frontend/input/input.h"
#include "host/sdl3/adapter.h"
#include "launcher/binds/binds.h"
#include "support/test_files.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends and the next line
// can read the file. Binary mode keeps the \r\n cases byte for byte.
void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string get(const fs::path& p) { return test_files::read_whole_file(p); }

TEST(IniKvWrite, PlacesTheKey)
{
    // A null before means no file at all. after is the whole expected file, so lines the writer
    // should leave alone are checked too.
    struct Case {
        const char* name;
        const char* before;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"missing section appended after an empty line", "[Video]\nScale = 2\n", "Rewind", "Ctrl+Shift+F5",
         "[Video]\nScale = 2\n\n[KeyMap]\nRewind = Ctrl+Shift+F5\n"},
        {"missing file", nullptr, "Rewind", "F8", "[KeyMap]\nRewind = F8\n"},
        {"commented entry becomes active", "[KeyMap]\n# rewind = F8\nTurbo = Tab\n", "Rewind", "F8",
         "[KeyMap]\nRewind = F8\nTurbo = Tab\n"},
        {"active line wins over a comment", "[KeyMap]\n# rewind = F8\nREWIND=F9\n", "Rewind", "F8",
         "[KeyMap]\n# rewind = F8\nRewind = F8\n"},
        {"longer key is another key", "[KeyMap]\nVolumeUpFast = X\n", "VolumeUp", "Keypad +",
         "[KeyMap]\nVolumeUpFast = X\nVolumeUp = Keypad +\n"},
        {"inserted before trailing empty lines", "[keymap]\nTurbo = Tab\n\n\n[Other]\na = 1\n", "Rewind", "F8",
         "[keymap]\nTurbo = Tab\nRewind = F8\n\n\n[Other]\na = 1\n"},
        {"carriage returns dropped, the rest kept", "; top\r\n[KeyMap]\r\nTurbo = Tab\r\n\r\n[X]\r\nk = v", "Turbo",
         "", "; top\n[KeyMap]\nTurbo = \n\n[X]\nk = v\n"},
        {"blank body: right after the header", "[KeyMap]\n\n[X]\n", "Pause", "P", "[KeyMap]\nPause = P\n\n[X]\n"},
    };
    const fs::path d = test_files::fresh_temp_dir("launcher_binds_", "kv");
    for (const Case& c : cases) {
        const fs::path p = d / "config.ini";
        // The cases share one path; without this the missing-file case would find the result of
        // the case before it.
        fs::remove(p);
        if (c.before) put(p, c.before);
        EXPECT_EQ(launcher_ini_kv_write(p.c_str(), "KeyMap", c.key, c.value), 1) << c.name;
        EXPECT_EQ(get(p), c.after) << c.name;
    }
    fs::remove_all(d);
}

TEST(IniKvWrite, FailedWriteKeepsTheOldFileAndSaysSo)
{
    // Root passes directory permission checks, so as root the chmod below would not make the write
    // fail.
    test_files::run_unprivileged([] {
        const fs::path d = test_files::fresh_temp_dir("launcher_binds_", "ro");
        const fs::path p = d / "config.ini";
        put(p, "[KeyMap]\nTurbo = Tab\n");
        // The permission is taken from the directory, not from config.ini: creating a temporary
        // file and renaming it over the old one both need write access there.
        chmod(d.c_str(), 0555);
        testing::internal::CaptureStderr();
        EXPECT_EQ(launcher_ini_kv_write(p.c_str(), "KeyMap", "Turbo", "F1"), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("could not write"), std::string::npos);
        EXPECT_EQ(get(p), "[KeyMap]\nTurbo = Tab\n");
        // remove_all needs write access to the directory again. The single entry counted next is
        // config.ini, so the failed write left no temporary file behind.
        chmod(d.c_str(), 0755);
        EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1);
        fs::remove_all(d);
    });
}

// Rewriting in a loop while a SIGKILL lands at a random moment: the file is always exactly the old
// or the new text, never a mix or empty.
TEST(IniKvWrite, KilledMidRewriteLeavesOldOrNew)
{
    const fs::path d = test_files::fresh_temp_dir("launcher_binds_", "kill");
    const fs::path p = d / "config.ini";
    // Each text is 4033 bytes (13 before the padding, 4000 of it, 20 after) and they differ in one
    // letter, so a write cut short shows as a smaller size in the failure message.
    std::string pad(4000, 'x');
    const std::string a = "[Big]\nfill = " + pad + "\n[KeyMap]\nTurbo = A\n";
    const std::string b = "[Big]\nfill = " + pad + "\n[KeyMap]\nTurbo = B\n";
    put(p, a);
    for (int round = 0; round < 30; ++round) {
        const pid_t child = fork();
        if (child == 0) {
            // The loop has no exit, so the child cannot run on into the test framework; the signal
            // ends it. Pass 0 writes B over the initial A, and the value alternates from there.
            for (int i = 0;; ++i) launcher_ini_kv_write(p.c_str(), "KeyMap", "Turbo", i % 2 ? "A" : "B");
        }
        // The delay moves between 1000 and 5999 microseconds: round 0 waits 1000, round 1 waits
        // 1997, and round 6 wraps to 1982.
        usleep(1000 + (round * 997) % 5000);
        kill(child, SIGKILL);
        int st = 0;
        // Waiting makes sure the child is gone before the file is read, so no writer overlaps the
        // check or the next round.
        waitpid(child, &st, 0);
        const std::string now = get(p);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
    fs::remove_all(d);
}

struct HotkeyModel {
    LauncherModel* m = new LauncherModel();
    ~HotkeyModel() { delete m; }
};

TEST(Hotkeys, ValueTextAndLabels)
{
    sdl3::SDL_Init(0);
    const uint32_t f5 = sdl3::SDL_GetKeyFromName("F5");
    ASSERT_NE(f5, 0u);
    char v[64];
    // The modifiers come out as Ctrl, Alt, Shift in that order, whatever the bits' numeric order.
    // Left and right bits give the same word: 0x0040 and 0x0080 both print Ctrl.
    launcher_hotkey_value(f5, 0x0040 | 0x0002, v, sizeof v);
    EXPECT_STREQ(v, "Ctrl+Shift+F5");
    launcher_hotkey_value(f5, 0x0100 | 0x0080 | 0x0001, v, sizeof v);
    EXPECT_STREQ(v, "Ctrl+Alt+Shift+F5");
    launcher_hotkey_value(0x7fffff00u, 0x0040, v, sizeof v);  // no name: empty even with a modifier
    EXPECT_STREQ(v, "");

    const fs::path d = test_files::fresh_temp_dir("launcher_binds_", "hk");
    const std::string cfg = (d / "config.ini").string();
    put(cfg, "[keymap]\nFullscreen = Alt+Return   # the usual\nturbo =\n[Other]\nRewind = F1\n[KeyMap]\nRewind = F2\n");
    HotkeyModel hm;
    // The label and hotkey calls take no path and find the file through this global. It borrows
    // cfg's buffer, so it is cleared before cfg goes out of scope.
    g_launcher_config_path = cfg.c_str();
    launcher_binds_read_hotkey_labels(hm.m);
    // The trailing "# the usual" is not part of the label. Index 14 below is Rewind: F2 comes from
    // the second spelling of the section, and the F1 under [Other] is ignored.
    EXPECT_STREQ(hm.m->hotkey_labels[0], "Alt+Return");
    EXPECT_STREQ(hm.m->hotkey_labels[4], "");  // empty value: empty label
    EXPECT_STREQ(hm.m->hotkey_labels[14], "F2");
    EXPECT_STREQ(hm.m->hotkey_labels[1], "Ctrl+R");  // default
    // A key without a name unbinds the action: the label becomes "(unbound)" while the file gets
    // an empty value. Reading an empty value, as for index 4 above, gives an empty label instead.
    launcher_binds_set_hotkey(hm.m, 0, 0x7fffff00u, 0);
    EXPECT_STREQ(hm.m->hotkey_labels[0], "(unbound)");
    EXPECT_NE(get(cfg).find("\nFullscreen = \n"), std::string::npos);
    g_launcher_config_path = nullptr;
    fs::remove_all(d);
}

// Every key SDL can name, with and without modifiers, written by the launcher and matched by the
// front end's own [KeyMap] reader ("Rewind" is the front end's action 5).
TEST(Hotkeys, EveryNamedKeyReachesTheFrontEnd)
{
    sdl3::SDL_Init(0);
    const fs::path d = test_files::fresh_temp_dir("launcher_binds_", "hkall");
    const std::string cfg = (d / "config.ini").string();
    HotkeyModel hm;
    g_launcher_config_path = cfg.c_str();
    int tried = 0;
    for (int sc = 1; sc < 512; ++sc) {
        const char* sname = sdl3::SDL_GetScancodeName(sc);
        if (!sname || !sname[0]) continue;
        const uint32_t key = sdl3::SDL_GetKeyFromName(sname);
        const char* kname = key ? sdl3::SDL_GetKeyName(key) : nullptr;
        // Only keys whose name SDL itself maps back to the same key code can round-trip.
        if (!kname || !kname[0] || sdl3::SDL_GetKeyFromName(kname) != key) continue;
        // 0x00C1 is 0x0080 | 0x0040 | 0x0001, both Ctrl bits plus a Shift bit. The file holds only
        // the words, so the reader has to match without knowing the sides.
        for (uint16_t mods : {(uint16_t)0, (uint16_t)0x00C1}) {
            // The launcher numbers Rewind 14 and the front end numbers it 5; the key name in the
            // file is what joins them. The front end reloads the file on each pass.
            launcher_binds_set_hotkey(hm.m, 14, key, mods);
            host_keymap_load(cfg.c_str());
            EXPECT_EQ(host_keymap_match(5, key, mods), 1) << "key " << kname << " mods " << mods << " label "
                                                            << hm.m->hotkey_labels[14];
            ++tried;
        }
    }
    // Guards against the skips above emptying the loop and the test passing on nothing. Each key
    // counts twice, so this asks for more than 100 keys.
    EXPECT_GT(tried, 200);
    g_launcher_config_path = nullptr;
    fs::remove_all(d);
}

}  // namespace
