// The image cell's arithmetic: crop goals, shrink limit, pan and bands, the resampling path's
// rectangles and the movie frame choice.
#include "screen/picture_fit.h"
#include "tests/support/test_seed.h"
#include "utility/zk_random.h"

#include <gtest/gtest.h>

TEST(PictureFit, CropOf400By300InA200By200View)
{
    vl::test::SeedRandomForTest(7);
    // Goal 0: the picture covers the view at 66.7 %, 266 x 200, panned by 0 to 65 pixels.
    const double cover = GoalZoom(200, 200, 400, 300, kFitSmallDimension);
    EXPECT_NEAR(cover, 66.667, 0.001);
    EXPECT_DOUBLE_EQ(LimitShrink(cover, ShrinkLimit(50)), cover);
    int smallest = 100, largest = -1;
    for (int i = 0; i < 2000; ++i) {
        const CropPlacement p = PlaceCrop(cover, 200, 200, 400, 300);
        smallest = std::min(smallest, p.x.offset);
        largest = std::max(largest, p.x.offset);
        EXPECT_EQ(p.x.bandLow + p.x.bandHigh + p.y.offset + p.y.bandLow + p.y.bandHigh, 0);
    }
    EXPECT_EQ(smallest, 0);
    EXPECT_EQ(largest, 65);

    // Goal 1: the whole picture at 50 %, 200 x 150 between bands of 25 at top and bottom.
    const double whole = GoalZoom(200, 200, 400, 300, kFitEntireImage);
    EXPECT_DOUBLE_EQ(LimitShrink(whole, ShrinkLimit(50)), 50);
    const CropPlacement fit = PlaceCrop(50, 200, 200, 400, 300);
    EXPECT_EQ(fit.x.offset + fit.x.bandLow + fit.y.offset, 0);
    EXPECT_EQ(fit.y.bandLow, 25);
    EXPECT_EQ(fit.y.bandHigh, 25);
    // The resampling path renders the whole picture into 200 x 150, shown between the same bands.
    const ResampledCrop crop = ResampleCrop(fit, 200, 200, 400, 300);
    EXPECT_EQ((std::vector<int>{crop.sx, crop.sy, crop.sw, crop.sh, crop.dw, crop.dh}),
              (std::vector<int>{0, 0, 400, 300, 200, 150}));
    EXPECT_EQ(crop.shown.y.bandLow, 25);
    EXPECT_EQ(crop.shown.x.bandLow, 0);
    EXPECT_DOUBLE_EQ(crop.shown.zoom, 100);

    // Goal 2: neither ratio exceeds 1, so it covers like goal 0; a 100 x 100 picture fits whole.
    EXPECT_DOUBLE_EQ(GoalZoom(200, 200, 400, 300, kSmallImagesFit), cover);
    EXPECT_DOUBLE_EQ(GoalZoom(200, 200, 100, 100, kSmallImagesFit), 200);
    EXPECT_DOUBLE_EQ(GoalZoom(0, 200, 400, 300, kFitSmallDimension), 100);
}

TEST(PictureFit, SmallImagesFitWholeWhenTheViewIsLargerInEitherDirection)
{
    struct Case
    {
        int pw, ph;
        double zoom;
    };
    // A 200 x 200 view.
    const Case cases[] = {
        {400, 100, 50},        // wider than the view, not as tall: fits whole (goal 0 would cover at 200 %)
        {100, 400, 50},        // taller, not as wide
        {400, 300, 200.0 / 3}, // larger both ways: covers like goal 0
        {100, 50, 200},        // smaller both ways: fits whole
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GoalZoom(200, 200, c.pw, c.ph, kSmallImagesFit), c.zoom, 1e-9) << c.pw << " x " << c.ph;
}

TEST(PictureFit, TheResampledSourceIsAtLeastAPixelAndWithinThePicture)
{
    vl::test::SeedRandomForTest(13);
    struct Case
    {
        const char* label;
        int vw, vh, pw, ph, goal;
    };
    const Case cases[] = {
        {"a single pixel", 200, 300, 1, 1, kFitSmallDimension},
        {"a single pixel, whole", 200, 300, 1, 1, kFitEntireImage},
        {"a line across", 200, 200, 1000, 1, kFitSmallDimension},
        {"a line down, whole", 200, 200, 1, 1000, kFitEntireImage},
        {"two pixels tall", 640, 360, 3, 2, kFitSmallDimension},
        // Zoomed to cover the view the picture is 3,000,000,000 pixels tall.
        {"a million pixels tall", 3000, 200, 1, 1000000, kFitSmallDimension},
        {"a million pixels wide, whole", 1, 400, 1000000, 1, kFitEntireImage},
        {"ordinary", 200, 200, 400, 300, kFitSmallDimension},
    };
    for (const Case& c : cases) {
        for (int draw = 0; draw < 50; ++draw) {
            const CropPlacement placement = PlaceCrop(GoalZoom(c.vw, c.vh, c.pw, c.ph, c.goal), c.vw, c.vh, c.pw, c.ph);
            for (const AxisPlacement& axis : {placement.x, placement.y}) {
                EXPECT_GE(axis.offset, 0) << c.label;
                EXPECT_GE(axis.bandLow, 0) << c.label;
            }
            const ResampledCrop crop = ResampleCrop(placement, c.vw, c.vh, c.pw, c.ph);
            EXPECT_GE(crop.dw, 1) << c.label;
            EXPECT_GE(crop.dh, 1) << c.label;
            EXPECT_GE(crop.sw, 1) << c.label;
            EXPECT_GE(crop.sh, 1) << c.label;
            EXPECT_GE(crop.sx, 0) << c.label;
            EXPECT_GE(crop.sy, 0) << c.label;
            EXPECT_LE(crop.sx + crop.sw, c.pw) << c.label;
            EXPECT_LE(crop.sy + crop.sh, c.ph) << c.label;
            if (HasFailure())
                return;
        }
    }
}

TEST(PictureFit, ShrinkLimits)
{
    EXPECT_DOUBLE_EQ(LimitShrink(30, ShrinkLimit(100)), 99); // "No shrinking": shown at 99 %
    EXPECT_DOUBLE_EQ(LimitShrink(30, ShrinkLimit(0)), 30);   // "Shrink maximally" never limits
    EXPECT_DOUBLE_EQ(LimitShrink(120, ShrinkLimit(75)), 120);
    vl::test::SeedRandomForTest(3);
    for (int i = 0; i < 200; ++i) {
        const int p = ShrinkLimit(-1);
        EXPECT_GE(p, 5);
        EXPECT_LE(p, 99);
    }
}

TEST(PictureFit, OverflowOfOnePixelOrLessGivesNeitherPanNorBand)
{
    for (int overflow : {1, 0, -1}) {
        const AxisPlacement axis = PlaceAxis(overflow);
        EXPECT_EQ(axis.offset + axis.bandLow + axis.bandHigh, 0) << overflow;
    }
    EXPECT_EQ(PlaceAxis(-3).bandLow, 1);
    EXPECT_LE(PlaceAxis(2).offset, 1); // 2 pixels' overflow pans by 0 or 1
}

TEST(PictureFit, MovieFrameChoice)
{
    const struct
    {
        int frames, lo, hi;
    } ranges[] = {{1000, 0, 999}, {1001, 100, 901}, {150, 0, 149}, {1, 0, 0}, {0, 0, 0}};
    for (const auto& r : ranges) {
        const FrameRange range = MovieFrameRange(r.frames);
        EXPECT_EQ(range.lo, r.lo) << r.frames;
        EXPECT_EQ(range.hi, r.hi) << r.frames;
    }
    vl::test::SeedRandomForTest(11);
    EXPECT_EQ(ChooseMovieFrame(5000, 50), 50); // only 0 < hint < hi is tested
    EXPECT_EQ(ChooseMovieFrame(0, 5), 0);      // no frames: frame 0
    for (int i = 0; i < 100; ++i) {
        const int beyond = ChooseMovieFrame(150, 200); // a hint past the end: random
        EXPECT_GE(beyond, 0);
        EXPECT_LE(beyond, 149);
        const int none = ChooseMovieFrame(5000, 0); // 0 is no hint
        EXPECT_GE(none, 100);
        EXPECT_LE(none, 4900);
    }
}

TEST(PictureFit, MovieExtensions)
{
    const struct
    {
        const char* name;
        bool movie;
    } cases[] = {{"a.avi", true},  {"b.MPG", true},  {"c.Mpeg", true},     {"d.mp4", true},        {"e.WMV", true},
                 {"f.jpg", false}, {"movie", false}, {"g.mp4.jpg", false}, {"dir.mp4/file", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsMovieFileName(c.name), c.movie) << c.name;
}
