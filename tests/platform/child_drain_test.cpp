// The child drain through programs started on their own: each child is reaped as soon as it ends,
// whatever else is still held, a thousand at once included, and the drain never spins.
#include "platform/detached_spawn.h"

#include "tests/dynamicquotes/process_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

// No longer a child of this process, zombie or alive: ended and reaped. (Once reaped, the pid may
// already belong to some other process.)
bool Gone(pid_t pid)
{
    probe::ProcessStat stat;
    return !probe::ReadStat(pid, stat) || stat.parent != getpid();
}

TEST(ChildDrain, AChildHandedOverLaterIsReapedWhileTheFirstStillRuns)
{
    const pid_t first = SpawnDetached({"sleep", "120"}, true);
    ASSERT_GT(first, 0);
    const pid_t second = SpawnDetached({"sh", "-c", "exit 3"}, true);
    ASSERT_GT(second, 0);
    EXPECT_TRUE(probe::Eventually([&] { return Gone(second); }));
    EXPECT_TRUE(probe::IsAlive(first));
    kill(first, SIGKILL);
    EXPECT_TRUE(probe::Eventually([&] { return Gone(first); }));
    EXPECT_EQ(probe::ZombieChildren(), 0);
}

// Sets the soft descriptor limit for the scope.
class ScopedDescriptorLimit
{
public:
    explicit ScopedDescriptorLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = std::min(limit, saved.rlim_max);
        applied = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~ScopedDescriptorLimit() { Restore(); }
    void Restore()
    {
        if (applied)
            setrlimit(RLIMIT_NOFILE, &saved);
        applied = false;
    }
    bool applied = false;

private:
    rlimit saved{};
};

// Ends the children, none of them reaped yet (so no pid can have been given to another process),
// and waits until each is gone from the process table. A killed child is not a zombie until it has
// finished dying, which under load can come after the others are reaped, so each is waited for.
// Children left by a failed assertion end by themselves after two minutes.
void EndAndExpectReaped(const std::vector<pid_t>& children)
{
    for (const pid_t child : children)
        kill(child, SIGKILL);
    EXPECT_TRUE(probe::Eventually([&] { return std::all_of(children.begin(), children.end(), Gone); }, 30000));
    for (const pid_t child : children)
        EXPECT_TRUE(Gone(child)) << child;
    EXPECT_EQ(probe::ZombieChildren(), 0);
}

TEST(ChildDrain, AThousandChildrenUnderTheUsualDescriptorLimitAreReapedWithoutSpinning)
{
    ScopedDescriptorLimit usual(1024);
    ASSERT_TRUE(usual.applied);
    std::vector<pid_t> children;
    for (int i = 0; i < 1000; ++i) {
        const pid_t child = SpawnDetached({"sleep", "120"}, true);
        ASSERT_GT(child, 0) << i;
        children.push_back(child);
    }
    // Room left for the probes below, which read /proc.
    ASSERT_LT(probe::OpenDescriptorCount(), 1020);

    // All alive: a drain that waits costs nothing meanwhile; one whose wait fails and is retried
    // takes the whole second.
    const double before = probe::ProcessorSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(probe::ProcessorSeconds() - before, 0.5);

    // A child that ends now is reaped at once, the last one handed over too.
    for (const pid_t child : {children.back(), children.front()}) {
        kill(child, SIGKILL);
        EXPECT_TRUE(probe::Eventually([&] { return Gone(child); })) << child;
        children.erase(std::find(children.begin(), children.end(), child));
    }
    EndAndExpectReaped(children);
}

TEST(ChildDrain, ChildrenStartedOnceTheDescriptorsRanOutAreReapedToo)
{
    std::vector<pid_t> children;
    {
        // Room for the drain's own descriptors and a few children; the rest get no pidfd.
        ScopedDescriptorLimit scarce(static_cast<rlim_t>(probe::OpenDescriptorCount()) + 8);
        ASSERT_TRUE(scarce.applied);
        for (int i = 0; i < 40; ++i) {
            const pid_t child = SpawnDetached({"sleep", "120"}, true);
            ASSERT_GT(child, 0) << i;
            children.push_back(child);
        }
    }
    EndAndExpectReaped(children);
}

} // namespace
