// The single-instance guard: hand-over of a later copy's arguments, limits, time-out, peer check.
#include "platform/single_instance.h"
#include "tests/support/unprivileged_user.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Waits without serving events (on a thread, or in a first copy that is held) until `done` holds
// or a generous limit passes.
bool WaitUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// A later copy's connection to the first copy holds a byte that the first copy has not read: the
// later copy's word that it gave up.
bool CallerSaidMore(const SingleInstanceGuard& first)
{
    for (const QLocalSocket* socket : first.findChildren<QLocalSocket*>()) {
        char byte = 0;
        if (socket->bytesAvailable() > 0 ||
            recv(int(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
            return true;
    }
    return false;
}

// A later copy closed its connection to the first copy.
bool CallerClosed(const SingleInstanceGuard& first)
{
    for (const QLocalSocket* socket : first.findChildren<QLocalSocket*>()) {
        pollfd end{int(socket->socketDescriptor()), POLLRDHUP, 0};
        if (poll(&end, 1, 0) == 1 && (end.revents & (POLLRDHUP | POLLHUP)) != 0)
            return true;
    }
    return false;
}

// A first copy that a test holds between its look that a later copy still waits and its word
// that it begins on that copy's commands.
class HeldFirstCopy : public SingleInstanceGuard
{
public:
    using SingleInstanceGuard::SingleInstanceGuard;
    std::function<void()> hold;

protected:
    void AboutToBegin() override
    {
        if (hold)
            hold();
    }
};

// Holds back the first copy's queued run of a later copy's commands, once: the first copy is busy
// after it read the later copy's word that it waits.
class HoldQueuedRun : public QObject
{
public:
    std::function<void()> hold;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall && hold)
            std::exchange(hold, nullptr)();
        return false;
    }
};

// What a later copy in a thread of its own came to, with a first copy serving events here.
struct LaterCopy
{
    bool result = true;
    bool isFirst = true;
    SingleInstanceGuard::HandedOver handedOver = SingleInstanceGuard::HandedOver::No;
};

LaterCopy RunLaterCopyUntilDone(const QString& folder, int lockTimeMs,
                                int handlerTimeMs = SingleInstanceGuard::kHandlerTimeMs,
                                const std::function<bool()>& stopWaiting = {})
{
    LaterCopy copy;
    std::atomic<bool> done{false};
    std::thread later([&] {
        SingleInstanceGuard guard("Vistaloom", folder, lockTimeMs, handlerTimeMs);
        copy.result = guard.Init({"/away"}, stopWaiting);
        copy.isFirst = guard.IsFirstInstance();
        copy.handedOver = guard.handedOver();
        done = true;
    });
    ProcessEventsUntil([&] { return done.load(); });
    later.join();
    QCoreApplication::processEvents();
    return copy;
}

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

TEST(SingleInstance, LaterCopyWhoseTimeRanOutFollowsTheFirstCopysAnswer)
{
    // A stand-in first copy that takes the arguments and the later copy's word that it waits, and
    // is slow to begin: the lock time runs out and the later copy says it gives up. From then on
    // the first copy's answer decides, however late: one that had begun (its word was under way)
    // is waited for; one that drops the command, or goes away, leaves the later copy to go on as
    // a first copy; one that says nothing for the handler time leaves it to end without a show.
    enum class Answer { Begins, Drops, Closes, Silent };
    struct Case
    {
        Answer answer;
        bool laterGoesOn;
        SingleInstanceGuard::HandedOver handedOver;
    };
    using HandedOver = SingleInstanceGuard::HandedOver;
    for (const Case c :
         {Case{Answer::Begins, false, HandedOver::Finished}, Case{Answer::Drops, true, HandedOver::No},
          Case{Answer::Closes, true, HandedOver::No}, Case{Answer::Silent, false, HandedOver::NoAnswer}}) {
        SCOPED_TRACE(int(c.answer));
        GuardFolder folder;
        const QString socketPath = SingleInstanceGuard("Vistaloom", folder.Path()).SocketPath();
        FrozenCopy standIn(socketPath);
        std::atomic<bool> laterDone{false};
        std::string heard;
        std::thread serve([&] {
            const int caller = standIn.TakeCaller();
            const char accepted = 1;
            if (ReadArguments(caller) && write(caller, &accepted, 1) == 1 &&
                ReadBytes(caller, 1) == std::string(1, '\2') && ReadBytes(caller, 1) == std::string(1, '\5')) {
                heard = "gave up";
                // Later than the second that a later copy once waited for a last word.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                const char running = 4, done = 3, dropped = 6;
                if (c.answer == Answer::Begins && write(caller, &running, 1) == 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the handler runs
                    heard += write(caller, &done, 1) == 1 ? ", ran" : "";
                }
                if (c.answer == Answer::Drops && write(caller, &dropped, 1) == 1)
                    heard += ", dropped";
                // A first copy that drops the command, or says nothing, still runs meanwhile.
                if (c.answer == Answer::Drops || c.answer == Answer::Silent)
                    WaitUntil([&] { return laterDone.load(); });
            }
            close(caller);
            standIn.Die();
        });
        SingleInstanceGuard later("Vistaloom", folder.Path(), 500, 4000);
        const bool laterGoesOn = later.Init({"/away"});
        laterDone = true;
        serve.join();
        EXPECT_EQ(heard, c.answer == Answer::Begins  ? "gave up, ran"
                         : c.answer == Answer::Drops ? "gave up, dropped"
                                                     : "gave up");
        EXPECT_EQ(laterGoesOn, c.laterGoesOn);
        EXPECT_EQ(later.IsFirstInstance(), c.laterGoesOn);
        EXPECT_EQ(later.handedOver(), c.handedOver);
    }
}

TEST(SingleInstance, AFirstCopyThatLookedBeforeTheLaterCopyGaveUpRunsTheCommandOnceHoweverLateItsWord)
{
    // The first copy finds the later copy waiting and is then held, before its word that it
    // begins, until the later copy's lock time ran out, it said that it gives up, and more than a
    // second passed. Its word still decides: the later copy waits for the handler and ends, and
    // the command runs once, in one copy.
    GuardFolder folder;
    HeldFirstCopy first("Vistaloom", folder.Path());
    ASSERT_TRUE(first.Init({}));
    bool heldTillItGaveUp = false;
    first.hold = [&] {
        heldTillItGaveUp = WaitUntil([&] { return CallerSaidMore(first); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    };
    int handlers = 0;
    QObject::connect(&first, &SingleInstanceGuard::InstanceStarted, [&] { ++handlers; });
    const LaterCopy later = RunLaterCopyUntilDone(folder.Path(), 3000);
    EXPECT_TRUE(heldTillItGaveUp);
    EXPECT_EQ(handlers, 1);
    EXPECT_FALSE(later.result);
    EXPECT_FALSE(later.isFirst);
    EXPECT_EQ(later.handedOver, SingleInstanceGuard::HandedOver::Finished);
}

TEST(SingleInstance, AFirstCopyBusyPastTheLaterCopysWaitNeverServesIt)
{
    // The first copy has read the later copy's word that it waits, and is busy before it looks at
    // it again: meanwhile the later copy's lock time runs out and it says that it gives up. A later
    // copy that then waits for the answer is told that its command was dropped and goes on as a
    // first copy; one that went away (told to stop) is not served either.
    for (const bool laterWaits : {true, false}) {
        SCOPED_TRACE(laterWaits);
        GuardFolder folder;
        SingleInstanceGuard first("Vistaloom", folder.Path());
        ASSERT_TRUE(first.Init({}));
        HoldQueuedRun busy;
        first.installEventFilter(&busy);
        std::atomic<bool> stopped{false};
        bool heldTillItGaveUp = false;
        busy.hold = [&] {
            heldTillItGaveUp = WaitUntil([&] { return CallerSaidMore(first); });
            if (!laterWaits) {
                stopped = true;
                EXPECT_TRUE(WaitUntil([&] { return CallerClosed(first); }));
            }
        };
        int handlers = 0;
        QObject::connect(&first, &SingleInstanceGuard::InstanceStarted, [&] { ++handlers; });
        const LaterCopy later = RunLaterCopyUntilDone(folder.Path(), 300, SingleInstanceGuard::kHandlerTimeMs,
                                                      [&] { return stopped.load(); });
        EXPECT_TRUE(heldTillItGaveUp);
        EXPECT_EQ(handlers, 0);
        EXPECT_EQ(later.isFirst, laterWaits);
        EXPECT_EQ(later.result, laterWaits);
        first.removeEventFilter(&busy);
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

namespace {

// This machine's host name and, when it has one, an address of a network interface that is no
// loopback.
std::string OwnHostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The IPv4 addresses of this machine's network interfaces that are no loopback.
std::vector<std::string> OwnInterfaceAddresses()
{
    std::vector<std::string> found;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return found;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) != nullptr && std::string(text).rfind("127.", 0) != 0)
            found.push_back(text);
    }
    freeifaddrs(interfaces);
    return found;
}

} // namespace

TEST(SingleInstance, OneCopyPerDisplay)
{
    // Every spelling that reaches this machine's own X server N gives one key: no host, "unix",
    // the local TCP forms and a transport in front, with or without a screen number. A remote
    // host keeps a key of its own.
    struct Case
    {
        std::string display;
        std::string key;
    };
    std::vector<Case> cases{
        {":0", "Vistaloom-:0"},
        {":0.0", "Vistaloom-:0"},
        {":10.1", "Vistaloom-:10"},
        {"unix:7", "Vistaloom-:7"},
        {"unix:7.0", "Vistaloom-:7"},
        {"unix/:7", "Vistaloom-:7"},
        {"localhost:7", "Vistaloom-:7"},
        {"LocalHost:7.1", "Vistaloom-:7"},
        {"tcp/localhost:7", "Vistaloom-:7"},
        {"127.0.0.1:7", "Vistaloom-:7"},
        {"127.0.1.1:7.0", "Vistaloom-:7"},
        {"[::1]:7", "Vistaloom-:7"},
        {"::1:7", "Vistaloom-:7"},
        {"inet6/[::1]:7", "Vistaloom-:7"},
        {"::ffff:127.0.0.1:7", "Vistaloom-:7"},
        {OwnHostName() + ":7", "Vistaloom-:7"},
        {"remote.example:7.0", "Vistaloom-remote.example:7"},
        {"tcp/Remote.Example:7", "Vistaloom-remote.example:7"},
        {"[2001:db8::1]:7", "Vistaloom-%5B2001:db8::1%5D:7"},
        {"a/b/c:7", "Vistaloom-a%2Fb%2Fc:7"}, // no display name: left as it is
        {"", "Vistaloom"},
    };
    const std::vector<std::string> own = OwnInterfaceAddresses();
    if (!own.empty())
        cases.push_back({own.front() + ":7", "Vistaloom-:7"});
    // An address of another machine (of the ranges kept for documentation, one that is not ours).
    for (const std::string remote : {"198.51.100.77", "203.0.113.77", "192.0.2.77"}) {
        if (std::find(own.begin(), own.end(), remote) == own.end()) {
            cases.push_back({remote + ":7.0", "Vistaloom-" + remote + ":7"});
            break;
        }
    }
    for (const Case& c : cases)
        EXPECT_EQ(SingleInstanceGuard::Key("Vistaloom", QString::fromStdString(c.display)).toStdString(), c.key)
            << c.display;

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

TEST(SingleInstance, ARuntimeFolderWhereTheLockOrSocketCannotBeMadeLeavesTheGuardToTheFallbackFolder)
{
    // A runtime folder that is ours and private, but read-only, or where a folder stands at the
    // socket's path: the lock and the socket go to the fallback folder, where every copy finds
    // them, so that still only one copy runs.
    vl::test::RunAsUnprivilegedUser([] {
        for (const bool readOnly : {true, false}) {
            SCOPED_TRACE(readOnly ? "read-only" : "socket path taken");
            char runtime[] = "/tmp/vl-runtime-XXXXXX";
            ASSERT_NE(mkdtemp(runtime), nullptr);
            qputenv("XDG_RUNTIME_DIR", runtime);
            const QString key = QString("Vistaloom-fallback-%1").arg(getpid());
            const QByteArray socketInRuntime = SingleInstanceGuard(key).SocketPath().toLocal8Bit();
            if (readOnly) {
                ASSERT_EQ(chmod(runtime, 0500), 0);
            } else {
                ASSERT_EQ(mkdir(socketInRuntime.constData(), 0700), 0);
                ASSERT_EQ(mkdir((socketInRuntime + "/in").constData(), 0700), 0);
            }
            {
                SingleInstanceGuard first(key);
                EXPECT_EQ(first.Folder().toStdString(), runtime);
                EXPECT_TRUE(first.Init({}));
                EXPECT_TRUE(first.IsFirstInstance());
                EXPECT_EQ(first.Folder().toStdString(), SingleInstanceGuard::FallbackFolder().toStdString());
                EXPECT_TRUE(LockHeld(first.SocketPath()));
                EXPECT_TRUE(QFileInfo::exists(first.SocketPath()));
                // A later copy starts from the runtime folder too.
                bool laterIsFirst = true;
                EXPECT_FALSE(RunLaterCopy(QString(), {"/refresh"}, 3000, &laterIsFirst, key));
                EXPECT_FALSE(laterIsFirst);
                unlink(first.LockPath().toLocal8Bit().constData());
            }
            qunsetenv("XDG_RUNTIME_DIR");
            chmod(runtime, 0700);
            rmdir((socketInRuntime + "/in").constData());
            rmdir(socketInRuntime.constData());
            unlink((socketInRuntime + ".lock").constData());
            rmdir(runtime);
        }
    });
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
