// The four resampling filters.
#include "screen/resample.h"

#include <gtest/gtest.h>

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
