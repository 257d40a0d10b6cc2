// Runs calls on the thread that owns the invoker (the main thread), from any thread, through Qt
// events. A worker may wait for its call to have run, the way the class library's Synchronize
// does; Cancel (and the destructor) release every waiting worker at once, so a thread that waits
// to join a worker never deadlocks with a worker that waits to deliver.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>

class QThread;

class MainThreadInvoker
{
public:
    MainThreadInvoker();  // the calls run on the thread that makes the invoker
    ~MainThreadInvoker(); // on that thread
    MainThreadInvoker(const MainThreadInvoker&) = delete;
    MainThreadInvoker& operator=(const MainThreadInvoker&) = delete;

    // Runs the call on the invoker's thread and waits until it has run: true. Called on that
    // thread it runs at once. False without running it once the invoker is cancelled.
    bool InvokeAndWait(const std::function<void()>& call);
    // Queues the call without waiting; dropped once the invoker is cancelled.
    void Post(std::function<void()> call);
    // Releases every waiting caller and drops queued and later calls.
    void Cancel();
    bool IsCancelled() const;
    // On the invoker's thread: true while it runs a call that a caller on another thread waits
    // for, so that it can tell that waiting for that caller would never end.
    bool ServingWaitingCaller() const;
    // On the invoker's thread: runs queued calls as they come, without an event loop, until
    // done() holds. done() is checked after every call, so the work that makes it true must
    // post a call (or the wait goes on). For waits where no event loop can run any more.
    void ServeUntil(const std::function<bool()>& done);

private:
    class Receiver;
    struct Waiter
    {
        bool finished = false;
        bool ran = false;
    };
    struct Entry
    {
        std::function<void()> call;
        Waiter* waiter = nullptr; // the caller waiting for it, if any
    };

    bool OnInvokerThread() const;
    void SeePostedEvents();
    void Enqueue(Entry entry);
    // Runs the first queued call, if any; false when nothing was queued.
    bool RunOne();

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Entry> queue;
    bool cancelled = false;
    int servingWaiting = 0; // calls with a waiting caller now running; only the owner thread
    QThread* const ownerThread;
    std::unique_ptr<QObject> receiver;
};
