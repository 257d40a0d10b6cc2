// The process-runner component: the runner core behind properties and events, driven by its
// worker thread. Run starts a child in the calling thread and, in wait mode, runs a local event
// loop until the worker has finished the run; every output line reaches OnProcessLine on the
// main thread.
#pragma once

#include "dynamicquotes/process_runner_thread.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QEventLoop;

enum TWAR_WindowState {
    ShowWindow_Normal,
    ShowWindow_Minimized,
    ShowWindow_Maximized,
    ShowWindow_Hidden,
    ShowWindow_Paneled
};

enum TWAR_Priority { ProcessPriority_Normal, ProcessPriority_Idle, ProcessPriority_High, ProcessPriority_Realtime };

class TWynAppRunner : public QObject
{
public:
    explicit TWynAppRunner(QObject* owner = nullptr);
    ~TWynAppRunner() override;

    // Starts the command line (none or empty: the last ComlineArgs); true when the child was
    // started. Without dontWait it returns once the run is over and its last line delivered.
    bool Run(const QString& commandLine = QString(), bool dontWait = false);
    // The same with the command line as bytes, passed on unchanged: file names need not be UTF-8.
    bool RunBytes(const std::string& commandLine, bool dontWait = false);
    bool Stop();
    bool IsRunning() const;
    void EnsureThread();

    QString AppName() const;
    void SetAppName(const QString& value);
    QString ComlineArgs() const;
    void SetComlineArgs(const QString& value);
    QString EnvironmentStrings() const;
    void SetEnvironmentStrings(const QString& value);
    QString CurrentDir() const;
    void SetCurrentDir(const QString& value);
    QString TempDir() const;
    void SetTempDir(const QString& value);
    bool RedirectStdio() const;
    void SetRedirectStdio(bool value);
    TWAR_WindowState WindowShowState() const;
    void SetWindowShowState(TWAR_WindowState value);
    void SetRawWindowShowState(int value);
    TWAR_Priority Priority() const;
    void SetPriority(TWAR_Priority value);
    void SetRawPriority(unsigned int value);
    int SleepTime() const;
    void SetSleepTime(int value);
    bool SendInputToOutput() const;
    void SetSendInputToOutput(bool value);
    bool KillThreadOnExit() const;
    void SetKillThreadOnExit(bool value);
    QString CurrentLine() const;
    bool PanelCaption() const;
    void SetPanelCaption(bool value);
    double roRunningTime() const;
    double roTimeSinceLastOutput() const;
    bool roIsRunning() const;
    QString roErrorStrings(); // hands the error text out and empties it
    bool roAnyErrors() const;
    unsigned int roExitCode() const;
    int PanelClient_MinWidth() const;
    void SetPanelClient_MinWidth(int value);
    int PanelClient_MinHeight() const;
    void SetPanelClient_MinHeight(int value);
    int PanelClient_MaxWidth() const;
    void SetPanelClient_MaxWidth(int value);
    int PanelClient_MaxHeight() const;
    void SetPanelClient_MaxHeight(int value);
    bool PanelClient_GuessSizeLimits() const;
    void SetPanelClient_GuessSizeLimits(bool value);
    bool PanelClient_DisableSizing() const;
    void SetPanelClient_DisableSizing(bool value);
    unsigned int roProcessId() const;
    void SetroProcessId(unsigned int value);

    TWynNotifyEvent OnTick() const;
    void SetOnTick(TWynNotifyEvent handler);
    TWynNotifyEvent OnProcessLine() const;
    void SetOnProcessLine(TWynNotifyEvent handler);
    TWynLineEvent OnProcessLineV2() const;
    void SetOnProcessLineV2(TWynLineEvent handler);
    TWynNotifyEvent OnProcessBegins() const;
    void SetOnProcessBegins(TWynNotifyEvent handler);
    TWynNotifyEvent OnProcessExits() const;
    void SetOnProcessExits(TWynNotifyEvent handler);
    TWynNotifyEvent OnError() const;
    void SetOnError(TWynNotifyEvent handler);

private:
    // Runs a local event loop while the worker is busy with a run; false when this component
    // was destroyed meanwhile (nothing of it may be touched then).
    bool WaitWhileBusy();
    void QuitWaits();

    std::unique_ptr<WynAppRunnerThreadWrapper> thread;
    std::vector<QEventLoop*> waitLoops; // the waits in progress, innermost last
};
