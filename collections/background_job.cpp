/*
 * Runs one piece of work on its own thread, or at once in the constructor when no thread can be
 * started. After the work the thread sets done_, then holds off the tidy step until Release, Stop
 * or the destructor wakes it. ended_ records that the tidy step has run.
 */
#include "collections/background_job.h"

#include <system_error>
#include <utility>

BackgroundJob::BackgroundJob(Work work, TidyStep tidy) : work_(std::move(work)), tidy_(std::move(tidy))
{
    try {
        // Started in the body, so work_ and tidy_ are already set when Run reads them.
        thread_ = std::thread([this] { Run(); });
        return;
    } catch (const std::system_error&) {
        // No thread to be had: the caller gets its result the old way, at once.
    }
    inline_ = true;
    try {
        work_(stop_);
    } catch (...) {
        // The work did not get to its end; it says so itself.
    }
    done_ = true;
}

BackgroundJob::~BackgroundJob()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // Inline jobs have no thread to join; their tidy runs here unless Release or Stop ran it
    // already.
    if (inline_)
        TidyInline();
    else if (thread_.joinable())
        thread_.join();
}

bool BackgroundJob::Done() const
{
    std::lock_guard lock(mutex_);
    return done_;
}

void BackgroundJob::Wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_; });
}

void BackgroundJob::Release()
{
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
    if (inline_)
        TidyInline();
}

void BackgroundJob::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (inline_)
        TidyInline();
}

void BackgroundJob::LeaveToProcessEnd()
{
    Stop();
    // Once detached, the destructor finds thread_ not joinable and does not wait for it.
    if (thread_.joinable())
        thread_.detach();
}

bool BackgroundJob::Ended() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

void BackgroundJob::Run()
{
    try {
        work_(stop_);
    } catch (...) {
        // As above.
    }
    {
        std::unique_lock lock(mutex_);
        done_ = true;
        changed_.notify_all();
        // The tidy step runs only after the owner releases the result or asks to stop.
        changed_.wait(lock, [&] { return released_ || stop_; });
    }
    Tidy();
    std::lock_guard lock(mutex_);
    ended_ = true;
}

void BackgroundJob::Tidy()
{
    if (!tidy_)
        return;
    try {
        tidy_();
    } catch (...) {
        // Freeing failed: what is left goes with the owner.
    }
}

void BackgroundJob::TidyInline()
{
    // Release, Stop and the destructor may each call this, so ended_ keeps the tidy to one run.
    if (ended_)
        return;
    Tidy();
    ended_ = true;
}
