// The main-thread invoker: calls from a worker run on the main thread, and a cancel releases a
// worker that waits for one.
#include "platform/main_thread_invoker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

TEST(MainThreadInvoker, RunsAWorkersCallOnTheMainThreadAndWaitsForIt)
{
    MainThreadInvoker invoker;
    QThread* ranOn = nullptr;
    std::atomic<bool> returned{false};
    bool result = false;
    std::thread worker([&] {
        result = invoker.InvokeAndWait([&] { ranOn = QThread::currentThread(); });
        returned = true;
    });
    while (!returned)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    // On the main thread a call runs at once.
    bool direct = false;
    EXPECT_TRUE(invoker.InvokeAndWait([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST(MainThreadInvoker, CancelReleasesAWaitingWorkerWithoutRunningItsCall)
{
    MainThreadInvoker invoker;
    // Holds the invoker's event back, so that the worker's call stays queued while it waits.
    struct HoldBack : QObject
    {
        explicit HoldBack(MainThreadInvoker& invoker) : invoker(invoker) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            // The invoker's lock, under which the worker made the event, shows ThreadSanitizer
            // the hand-over that Qt's own lock hides.
            invoker.IsCancelled();
            if (event->type() < QEvent::User || event->type() > QEvent::MaxUser)
                return false;
            held = true;
            return true;
        }
        MainThreadInvoker& invoker;
        bool held = false;
    } holdBack(invoker);
    QCoreApplication::instance()->installEventFilter(&holdBack);

    std::atomic<bool> ran{false};
    bool result = true;
    std::thread worker([&] { result = invoker.InvokeAndWait([&] { ran = true; }); });
    while (!holdBack.held) // the call is queued and its worker waits
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::instance()->removeEventFilter(&holdBack);
    invoker.Cancel();
    worker.join(); // would hang without the cancel
    EXPECT_FALSE(result);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(invoker.InvokeAndWait([&] { ran = true; }));
    invoker.Post([&] { ran = true; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(MainThreadInvoker, ServesCallsWithoutAnEventLoop)
{
    MainThreadInvoker invoker;
    std::atomic<int> served{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            invoker.InvokeAndWait([&] { ++served; });
        done = true;
        invoker.Post([] {}); // wakes the serving thread to see it
    });
    invoker.ServeUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(served, 3);
}

} // namespace
