#include "platform/main_thread_invoker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace {
const QEvent::Type kRunQueuedCall = static_cast<QEvent::Type>(QEvent::registerEventType());
}

// Lives on the invoker's thread; each event it receives runs one queued call.
class MainThreadInvoker::Receiver : public QObject
{
public:
    explicit Receiver(MainThreadInvoker& owner) : owner(owner) {}

    bool event(QEvent* event) override
    {
        // Qt hands the event over under a lock that ThreadSanitizer cannot see; the invoker's own
        // lock, under which the event was made, shows the hand-over.
        owner.SeePostedEvents();
        if (event->type() != kRunQueuedCall)
            return QObject::event(event);
        owner.RunOne();
        return true;
    }

private:
    MainThreadInvoker& owner;
};

MainThreadInvoker::MainThreadInvoker()
    : ownerThread(QThread::currentThread()), receiver(std::make_unique<Receiver>(*this))
{}

MainThreadInvoker::~MainThreadInvoker()
{
    Cancel();
    receiver.reset(); // its pending events go with it
}

bool MainThreadInvoker::OnInvokerThread() const
{
    return QThread::currentThread() == ownerThread;
}

void MainThreadInvoker::Enqueue(Entry entry)
{
    {
        std::lock_guard guard(mutex);
        if (cancelled) {
            if (entry.waiter)
                entry.waiter->finished = true;
            return;
        }
        queue.push_back(std::move(entry));
        // Posted under the invoker's lock: Qt guards its event list with a lock ThreadSanitizer
        // cannot see, and several threads may post at once. The receiver never takes Qt's lock
        // while it holds this one.
        QCoreApplication::postEvent(receiver.get(), new QEvent(kRunQueuedCall));
    }
    changed.notify_all();
}

void MainThreadInvoker::SeePostedEvents()
{
    std::lock_guard guard(mutex);
}

bool MainThreadInvoker::InvokeAndWait(const std::function<void()>& call)
{
    if (OnInvokerThread()) {
        if (IsCancelled())
            return false;
        call();
        return true;
    }
    Waiter waiter;
    Enqueue(Entry{call, &waiter});
    std::unique_lock guard(mutex);
    changed.wait(guard, [&] { return waiter.finished; });
    return waiter.ran;
}

void MainThreadInvoker::Post(std::function<void()> call)
{
    Enqueue(Entry{std::move(call), nullptr});
}

bool MainThreadInvoker::RunOne()
{
    Entry entry;
    {
        std::lock_guard guard(mutex);
        if (queue.empty())
            return false;
        entry = std::move(queue.front());
        queue.pop_front();
    }
    // The waiting caller is released however the call ends, an exception included.
    struct Release
    {
        MainThreadInvoker& invoker;
        Waiter* waiter;
        ~Release()
        {
            if (!waiter)
                return;
            --invoker.servingWaiting;
            {
                std::lock_guard guard(invoker.mutex);
                waiter->ran = true;
                waiter->finished = true;
            }
            invoker.changed.notify_all();
        }
    } release{*this, entry.waiter};
    if (entry.waiter)
        ++servingWaiting;
    entry.call();
    return true;
}

void MainThreadInvoker::Cancel()
{
    {
        std::lock_guard guard(mutex);
        cancelled = true;
        for (Entry& entry : queue)
            if (entry.waiter)
                entry.waiter->finished = true;
        queue.clear();
    }
    changed.notify_all();
}

bool MainThreadInvoker::ServingWaitingCaller() const
{
    return OnInvokerThread() && servingWaiting > 0;
}

bool MainThreadInvoker::IsCancelled() const
{
    std::lock_guard guard(mutex);
    return cancelled;
}

void MainThreadInvoker::ServeUntil(const std::function<bool()>& done)
{
    for (;;) {
        while (RunOne()) {
        }
        if (done())
            return;
        std::unique_lock guard(mutex);
        changed.wait(guard, [this] { return !queue.empty() || cancelled; });
        if (cancelled)
            return;
    }
}
