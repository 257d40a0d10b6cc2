// Work that reads the disk on a thread of its own, so that the main thread never waits for a scan
// it does not need yet. The owner asks whether the work is done, waits for it where it needs the
// result at once, and then releases the thread, which tidies up on its own time what the owner
// left to it (the old entries of a list that was replaced). Qt-free.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class BackgroundJob
{
public:
    // The work sees a stop flag, raised when the owner gives the job up; the scans of the file
    // collections look at it between folders and books.
    using Work = std::function<void(const std::atomic<bool>& stop)>;
    using TidyStep = std::function<void()>;

    // Starts the work at once; where no thread can be made, the work runs here and now.
    explicit BackgroundJob(Work work, TidyStep tidy = {});
    // Raises the stop flag and waits for the thread: an unfinished work ends at its next look at
    // the flag, and the tidy step still runs.
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // The work has ended: at its end, at the stop flag, or by an exception, which it swallows (a
    // work tells its owner itself whether it got to its end).
    bool Done() const;
    void Wait();
    // The owner has taken what it wanted: the thread runs the tidy step and ends.
    void Release();
    // The owner gives the work up without waiting for it: it ends at its next look at the stop
    // flag, and the thread tidies and ends.
    void Stop();
    // The thread has finished, tidy step included: the job goes without a wait.
    bool Ended() const;
    // Stops the work and lets the thread go its own way: the process ends without waiting for it.
    // The job must then live as long as the process.
    void LeaveToProcessEnd();

private:
    void Run();
    void Tidy();
    // Where no thread could be made: the tidy step, once, on the owner's thread.
    void TidyInline();

    Work work_;
    TidyStep tidy_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool released_ = false;
    bool ended_ = false;
    bool inline_ = false; // no thread could be made: the work ran in the constructor
    std::thread thread_;
};
