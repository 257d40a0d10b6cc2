// A FIFO for tests of readers that must never wait on one. Should a reader still be waiting after a
// generous deadline, the watch lets it go (it opens and closes the FIFO for writing, which ends the
// reader's open or read) and reports it, so that such a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl::test {

class FifoWatch
{
public:
    explicit FifoWatch(std::string path, std::chrono::seconds deadline = std::chrono::seconds(20))
        : path_(std::move(path))
    {
        mkfifo(path_.c_str(), 0600);
        watcher_ = std::thread([this, deadline] {
            std::unique_lock lock(mutex_);
            if (changed_.wait_for(lock, deadline, [this] { return done_; }))
                return;
            rescued_ = true;
            const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
        });
    }
    ~FifoWatch() { Finish(); }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    const std::string& Path() const { return path_; }

    // Ends the watch; true when a reader had to be let go.
    bool Finish()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (watcher_.joinable())
            watcher_.join();
        return rescued_;
    }

private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool rescued_ = false;
    std::thread watcher_;
};

} // namespace vl::test
