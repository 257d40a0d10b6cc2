// What rendering a picture may hold and what it does when it cannot get memory, seen through a
// counting allocator: this suite replaces the global operator new, so it runs on its own.
// Resampling thin pictures to a cell holds no more than the larger of the source and the target,
// a render without memory gives no picture instead of throwing, and a cell whose paint cannot be
// rendered shows as a broken picture while the program goes on.
#include "screen/picture_pixels.h"
#include "screen/resample.h"
#include "tests/screen/picture_fixtures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace {

// Every block carries its size and whether it was counted.
struct alignas(16) BlockHeader
{
    std::size_t size;
    bool counted;
};

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};
thread_local bool counting = false;
thread_local std::size_t failFrom = std::numeric_limits<std::size_t>::max();

void* Allocate(std::size_t size, bool mayThrow)
{
    if (counting && size >= failFrom) {
        if (mayThrow)
            throw std::bad_alloc();
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) {
        if (mayThrow)
            throw std::bad_alloc();
        return nullptr;
    }
    header->size = size;
    header->counted = counting;
    if (counting) {
        const std::int64_t now = liveBytes += std::int64_t(size);
        std::int64_t peak = peakBytes;
        while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
        }
    }
    return header + 1;
}

void Release(void* block) noexcept
{
    if (block == nullptr)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->counted)
        liveBytes -= std::int64_t(header->size);
    std::free(header);
}

// The most bytes that allocations made on this thread held at once while it lived.
class PeakOfAllocations
{
public:
    PeakOfAllocations()
    {
        liveBytes = 0;
        peakBytes = 0;
        counting = true;
    }
    ~PeakOfAllocations() { counting = false; }
    std::int64_t Peak() const { return peakBytes; }
};

// While it lives, every allocation of `bytes` or more on this thread fails.
class AllocationsFail
{
public:
    explicit AllocationsFail(std::size_t bytes)
    {
        failFrom = bytes;
        counting = true;
    }
    ~AllocationsFail()
    {
        failFrom = std::numeric_limits<std::size_t>::max();
        counting = false;
    }
};

} // namespace

void* operator new(std::size_t size)
{
    return Allocate(size, true);
}
void* operator new[](std::size_t size)
{
    return Allocate(size, true);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, false);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, false);
}
void operator delete(void* block) noexcept
{
    Release(block);
}
void operator delete[](void* block) noexcept
{
    Release(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    Release(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    Release(block);
}

TEST(RenderBounds, ThinPicturesResampleWithinTheirSourceAndTarget)
{
    // Thin pictures stretched to a 426 x 341 cell: across and down, each way enlarged along one
    // side and shrunk along the other.
    const QSize target(426, 341);
    for (QSize shape : {QSize(1, 100000), QSize(100000, 1), QSize(100, 20000), QSize(20000, 100)}) {
        std::vector<std::uint32_t> source(std::size_t(shape.width()) * shape.height());
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
        std::vector<std::uint32_t> pixels(std::size_t(target.width()) * target.height());
        const std::int64_t sourceBytes = std::int64_t(source.size()) * 4;
        const std::int64_t targetBytes = std::int64_t(pixels.size()) * 4;
        for (ResampleFilter filter :
             {ResampleFilter::None, ResampleFilter::FastLinear, ResampleFilter::Bilinear, ResampleFilter::Bell}) {
            std::int64_t peak = 0;
            {
                const PeakOfAllocations allocations;
                ASSERT_TRUE(Resample({reinterpret_cast<const std::uint8_t*>(source.data()), shape.width(),
                                      shape.height(), shape.width() * 4},
                                     {0, 0, double(shape.width()), double(shape.height())},
                                     {reinterpret_cast<std::uint8_t*>(pixels.data()), target.width(), target.height(),
                                      target.width() * 4},
                                     filter));
                peak = allocations.Peak();
            }
            EXPECT_LE(peak, std::max(sourceBytes, targetBytes))
                << shape.width() << " x " << shape.height() << " filter " << int(filter);
        }
    }
}

TEST(RenderBounds, ARenderWithoutMemoryGivesNoPicture)
{
    const QImage picture = vl::test::DetailedPicture(1000, 800);
    for (ResampleFilter filter :
         {ResampleFilter::None, ResampleFilter::FastLinear, ResampleFilter::Bilinear, ResampleFilter::Bell}) {
        QImage rendered;
        {
            const AllocationsFail allocations(1024); // the image's own small records still come
            rendered = RenderPart(picture, QRectF(0, 0, 1000, 800), QSize(300, 240), filter);
        }
        EXPECT_TRUE(rendered.isNull()) << int(filter);
        EXPECT_FALSE(RenderPart(picture, QRectF(0, 0, 1000, 800), QSize(300, 240), filter).isNull());
    }
}

TEST(RenderBounds, ACellWhosePaintCannotBeRenderedShowsAsBroken)
{
    vl::test::TempFolder folder;
    ASSERT_TRUE(vl::test::WritePicture(vl::test::DetailedPicture(1500, 1000), folder / "p.png", "png"));
    vl::test::Stage stage;
    auto cell = vl::test::ShowPicture(stage, folder / "p.png", QRect(0, 0, 402, 302),
                                      {.crop = true, .resample = false, .filterItem = 3, .shrink = 0, .goal = 1});
    ASSERT_FALSE(cell->HeldPixels().isNull());
    EXPECT_NE(stage.Shot(*cell).pixel(200, 150) & 0xFFFFFFu, 0u);
    cell->SetZoomFilterOption(2); // the next paint renders anew
    QImage shot;
    {
        // The painter's own needs are small; the render's are not.
        const AllocationsFail allocations(64 << 10);
        shot = stage.Shot(*cell);
    }
    EXPECT_TRUE(cell->HeldPixels().isNull());
    for (int y = 0; y < shot.height(); y += 5)
        for (int x = 0; x < shot.width(); x += 5)
            ASSERT_EQ(shot.pixel(x, y) & 0xFFFFFFu, 0u) << x << "," << y;
    EXPECT_EQ(stage.Shot(*cell).pixel(200, 150) & 0xFFFFFFu, 0u); // and stays so
}
