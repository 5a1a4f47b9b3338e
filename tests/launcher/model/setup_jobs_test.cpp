// BIOS switching and the PLAY gate on this host (no build support), and the setup flow and
// background jobs driven by a fake host that declares build support.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_fixture.h"

namespace {

using namespace launcher_test;
namespace fs = std::filesystem;

// A host BIOS check: names with "retail" are valid dumps not compiled in; "good" ones play;
// the built-in BIOS exists only when g_openbios is set.
int g_bios_calls = 0;
// Decides what fake_bios_verify answers for the empty path, the one that stands for the built-in
// BIOS. As a global it keeps its value from test to test, so a test whose result depends on it
// sets it before launcher_model_init.
bool g_openbios = true;
// Judges the path text alone and opens no file, so the BIOS images named in these tests need not
// exist. The first match wins: empty, then "retail", then "good", then not a BIOS. The search
// covers the whole path and is case-sensitive, so a work directory with either word in its name
// would change the answers, and "GOOD.bin" lands in the last branch.
int fake_bios_verify(const char* path, VarnokLauncherCBiosVerify* out)
{
    ++g_bios_calls;
    const std::string p = path;
    if (p.empty()) {
        out->usable = g_openbios;
        std::snprintf(out->message, sizeof out->message, "%s", g_openbios ? "" : "PlayStation BIOS required.");
    } else if (p.find("retail") != std::string::npos) {
        // Only needs_regen is set. usable and message stay as the caller passed them, so the long
        // retail text expected further down is supplied by the model.
        out->needs_regen = 1;
    } else if (p.find("good") != std::string::npos) {
        out->usable = out->validated = 1;
        std::snprintf(out->message, sizeof out->message, "Known good dump.");
    } else {
        std::snprintf(out->message, sizeof out->message, "Not a BIOS.");
    }
    // A rejected file also returns 1; the answer is carried by the fields of out.
    return 1;
}

// PlayGate shows how the model treats the values: 1 and 2 let the game start, 0 and 3 block it.
int g_verdict = 1;
// Ignores the path, so even a missing disc gets g_verdict and a successful mount. The "unreadable"
// row of PlayGate must therefore be blocked by the model's own look at the file.
int fake_disc_verify(const char*, VarnokLauncherCDiscVerify* out)
{
    out->verdict = g_verdict;
    out->mount_ok = 1;
    return 1;
}

// Adds the two fake checks to the shared descriptor but declares no build support. It is returned
// by value, so the job tests can switch on further abilities in their own copy without touching
// another test.
VarnokLauncherCDescriptor host_descriptor()
{
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.bios_offered = 1;
    d.bios_verify = fake_bios_verify;
    d.disc_verify = fake_disc_verify;
    return d;
}

TEST(LauncherBios, SwitchingWithoutBuildSupport)
{
    WorkDir w("bios_switch");
    write_file(w / "game.cue", "x");
    g_openbios = true;
    g_verdict = 1;
    VarnokLauncherCDescriptor d = host_descriptor();
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, (w / "game.cue").c_str());
    EXPECT_EQ(m->bios_usable, 1);
    EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");

    // A usable image needs no confirmation: the call selects it at once and saves the path, with a
    // newline, to bios.cfg in the work directory.
    launcher_model_request_bios_path(m.get(), (w / "good.bin").c_str());
    EXPECT_STREQ(m->settings.bios_path, (w / "good.bin").c_str());
    EXPECT_STREQ(m->bios_message, "Known good dump.");
    EXPECT_EQ(test_files::read_whole_file(w / "bios.cfg"), (w / "good.bin").string() + "\n");

    // The same path again changes nothing and asks nobody; on POSIX another letter case is
    // another file.
    const int calls = g_bios_calls;
    launcher_model_request_bios_path(m.get(), (w / "good.bin").c_str());
    // The counter is what shows that the host was not asked; the selected path would look the same
    // after a second check.
    EXPECT_EQ(g_bios_calls, calls);
    launcher_model_request_bios_path(m.get(), (w / "GOOD.bin").c_str());
    EXPECT_GT(g_bios_calls, calls);
    EXPECT_STREQ(m->settings.bios_path, (w / "good.bin").c_str());  // "GOOD" is not a usable image

    // A retail image not compiled in: the confirmation opens; accepting without build support
    // leaves the previous BIOS selected.
    launcher_model_request_bios_path(m.get(), (w / "retail.bin").c_str());
    EXPECT_EQ(m->bios_confirm_open, 1);
    EXPECT_STREQ(m->bios_pending_path, (w / "retail.bin").c_str());
    EXPECT_STREQ(m->bios_message,
                 "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).");
    // Accepting has to leave nothing half done: the pending path is cleared, no saved selection
    // remains for a later rollback, and bios.cfg still names good.bin.
    launcher_model_bios_confirm_accept(m.get());
    EXPECT_EQ(m->bios_confirm_open, 0);
    EXPECT_STREQ(m->settings.bios_path, (w / "good.bin").c_str());
    EXPECT_STREQ(m->bios_pending_path, "");
    EXPECT_EQ(m->bios_prev_saved, 0);
    EXPECT_EQ(test_files::read_whole_file(w / "bios.cfg"), (w / "good.bin").string() + "\n");

    // A retail path selected directly blocks PLAY; Use OpenBIOS without a built-in image only
    // shows the host's message.
    g_openbios = false;
    // This call stores the retail path that launcher_model_request_bios_path kept behind the
    // confirmation above, which is how a BIOS that is not usable can end up selected.
    launcher_model_set_bios_path(m.get(), (w / "retail.bin").c_str());
    EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 1);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
    launcher_model_bios_play_prompt(m.get());
    EXPECT_EQ(m->bios_play_prompt_open, 1);
    // The prompt closes even though the switch is refused, so the closed prompt alone does not
    // tell that the BIOS changed; the path still names retail.bin.
    launcher_model_bios_play_use_openbios(m.get());
    EXPECT_EQ(m->bios_play_prompt_open, 0);
    EXPECT_STREQ(m->settings.bios_path, (w / "retail.bin").c_str());
    EXPECT_STREQ(m->bios_message, "PlayStation BIOS required.");
    g_openbios = true;
    launcher_model_bios_play_use_openbios(m.get());
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
    // Going back to the built-in image deletes bios.cfg, so the old retail path cannot be read
    // from it again.
    EXPECT_FALSE(fs::exists(w / "bios.cfg"));
}

TEST(LauncherBios, PlayGate)
{
    WorkDir w("gate");
    write_file(w / "game.cue", "x");
    g_openbios = true;
    // blocker is the text expected from launcher_model_launch_blocker; a null one marks a row in
    // which PLAY is allowed.
    struct {
        const char* what;
        const char* game;
        int verdict;
        const char* bios;
        const char* blocker;
    } cases[] = {
        {"ready", "game.cue", 1, "", nullptr},
        {"warning verdict", "game.cue", 2, "good.bin", nullptr},
        {"no game", "", 1, "", "No game file is selected."},
        {"unreadable", "missing.cue", 1, "", "The selected game file cannot be read."},
        {"rejected disc", "game.cue", 3, "", "Disc image not accepted."},
        {"unverified disc", "game.cue", 0, "", "Disc image not accepted."},
        {"unusable BIOS", "game.cue", 1, "junk.bin", "The selected BIOS cannot be used."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before init, so the row's verdict applies whenever the model asks. The descriptor
        // and the model are also new for each row, which keeps one row's selection out of the
        // next.
        g_verdict = c.verdict;
        VarnokLauncherCDescriptor d = host_descriptor();
        auto m = new_model();
        // An empty name is passed on as an empty string; joined to the work directory it would
        // name the directory itself. Only game.cue was written, so "missing.cue" gives a path that
        // cannot be read.
        const std::string game = c.game[0] ? (w / c.game).string() : std::string();
        launcher_model_init(m.get(), nullptr, &d, game.c_str());
        if (c.bios[0]) launcher_model_set_bios_path(m.get(), (w / c.bios).c_str());
        // The two calls must agree: 0 comes with a reason, 1 with a null reason.
        EXPECT_EQ(launcher_model_can_launch(m.get()), c.blocker ? 0 : 1);
        if (c.blocker) EXPECT_STREQ(launcher_model_launch_blocker(m.get()), c.blocker);
        else EXPECT_EQ(launcher_model_launch_blocker(m.get()), nullptr);
    }
    // Puts the accepting verdict back, because the last row to run may leave another one for later
    // tests.
    g_verdict = 1;
}

// The fake build host: the prepare job writes a prepared image, the rebuild a program.
struct BuildHost {
    fs::path dir;
    // Atomic because a job runs beside the test: the callbacks count up while the test's thread
    // goes on polling.
    std::atomic<int> prepares{0}, rebuilds{0};
    // Not atomic, so set it before a job starts and leave it alone while one runs.
    bool rebuild_ok = true;
    std::atomic<bool> slow{false};
    std::atomic<bool> finished{false};
};
// The callbacks get no pointer to the test's host and find it here. It has to point to a living
// BuildHost until the last job has ended, which is why the tests clear it only after polling to
// idle or shutting down.
BuildHost* g_host = nullptr;

// Writes a real file and hands its path back through out; the model is expected to take that path
// as its game file. The content names the input it was made from.
int fake_prepare(const char* input, char* out, size_t out_size, char* message, size_t message_size,
                 VarnokLauncherProgressFn progress, void* job)
{
    ++g_host->prepares;
    progress(job, 0.5f, "Halfway");
    const fs::path prepared = g_host->dir / "prepared.cue";
    write_file(prepared, std::string("from ") + input);
    std::snprintf(out, out_size, "%s", prepared.c_str());
    std::snprintf(message, message_size, "prepared");
    return 1;
}

// Counts the call, waits if asked to, marks the end and only then picks success or failure. The
// program path it reports is just a name: no file is created there, as the test checks only that
// it reaches relaunch_exe.
int fake_rebuild(const char*, char* out, size_t out_size, char* message, size_t message_size,
                 VarnokLauncherProgressFn, void*)
{
    ++g_host->rebuilds;
    if (g_host->slow) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Set after the delay and ahead of the failure branch, so it shows that the callback ran
    // through its wait even when the build is made to fail.
    g_host->finished = true;
    if (!g_host->rebuild_ok) {
        std::snprintf(message, message_size, "compiler exploded");
        return 0;
    }
    std::snprintf(out, out_size, "%s", (g_host->dir / "bin" / "game-next").c_str());
    return 1;
}

// A job's end is noticed only by polling, so the test has to drive it. The loop gives up after 500
// rounds of 5 ms, about 2.5 seconds of sleep, so a stuck job shows up as failed expectations and
// not as an endless loop. job_running must stay set between a prepare job and the rebuild that
// follows it, or the loop would stop too early.
void poll_until_idle(LauncherModel* m)
{
    for (int i = 0; i < 500 && m->job_running; ++i) {
        launcher_model_poll_prepare_disc(m);
        if (m->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(LauncherJobs, FirstRunRegenerationWithBuildSupport)
{
    WorkDir w("jobs");
    // Neither fake creates this directory, yet bios.cfg and rom.cfg are expected in it once the
    // build is done.
    fs::create_directories(w / "bin");
    BuildHost host;
    host.dir = w.path();
    g_host = &host;
    g_openbios = true;
    g_verdict = 1;
    write_file(w / "game.cue", "x");
    VarnokLauncherCDescriptor d = host_descriptor();
    d.build_support = 1;
    d.setup_required = 1;
    d.prepare_disc2 = fake_prepare;
    d.rebuild = fake_rebuild;
    // These two flags chain the stages: the rebuild starts by itself after the prepare job, and a
    // finished build ends the launcher with a relaunch.
    d.build_after_prepare = 1;
    d.restart_after_build = 1;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, (w / "game.cue").c_str());
    ASSERT_EQ(m->setup_open, 1);
    // Without toolchain_step the setup begins at step 1; the ToolchainStep test sees it begin at
    // 0.
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 0);  // setup required and nothing built yet

    // With the setup open a retail image switches at once, uncommitted.
    launcher_model_request_bios_path(m.get(), (w / "retail.bin").c_str());
    // The same request opened the confirmation in SwitchingWithoutBuildSupport. Here the switch is
    // made at once, and bios_prev_saved records that the former selection is kept until a build
    // settles the matter.
    EXPECT_EQ(m->bios_confirm_open, 0);
    EXPECT_STREQ(m->settings.bios_path, (w / "retail.bin").c_str());
    EXPECT_EQ(m->bios_prev_saved, 1);
    EXPECT_EQ(launcher_model_setup_needs_bios_regen(m.get()), 1);
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);

    launcher_model_setup_start_bios_regen(m.get());
    ASSERT_EQ(m->job_running, 1);
    EXPECT_STREQ(m->job_label, "Preparing disc image\xE2\x80\xA6");  // the progress modal's title
    EXPECT_EQ(m->setup_open, 0);
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Wait for the current job to finish");
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
    poll_until_idle(m.get());

    // The prepared image became the game file, the rebuild ran after it, the BIOS switch is
    // committed and the launcher ends with a relaunch.
    EXPECT_EQ(host.prepares, 1);
    EXPECT_EQ(host.rebuilds, 1);
    EXPECT_STREQ(m->rom_path, (w / "prepared.cue").c_str());
    EXPECT_STREQ(m->relaunch_exe, (w / "bin" / "game-next").c_str());
    EXPECT_STREQ(m->settings.bios_path, (w / "retail.bin").c_str());
    // Success drops the saved selection, so retail.bin can no longer be rolled back; the failing
    // build in the next test takes the other way.
    EXPECT_EQ(m->bios_prev_saved, 0);
    EXPECT_EQ(m->build_ready, 1);
    EXPECT_EQ(m->result, 3);
    EXPECT_STREQ(m->job_status, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
    // Both settings are written beside the new program, not beside the game file, so they lie in
    // the directory the relaunch starts from.
    EXPECT_EQ(test_files::read_whole_file(w / "bin" / "bios.cfg"), (w / "retail.bin").string() + "\n");
    EXPECT_EQ(test_files::read_whole_file(w / "bin" / "rom.cfg"), (w / "prepared.cue").string() + "\n");
    g_host = nullptr;
}

TEST(LauncherJobs, FailedBuildRestoresTheBiosAndShutdownJoins)
{
    WorkDir w("jobs_fail");
    BuildHost host;
    host.dir = w.path();
    host.rebuild_ok = false;
    g_host = &host;
    g_openbios = true;
    g_verdict = 1;
    write_file(w / "game.cue", "x");
    VarnokLauncherCDescriptor d = host_descriptor();
    d.build_support = 1;
    d.rebuild = fake_rebuild;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, (w / "game.cue").c_str());
    // Gives the rollback a target that differs from the built-in BIOS, so the later check can tell
    // a restored selection from a mere reset.
    launcher_model_set_bios_path(m.get(), (w / "good.bin").c_str());
    // No prepare callback: regeneration is unavailable, and the setup names why.
    m->setup_open = 1;
    launcher_model_request_bios_path(m.get(), (w / "retail.bin").c_str());
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Generate is unavailable (project/SDK not found)");

    // Starts the build directly, with no prepare stage, so the missing prepare callback does not
    // matter here.
    launcher_model_start_rebuild(m.get());
    ASSERT_EQ(m->job_running, 1);
    EXPECT_STREQ(m->job_label, "Building game\xE2\x80\xA6");
    launcher_model_start_rebuild(m.get());  // one job at a time
    poll_until_idle(m.get());
    EXPECT_EQ(host.rebuilds, 1);
    EXPECT_STREQ(m->job_error, "compiler exploded");
    // The failed build takes the selection from retail.bin back to good.bin and uses up the saved
    // copy; result stays 0, so no relaunch is asked for.
    EXPECT_STREQ(m->settings.bios_path, (w / "good.bin").c_str());
    EXPECT_EQ(m->bios_prev_saved, 0);
    EXPECT_EQ(m->result, 0);

    // Shutting the model down waits for a job still running.
    host.slow = true;
    // The failed build above already set this flag. Without the reset the check after shutdown
    // would pass even if nothing had waited.
    host.finished = false;
    m->build_text = "Compiling the game";  // the host's text names the job and its status
    launcher_model_start_rebuild(m.get());
    ASSERT_EQ(m->job_running, 1);
    EXPECT_STREQ(m->job_label, "Compiling the game");
    EXPECT_STREQ(m->job_status, "Compiling the game");
    // No polling happens before this call, so the shutdown itself has to sit out the 150 ms delay
    // and clear job_running.
    launcher_model_shutdown(m.get());
    EXPECT_TRUE(host.finished);
    EXPECT_EQ(m->job_running, 0);
    g_host = nullptr;

    // Without a game file the rebuild is refused with its message.
    launcher_model_set_rom(m.get(), nullptr);
    // g_host is null by now, so a refused rebuild must stop before the callback, which would
    // dereference it.
    launcher_model_start_rebuild(m.get());
    EXPECT_EQ(m->job_running, 0);
    EXPECT_STREQ(m->job_error, "Select a ROM before rebuilding.");
}

TEST(LauncherJobs, ToolchainStep)
{
    VarnokLauncherCDescriptor d = host_descriptor();
    d.build_support = 1;
    d.toolchain_step = 1;
    auto m = new_model();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    EXPECT_EQ(m->setup_open, 1);
    // toolchain_step puts step 0 in front of the BIOS and disc step, and it cannot be passed while
    // no toolchain is ready.
    EXPECT_EQ(m->setup_step, 0);
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 0);
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->job_error, "Toolchain install is not available in this build.");
    // Sets by hand the state of a usable toolchain with a newer one on offer; skipping the update
    // then moves on to step 1 without running a job.
    m->toolchain_ready = 1;
    m->toolchain_update_available = 1;
    launcher_model_skip_toolchain_update(m.get());
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_STREQ(m->job_status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);
}

}  // namespace
