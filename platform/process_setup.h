// Process-level set-up of the main program: standard descriptors, the memory allocator, the
// session-end signals and what is undone on a way out that the main thread does not take.
#pragma once

#include <QObject>

class QSocketNotifier;

// Opens /dev/null on every one of the descriptors 0, 1 and 2 that is closed, so that no file or
// pipe opened later lands on one of them.
void EnsureStandardDescriptors();

// Makes every large block (a picture's pixels) a mapping of its own that its free gives back to
// the system. By default glibc raises that threshold whenever such a block is freed; from then on
// pictures come from the heaps of the decoding threads and of the main thread and leave them
// fragmented, so that the resident size grows from screen to screen.
void ReturnLargeBlocksToSystem();

// What the program changed that can be undone from any thread (muting, key locks, the process
// groups of a script's programs). It runs on the ways out that the main thread does not take: the
// watchdog below, and exit() (Qt ends the process that way when the X server goes away). The
// normal shut-down undoes the same itself first, so the function must find nothing left to do
// then. Set once on the main thread, before any signal can arrive; null again only in tests.
//
// An exit() on the main thread runs the undo before anything else that exit() does (objects of the
// calling thread's own storage go before every static object and every function registered with
// atexit) and then ends the process at once with EXIT_FAILURE (Qt's status for a lost X server), as
// EndProcess does: nothing that exit() would tear down is waited for or pulled away from a thread
// that still uses it. An exit() on another thread runs the undo among the atexit functions.
void SetEmergencyUndo(void (*undo)());

// Ends the process once its orderly shut-down has run (the display undone, the settings saved, the
// windows gone): the standard streams are flushed and, in a build with the leak checker, leaks are
// looked for; then the process ends at once. No static destructor runs, so the worker threads are
// neither waited for nor left running while what they use is destroyed: a picture decode still in
// progress is dropped where it stands.
[[noreturn]] void EndProcess(int status);

// Installs the handlers of SIGTERM, SIGHUP and SIGINT, first thing in the program, so that none of
// them ends it by its default action while it starts. The handler only counts the signal and
// writes a byte into a pipe, where it waits until a SessionEndSignals hands it to the event loop.
// Installing again changes nothing.
void InstallSessionEndHandlers();

// Turns SIGTERM, SIGHUP and SIGINT into a Qt signal on the thread that made it, from its event
// loop; signals that came before it was made are delivered too, once the loop runs. A watchdog
// thread ends the process when it is still there kGraceMs after a signal (a main thread that is
// stuck; $VISTALOOM_SESSION_GRACE_MS milliseconds where that is set): it runs the emergency undo,
// for at most kUndoMs, then the signal's default action.
class SessionEndSignals : public QObject
{
    Q_OBJECT

public:
    static constexpr int kGraceMs = 5000;
    static constexpr int kUndoMs = 2000;

    // Installs the handlers too, when InstallSessionEndHandlers has not run.
    explicit SessionEndSignals(QObject* parent = nullptr);
    ~SessionEndSignals() override;
    bool IsInstalled() const { return notifier_ != nullptr; }
    // True once a signal has arrived (also before the event loop could deliver it).
    static bool Pending();

signals:
    void SessionEnding();

private:
    void OnReadable();
    QSocketNotifier* notifier_ = nullptr;
};
