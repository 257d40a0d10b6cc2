#include "dynamicquotes/process_runner_thread.h"

#include "platform/message_box.h"
#include "platform/qt_strings.h"

#include <QCoreApplication>

#include <chrono>
#include <string>
#include <utility>

void WynAppRunnerWrapper::NotifyLine(const char* line)
{
    owner->ProcessLine(line);
}

void WynAppRunnerWrapper::NotifyProcessBegins()
{
    owner->DoProcessBegins();
}

void WynAppRunnerWrapper::NotifyProcessExits()
{
    owner->DoProcessExits();
}

void WynAppRunnerWrapper::NotifyTick()
{
    if (owner->TerminateRequested())
        running = false;
    if (HasErrors()) {
        const std::string errors = TakeErrorText();
        owner->ProcessLine(errors.c_str());
    } else if (running) {
        owner->DoTick();
    }
}

void WynAppRunnerWrapper::NotifyError()
{
    owner->DoError();
}

WynAppRunnerThreadWrapper::WynAppRunnerThreadWrapper() : runner(new WynAppRunnerWrapper(this)) {}

WynAppRunnerThreadWrapper::~WynAppRunnerThreadWrapper()
{
    {
        std::lock_guard guard(lock);
        terminateRequested = true;
    }
    workArrived.notify_all();
    // A worker waiting for the main thread to take a line must not wait for this thread.
    invoker.Cancel();
    Resume(); // a worker never started still ends through Execute, which destroys the runner
    worker.join();
}

bool WynAppRunnerThreadWrapper::TerminateRequested() const
{
    return terminateRequested;
}

bool WynAppRunnerThreadWrapper::DeliveringOnThisThread() const
{
    return (runner && runner->InsideRunOnThisThread()) || invoker.ServingWaitingCaller();
}

void WynAppRunnerThreadWrapper::Resume()
{
    {
        std::lock_guard guard(lock);
        if (!started) {
            started = true;
            worker = std::thread([this] { Execute(); });
        }
    }
    workArrived.notify_all();
}

bool WynAppRunnerThreadWrapper::IsSuspended() const
{
    std::lock_guard guard(lock);
    return !started;
}

void WynAppRunnerThreadWrapper::SetBusy(bool value)
{
    std::lock_guard guard(lock);
    busy = value;
}

bool WynAppRunnerThreadWrapper::IsBusy() const
{
    std::lock_guard guard(lock);
    return busy;
}

bool WynAppRunnerThreadWrapper::IsRunning() const
{
    std::lock_guard guard(lock);
    return busy && runner && runner->running;
}

void WynAppRunnerThreadWrapper::ShowMessage(const std::string& text)
{
    invoker.InvokeAndWait([&] { vl::ShowMessage(text); });
}

bool WynAppRunnerThreadWrapper::Start(const char* commandLine)
{
    if (!runner->pipesReady)
        runner->CreatePipes(); // a failure here is tried again by the spawn
    if (terminateRequested)
        return false;
    // A run in progress; or one that was stopped but is not finished, which only a caller that
    // is delivering for that run gets to see here (a wait for its end could never end).
    if (IsRunning() || IsBusy()) {
        ShowMessage("Not allowed to execute a new thread until current one is stopped.");
        return false;
    }
    SetBusy(true);
    lastResult = runner->Spawn(commandLine);
    if (!lastResult) {
        SetBusy(false);
        return false;
    }
    {
        std::lock_guard guard(lock);
        pendingRun = true;
    }
    workArrived.notify_all();
    return true;
}

void WynAppRunnerThreadWrapper::Execute()
{
    using namespace std::chrono_literals;
    while (!terminateRequested) {
        if (!runner) {
            SetBusy(false);
            break;
        }
        bool take = false;
        {
            std::unique_lock guard(lock);
            // A started child is taken up at once; without one, look again every 100 ms.
            workArrived.wait_for(guard, 100ms, [this] { return pendingRun || terminateRequested; });
            if (terminateRequested)
                break;
            take = std::exchange(pendingRun, false);
            if (take)
                busy = true;
        }
        if (!take)
            continue;
        // Nothing else starts a run while this one is busy: the current run is the one taken up.
        const uint64_t run = runner->CurrentRun();
        lastResult = runner->WatchUntilDone();
        runner->CleanupRun(run, KillThreadOnExit, -1);
        // A stop may be finishing the run on another thread: the run is over once it is done.
        runner->WaitUntilFinished();
        SetBusy(false);
        if (runFinished)
            invoker.Post(runFinished);
    }
    ShutdownRunner();
    SetBusy(false);
}

void WynAppRunnerThreadWrapper::ShutdownRunner()
{
    ChangeEvents([](EventSlots& events) { events = EventSlots{}; });
    if (runner) {
        runner->RequestStop(runner->CurrentRun(), KillThreadOnExit);
        // A child that the worker never took up is ended (or left) by the runner's destructor.
        delete runner;
        runner = nullptr;
    }
    SetBusy(false);
}

WynAppRunnerThreadWrapper::EventSlots WynAppRunnerThreadWrapper::Events() const
{
    std::lock_guard guard(slotsLock);
    return eventSlots;
}

void WynAppRunnerThreadWrapper::ChangeEvents(const std::function<void(EventSlots&)>& change)
{
    std::lock_guard guard(slotsLock);
    change(eventSlots);
}

QString WynAppRunnerThreadWrapper::CurrentLine() const
{
    std::lock_guard guard(slotsLock);
    return currentLine;
}

void WynAppRunnerThreadWrapper::ProcessLine(const char* line)
{
    if (terminateRequested)
        return;
    const QString text = vl::ToQString(line);
    TWynLineEvent lineEvent;
    {
        std::lock_guard guard(slotsLock);
        currentLine = text;
        lineEvent = eventSlots.OnProcessLineV2;
    }
    if (lineEvent)
        lineEvent(text);
    invoker.InvokeAndWait([this] { SyncProcessLine(); });
}

void WynAppRunnerThreadWrapper::SyncProcessLine()
{
    Raise(&EventSlots::OnProcessLine);
}

void WynAppRunnerThreadWrapper::Raise(TWynNotifyEvent EventSlots::*event)
{
    if (const TWynNotifyEvent handler = Events().*event)
        handler(this);
}

void WynAppRunnerThreadWrapper::DoTick()
{
    Raise(&EventSlots::OnTick);
}

void WynAppRunnerThreadWrapper::DoProcessBegins()
{
    Raise(&EventSlots::OnProcessBegins);
}

void WynAppRunnerThreadWrapper::DoProcessExits()
{
    Raise(&EventSlots::OnProcessExits);
}

void WynAppRunnerThreadWrapper::DoError()
{
    Raise(&EventSlots::OnError);
}
