// The worker thread of the process-runner component and the runner that it drives. The worker
// watches the child that the caller started and hands every output line to the main thread,
// waiting until it was handled there (the class library's Synchronize).
#pragma once

#include "dynamicquotes/process_runner.h"
#include "platform/main_thread_invoker.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class WynAppRunnerThreadWrapper;

// Events carry the worker thread object as their sender.
using TWynNotifyEvent = std::function<void(QObject* sender)>;
using TWynLineEvent = std::function<void(const QString& line)>;

// The runner of the worker: it hands every notification on to its thread object.
class WynAppRunnerWrapper : public WynAppRunner
{
public:
    explicit WynAppRunnerWrapper(WynAppRunnerThreadWrapper* owner) : owner(owner) {}

    void NotifyLine(const char* line) override;
    void NotifyProcessBegins() override;
    void NotifyProcessExits() override;
    // Ends the watch once the thread is told to terminate; an error text still waiting comes
    // out as an output line in place of the tick.
    void NotifyTick() override;
    void NotifyError() override;

    WynAppRunnerThreadWrapper* const owner;
};

// The worker thread object. It is a QObject only to be the sender of the events; the worker is
// a plain thread of its own, with no event loop.
class WynAppRunnerThreadWrapper : public QObject
{
public:
    struct EventSlots
    {
        TWynNotifyEvent OnTick;
        TWynNotifyEvent OnProcessLine;
        TWynNotifyEvent OnProcessExits;
        TWynNotifyEvent OnProcessBegins;
        TWynNotifyEvent OnError;
        TWynLineEvent OnProcessLineV2;
    };

    // Made on the main thread, suspended: the worker runs from the first Resume.
    WynAppRunnerThreadWrapper();
    // Tells the worker to terminate, releases it from any delivery, and waits for it to end.
    ~WynAppRunnerThreadWrapper() override;

    // Starts a child in the calling thread; false when it was not started.
    bool Start(const char* commandLine);
    void Resume();
    bool IsSuspended() const;
    void SetBusy(bool value);
    bool IsBusy() const;
    // A run is in progress and its child is watched.
    bool IsRunning() const;
    bool TerminateRequested() const;
    // The calling thread is delivering for the current run: a handler that the worker, or a
    // clean-up on this very thread, waits for. The run cannot end before that handler returns.
    bool DeliveringOnThisThread() const;

    virtual void ShutdownRunner();
    virtual void DoTick();
    virtual void ProcessLine(const char* line);
    virtual void DoProcessBegins();
    virtual void DoProcessExits();
    virtual void DoError();
    void SyncProcessLine();

    EventSlots Events() const;
    void ChangeEvents(const std::function<void(EventSlots&)>& change);
    QString CurrentLine() const;

    WynAppRunnerWrapper* runner; // owned; the worker destroys it as it ends
    std::atomic<bool> lastResult{true};
    std::atomic<bool> KillThreadOnExit{true};
    // Paneled mode needs a host control, which nothing here gives: these are kept only.
    bool PanelCaption = false;
    int PanelClient_MinWidth = 0;
    int PanelClient_MaxWidth = 0;
    int PanelClient_MinHeight = 0;
    int PanelClient_MaxHeight = 0;
    bool PanelClient_GuessSizeLimits = false;
    bool PanelClient_DisableSizing = false;

    // Delivers lines and run ends to the main thread.
    MainThreadInvoker invoker;
    // Posted to the main thread after every run the worker finished; set before the first run.
    std::function<void()> runFinished;

protected:
    virtual void Execute(); // the worker's body

private:
    void ShowMessage(const std::string& text);
    // Raises the event in the calling thread when it is set, with this object as the sender.
    void Raise(TWynNotifyEvent EventSlots::*event);

    mutable std::mutex lock; // the busy flag with the runner's running flag, and pendingRun
    std::condition_variable workArrived;
    bool busy = false;
    bool pendingRun = false; // a started child that the worker has not taken up yet
    std::atomic<bool> terminateRequested{false};
    bool started = false; // under lock, as is the making of the worker
    std::thread worker;

    mutable std::mutex slotsLock;
    EventSlots eventSlots;
    QString currentLine;
};
