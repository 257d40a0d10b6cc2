/*
 * Wraps the worker thread object and its runner as a Qt component. The configuration getters and
 * setters write straight into the runner or the thread object, and the event setters swap handlers
 * under the thread object's slot lock. Run and RunBytes start the child on the calling thread and
 * wake the worker. In wait mode they spin nested local event loops, which the worker's posted
 * runFinished callback quits after every run. waitLoops holds those loops so that QuitWaits and
 * the destructor can release all of them, and a QPointer guard lets a wait notice that a handler
 * destroyed the component.
 */
#include "dynamicquotes/process_runner_component.h"

#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

// Zero stands for a time the runner has not set, so an unset start or output time reads as 0
// seconds; otherwise this is the elapsed wall-clock seconds up to now.
double SecondsSince(time_t moment)
{
    return moment == 0 ? 0.0 : difftime(time(nullptr), moment);
}

} // namespace

TWynAppRunner::TWynAppRunner(QObject* owner) : QObject(owner)
{
    // The thread object starts suspended, so no worker thread exists until the first Resume;
    // creating it here lets every accessor dereference thread at once.
    EnsureThread();
}

TWynAppRunner::~TWynAppRunner()
{
    // Out of the component first, so that IsRunning and a wait in Run see no thread object.
    std::unique_ptr<WynAppRunnerThreadWrapper> ending = std::move(thread);
    // Every nested wait is told to quit; when control returns to those loops, their QPointer finds
    // the component gone and they leave without touching it.
    QuitWaits();
    // Destroying the thread object joins the worker, which deletes the runner as it ends.
    ending.reset();
}

void TWynAppRunner::EnsureThread()
{
    // RunBytes calls this before every start, so an existing thread object is kept along with its
    // settings.
    if (thread)
        return;
    thread = std::make_unique<WynAppRunnerThreadWrapper>();
    // The worker posts this to the main thread after each finished run; it wakes every waiting
    // loop so that each one checks IsBusy again.
    thread->runFinished = [this] { QuitWaits(); };
}

void TWynAppRunner::QuitWaits()
{
    // All loops are quit, not only the innermost one: each checks its own condition again and
    // re-enters exec if the worker is still busy.
    for (QEventLoop* loop : waitLoops)
        loop->quit();
}

bool TWynAppRunner::IsRunning() const
{
    // False while no thread object exists, which includes the time the destructor is running.
    return thread && thread->IsRunning();
}

bool TWynAppRunner::WaitWhileBusy()
{
    // Handlers run inside loop.exec and may delete this component; the guard reports that
    // afterwards.
    QPointer<TWynAppRunner> alive(this);
    QEventLoop loop;
    // Registered so that runFinished and the destructor can quit this loop.
    waitLoops.push_back(&loop);
    // thread is read again on each turn because the destructor sets it to null before it quits the
    // waits.
    while (alive && thread && thread->IsBusy()) {
        // The worker posts the end of every run, which quits the loop; it is checked again.
        if (loop.exec() != 0 && alive && thread && thread->IsBusy()) {
            // No event loop runs while the application quits: take the worker's deliveries
            // here until the run is over.
            WynAppRunnerThreadWrapper* worker = thread.get();
            // ServeUntil runs the invoker's deliveries on this thread until the predicate holds,
            // that is, until the worker clears busy at the end of the run.
            worker->invoker.ServeUntil([worker] { return !worker->IsBusy(); });
        }
    }
    // Once the component is destroyed, waitLoops is gone too, so this wait's entry is left alone.
    if (!alive)
        return false;
    // Nested waits unwind innermost first; the entry is found by the loop's address.
    waitLoops.erase(std::find(waitLoops.begin(), waitLoops.end(), &loop));
    return true;
}

bool TWynAppRunner::Run(const QString& commandLine, bool dontWait)
{
    // toStdString encodes the text as UTF-8; RunBytes then passes those bytes on unchanged.
    return RunBytes(commandLine.toStdString(), dontWait);
}

bool TWynAppRunner::RunBytes(const std::string& commandLine, bool dontWait)
{
    EnsureThread();
    // A run that was stopped may still be finishing on the worker: its end comes first. Not so
    // from a handler of that run (its end waits for the handler): the start is refused instead.
    if (thread->IsBusy() && !thread->IsRunning() && !thread->DeliveringOnThisThread() && !WaitWhileBusy())
        return false;
    // An empty line passes null, so the runner falls back to ComlineArgs. Start refuses while a
    // run is busy or running, and it clears busy again when the spawn fails.
    if (!thread->Start(commandLine.empty() ? nullptr : commandLine.c_str()))
        return false;
    // On the first run this creates the worker; on later runs it only wakes the worker to take up
    // the pending run.
    thread->Resume();
    // Paneled mode would embed the child's window into a host control; none is ever given.
    if (dontWait) {
        // Returns after a fixed 100 ms pause, without waiting for the run to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
    }
    // The result is ignored, so true only means the child was started. If the component was
    // destroyed during the wait, nothing more of it is touched.
    WaitWhileBusy();
    return true;
}

bool TWynAppRunner::Stop()
{
    // False when there is no runner, as after the worker has shut it down.
    if (!thread || !thread->runner)
        return false;
    // Read once, so that the stop request and the clean-up use the same kill setting.
    const bool kill = thread->KillThreadOnExit;
    WynAppRunner& runner = *thread->runner;
    // Tied to the run that is current now: should it end meanwhile, the next one is left alone.
    const uint64_t run = runner.CurrentRun();
    runner.RequestStop(run, kill);
    // Starts the worker if it never ran, so any pending run has a worker to take it up and finish
    // it.
    if (thread->IsSuspended())
        thread->Resume();
    // The result is that of CleanupRun for the run captured above, not for whatever run is current
    // afterwards.
    return runner.CleanupRun(run, kill, 100);
}

QString TWynAppRunner::AppName() const
{
    // These accessors rely on both the thread object and its runner existing, as they do from
    // construction until the worker shuts the runner down.
    return QString::fromUtf8(thread->runner->AppName);
}

void TWynAppRunner::SetAppName(const QString& value)
{
    // CopyText writes into the runner's fixed buffer, bounded by kAppNameSize; the other text
    // setters do the same with their own sizes.
    WynAppRunner::CopyText(thread->runner->AppName, WynAppRunner::kAppNameSize, value.toStdString());
}

QString TWynAppRunner::ComlineArgs() const
{
    return QString::fromUtf8(thread->runner->ComlineArgs);
}

void TWynAppRunner::SetComlineArgs(const QString& value)
{
    WynAppRunner::CopyText(thread->runner->ComlineArgs, WynAppRunner::kComlineArgsSize, value.toStdString());
}

QString TWynAppRunner::EnvironmentStrings() const
{
    return QString::fromUtf8(thread->runner->EnvironmentStrings);
}

void TWynAppRunner::SetEnvironmentStrings(const QString& value)
{
    WynAppRunner::CopyText(thread->runner->EnvironmentStrings, WynAppRunner::kEnvironmentSize, value.toStdString());
}

QString TWynAppRunner::CurrentDir() const
{
    return QString::fromUtf8(thread->runner->CurrentDir);
}

void TWynAppRunner::SetCurrentDir(const QString& value)
{
    WynAppRunner::CopyText(thread->runner->CurrentDir, WynAppRunner::kCurrentDirSize, value.toStdString());
}

QString TWynAppRunner::TempDir() const
{
    return QString::fromUtf8(thread->runner->TempDir);
}

void TWynAppRunner::SetTempDir(const QString& value)
{
    WynAppRunner::CopyText(thread->runner->TempDir, WynAppRunner::kTempDirSize, value.toStdString());
}

bool TWynAppRunner::RedirectStdio() const
{
    return thread->runner->RedirectStdio;
}

void TWynAppRunner::SetRedirectStdio(bool value)
{
    thread->runner->RedirectStdio = value;
}

TWAR_WindowState TWynAppRunner::WindowShowState() const
{
    // The raw value is mapped back to its position in kRawShowStates, the reverse of
    // SetWindowShowState.
    return static_cast<TWAR_WindowState>(FindRawShowStateIndex(thread->runner->showState));
}

void TWynAppRunner::SetWindowShowState(TWAR_WindowState value)
{
    thread->runner->showState = kRawShowStates[value];
}

// Stores the platform value as given and bypasses the kRawShowStates table.
void TWynAppRunner::SetRawWindowShowState(int value)
{
    thread->runner->showState = value;
}

TWAR_Priority TWynAppRunner::Priority() const
{
    return static_cast<TWAR_Priority>(FindRawPriorityIndex(thread->runner->priorityClass));
}

void TWynAppRunner::SetPriority(TWAR_Priority value)
{
    // Goes through SetPriorityClass instead of assigning priorityClass directly, unlike the
    // show-state setters.
    thread->runner->SetPriorityClass(kRawPriorities[value]);
}

void TWynAppRunner::SetRawPriority(unsigned int value)
{
    thread->runner->SetPriorityClass(value);
}

int TWynAppRunner::SleepTime() const
{
    return thread->runner->sleepTime;
}

void TWynAppRunner::SetSleepTime(int value)
{
    thread->runner->sleepTime = value;
}

bool TWynAppRunner::SendInputToOutput() const
{
    return thread->runner->SendInputToOutput;
}

void TWynAppRunner::SetSendInputToOutput(bool value)
{
    thread->runner->SendInputToOutput = value;
}

bool TWynAppRunner::KillThreadOnExit() const
{
    return thread->KillThreadOnExit;
}

void TWynAppRunner::SetKillThreadOnExit(bool value)
{
    // This flag is atomic on the thread object. The worker reads it at each clean-up and at
    // shutdown, so a change applies from the next one.
    thread->KillThreadOnExit = value;
}

QString TWynAppRunner::CurrentLine() const
{
    // The last line handed to ProcessLine, copied under the slot lock because the worker writes
    // it.
    return thread->CurrentLine();
}

bool TWynAppRunner::PanelCaption() const
{
    return thread->PanelCaption;
}

void TWynAppRunner::SetPanelCaption(bool value)
{
    thread->PanelCaption = value;
}

double TWynAppRunner::roRunningTime() const
{
    return SecondsSince(thread->runner->startTime);
}

double TWynAppRunner::roTimeSinceLastOutput() const
{
    return SecondsSince(thread->runner->lastOutputTime);
}

bool TWynAppRunner::roIsRunning() const
{
    return IsRunning();
}

QString TWynAppRunner::roErrorStrings()
{
    // Not const: the runner's error text is taken and emptied, so a second call returns only
    // errors raised since the first.
    return QString::fromUtf8(thread->runner->TakeErrorText());
}

bool TWynAppRunner::roAnyErrors() const
{
    return thread->runner->HasErrors();
}

unsigned int TWynAppRunner::roExitCode() const
{
    return thread->runner->exitCode;
}

int TWynAppRunner::PanelClient_MinWidth() const
{
    return thread->PanelClient_MinWidth;
}

void TWynAppRunner::SetPanelClient_MinWidth(int value)
{
    thread->PanelClient_MinWidth = value;
}

int TWynAppRunner::PanelClient_MinHeight() const
{
    return thread->PanelClient_MinHeight;
}

void TWynAppRunner::SetPanelClient_MinHeight(int value)
{
    thread->PanelClient_MinHeight = value;
}

int TWynAppRunner::PanelClient_MaxWidth() const
{
    return thread->PanelClient_MaxWidth;
}

void TWynAppRunner::SetPanelClient_MaxWidth(int value)
{
    thread->PanelClient_MaxWidth = value;
}

int TWynAppRunner::PanelClient_MaxHeight() const
{
    return thread->PanelClient_MaxHeight;
}

void TWynAppRunner::SetPanelClient_MaxHeight(int value)
{
    thread->PanelClient_MaxHeight = value;
}

bool TWynAppRunner::PanelClient_GuessSizeLimits() const
{
    return thread->PanelClient_GuessSizeLimits;
}

void TWynAppRunner::SetPanelClient_GuessSizeLimits(bool value)
{
    thread->PanelClient_GuessSizeLimits = value;
}

bool TWynAppRunner::PanelClient_DisableSizing() const
{
    return thread->PanelClient_DisableSizing;
}

void TWynAppRunner::SetPanelClient_DisableSizing(bool value)
{
    thread->PanelClient_DisableSizing = value;
}

unsigned int TWynAppRunner::roProcessId() const
{
    return thread->runner->windowProcessId;
}

void TWynAppRunner::SetroProcessId(unsigned int value)
{
    thread->runner->windowProcessId = value;
}

TWynNotifyEvent TWynAppRunner::OnTick() const
{
    // Returns a copy taken under the slot lock; setting the handler later does not change this
    // copy.
    return thread->Events().OnTick;
}

void TWynAppRunner::SetOnTick(TWynNotifyEvent handler)
{
    // Replaced under the slot lock. OnTick is raised in the thread that ticks, without going
    // through the main-thread invoker.
    thread->ChangeEvents([&](auto& events) { events.OnTick = std::move(handler); });
}

TWynNotifyEvent TWynAppRunner::OnProcessLine() const
{
    return thread->Events().OnProcessLine;
}

void TWynAppRunner::SetOnProcessLine(TWynNotifyEvent handler)
{
    // OnProcessLine runs on the main thread through the invoker, and the delivering thread waits
    // until it returns.
    thread->ChangeEvents([&](auto& events) { events.OnProcessLine = std::move(handler); });
}

TWynLineEvent TWynAppRunner::OnProcessLineV2() const
{
    return thread->Events().OnProcessLineV2;
}

void TWynAppRunner::SetOnProcessLineV2(TWynLineEvent handler)
{
    // OnProcessLineV2 is called directly in the delivering thread, before OnProcessLine is handed
    // to the main thread.
    thread->ChangeEvents([&](auto& events) { events.OnProcessLineV2 = std::move(handler); });
}

TWynNotifyEvent TWynAppRunner::OnProcessBegins() const
{
    return thread->Events().OnProcessBegins;
}

void TWynAppRunner::SetOnProcessBegins(TWynNotifyEvent handler)
{
    thread->ChangeEvents([&](auto& events) { events.OnProcessBegins = std::move(handler); });
}

TWynNotifyEvent TWynAppRunner::OnProcessExits() const
{
    return thread->Events().OnProcessExits;
}

void TWynAppRunner::SetOnProcessExits(TWynNotifyEvent handler)
{
    thread->ChangeEvents([&](auto& events) { events.OnProcessExits = std::move(handler); });
}

TWynNotifyEvent TWynAppRunner::OnError() const
{
    return thread->Events().OnError;
}

void TWynAppRunner::SetOnError(TWynNotifyEvent handler)
{
    // Raised in the thread that reports the error; an error text taken during a tick arrives as an
    // output line instead.
    thread->ChangeEvents([&](auto& events) { events.OnError = std::move(handler); });
}
