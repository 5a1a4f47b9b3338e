// Permission cases that must run where the suite runs, root included: run_unprivileged runs a
// test body as the unprivileged user "nobody" when the test process is root (a child gives up
// root with setgroups/setgid/setuid, so file and folder permissions bind it; the child's
// failures, printed as usual, end it with status 1, a skip with 4). Not root: the body runs in this process.
#ifndef PSX_TESTS_SUPPORT_UNPRIVILEGED_H
#define PSX_TESTS_SUPPORT_UNPRIVILEGED_H

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace test_files {

template <class Body>
void run_unprivileged(Body body)
{
    if (geteuid() != 0) {
        body();
        return;
    }
    constexpr uid_t kNobody = 65534;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : ::testing::Test::IsSkipped() ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged run ended by a signal";
    ASSERT_NE(WEXITSTATUS(status), 3) << "cannot give up root";
    ASSERT_NE(WEXITSTATUS(status), 4) << "the case skipped itself although it ran unprivileged";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged run failed (its messages are above)";
}

}  // namespace test_files

#endif
