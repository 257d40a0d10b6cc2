// Decoding on worker threads: the workers read headers and decode without anyone waiting for
// them, the pool has a worker per processor that the process may run on but one, a cancelled job
// is never decoded, a job that throws leaves a broken picture, the reveal never waits for a
// decode, abandoned work is neither run nor waited for, a file left open is closed on a worker,
// and what a worker hands over is no larger than what its cell keeps yet matches a full-scale
// decode. Also runs under ThreadSanitizer.
#include "screen/image_frame.h"
#include "screen/picture_ahead.h"
#include "tests/screen/picture_fixtures.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QImageReader>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <sched.h>
#include <thread>

using vl::test::TempFolder;

namespace {

using Clock = std::chrono::steady_clock;

// Waits for what other threads make true, with a deadline generous enough for a loaded machine.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const Clock::time_point end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Files opened through a fake: every one a grey movie-like picture of 400 x 300 with 10 frames.
// Opening and decoding are counted; a name with "open-held" or "decode-held" waits there until
// the test lets go (or for half a minute), and one with "open-throws" or "decode-throws" throws.
// One with "until-stopped" decodes until its job asks it to stop (or for half a minute), and one
// with "whole-budget" needs all the bytes that decodes may hold, one with "whole-6000" the bytes of
// a 6000 x 6000 picture decoded whole. One with "grows" asks, in its decode, for as many bytes
// more as decodes may hold, as a JPEG 2000 decode's second try does.
class FakeFiles
{
public:
    FakeFiles()
    {
        SetPictureOpener([this](const std::string& path, bool) -> std::unique_ptr<PictureSource> {
            Enter(path, "open", opens_);
            if (path.find("open-throws") != std::string::npos)
                throw std::bad_alloc();
            return std::make_unique<Source>(*this, path);
        });
    }
    ~FakeFiles()
    {
        Release();
        Eventually([this] { return Busy() == 0; });
        SetPictureOpener({});
    }

    // Held files wait again from now on.
    void Hold()
    {
        std::lock_guard lock(mutex_);
        released_ = false;
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int Opens(const std::string& name) { return Count(opens_, name); }
    // The thread that closed the file, once it is closed. Kept apart from the fake: a file may
    // be closed on a worker after the fake is gone.
    static std::optional<std::thread::id> ClosedOn(const std::string& name)
    {
        std::lock_guard lock(ClosedMutex());
        const auto found = Closed().find(name);
        return found == Closed().end() ? std::nullopt : std::optional(found->second);
    }
    // Decodes that were asked to stop while they ran.
    int StoppedDecodes()
    {
        std::lock_guard lock(mutex_);
        return stoppedDecodes_;
    }
    int Decodes(const std::string& name) { return Count(decodes_, name); }
    // Threads inside a held open or decode now.
    int Busy()
    {
        std::lock_guard lock(mutex_);
        return busy_;
    }

private:
    class Source : public MovieSource
    {
    public:
        Source(FakeFiles& files, std::string path) : files_(files), path_(std::move(path)) {}
        ~Source() override { RecordClosed(Name(path_)); }
        QSize FullSize() const override { return QSize(400, 300); }
        int FrameCount() const override { return 10; }
        void SetFrame(int) override {}
        std::int64_t DecodeBytes(const QRect&, double) const override
        {
            if (path_.find("whole-6000") != std::string::npos)
                return std::int64_t(6000) * 6000 * 4;
            return path_.find("whole-budget") != std::string::npos ? kDecodeBudgetBytes : 400 * 300 * 4;
        }
        DecodedPicture Decode(const QRect& region, double) override
        {
            files_.Enter(path_, "decode", files_.decodes_);
            if (path_.find("decode-throws") != std::string::npos)
                throw std::bad_alloc();
            if (path_.find("until-stopped") != std::string::npos)
                files_.DecodeUntilStopped([this] { return Stopped(); });
            if (path_.find("grows") != std::string::npos && !MayTakeMore(kDecodeBudgetBytes))
                return {};
            DecodedPicture decoded;
            decoded.image = QImage(region.size(), QImage::Format_RGB32);
            decoded.image.fill(qRgb(90, 90, 90));
            decoded.region = QRectF(region);
            return decoded;
        }

    private:
        FakeFiles& files_;
        std::string path_;
    };

    void Enter(const std::string& path, const std::string& step, std::map<std::string, int>& counts)
    {
        std::unique_lock lock(mutex_);
        counts[Name(path)] += 1;
        if (path.find(step + "-held") == std::string::npos)
            return;
        ++busy_;
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
        --busy_;
    }
    void DecodeUntilStopped(const std::function<bool()>& stopped)
    {
        {
            std::lock_guard lock(mutex_);
            ++busy_;
        }
        const bool asked = Eventually(stopped, std::chrono::seconds(30));
        std::lock_guard lock(mutex_);
        --busy_;
        stoppedDecodes_ += asked ? 1 : 0;
    }
    static std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
    static std::mutex& ClosedMutex()
    {
        static auto* mutex = new std::mutex;
        return *mutex;
    }
    static std::map<std::string, std::thread::id>& Closed()
    {
        static auto* closed = new std::map<std::string, std::thread::id>;
        return *closed;
    }
    static void RecordClosed(const std::string& name)
    {
        std::lock_guard lock(ClosedMutex());
        Closed()[name] = std::this_thread::get_id();
    }
    int Count(const std::map<std::string, int>& counts, const std::string& name)
    {
        std::lock_guard lock(mutex_);
        const auto found = counts.find(name);
        return found == counts.end() ? 0 : found->second;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int busy_ = 0;
    int stoppedDecodes_ = 0;
    std::map<std::string, int> opens_;
    std::map<std::string, int> decodes_;
};

struct Window
{
    Window()
    {
        widget.resize(800, 600);
        widget.show();
    }
    QWidget widget;
};

std::unique_ptr<TImageFrame> PlacedCell(Window& window, const std::string& file, QSize size, bool resample)
{
    auto cell = std::make_unique<TImageFrame>();
    cell->PlaceAt(&window.widget, 0, 0, size.width() + 2, size.height() + 2);
    cell->SetFileName(file);
    cell->resampleToView = resample;
    cell->SetZoomFilterOption(3);
    cell->cropEnabled = true;
    cell->shrinkLimitPercent = 0;
    cell->cropGoal = 0;
    return cell;
}

QImage FullDecode(const std::string& path)
{
    return QImageReader(QString::fromStdString(path)).read().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(PictureAhead, WorkersReadAndDecodeWithoutAnyoneWaiting)
{
    TempFolder folder;
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(folder / ("p" + std::to_string(i) + (i % 2 ? ".png" : ".jpg")));
        ASSERT_TRUE(vl::test::WritePicture(vl::test::DetailedPicture(1200 + 48 * i, 900), files.back(),
                                           i % 2 ? "png" : "jpeg"));
    }
    std::vector<std::shared_ptr<PictureAhead>> aheads;
    for (const std::string& file : files)
        aheads.push_back(PictureAhead::Start(file, false));
    // Nobody asks for the headers: the workers read them.
    ASSERT_TRUE(Eventually([&] {
        return std::all_of(aheads.begin(), aheads.end(), [](const auto& ahead) { return ahead->HeaderDone(); });
    }));
    // A part of each at a third of its size, reduced (fast mode) or rendered (minimal mode).
    const QRectF shown(240, 180, 600, 450);
    for (std::size_t i = 0; i < aheads.size(); ++i) {
        EXPECT_EQ(aheads[i]->Header().fullSize, QSize(1200 + 48 * int(i), 900));
        aheads[i]->RequestPixels({shown, 1.0 / 3, i < 2 ? QSize() : QSize(200, 150), ResampleFilter::Bell, 0, {}}, {});
    }
    ASSERT_TRUE(Eventually([&] {
        return std::all_of(aheads.begin(), aheads.end(), [](const auto& ahead) { return ahead->PixelsDone(); });
    }));
    for (std::size_t i = 0; i < aheads.size(); ++i) {
        const DecodedPicture pixels = aheads[i]->TakePixels();
        ASSERT_FALSE(pixels.image.isNull()) << files[i];
        const QImage full = FullDecode(files[i]);
        QImage reference(200, 150, QImage::Format_RGB32);
        QImage shownPixels = pixels.image;
        if (i < 2) {
            // At least the scale asked, less than twice it, and covering the part shown.
            EXPECT_TRUE(pixels.region.contains(shown)) << files[i];
            const double scale = pixels.image.width() / pixels.region.width();
            EXPECT_GE(scale, 1.0 / 3 - 1e-9);
            EXPECT_LT(scale, 2.0 / 3);
            shownPixels = RenderPart(pixels.image, PixelsOf(pixels.image, pixels.region, shown), QSize(200, 150),
                                     ResampleFilter::Bell);
        } else {
            EXPECT_EQ(pixels.image.size(), QSize(200, 150));
        }
        Resample({full.constBits(), full.width(), full.height(), full.bytesPerLine()},
                 {shown.x(), shown.y(), shown.width(), shown.height()},
                 {reference.bits(), 200, 150, reference.bytesPerLine()}, ResampleFilter::Bell);
        EXPECT_LT(vl::test::MeanDifference(shownPixels, reference), 6.0) << files[i];
    }
    const std::shared_ptr<PictureAhead> missing = PictureAhead::Start(folder / "missing.jpg", false);
    EXPECT_TRUE(missing->Header().fullSize.isEmpty());
}

// The first `count` processors that this thread may run on.
cpu_set_t FirstProcessors(const cpu_set_t& allowed, int count)
{
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&some) < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            CPU_SET(cpu, &some);
    return some;
}

int ThreadCount()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// In a process of its own: the pool, started while only `processors` may be used, and how many
// threads it added.
[[noreturn]] void StartThePoolOn(int processors)
{
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    const cpu_set_t some = FirstProcessors(allowed, processors);
    sched_setaffinity(0, sizeof some, &some);
    // A sanitizer's own helper thread comes with the first thread made: made before counting.
    std::thread([] {}).join();
    const int before = ThreadCount();
    int added = 0;
    {
        FakeFiles files;
        PictureAhead::Start("/fake/first.png", false)->Header();
        added = ThreadCount() - before;
    }
    std::fprintf(stderr, "workers: %d\n", added);
    std::exit(added == PictureWorkerCount() ? 0 : 1);
}

TEST(PictureAhead, ThePoolHasAWorkerPerProcessorButOne)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(PictureWorkerCount(), std::max(1, CPU_COUNT(&allowed) - 1));
    FakeFiles files;
    std::vector<std::shared_ptr<PictureAhead>> aheads;
    for (int i = 0; i < PictureWorkerCount(); ++i)
        aheads.push_back(PictureAhead::Start("/fake/open-held-" + std::to_string(i) + ".png", false));
    // Every worker is inside an open at the same time.
    EXPECT_TRUE(Eventually([&] { return files.Busy() == PictureWorkerCount(); }, std::chrono::seconds(30)));
    files.Release();
    for (const auto& ahead : aheads)
        EXPECT_EQ(ahead->Header().fullSize, QSize(400, 300));
}

TEST(PictureAheadDeathTest, ThePoolFollowsTheProcessorsTheProcessMayRunOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int count = CPU_COUNT(&allowed);
    // Restricted here and restored: the count follows.
    for (int processors : {1, 2, 3}) {
        if (processors > count)
            break;
        const cpu_set_t some = FirstProcessors(allowed, processors);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(PictureWorkerCount(), std::max(1, processors - 1)) << processors;
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(PictureWorkerCount(), std::max(1, count - 1));
    // The pool started under a restriction has as many workers as the count says.
    for (int processors : {2, 3}) {
        if (processors <= count) {
            EXPECT_EXIT(StartThePoolOn(processors), testing::ExitedWithCode(0), "workers: ") << processors;
        }
    }
}

TEST(PictureAhead, ACancelledJobIsNeverDecoded)
{
    Window window;
    FakeFiles files;
    // Every worker held in an open, so that what follows waits in the queue.
    std::vector<std::shared_ptr<PictureAhead>> held;
    for (int i = 0; i < PictureWorkerCount(); ++i)
        held.push_back(PictureAhead::Start("/fake/open-held-" + std::to_string(i) + ".png", false));
    ASSERT_TRUE(Eventually([&] { return files.Busy() == PictureWorkerCount(); }));

    const std::shared_ptr<PictureAhead> unopened = PictureAhead::Start("/fake/cancelled-header.png", false);
    unopened->Cancel();
    const std::shared_ptr<PictureAhead> undecoded = PictureAhead::Start("/fake/cancelled-pixels.png", false);
    ASSERT_EQ(undecoded->Header().fullSize, QSize(400, 300)); // read here, the workers being busy
    undecoded->RequestPixels({QRectF(0, 0, 400, 300), 1, QSize(), ResampleFilter::None, 0, {}}, [] { FAIL(); });
    undecoded->Cancel();
    // Cells deleted before their reveal, as a layout attempt that is thrown away leaves them.
    for (int i = 0; i < 8; ++i)
        PlacedCell(window, "/fake/deleted-" + std::to_string(i) + ".png", QSize(100, 100), i % 2 == 0);
    // A job queued after them all, to know that the queue has been worked through.
    const std::shared_ptr<PictureAhead> after = PictureAhead::Start("/fake/after.png", false);
    files.Release();
    ASSERT_TRUE(Eventually([&] { return after->HeaderDone(); }));

    EXPECT_EQ(files.Opens("cancelled-header.png"), 0);
    EXPECT_EQ(files.Decodes("cancelled-pixels.png"), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(files.Opens("deleted-" + std::to_string(i) + ".png"), 0) << i;
    EXPECT_EQ(files.Opens("after.png"), 1);
    QCoreApplication::processEvents(); // a cancelled job's pixels are not delivered
}

TEST(PictureAhead, AbandonedWorkIsNeitherRunNorWaitedFor)
{
    Window window;
    FakeFiles files;
    const auto arrived = [] { ADD_FAILURE() << "pixels of abandoned work were delivered"; };
    // Every worker busy: one in a decode that runs until it is asked to stop, one waiting for
    // the decode budget, the others held in an open.
    const std::shared_ptr<PictureAhead> decoding = PictureAhead::Start("/fake/until-stopped.png", false);
    ASSERT_EQ(decoding->Header().fullSize, QSize(400, 300));
    decoding->RequestPixels({QRectF(0, 0, 400, 300), 1, QSize(), ResampleFilter::None, 0, {}}, arrived);
    ASSERT_TRUE(Eventually([&] { return files.Busy() == 1; }));
    const std::shared_ptr<PictureAhead> budget = PictureAhead::Start("/fake/whole-budget.png", false);
    ASSERT_EQ(budget->Header().fullSize, QSize(400, 300));
    budget->RequestPixels({QRectF(0, 0, 400, 300), 1, QSize(), ResampleFilter::None, 0, {}}, arrived);
    std::vector<std::shared_ptr<PictureAhead>> held;
    for (int i = 2; i < PictureWorkerCount(); ++i)
        held.push_back(PictureAhead::Start("/fake/open-held-" + std::to_string(i) + ".png", false));
    ASSERT_TRUE(Eventually([&] { return files.Busy() == std::max(1, PictureWorkerCount() - 1); }));
    const std::shared_ptr<PictureAhead> queued = PictureAhead::Start("/fake/queued.png", false);

    // The program ends while a cell waits for its header at the reveal: the wait ends at once.
    auto cell = PlacedCell(window, "/fake/revealed.png", QSize(200, 150), false);
    QTimer::singleShot(50, [] { AbandonPictureWork(); });
    int hint = -1;
    cell->LoadContent(hint);
    EXPECT_TRUE(cell->PictureSize().isEmpty());
    EXPECT_FALSE(cell->PixelsPending());
    EXPECT_TRUE(queued->HeaderDone());
    EXPECT_TRUE(queued->Header().fullSize.isEmpty()); // at once: not read here either
    // The decode in progress was asked to stop; the one waiting for the budget gave up.
    EXPECT_TRUE(Eventually([&] { return files.StoppedDecodes() == 1; }));

    files.Release();
    const std::shared_ptr<PictureAhead> after = PictureAhead::Start("/fake/after.png", false);
    EXPECT_EQ(after->Header().fullSize, QSize(400, 300)); // work started afterwards runs
    ASSERT_TRUE(Eventually([&] { return files.Busy() == 0; }));
    for (const char* name : {"queued.png", "revealed.png"})
        EXPECT_EQ(files.Opens(name), 0) << name;
    EXPECT_EQ(files.Decodes("whole-budget.png"), 0);
    QCoreApplication::processEvents();
}

TEST(PictureAhead, PicturesDecodedWholeRunOneAtATimeBesideSmallDecodes)
{
    // Three 6000 x 6000 pictures decoded whole and a small one, with a worker for each: the small
    // one runs beside the first large one, the other large ones wait for it.
    if (PictureWorkerCount() < 4)
        GTEST_SKIP() << "needs four decoding workers";
    FakeFiles files;
    std::vector<std::shared_ptr<PictureAhead>> aheads;
    for (const char* name : {"decode-held-whole-6000-a.png", "decode-held-whole-6000-b.png",
                             "decode-held-whole-6000-c.png", "decode-held-small.png"}) {
        aheads.push_back(PictureAhead::Start(std::string("/fake/") + name, false));
        ASSERT_EQ(aheads.back()->Header().fullSize, QSize(400, 300));
        aheads.back()->RequestPixels({QRectF(0, 0, 400, 300), 1, QSize(), ResampleFilter::None, 0, {}}, {});
    }
    ASSERT_TRUE(Eventually([&] { return files.Busy() == 2; }));
    EXPECT_FALSE(Eventually([&] { return files.Busy() > 2; }, std::chrono::milliseconds(500)));
    EXPECT_EQ(files.Decodes("decode-held-small.png"), 1);
    files.Release();
    EXPECT_TRUE(Eventually([&] {
        return std::all_of(aheads.begin(), aheads.end(), [](const auto& ahead) { return ahead->PixelsDone(); });
    }));
}

TEST(PictureAhead, DecodesThatAllAskForMoreThanTheBudgetTakeTurns)
{
    // Each holds its first bytes when the others ask for more: none may wait for another's.
    if (PictureWorkerCount() < 3)
        GTEST_SKIP() << "needs three decoding workers";
    FakeFiles files;
    std::vector<std::shared_ptr<PictureAhead>> aheads;
    for (const char* name : {"decode-held-grows-a.png", "decode-held-grows-b.png", "decode-held-grows-c.png"}) {
        aheads.push_back(PictureAhead::Start(std::string("/fake/") + name, false));
        ASSERT_EQ(aheads.back()->Header().fullSize, QSize(400, 300));
        aheads.back()->RequestPixels({QRectF(0, 0, 400, 300), 1, QSize(), ResampleFilter::None, 0, {}}, {});
    }
    ASSERT_TRUE(Eventually([&] { return files.Busy() == 3; }));
    files.Release();
    ASSERT_TRUE(Eventually([&] {
        return std::all_of(aheads.begin(), aheads.end(), [](const auto& ahead) { return ahead->PixelsDone(); });
    }));
    for (const auto& ahead : aheads)
        EXPECT_FALSE(ahead->TakePixels().image.isNull());
}

TEST(PictureAhead, AFileLeftOpenAfterItsHeaderIsClosedOnAWorker)
{
    FakeFiles files;
    // Read for its header, then dropped on the main thread before any decode, as the cells of a
    // screen that is never revealed are.
    std::shared_ptr<PictureAhead> ahead = PictureAhead::Start("/fake/header-only.mp4", true);
    ASSERT_TRUE(Eventually([&] { return ahead->HeaderDone(); }));
    ASSERT_EQ(ahead->Header().frameCount, 10);
    ahead.reset();
    ASSERT_TRUE(Eventually([&] { return files.ClosedOn("header-only.mp4").has_value(); }));
    EXPECT_NE(*files.ClosedOn("header-only.mp4"), std::this_thread::get_id());
}

TEST(PictureAhead, AJobThatThrowsLeavesABrokenPictureAndTheShowGoesOn)
{
    Window window;
    FakeFiles files;
    const std::shared_ptr<PictureAhead> unopenable = PictureAhead::Start("/fake/open-throws.png", false);
    EXPECT_TRUE(unopenable->Header().fullSize.isEmpty());

    for (bool resample : {false, true}) {
        auto cell = PlacedCell(window, "/fake/decode-throws.png", QSize(200, 150), resample);
        int hint = -1;
        cell->LoadContent(hint);
        ASSERT_TRUE(vl::test::WaitForPixels(*cell));
        EXPECT_TRUE(cell->HeldPixels().isNull()) << resample;
        EXPECT_EQ(files.Decodes("decode-throws.png"), resample ? 2 : 1);
    }
    // The workers are still there for the next picture.
    auto cell = PlacedCell(window, "/fake/fine.png", QSize(200, 150), true);
    int hint = -1;
    cell->LoadContent(hint);
    ASSERT_TRUE(vl::test::WaitForPixels(*cell));
    EXPECT_EQ(cell->HeldPixels().pixel(100, 75), qRgb(90, 90, 90));
}

TEST(PictureAhead, TheRevealNeverWaitsForADecode)
{
    Window window;
    FakeFiles files;
    for (const char* name : {"/fake/decode-held.png", "/fake/decode-held.mp4"}) {
        files.Hold();
        auto cell = PlacedCell(window, name, QSize(200, 150), true);
        int hint = -1;
        cell->LoadContent(hint);
        // Back from the reveal's load while the decode is still held on its worker.
        EXPECT_TRUE(cell->PixelsPending()) << name;
        EXPECT_TRUE(cell->HeldPixels().isNull());
        if (std::string(name).ends_with(".mp4")) {
            EXPECT_GE(hint, 0);
            EXPECT_LE(hint, 9);
        }
        EXPECT_TRUE(Eventually([&] { return files.Busy() == 1; }));
        files.Release();
        ASSERT_TRUE(vl::test::WaitForPixels(*cell));
        EXPECT_EQ(cell->HeldPixels().pixel(100, 75), qRgb(90, 90, 90)) << name;
    }
}

TEST(PictureAhead, LargePicturesAreHandedOverAtTheCellsSize)
{
    TempFolder folder;
    Window window;
    // Opaque colour, colour with transparency, and grey: all but the first are converted after
    // decoding, a conversion that Qt would spread over its own thread pool at this size.
    const QImage picture = vl::test::DetailedPicture(4000, 3000);
    QImage seeThrough = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < seeThrough.height(); y += 2)
        for (int x = 0; x < seeThrough.width() / 2; ++x)
            seeThrough.setPixel(x, y, seeThrough.pixel(x, y) & 0x80FFFFFFu);
    const QImage pictures[] = {picture, seeThrough, picture.convertToFormat(QImage::Format_Grayscale8)};
    std::vector<std::string> files;
    for (const QImage& each : pictures) {
        files.push_back(folder / ("large" + std::to_string(files.size()) + ".png"));
        ASSERT_TRUE(vl::test::WritePicture(each, files.back(), "png"));
    }
    const QSize view(200, 150);
    ResetPeakDecodeBytes();
    for (int shrink : {0, -1}) {
        std::vector<std::unique_ptr<TImageFrame>> cells;
        for (std::size_t i = 0; i < 2 * files.size(); ++i) {
            cells.push_back(PlacedCell(window, files[i % files.size()], view, i % 2 == 1));
            cells.back()->shrinkLimitPercent = shrink;
        }
        int hint = -1;
        for (auto& cell : cells)
            cell->LoadContent(hint);
        for (auto& cell : cells) {
            ASSERT_TRUE(vl::test::WaitForPixels(*cell));
            const QImage& held = cell->HeldPixels();
            ASSERT_FALSE(held.isNull());
            if (cell->resampleToView) {
                EXPECT_EQ(held.size(), view); // the cell's bitmap alone
            } else {
                // The shown part at less than twice the shown size, with a few pixels of margin.
                EXPECT_LE(held.width(), 2 * view.width() + 16) << shrink;
                EXPECT_LE(held.height(), 2 * view.height() + 16) << shrink;
            }
        }
    }
    // PNGs are decoded a band at a time: the decodes in progress never held as much as one of the
    // pictures whole.
    EXPECT_LT(PeakDecodeBytes(), std::int64_t(picture.width()) * picture.height() * 4);
}

TEST(PictureAhead, AJpeg2000DecodeCountsItsDecoderProcessesMemoryInTheBudget)
{
    // A small picture: its pixels are a fraction of a megabyte, the memory its decoder process is
    // given for it is not.
    TempFolder folder;
    const std::string path = folder / "small.jpg2000";
    ASSERT_TRUE(vl::test::WriteJpeg2000(vl::test::MarkedPicture(256, 192), path, true));
    ResetPeakDecodeBytes();
    std::shared_ptr<PictureAhead> ahead = PictureAhead::Start(path, false);
    ASSERT_EQ(ahead->Header().fullSize, QSize(256, 192));
    ahead->RequestPixels({QRectF(0, 0, 256, 192), 0.5, QSize(), ResampleFilter::None, 0, {}}, {});
    ASSERT_TRUE(Eventually([&] { return ahead->PixelsDone(); }));
    const DecodedPicture pixels = ahead->TakePixels();
    ASSERT_FALSE(pixels.image.isNull());
    EXPECT_EQ(pixels.image.size(), QSize(128, 96));
    EXPECT_GE(PeakDecodeBytes(), std::int64_t(16) << 20);
}
