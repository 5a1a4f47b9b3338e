// The automation script without a window: splitting, the 64-command limit, waits, players, views,
// messages for unknown keys and commands, and the quit result at the end of every script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher/shell/shell.h"
#include "../model/model_fixture.h"

using namespace launcher_test;

namespace {

// Counts up for the whole process, so each ScriptRun gets a directory name of its own, even two in
// one test ("script1", "script2").
int g_runs = 0;
std::string next_name() { return "script" + std::to_string(++g_runs); }

// Loads one script for a new model. Members initialise in declaration order, so name must stay
// above dir, which is built from it. The launcher_debug functions take no run as argument: the
// loaded script is shared, and constructing a second ScriptRun replaces the first one's commands.
// Finish with one run before making the next.
struct ScriptRun {
    std::string name = next_name();
    WorkDir dir{name.c_str()};
    std::unique_ptr<LauncherModel> m = new_model();
    explicit ScriptRun(const std::string& script)
    {
        VarnokLauncherCDescriptor d = psx_descriptor();
        VarnokLauncherCSettings s = blank_settings();
        launcher_model_init(m.get(), &s, &d, nullptr);
        setenv("LQT_SCRIPT", script.c_str(), 1);
        // The variable must be set before this call and can go right after it, since the commands
        // are already loaded. This call also prints the command count, which is why tests start
        // capturing stderr before they construct a ScriptRun.
        launcher_debug_init();
        unsetenv("LQT_SCRIPT");
    }
    // Frames until the result is set (bounded).
    int frames_to_end()
    {
        int n = 0;
        // The frame that sets the result is counted too. A script that never ends gives 1000 here
        // instead of hanging the test.
        while (m->result == 0 && n < 1000) {
            launcher_debug_step(nullptr, m.get());
            ++n;
        }
        return n;
    }
};

TEST(Script, Splitting)
{
    testing::internal::CaptureStderr();
    // Cut at the semicolons this gives a blank piece, an empty one and two commands. The first two
    // are dropped, and the blank before "shot" is stripped.
    ScriptRun r(" ;;view:settings; shot:/x/s.png ");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] script: 2 commands\n");
    ASSERT_EQ(launcher_debug_command_count(), 2);
    EXPECT_STREQ(launcher_debug_command(0), "view:settings");
    EXPECT_STREQ(launcher_debug_command(1), "shot:/x/s.png ");  // trailing blanks stay
    // Loading an empty script also replaces the two commands above, leaving nothing active.
    setenv("LQT_SCRIPT", "", 1);
    launcher_debug_init();
    unsetenv("LQT_SCRIPT");
    EXPECT_EQ(launcher_debug_active(), 0);
}

TEST(Script, CommandLimitWaitsAndTheEnd)
{
    std::string s;
    for (int i = 0; i < 70; ++i) s += "player:1;";
    testing::internal::CaptureStderr();
    ScriptRun r(s);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher_debug_command_count(), 64);
    EXPECT_EQ(r.frames_to_end(), 65);  // 64 commands, then the frame that quits
    EXPECT_EQ(r.m->result, 2);

    testing::internal::CaptureStderr();
    ScriptRun w("wait:3;player:2;wait:0;player:3");
    testing::internal::GetCapturedStderr();
    // The wait command takes a frame itself and then holds three more, so player:2 runs on the
    // fifth step. wait:0 still costs its own frame but adds none.
    launcher_debug_step(nullptr, w.m.get());  // wait:3
    for (int i = 0; i < 3; ++i) {
        launcher_debug_step(nullptr, w.m.get());
        EXPECT_EQ(w.m->config_player, 0) << i;
    }
    launcher_debug_step(nullptr, w.m.get());
    EXPECT_EQ(w.m->config_player, 2);
    launcher_debug_step(nullptr, w.m.get());  // wait:0
    launcher_debug_step(nullptr, w.m.get());
    EXPECT_EQ(w.m->config_player, 3);
    EXPECT_EQ(w.frames_to_end(), 1);
}

TEST(Script, CommandsAndMessages)
{
    struct Case {
        const char* script;
        int player, view;
        const char* message;
    } cases[] = {
        {"player:12", 7, 0, ""},
        {"player:-3", 0, 0, ""},
        {"player:x", 0, 0, ""},
        {"view:settings", 0, 1, ""},
        {"view:mods", 0, 0, ""},
        {"view:netplay", 0, 3, ""},
        {"bogus:1", 0, 0, "[dbg] unknown command: bogus:1\n"},
        {"key:NoSuchKey", 0, 0, "[dbg] unknown key: NoSuchKey\n"},
        {"size:0x600", 0, 0, ""},
        {"click:abc", 0, 0, ""},
    };
    // Player numbers are held within 0..7: 12 becomes 7 and -3 becomes 0. An unknown command is
    // still counted and takes a frame, so each row needs two frames, the second being the quit.
    // Comparing the whole of stderr also proves that malformed size and click arguments print
    // nothing.
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        ScriptRun r(c.script);
        r.m->config_player = 0;
        const int frames = r.frames_to_end();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(frames, 2) << c.script;
        EXPECT_EQ(r.m->config_player, c.player) << c.script;
        EXPECT_EQ(r.m->view, c.view) << c.script;
        EXPECT_EQ(err, "[dbg] script: 1 commands\n" + std::string(c.message)) << c.script;
        EXPECT_EQ(r.m->result, 2) << c.script;
    }
    // An explicit quit ends at once; a hotkey capture starts like a user's request.
    testing::internal::CaptureStderr();
    ScriptRun q("caphk:3;quit;player:5");
    testing::internal::GetCapturedStderr();
    // caphk takes the first frame and quit sets the result within the second, so player:5 never
    // runs.
    EXPECT_EQ(q.frames_to_end(), 2);
    EXPECT_EQ(q.m->hk_capture, 1);
    EXPECT_EQ(q.m->hk_index, 3);
    EXPECT_EQ(q.m->config_player, 0);
}

// The script's captures go through the model's own checks: the last hotkey and button start
// one, the ids one past them do not.
TEST(Script, CapturesEndAtTheLastId)
{
    struct Case {
        const char* script;
        int hk, hk_index, button;
    } cases[] = {
        {"caphk:15", 1, 15, 0},
        {"caphk:16", 0, 0, 0},
        {"capbtn:23", 0, 0, 1},
        {"capbtn:24", 0, 0, 0},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        ScriptRun r(c.script);
        testing::internal::GetCapturedStderr();
        // The quit leaves the capture state in place, so it can be checked after the run. A
        // refused id is not stored either: caphk:16 leaves hk_index at 0.
        r.frames_to_end();
        EXPECT_EQ(r.m->hk_capture, c.hk) << c.script;
        EXPECT_EQ(r.m->hk_index, c.hk_index) << c.script;
        EXPECT_EQ(r.m->capture_active, c.button) << c.script;
    }
}

TEST(Script, CaptureWithoutAWindow)
{
    testing::internal::CaptureStderr();
    // A zero width returns 0 without a message, while the 4x4 request below fails with one.
    EXPECT_EQ(launcher_capture_png("/nonexistent/s.png", 0, 10), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_capture_png("/nonexistent/s.png", 4, 4), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] shot FAILED -> /nonexistent/s.png\n");
}

}  // namespace
