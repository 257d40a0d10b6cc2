#include "screen/picture_ahead.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace {

// A few workers of our own, so that decoding never crowds out the rest of the machine.
QThreadPool& Workers()
{
    static QThreadPool* pool = [] {
        auto* workers = new QThreadPool;
        workers->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
        workers->setExpiryTimeout(2000);
        return workers;
    }();
    return *pool;
}

} // namespace

std::shared_ptr<PictureAhead> PictureAhead::Start(const std::string& path, QSize viewSize)
{
    std::shared_ptr<PictureAhead> ahead(new PictureAhead(path, viewSize));
    Workers().start([ahead] {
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
