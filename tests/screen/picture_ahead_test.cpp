// Decoding ahead on worker threads: the result equals a decode on the spot, a cell deleted before
// its reveal leaves nothing behind, and what the cell shows does not depend on whether the worker
// had finished. Also runs under ThreadSanitizer.
#include "screen/image_frame.h"
#include "screen/picture_ahead.h"
#include "tests/screen/picture_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_seed.h"
#include "utility/zk_random.h"

#include <QWidget>
#include <gtest/gtest.h>

using vl::test::TempFolder;

TEST(PictureAhead, WorkersDecodeWhatADecodeOnTheSpotGives)
{
    TempFolder folder;
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(folder / ("p" + std::to_string(i) + ".jpg"));
        ASSERT_TRUE(vl::test::WritePicture(vl::test::SmoothPicture(800 + 16 * i, 600), files.back(), "jpeg"));
    }
    std::vector<std::shared_ptr<PictureAhead>> aheads;
    for (const std::string& file : files)
        aheads.push_back(PictureAhead::Start(file, QSize(200, 150)));
    for (std::size_t i = 0; i < aheads.size(); i += 2)
        aheads[i]->Cancel(); // as a deleted cell does
    for (std::size_t i = 1; i < aheads.size(); i += 2) {
        const PictureAheadResult& result = aheads[i]->Wait();
        std::unique_ptr<PictureSource> source = OpenStillPicture(files[i]);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(result.fullSize, source->FullSize());
        const DecodedPicture here = source->Decode(QRect(QPoint(0, 0), source->FullSize()), result.scale);
        EXPECT_EQ(result.decoded.image, here.image) << files[i];
        EXPECT_EQ(result.decoded.region, here.region);
    }
    EXPECT_TRUE(PictureAhead::Start(folder / "missing.jpg", QSize(10, 10))->Wait().fullSize.isEmpty());
}

TEST(PictureAhead, CellsShowTheSameWithOrWithoutTheWorkersPicture)
{
    TempFolder folder;
    const std::string path = folder / "p.jpg";
    ASSERT_TRUE(vl::test::WritePicture(vl::test::SmoothPicture(1600, 1000), path, "jpeg"));
    QWidget window;
    window.resize(400, 300);
    window.show();
    for (int shrink : {0, 50}) { // 50 raises the zoom beyond what the worker decoded
        QImage shots[2];
        for (int ahead = 0; ahead < 2; ++ahead) {
            TImageFrame cell;
            cell.PlaceAt(&window, 0, 0, 202, 152);
            cell.SetFileName(ahead ? path : folder / "other.jpg"); // no worker for the file shown
            cell.cropEnabled = true;
            cell.shrinkLimitPercent = shrink;
            cell.SetZoomFilterOption(3);
            cell.resampleToView = true;
            int hint = -1;
            vl::test::SeedRandomForTest(4); // the same pan for both
            cell.LoadFile(path, hint);
            shots[ahead] = cell.HeldPixels();
        }
        ASSERT_EQ(shots[0].size(), shots[1].size());
        ASSERT_FALSE(shots[0].isNull());
        // The worker decodes the whole picture, a decode on the spot only the part shown; the
        // decoder's rounding at the part's edges may differ by a level or two.
        double difference = 0;
        for (int y = 0; y < shots[0].height(); ++y)
            for (int x = 0; x < shots[0].width(); ++x)
                difference += std::abs(qGreen(shots[0].pixel(x, y)) - qGreen(shots[1].pixel(x, y)));
        EXPECT_LT(difference / (shots[0].width() * shots[0].height()), 1.0) << shrink;
    }
    // Deleted before its reveal: the worker's job is dropped.
    for (int i = 0; i < 8; ++i) {
        auto cell = std::make_unique<TImageFrame>();
        cell->PlaceAt(&window, 0, 0, 100, 100);
        cell->SetFileName(path);
    }
}
