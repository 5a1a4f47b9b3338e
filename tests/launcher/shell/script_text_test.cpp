// The script's input events on odd values: text that is not UTF-8 (a run of continuation bytes
// longer than one text event still goes out in pieces and the push ends), and click coordinates
// beyond any window (held to a window's range; the sanitizer build aborts on a float that has
// no int).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <SDL2/SDL.h>

// The adapter's two pushes: its header keeps SDL's own names out, and this test reads the event
// queue with them.
namespace sdl3 {
bool launcher_push_click(SDL_Window* window, float x, float y);
bool launcher_push_text(SDL_Window* window, const char* text);
}  // namespace sdl3

TEST(ScriptText, ContinuationBytesOnlyStillEnd)
{
    // In a child process, so that a push that never ends fails the test instead of hanging it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string text = "ab" + std::string(40, '\x81') + "c";
        sdl3::launcher_push_text(nullptr, text.c_str());
        _exit(0);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 600 && done == 0; ++i) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the push did not end";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ScriptText, ClickBeyondAnyWindow)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    struct Case {
        float x, y;
        int want_x, want_y;
    } cases[] = {{2.0e25f, -1.0e30f, 1000000, -1000000}, {NAN, 10.5f, 0, 10}, {-3.5f, 999999.0f, -3, 999999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want_x);
        ASSERT_TRUE(sdl3::launcher_push_click(nullptr, c.x, c.y));
        SDL_Event e[3];
        ASSERT_EQ(SDL_PeepEvents(e, 3, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 3);
        EXPECT_EQ(e[0].motion.x, c.want_x);
        EXPECT_EQ(e[0].motion.y, c.want_y);
        for (int i = 1; i < 3; ++i) {
            EXPECT_EQ(e[i].button.x, c.want_x);
            EXPECT_EQ(e[i].button.y, c.want_y);
        }
    }
    SDL_Quit();
}
