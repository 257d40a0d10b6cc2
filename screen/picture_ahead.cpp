#include "screen/picture_ahead.h"

#include "platform/main_thread_invoker.h"
#include "platform/processors.h"
#include "screen/jpeg2000_process.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

namespace {

constexpr int kFilterReach = 3; // decoded pixels beyond the shown part that a filter may read

// Raised by AbandonPictureWork: jobs of an earlier generation are dropped.
std::atomic<std::uint64_t> jobGeneration{0};

// What the workers use lives as long as the process: never destroyed, so that a worker still
// inside a job at the end of the run never meets a destroyed object.
std::mutex& OpenerMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}
PictureOpener& Opener()
{
    static auto* opener = new PictureOpener;
    return *opener;
}

// Calls from the workers to the main thread, through the program's main-thread invoker. It is
// made on the main thread at the first picture and never destroyed, since a worker may post to it
// at any time; the application's end cancels it, so that later calls go nowhere.
class MainThreadCalls
{
public:
    static MainThreadCalls& Instance()
    {
        static auto* calls = new MainThreadCalls;
        return *calls;
    }

    // On the main thread, once there is an application.
    void Prepare()
    {
        QCoreApplication* application = QCoreApplication::instance();
        std::lock_guard lock(mutex_);
        if (invoker_ != nullptr || application == nullptr || QThread::currentThread() != application->thread())
            return;
        invoker_ = new MainThreadInvoker;
        QObject::connect(application, &QObject::destroyed, [invoker = invoker_] { invoker->Cancel(); });
    }

    // Dropped when no main thread listens (then nobody is waiting either) or there is no memory.
    void Post(std::function<void()> call) noexcept
    {
        MainThreadInvoker* invoker;
        {
            std::lock_guard lock(mutex_);
            invoker = invoker_;
        }
        if (invoker == nullptr)
            return;
        try {
            invoker->Post(std::move(call));
        } catch (...) {
        }
    }

private:
    std::mutex mutex_;
    MainThreadInvoker* invoker_ = nullptr;
};

// The bytes held by decodes in progress. A decode waits until its bytes fit beside the others',
// or until it is alone; a dropped job stops waiting.
class DecodeBudget
{
public:
    static DecodeBudget& Instance()
    {
        static auto* budget = new DecodeBudget;
        return *budget;
    }

    // Waits until `bytes` fit beside what the others hold, or until nothing else is held.
    bool Reserve(std::int64_t bytes, const std::function<bool()>& dropped)
    {
        std::unique_lock lock(mutex_);
        while (!(held_ == 0 || held_ + bytes <= kDecodeBudgetBytes)) {
            if (dropped())
                return false;
            released_.wait_for(lock, std::chrono::milliseconds(100));
        }
        held_ += bytes;
        peak_ = std::max(peak_, held_);
        return true;
    }

    void Release(std::int64_t bytes)
    {
        {
            std::lock_guard lock(mutex_);
            held_ -= bytes;
        }
        released_.notify_all();
    }

    std::int64_t Peak() const
    {
        std::lock_guard lock(mutex_);
        return peak_;
    }

    void ResetPeak()
    {
        std::lock_guard lock(mutex_);
        peak_ = held_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::int64_t held_ = 0;
    std::int64_t peak_ = 0;
};

class BudgetLease
{
public:
    BudgetLease(std::int64_t bytes, const std::function<bool()>& dropped)
        : bytes_(std::max<std::int64_t>(bytes, 0)), granted_(DecodeBudget::Instance().Reserve(bytes_, dropped))
    {}
    ~BudgetLease()
    {
        if (granted_)
            DecodeBudget::Instance().Release(bytes_);
    }
    // `more` bytes besides those of the lease. The lease's own bytes are given back while it waits:
    // the decode that asks holds none of them then, and two decodes that each kept theirs while
    // waiting for more would wait for each other until the screen is dropped.
    bool Grow(std::int64_t more, const std::function<bool()>& dropped)
    {
        if (!granted_ || more <= 0)
            return granted_;
        DecodeBudget::Instance().Release(bytes_);
        granted_ = DecodeBudget::Instance().Reserve(bytes_ + more, dropped);
        if (granted_)
            bytes_ += more;
        return granted_;
    }
    BudgetLease(const BudgetLease&) = delete;
    BudgetLease& operator=(const BudgetLease&) = delete;
    bool Granted() const { return granted_; }

private:
    std::int64_t bytes_;
    bool granted_;
};

// Workers of our own, one per usable processor but the main thread's. Started on first use and
// never joined: at the end of the run they are abandoned with whatever job they hold.
class Workers
{
public:
    static Workers& Instance()
    {
        static auto* workers = new Workers;
        return *workers;
    }

    void Post(std::function<void()> job)
    {
        std::lock_guard lock(mutex_);
        if (!started_) {
            for (int i = 0; i < PictureWorkerCount(); ++i)
                std::thread([this] { Work(); }).detach();
            started_ = true;
        }
        jobs_.push_back(std::move(job));
        wake_.notify_one();
    }

private:
    [[noreturn]] void Work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool started_ = false;
};

std::unique_ptr<PictureSource> Open(const std::string& path, bool movie, const std::function<bool()>& stop)
{
    PictureOpener opener;
    {
        std::lock_guard lock(OpenerMutex());
        opener = Opener();
    }
    if (opener)
        return opener(path, movie);
    if (movie)
        return OpenMovie(path);
    return OpenStillPicture(path, stop);
}

// What the cell keeps of the reduced part: in the minimal memory mode its bitmap, rendered from
// that part at the shown size, so that both modes show the same pixels.
DecodedPicture Finish(DecodedPicture reduced, const PixelRequest& request)
{
    if (request.render.isEmpty() || reduced.image.isNull() || reduced.region.isEmpty())
        return reduced;
    DecodedPicture rendered;
    rendered.image = RenderPart(reduced.image, PixelsOf(reduced.image, reduced.region, request.shown), request.render,
                                request.filter);
    if (!rendered.image.isNull())
        rendered.region = QRectF(QPointF(0, 0), QSizeF(request.render));
    return rendered;
}

} // namespace

PictureAhead::PictureAhead(std::string path, bool movie)
    : path_(std::move(path)), movie_(movie), generation_(jobGeneration.load())
{}

std::shared_ptr<PictureAhead> PictureAhead::Start(const std::string& path, bool movie)
{
    PreparePictureDecoding();
    MainThreadCalls::Instance().Prepare();
    std::shared_ptr<PictureAhead> ahead(new PictureAhead(path, movie));
    Workers::Instance().Post([ahead] {
        if (!ahead->Dropped())
            ahead->RunHeader();
    });
    return ahead;
}

PictureAhead::~PictureAhead()
{
    if (!source_)
        return;
    try {
        Workers::Instance().Post([source = std::shared_ptr<PictureSource>(std::move(source_))] {});
    } catch (...) { // no memory: closed here after all
    }
}

bool PictureAhead::Dropped() const
{
    return cancelled_ || generation_ != jobGeneration.load();
}

void PictureAhead::RunHeader()
{
    if (headerClaimed_.exchange(true))
        return;
    PictureHeader header;
    std::unique_ptr<PictureSource> source;
    try {
        source = Open(path_, movie_, [this] { return Dropped(); });
        if (source) {
            header.fullSize = source->FullSize();
            if (auto* movie = dynamic_cast<MovieSource*>(source.get()))
                header.frameCount = movie->FrameCount();
        }
    } catch (...) { // out of memory, or a decoder's own error: a broken picture
        source.reset();
        header = PictureHeader();
    }
    if (header.fullSize.isEmpty())
        source.reset();
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
    header_ = header;
    headerDone_ = true;
    changed_.notify_all();
    // Wakes a main thread that lets messages run while it waits.
    if (!Dropped())
        MainThreadCalls::Instance().Post([] {});
}

const PictureHeader& PictureAhead::Header()
{
    static const PictureHeader none;
    if (!Dropped())
        RunHeader(); // not begun yet: read it here rather than wait for a worker
    std::unique_lock lock(mutex_);
    // Only the main thread drops a job, and this is the main thread: no wake-up is missed.
    changed_.wait(lock, [this] { return headerDone_ || Dropped(); });
    return headerDone_ ? header_ : none;
}

bool PictureAhead::HeaderDone() const
{
    std::lock_guard lock(mutex_);
    return headerDone_ || Dropped();
}

void PictureAhead::RequestPixels(const PixelRequest& request, std::function<void()> arrived)
{
    if (pixelsRequested_)
        return;
    pixelsRequested_ = true;
    arrived_ = std::move(arrived);
    Workers::Instance().Post([self = shared_from_this(), request] {
        if (!self->Dropped())
            self->RunPixels(request);
    });
}

void PictureAhead::RunPixels(const PixelRequest& request)
{
    std::unique_ptr<PictureSource> source;
    {
        std::lock_guard lock(mutex_);
        source = std::move(source_);
    }
    DecodedPicture result;
    const std::function<bool()> dropped = [this] { return Dropped(); };
    try {
        if (source && request.scale > 0 && !request.shown.isEmpty()) {
            source->SetStop(dropped);
            if (auto* movie = dynamic_cast<MovieSource*>(source.get()))
                movie->SetFrame(request.movieFrame);
            // A little beyond the shown part, so that the filters read real pixels at its edges.
            const double reach = std::ceil(kFilterReach / request.scale);
            const QRect wanted = request.shown.adjusted(-reach, -reach, reach, reach)
                                     .toAlignedRect()
                                     .intersected(QRect(QPoint(0, 0), source->FullSize()));
            // A decode holds its reduced part and what it decodes at once: a band, or for
            // pictures decoded whole the whole picture.
            BudgetLease lease(source->ReducedBytes(wanted, request.KeptScale()), dropped);
            source->SetMoreBytes([&lease, &dropped](std::int64_t more) { return lease.Grow(more, dropped); });
            if (lease.Granted() && !Dropped()) {
                DecodedPicture reduced = source->DecodeReduced(wanted, request.KeptScale());
                source.reset();
                result = Finish(std::move(reduced), request);
            }
        }
    } catch (...) { // out of memory, or a decoder's own error: a broken picture
        result = DecodedPicture();
    }
    source.reset();
    std::lock_guard lock(mutex_);
    pixels_ = std::move(result);
    pixelsDone_ = true;
    changed_.notify_all();
    if (!Dropped())
        MainThreadCalls::Instance().Post([self = shared_from_this()] { self->Deliver(); });
}

void PictureAhead::Deliver()
{
    if (Dropped() || !arrived_)
        return;
    const std::function<void()> arrived = arrived_;
    arrived();
}

bool PictureAhead::PixelsDone() const
{
    std::lock_guard lock(mutex_);
    return pixelsDone_;
}

DecodedPicture PictureAhead::TakePixels()
{
    std::lock_guard lock(mutex_);
    return std::move(pixels_);
}

void PictureAhead::Cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    arrived_ = nullptr;
}

void AbandonPictureWork()
{
    ++jobGeneration;
}

void SetPictureOpener(PictureOpener opener)
{
    std::lock_guard lock(OpenerMutex());
    Opener() = std::move(opener);
}

int PictureWorkerCount()
{
    const int processors = vl::UsableProcessorCount();
    return processors > 1 ? processors - 1 : 1;
}

void StartJpeg2000DecodingAhead(std::int64_t pictures)
{
    const int processes = int(std::min<std::int64_t>(PictureWorkerCount(), pictures));
    if (processes > 0) // on a worker: each start waits for its program to be run
        Workers::Instance().Post([processes] { StartJpeg2000DecodersAhead(processes); });
}

std::int64_t PeakDecodeBytes()
{
    return DecodeBudget::Instance().Peak();
}

void ResetPeakDecodeBytes()
{
    DecodeBudget::Instance().ResetPeak();
}
