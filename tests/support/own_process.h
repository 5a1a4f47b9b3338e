// Cases whose state the process keeps once made (a shard loader that never unbinds what it bound,
// a switch read from the environment once): run_in_own_process runs a test body in a forked child,
// so no case sees what another left and any order or grouping of the cases in one program passes.
// The child's failures are printed as usual and end it with status 1, a skip with 4; the parent
// fails or skips the case accordingly. Nothing the child changes reaches the parent.
// run_in_fresh_process is for state that earlier cases of the program may have made already (a
// runtime never initialised, counts from zero): the program is started anew for the case alone
// (gtest's re-executing death-test style) and runs the body there; its failures end it with 1.
// Windows has no fork: there run_in_own_process runs the body in the program's own process, as
// the case did before it had one of its own (the Windows build runs its programs in their order).
#ifndef PSX_TESTS_SUPPORT_OWN_PROCESS_H
#define PSX_TESTS_SUPPORT_OWN_PROCESS_H

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

namespace test_files {

template <class Body>
void run_in_own_process(Body body)
{
#ifdef _WIN32
    body();
#else
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : ::testing::Test::IsSkipped() ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the case's own process ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "skipped in its own process";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the case failed in its own process (its messages are above)";
#endif
}

template <class Body>
void run_in_fresh_process(Body body)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "the case failed in a fresh process (its messages are above)";
    GTEST_FLAG_SET(death_test_style, style.c_str());
}

}  // namespace test_files

#endif
