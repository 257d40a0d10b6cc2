// Runs a piece of a test as a user whom file permissions bind. Root reads a mode-000 file and
// writes into a read-only folder, so a permission check run as root (as CI runs the suites)
// would test nothing: as root the piece runs in a forked child that has dropped to "nobody".
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace vl::test {

// Runs `body` in this process when we are not root, else in a child process as "nobody" (uid and
// gid 65534 when the name is unknown). The child prints its own GoogleTest failures; here they
// count as one failure of the test. The child cannot enter folders that root made private (a
// TempFolder of the parent, for one): the body makes the files it needs itself.
inline void RunAsUnprivilegedUser(const std::function<void()>& body)
{
    if (geteuid() != 0) {
        body();
        return;
    }
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* nobody = getpwnam("nobody")) {
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || geteuid() == 0)
            _exit(3);
        body();
        std::fflush(nullptr);
        // _exit: the child must not run the parent's exit handlers (leak checks, test reports).
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child ended by signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not drop to an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the part run as an unprivileged user failed (its output is above)";
}

} // namespace vl::test
