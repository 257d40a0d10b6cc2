// The single-instance guard: hand-over of a later copy's arguments, limits, time-out, peer check.
#include "platform/single_instance.h"
#include "tests/support/unprivileged_user.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Lets the event loop run until `done` holds (or a generous limit passes).
template <typename Done>
bool ProcessEventsUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs a later copy's Init on a thread of its own while the first copy serves events here.
bool RunLaterCopy(const QString& folder, const QStringList& arguments, int lockTimeMs, bool* laterIsFirst,
                  const QString& key = "Vistaloom")
{
    std::atomic<bool> done{false};
    bool result = true;
    std::thread later([&] {
        SingleInstanceGuard guard(key, folder, lockTimeMs);
        result = guard.Init(arguments);
        *laterIsFirst = guard.IsFirstInstance();
        done = true;
    });
    ProcessEventsUntil([&] { return done.load(); });
    later.join();
    return result;
}

// A private folder for the guard's files.
struct GuardFolder
{
    GuardFolder() { chmod(dir.path().toLocal8Bit().constData(), 0700); }
    QString Path() const { return dir.path(); }
    QTemporaryDir dir;
};

// Reads exactly `size` bytes from a blocking descriptor; empty when it ends first.
std::string ReadBytes(int fd, size_t size)
{
    std::string bytes(size, '\0');
    for (size_t got = 0; got < size;) {
        const ssize_t n = read(fd, bytes.data() + got, size - got);
        if (n <= 0)
            return std::string();
        got += size_t(n);
    }
    return bytes;
}

// The guard's wire from a later copy: a 32-bit length and the arguments; after them one byte at a
// time each way. True when they arrived whole.
bool ReadArguments(int caller)
{
    const std::string length = ReadBytes(caller, 4);
    if (length.size() != 4)
        return false;
    const size_t size = (size_t(uint8_t(length[0])) << 24) | (size_t(uint8_t(length[1])) << 16) |
                        (size_t(uint8_t(length[2])) << 8) | size_t(uint8_t(length[3]));
    return size > 0 && !ReadBytes(caller, size).empty();
}

// Someone holds the lock of `socketPath`.
bool LockHeld(const QString& socketPath)
{
    const int fd = open((socketPath + ".lock").toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

// A first copy that is frozen: it holds the lock and its socket takes connections into the
// backlog, but it never answers. Die() is its end, as a kill would make it.
struct FrozenCopy
{
    explicit FrozenCopy(const QString& socketPath)
    {
        const QByteArray path = socketPath.toLocal8Bit();
        lockFd = open((path + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        flock(lockFd, LOCK_EX);
        listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.constData());
        bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listenFd, 4);
    }
    ~FrozenCopy() { Die(); }
    // True once a later copy's connection waits in the backlog.
    bool WaitForCaller(int ms) const
    {
        pollfd pending{listenFd, POLLIN, 0};
        return poll(&pending, 1, ms) == 1;
    }
    // The connection of a later copy, as a stand-in that speaks the guard's wire takes it; -1 when
    // none comes.
    int TakeCaller() const { return WaitForCaller(20000) ? accept(listenFd, nullptr, nullptr) : -1; }
    void Die()
    {
        if (listenFd >= 0)
            close(listenFd);
        if (lockFd >= 0)
            close(lockFd);
        listenFd = lockFd = -1;
    }
    int lockFd = -1;
    int listenFd = -1;
};

} // namespace

TEST(SingleInstance, LaterCopyHandsOverItsArgumentsAndEnds)
{
    QTemporaryDir dir;
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0700), 0);
    SingleInstanceGuard first("Vistaloom", dir.path());
    ASSERT_TRUE(first.Init({}));
    ASSERT_TRUE(first.IsFirstInstance());

    QList<QStringList> received;
    QObject::connect(&first, &SingleInstanceGuard::InstanceStarted,
                     [&](const QStringList& list) { received.append(list); });

    QStringList many;
    for (int i = 0; i < 12; ++i)
        many << QString("/arg%1").arg(i);
    many[1] = QString(350, QChar('x'));
    bool laterIsFirst = true;
    EXPECT_FALSE(RunLaterCopy(dir.path(), many, 10000, &laterIsFirst));
    EXPECT_FALSE(laterIsFirst);
    ASSERT_TRUE(ProcessEventsUntil([&] { return received.size() == 1; }));
    ASSERT_EQ(received[0].size(), 10); // only the first 10 arrive
    EXPECT_EQ(received[0][0], "/arg0");
    EXPECT_EQ(received[0][1], QString(300, QChar('x')));
    EXPECT_EQ(received[0][9], "/arg9");

    // A start without arguments still reaches the first copy, with an empty list.
    EXPECT_FALSE(RunLaterCopy(dir.path(), {}, 10000, &laterIsFirst));
    ASSERT_TRUE(ProcessEventsUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received[1].isEmpty());
}

TEST(SingleInstance, UnhandledHandOverLetsTheLaterCopyGoOnAsFirst)
{
    QTemporaryDir dir;
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0700), 0);
    SingleInstanceGuard first("Vistaloom", dir.path());
    ASSERT_TRUE(first.Init({}));
    // The first copy never runs its loop while the later one waits.
    bool laterIsFirst = false;
    bool result = false;
    std::thread later([&] {
        SingleInstanceGuard guard("Vistaloom", dir.path(), 300);
        result = guard.Init({"/refresh"});
        laterIsFirst = guard.IsFirstInstance();
    });
    later.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(laterIsFirst);
}

TEST(SingleInstance, LaterCopyEndsOnlyOnceTheHandlerHasReturned)
{
    // The handler runs a nested loop, as the quick away dialog does. Once it has begun, the later
    // copy waits for it to return, also past the lock time, and never goes on as a first copy
    // with the same command; a handler frozen past the handler time lets the later copy end
    // without it (the command stays the first copy's).
    struct Case
    {
        int lockTimeMs;
        int handlerTimeMs;
        int handlerMs; // at most; the handler returns early once the later copy is done
        SingleInstanceGuard::HandedOver handedOver;
    };
    using HandedOver = SingleInstanceGuard::HandedOver;
    for (const Case c : {Case{10000, 20000, 500, HandedOver::Finished}, Case{1000, 20000, 3000, HandedOver::Finished},
                         Case{500, 1500, 8000, HandedOver::StillRunning}}) {
        GuardFolder folder;
        SingleInstanceGuard first("Vistaloom", folder.Path());
        ASSERT_TRUE(first.Init({}));
        std::atomic<bool> laterDone{false};
        bool laterResult = true;
        bool laterIsFirst = true;
        HandedOver handedOver = HandedOver::No;
        bool doneInHandler = true;
        QStringList received;
        int handlers = 0;
        QObject::connect(&first, &SingleInstanceGuard::InstanceStarted, [&](const QStringList& list) {
            ++handlers;
            QElapsedTimer busy;
            busy.start();
            ProcessEventsUntil([&] { return laterDone.load() || busy.elapsed() > c.handlerMs; });
            doneInHandler = laterDone;
            received = list;
        });
        std::thread later([&] {
            SingleInstanceGuard guard("Vistaloom", folder.Path(), c.lockTimeMs, c.handlerTimeMs);
            laterResult = guard.Init({"/away"});
            laterIsFirst = guard.IsFirstInstance();
            handedOver = guard.handedOver();
            laterDone = true;
        });
        EXPECT_TRUE(ProcessEventsUntil([&] { return laterDone.load() && !received.isEmpty(); }));
        later.join();
        QCoreApplication::processEvents();
        EXPECT_EQ(received, QStringList{"/away"});
        EXPECT_EQ(handlers, 1) << c.lockTimeMs;
        EXPECT_FALSE(laterResult) << c.lockTimeMs; // handed over and ended
        EXPECT_FALSE(laterIsFirst) << c.lockTimeMs;
        EXPECT_EQ(handedOver, c.handedOver) << c.lockTimeMs;
        EXPECT_EQ(doneInHandler, c.handedOver == HandedOver::StillRunning) << c.lockTimeMs;
    }
}

TEST(SingleInstance, LaterCopyWhoseTimeRanOutWaitsOnlyForAFirstCopyThatHadBegun)
{
    // A stand-in first copy that takes the arguments and the later copy's word that it waits, and
    // is slow to begin: the lock time runs out and the later copy says it gives up. A first copy
    // that had begun just before (its word was under way) is waited for; one that drops the
    // command leaves the later copy to go on as a first copy.
    for (const bool hadBegun : {true, false}) {
        GuardFolder folder;
        const QString socketPath = SingleInstanceGuard("Vistaloom", folder.Path()).SocketPath();
        FrozenCopy standIn(socketPath);
        std::string heard;
        std::thread serve([&] {
            const int caller = standIn.TakeCaller();
            const char accepted = 1;
            if (ReadArguments(caller) && write(caller, &accepted, 1) == 1 &&
                ReadBytes(caller, 1) == std::string(1, '\2') && ReadBytes(caller, 1) == std::string(1, '\5')) {
                heard = "gave up";
                const char running = 4, done = 3;
                if (hadBegun && write(caller, &running, 1) == 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the handler runs
                    heard += write(caller, &done, 1) == 1 ? ", ran" : "";
                }
            }
            close(caller);
            standIn.Die();
        });
        SingleInstanceGuard later("Vistaloom", folder.Path(), 500);
        const bool laterGoesOn = later.Init({"/away"});
        serve.join();
        EXPECT_EQ(heard, hadBegun ? "gave up, ran" : "gave up");
        EXPECT_EQ(laterGoesOn, !hadBegun) << hadBegun;
        EXPECT_EQ(later.IsFirstInstance(), !hadBegun) << hadBegun;
        EXPECT_EQ(later.handedOver(),
                  hadBegun ? SingleInstanceGuard::HandedOver::Finished : SingleInstanceGuard::HandedOver::No);
    }
}

TEST(SingleInstance, TimedOutLaterCopyIsNotServedAsWell)
{
    QTemporaryDir dir;
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0700), 0);
    SingleInstanceGuard first("Vistaloom", dir.path());
    ASSERT_TRUE(first.Init({}));
    QList<QStringList> received;
    QObject::connect(&first, &SingleInstanceGuard::InstanceStarted,
                     [&](const QStringList& list) { received.append(list); });
    // The first copy is busy while the later one waits: the later copy goes on as a first copy
    // and shows its own away dialog, so the first copy must not open one for it too.
    bool result = false;
    std::thread([&] {
        SingleInstanceGuard guard("Vistaloom", dir.path(), 300);
        result = guard.Init({"/away"});
    }).join();
    EXPECT_TRUE(result);
    // A later hand-over that is answered in time arrives, and alone: the first connection's
    // data was ready before it, so its handling is over by then.
    bool laterIsFirst = true;
    EXPECT_FALSE(RunLaterCopy(dir.path(), {"/refresh"}, 10000, &laterIsFirst));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !received.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, QList<QStringList>{QStringList{"/refresh"}});
}

TEST(SingleInstance, OneCopyPerDisplay)
{
    // A display's screen number does not make another display; its host part does.
    struct Case
    {
        const char* display;
        const char* key;
    };
    for (const Case c : {Case{":0", "Vistaloom-:0"}, Case{":0.0", "Vistaloom-:0"}, Case{":10.1", "Vistaloom-:10"},
                         Case{"localhost:10.0", "Vistaloom-localhost:10"}, Case{"[::1]:3", "Vistaloom-%5B::1%5D:3"},
                         Case{"unix/:0", "Vistaloom-unix%2F:0"}, Case{"", "Vistaloom"}})
        EXPECT_EQ(SingleInstanceGuard::Key("Vistaloom", c.display), c.key) << c.display;

    GuardFolder folder;
    SingleInstanceGuard first(SingleInstanceGuard::Key("Vistaloom", ":0"), folder.Path());
    ASSERT_TRUE(first.Init({}));
    SingleInstanceGuard otherDisplay(SingleInstanceGuard::Key("Vistaloom", ":1"), folder.Path(), 300);
    EXPECT_TRUE(otherDisplay.Init({"/window"}));
    EXPECT_TRUE(otherDisplay.IsFirstInstance());
    bool sameDisplayIsFirst = true;
    EXPECT_FALSE(RunLaterCopy(folder.Path(), {"/refresh"}, 3000, &sameDisplayIsFirst,
                              SingleInstanceGuard::Key("Vistaloom", ":0.0")));
    EXPECT_FALSE(sameDisplayIsFirst);
}

TEST(SingleInstance, LockIsFreedWhenTheFirstCopyEnds)
{
    QTemporaryDir dir;
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0700), 0);
    {
        SingleInstanceGuard first("Vistaloom", dir.path());
        ASSERT_TRUE(first.Init({}));
    }
    SingleInstanceGuard next("Vistaloom", dir.path(), 300);
    EXPECT_TRUE(next.Init({"/away"}));
    EXPECT_TRUE(next.IsFirstInstance());
    // Another program file name is another guard.
    SingleInstanceGuard other("ssVistaloom.scr", dir.path(), 300);
    EXPECT_TRUE(other.Init({}));
    EXPECT_TRUE(other.IsFirstInstance());
}

TEST(SingleInstance, DefaultFolderIsPrivate)
{
    QTemporaryDir dir;
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    const QString folder = SingleInstanceGuard::DefaultFolder();
    // A runtime folder that others can enter is not used; the fallback is ours and 0700.
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_NE(folder, dir.path());
    struct stat st
    {};
    ASSERT_EQ(lstat(folder.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());

    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0700), 0);
    EXPECT_EQ(SingleInstanceGuard::DefaultFolder(), dir.path());
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, PeerOfAnotherUserIsRefused)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(SingleInstanceGuard::IsPeerSameUser(pair[0]));
    close(pair[0]);
    close(pair[1]);

    if (getuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    QTemporaryDir dir;
    chmod(dir.path().toLocal8Bit().constData(), 0777);
    const QByteArray path = (dir.path() + "/peer").toLocal8Bit();
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.constData());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    chmod(path.constData(), 0777);
    ASSERT_EQ(listen(server, 1), 0);
    // The connection waits in the backlog; its credentials are those of the moment it was made.
    vl::test::RunAsUnprivilegedUser([&] {
        int client = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    });
    int accepted = accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_FALSE(SingleInstanceGuard::IsPeerSameUser(accepted));
    close(accepted);
    close(server);
}

TEST(SingleInstance, FirstCopyDyingDuringTheHandOverLeavesTheLaterCopyFirstAndReachable)
{
    GuardFolder folder;
    const QString socketPath = SingleInstanceGuard("Vistaloom", folder.Path()).SocketPath();
    FrozenCopy frozen(socketPath);
    std::thread killer([&] {
        frozen.WaitForCaller(20000);
        frozen.Die();
    });
    SingleInstanceGuard later("Vistaloom", folder.Path(), 20000);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(later.Init({"/window"}));
    killer.join();
    EXPECT_TRUE(later.IsFirstInstance());
    EXPECT_LT(clock.elapsed(), 15000); // it did not wait out the lock time
    // It holds the lock: a third start finds it instead of running a second show.
    EXPECT_TRUE(LockHeld(socketPath));
    bool thirdIsFirst = true;
    EXPECT_FALSE(RunLaterCopy(folder.Path(), {"/refresh"}, 10000, &thirdIsFirst));
    EXPECT_FALSE(thirdIsFirst);
}

TEST(SingleInstance, FirstCopyDyingBeforeItHasTakenTheCommandOverLeavesTheLaterCopyFirst)
{
    // A stand-in first copy that takes the arguments, answers, hears that the later copy waits
    // and dies before its handler could return.
    GuardFolder folder;
    const QString socketPath = SingleInstanceGuard("Vistaloom", folder.Path()).SocketPath();
    FrozenCopy standIn(socketPath);
    std::string heard;
    std::thread serve([&] {
        const int caller = standIn.TakeCaller();
        if (ReadArguments(caller)) {
            heard = "arguments";
            const char accepted = 1;
            if (write(caller, &accepted, 1) == 1 && ReadBytes(caller, 1) == std::string(1, '\2'))
                heard += ", waits";
        }
        close(caller);
        standIn.Die();
    });
    SingleInstanceGuard later("Vistaloom", folder.Path(), 20000);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(later.Init({"/window", "/away", "Gone fishing"}));
    serve.join();
    EXPECT_EQ(heard, "arguments, waits");
    EXPECT_TRUE(later.IsFirstInstance());
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(LockHeld(socketPath));
    bool thirdIsFirst = true;
    EXPECT_FALSE(RunLaterCopy(folder.Path(), {"/refresh"}, 10000, &thirdIsFirst));
    EXPECT_FALSE(thirdIsFirst);
}

TEST(SingleInstance, LaterCopyThatWentOnAsFirstTakesTheLockOnceTheFrozenCopyIsGone)
{
    GuardFolder folder;
    const QString socketPath = SingleInstanceGuard("Vistaloom", folder.Path()).SocketPath();
    FrozenCopy frozen(socketPath);
    SingleInstanceGuard later("Vistaloom", folder.Path(), 300);
    EXPECT_TRUE(later.Init({"/window"}));
    EXPECT_TRUE(later.IsFirstInstance());
    frozen.Die();
    // The copy that went on takes the lock while its loop runs, before any third start could.
    ASSERT_TRUE(ProcessEventsUntil([&] { return LockHeld(socketPath); }));
    QStringList received;
    QObject::connect(&later, &SingleInstanceGuard::InstanceStarted, [&](const QStringList& list) { received = list; });
    bool thirdIsFirst = true;
    EXPECT_FALSE(RunLaterCopy(folder.Path(), {"/refresh"}, 10000, &thirdIsFirst));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{"/refresh"});
}

TEST(SingleInstance, RemovedLockFileAndSocketAreMadeAgainByTheRunningCopy)
{
    GuardFolder folder;
    SingleInstanceGuard first("Vistaloom", folder.Path());
    ASSERT_TRUE(first.Init({}));
    const QString socketPath = first.SocketPath();
    // A cleaner of temporary files removes both.
    ASSERT_EQ(unlink((socketPath + ".lock").toLocal8Bit().constData()), 0);
    ASSERT_EQ(unlink(socketPath.toLocal8Bit().constData()), 0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return LockHeld(socketPath) && QFileInfo::exists(socketPath); }));
    bool laterIsFirst = true;
    EXPECT_FALSE(RunLaterCopy(folder.Path(), {"/refresh"}, 10000, &laterIsFirst));
    EXPECT_FALSE(laterIsFirst);
}

TEST(SingleInstance, SocketPathsFitAndARuntimeFolderTooLongForThemIsPassedOver)
{
    // A program file name too long for a socket path: both copies take the same shorter name.
    GuardFolder folder;
    const QString key = "Vistaloom " + QString(120, QChar('x')) + ".scr";
    SingleInstanceGuard first(key, folder.Path());
    EXPECT_LT(first.SocketPath().toLocal8Bit().size(), int(sizeof(sockaddr_un::sun_path)));
    ASSERT_TRUE(first.Init({}));
    bool laterIsFirst = true;
    EXPECT_FALSE(RunLaterCopy(folder.Path(), {"/refresh"}, 3000, &laterIsFirst, key));
    EXPECT_FALSE(laterIsFirst);

    // A runtime folder too long for the socket name is not used; the place chosen instead fits.
    const QString runtime = folder.Path() + "/" + QString(90, QChar('r'));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(chmod(runtime.toLocal8Bit().constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    const QString chosen = SingleInstanceGuard::DefaultFolder();
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_NE(chosen, runtime);
    EXPECT_FALSE(SingleInstanceGuard("Vistaloom", chosen).SocketPath().isEmpty());
}

TEST(SingleInstance, AStopRequestEndsTheWaitForAFrozenCopyAtOnce)
{
    GuardFolder folder;
    FrozenCopy frozen(SingleInstanceGuard("Vistaloom", folder.Path()).SocketPath());
    SingleInstanceGuard later("Vistaloom", folder.Path(), 20000);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(later.Init({"/refresh"}, [&] { return clock.elapsed() > 200; }));
    EXPECT_FALSE(later.IsFirstInstance());
    EXPECT_LT(clock.elapsed(), 10000);
}
