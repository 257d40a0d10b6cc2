// The four resampling filters.
#include "screen/resample.h"
#include "tests/screen/literal_resample.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

struct Bitmap
{
    Bitmap(int w, int h, std::uint32_t fill = 0) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    PixelSource Source() const
    {
        return {reinterpret_cast<const std::uint8_t*>(pixels.data()), width, height, width * 4};
    }
    PixelTarget Target() { return {reinterpret_cast<std::uint8_t*>(pixels.data()), width, height, width * 4}; }
    std::uint32_t& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    int width, height;
    std::vector<std::uint32_t> pixels;
};

const ResampleFilter kAll[] = {ResampleFilter::None, ResampleFilter::FastLinear, ResampleFilter::Bilinear,
                               ResampleFilter::Bell};

} // namespace

TEST(Resample, FlatColourStaysFlatAtAnyScaleWithEveryFilter)
{
    Bitmap source(37, 23, 0xFF336699u);
    for (ResampleFilter filter : kAll)
        for (auto [w, h] : {std::pair{5, 3}, std::pair{37, 23}, std::pair{120, 71}}) {
            Bitmap target(w, h);
            Resample(source.Source(), {0, 0, 37, 23}, target.Target(), filter);
            for (std::uint32_t p : target.pixels)
                ASSERT_EQ(p, 0xFF336699u) << int(filter) << " " << w;
        }
}

TEST(Resample, WholePixelRectangleOfTheTargetSizeIsCopiedExactly)
{
    Bitmap source(8, 8);
    for (int i = 0; i < 64; ++i)
        source.pixels[i] = 0xFF000000u | std::uint32_t(i * 3);
    for (ResampleFilter filter : kAll) {
        Bitmap target(4, 3);
        Resample(source.Source(), {2, 1, 4, 3}, target.Target(), filter);
        EXPECT_EQ(target.at(0, 0), source.at(2, 1));
        EXPECT_EQ(target.at(3, 2), source.at(5, 3));
    }
}

TEST(Resample, ShrinkingAveragesWhileNearestPicks)
{
    // Alternating black and white columns shrunk to a quarter: the widened filters average to
    // grey; nearest keeps one of the two; fast linear, two pixels wide, also lands between.
    Bitmap stripes(64, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            stripes.at(x, y) = x % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    for (ResampleFilter filter : {ResampleFilter::Bilinear, ResampleFilter::Bell}) {
        Bitmap target(16, 1);
        Resample(stripes.Source(), {0, 0, 64, 4}, target.Target(), filter);
        for (int x = 1; x < 15; ++x)
            EXPECT_NEAR(int(target.at(x, 0) & 0xFF), 128, 3) << int(filter);
    }
    Bitmap nearest(16, 1);
    Resample(stripes.Source(), {0, 0, 64, 4}, nearest.Target(), ResampleFilter::None);
    for (std::uint32_t p : nearest.pixels)
        EXPECT_TRUE(p == 0xFF000000u || p == 0xFFFFFFFFu);
}

TEST(Resample, EnlargingInterpolatesBetweenNeighbours)
{
    Bitmap two(2, 1);
    two.at(0, 0) = 0xFF000000u;
    two.at(1, 0) = 0xFF0000C8u; // blue 200
    for (ResampleFilter filter : {ResampleFilter::FastLinear, ResampleFilter::Bilinear, ResampleFilter::Bell}) {
        Bitmap wide(8, 1);
        Resample(two.Source(), {0, 0, 2, 1}, wide.Target(), filter);
        int previous = -1;
        for (int x = 0; x < 8; ++x) { // rising from black to blue, never beyond
            const int blue = int(wide.at(x, 0) & 0xFF);
            EXPECT_GE(blue, previous) << int(filter);
            EXPECT_LE(blue, 200);
            previous = blue;
        }
        EXPECT_LT(int(wide.at(0, 0) & 0xFF), 60);
        EXPECT_GT(int(wide.at(7, 0) & 0xFF), 140);
    }
}

TEST(Resample, ShrinkingAPatternOffTheRatioShowsNoAliasing)
{
    // One bright column in eight, shrunk 8:1 at every phase: each target pixel covers exactly one
    // bright column, so the widened filters give an even grey of an eighth, wherever the column
    // falls; a filter that skips pixels shows bright and dark stripes instead.
    for (int phase = 0; phase < 8; ++phase) {
        Bitmap columns(8 * 40, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < columns.width; ++x)
                columns.at(x, y) = (x + phase) % 8 == 0 ? 0xFFFFFFFFu : 0xFF000000u;
        for (ResampleFilter filter : {ResampleFilter::Bilinear, ResampleFilter::Bell}) {
            Bitmap target(40, 1);
            Resample(columns.Source(), {0.5, 0, 8.0 * 40 - 1, 2}, target.Target(), filter);
            for (int x = 2; x < 38; ++x)
                ASSERT_NEAR(int(target.at(x, 0) & 0xFF), 255 / 8, 3) << int(filter) << " phase " << phase << " x " << x;
        }
    }
}

TEST(Resample, FlatColoursStayExactUnderExtremeShrinkingWithEveryFilter)
{
    // A million pixels into one to three: each target pixel's weights must add up to exactly one,
    // or a million rounded weights drift the colour and the alpha.
    const std::uint32_t colours[] = {0xFFC86432u, 0x80FF0102u};
    for (const bool across : {true, false}) {
        const int length = across ? 1000000 : 300000;
        for (std::uint32_t colour : colours) {
            Bitmap source(across ? length : 1, across ? 1 : length, colour);
            for (int size = 1; size <= 3; ++size) {
                for (ResampleFilter filter : kAll) {
                    Bitmap target(across ? size : 2, across ? 2 : size);
                    ASSERT_TRUE(Resample(source.Source(), {0, 0, double(source.width), double(source.height)},
                                         target.Target(), filter));
                    for (std::uint32_t p : target.pixels)
                        ASSERT_EQ(p, colour) << std::hex << colour << std::dec << " into " << size << " filter "
                                             << int(filter) << (across ? " across" : " down");
                }
            }
        }
    }
    // Extreme ratios on both sides at once.
    Bitmap square(3000, 2000, 0xFFC86432u);
    for (ResampleFilter filter : kAll) {
        Bitmap target(1, 3);
        ASSERT_TRUE(Resample(square.Source(), {0.5, 0.25, 2999, 1999.5}, target.Target(), filter));
        for (std::uint32_t p : target.pixels)
            ASSERT_EQ(p, 0xFFC86432u) << int(filter);
    }
}

TEST(Resample, OrdinaryShapesGiveWhatThePlainRuleGives)
{
    // Pictures shrunk, enlarged, and enlarged across while shrunk down (the one shape that is
    // filtered down first): within one level of the plain rule everywhere, and the same where
    // the passes keep its order.
    const struct
    {
        int sw, sh;
        SourceRect rect;
        int tw, th;
        bool sameOrder;
    } shapes[] = {
        {640, 480, {0, 0, 640, 480}, 200, 150, true}, {120, 71, {0, 0, 120, 71}, 37, 23, true},
        {100, 100, {0, 0, 100, 100}, 300, 200, true}, {300, 200, {10.5, 3, 270, 190}, 426, 341, true},
        {300, 200, {0, 0, 300, 200}, 640, 90, false}, {37, 400, {0, 0, 37, 400}, 150, 60, false},
        {2000, 30, {0, 0, 2000, 30}, 300, 200, true},
    };
    for (const auto& shape : shapes) {
        Bitmap source(shape.sw, shape.sh);
        for (std::size_t i = 0; i < source.pixels.size(); ++i)
            source.pixels[i] = std::uint32_t(i * 2654435761u) ^ std::uint32_t(i / 7 * 40503u);
        for (ResampleFilter filter : {ResampleFilter::FastLinear, ResampleFilter::Bilinear, ResampleFilter::Bell}) {
            Bitmap ours(shape.tw, shape.th);
            Bitmap plain(shape.tw, shape.th);
            ASSERT_TRUE(Resample(source.Source(), shape.rect, ours.Target(), filter));
            vl::test::LiteralResample(source.Source(), shape.rect, plain.Target(), filter);
            int differing = 0;
            const auto* a = reinterpret_cast<const std::uint8_t*>(ours.pixels.data());
            const auto* b = reinterpret_cast<const std::uint8_t*>(plain.pixels.data());
            for (std::size_t i = 0; i < ours.pixels.size() * 4; ++i) {
                ASSERT_LE(std::abs(a[i] - b[i]), 1) << shape.sw << " x " << shape.sh << " byte " << i;
                differing += a[i] != b[i];
            }
            const double share = double(differing) / (ours.pixels.size() * 4);
            EXPECT_LT(share, shape.sameOrder ? 0.001 : 0.5) << shape.sw << " x " << shape.sh << " -> " << shape.tw
                                                            << " x " << shape.th << " filter " << int(filter);
        }
    }
}
