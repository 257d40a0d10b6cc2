#include "screen/picture_ahead.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace {

// A few workers of our own, so that decoding never crowds out the rest of the machine. Started on
// first use; at the end of the run they finish the job in hand and are joined.
class Workers
{
public:
    static Workers& Instance()
    {
        static Workers workers;
        return workers;
    }

    void Post(std::function<void()> job)
    {
        std::lock_guard lock(mutex_);
        if (threads_.empty()) {
            const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 5u) - 1;
            for (unsigned i = 0; i < count; ++i)
                threads_.emplace_back([this] { Work(); });
        }
        jobs_.push_back(std::move(job));
        wake_.notify_one();
    }

    ~Workers()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

private:
    void Work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (stopping_)
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

} // namespace

std::shared_ptr<PictureAhead> PictureAhead::Start(const std::string& path, QSize viewSize)
{
    std::shared_ptr<PictureAhead> ahead(new PictureAhead(path, viewSize));
    Workers::Instance().Post([ahead] {
        if (!ahead->cancelled_)
            ahead->Run();
    });
    return ahead;
}

void PictureAhead::Run()
{
    if (claimed_.exchange(true))
        return;
    PictureAheadResult result;
    if (std::unique_ptr<PictureSource> source = OpenStillPicture(path_)) {
        result.fullSize = source->FullSize();
        // The scale that covers the view when the whole picture fills it in either direction.
        result.scale = std::max(double(viewSize_.width()) / result.fullSize.width(),
                                double(viewSize_.height()) / result.fullSize.height());
        result.decoded = source->Decode(QRect(QPoint(0, 0), result.fullSize), result.scale);
    }
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    finished_ = true;
    done_.notify_all();
}

const PictureAheadResult& PictureAhead::Wait()
{
    Run(); // not begun yet: decode here rather than wait for a worker
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_; });
    return result_;
}
