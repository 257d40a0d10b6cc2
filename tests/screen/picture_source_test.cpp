// Every format of the picture mask and every movie extension loads; broken and hostile files are
// refused without a crash or a hang.
#include "screen/jpeg2000_source.h"
#include "screen/picture_source.h"
#include "tests/screen/picture_fixtures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

using vl::test::TempFolder;

namespace {

std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QRgb CentreOf(const DecodedPicture& decoded)
{
    return decoded.image.pixel(decoded.image.width() / 2, decoded.image.height() * 3 / 4);
}

bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

TEST(PictureSource, EveryStillFormatLoadsAtItsFullSize)
{
    TempFolder folder;
    const QImage picture = vl::test::MarkedPicture(96, 64);
    const struct
    {
        const char* name;
        const char* format; // nullptr: JPEG 2000 (a JP2 file, or a codestream when the name says j2k)
    } files[] = {{"a.bmp", "bmp"},       {"a.png", "png"},         {"a.gif", "gif"},
                 {"a.jpg", "jpeg"},      {"a.tif", "tiff"},        {"a.tiff", "tiff"},
                 {"a.jpg2000", nullptr}, {"j2k.jpg2000", nullptr}, {"png-named.jpg", "png"}};
    for (const auto& file : files) {
        const std::string path = folder / file.name;
        ASSERT_TRUE(file.format ? vl::test::WritePicture(picture, path, file.format)
                                : vl::test::WriteJpeg2000(picture, path, std::string(file.name) != "j2k.jpg2000"))
            << file.name;
        std::unique_ptr<PictureSource> source = OpenStillPicture(path);
        ASSERT_NE(source, nullptr) << file.name;
        EXPECT_EQ(source->FullSize(), QSize(96, 64)) << file.name;
        const DecodedPicture decoded = source->Decode(QRect(0, 0, 96, 64), 1.0);
        ASSERT_EQ(decoded.image.size(), QSize(96, 64)) << file.name;
        EXPECT_EQ(decoded.image.format(), QImage::Format_RGB32);
        EXPECT_TRUE(Near(decoded.image.pixel(10, 40), qRgb(220, 0, 0), 24)) << file.name;
        EXPECT_TRUE(Near(decoded.image.pixel(80, 40), qRgb(0, 0, 220), 24)) << file.name;
    }
    EXPECT_TRUE(IsJpeg2000File(folder / "a.jpg2000"));
    EXPECT_FALSE(IsJpeg2000File(folder / "a.png"));
}

TEST(PictureSource, DecodesAtAReducedScaleAndOnlyThePartAsked)
{
    TempFolder folder;
    const QImage picture = vl::test::MarkedPicture(1600, 1200);
    ASSERT_TRUE(vl::test::WritePicture(picture, folder / "big.jpg", "jpeg"));
    ASSERT_TRUE(vl::test::WriteJpeg2000(picture, folder / "big.jpg2000", true));
    for (const char* name : {"big.jpg", "big.jpg2000"}) {
        std::unique_ptr<PictureSource> source = OpenStillPicture(folder / name);
        ASSERT_NE(source, nullptr);
        // An eighth is enough for a scale of 0.1: 200 x 150 pixels for the whole picture.
        const DecodedPicture small = source->Decode(QRect(0, 0, 1600, 1200), 0.1);
        EXPECT_EQ(small.image.size(), QSize(200, 150)) << name;
        EXPECT_EQ(small.region, QRectF(0, 0, 1600, 1200)) << name;
        // The right half at half scale: 400 pixels wide, blue.
        const DecodedPicture half = source->Decode(QRect(800, 600, 800, 600), 0.5);
        EXPECT_NEAR(half.image.width(), 400, 8) << name;
        EXPECT_NEAR(half.region.left(), 800, 16) << name;
        EXPECT_TRUE(Near(CentreOf(half), qRgb(0, 0, 220), 24)) << name;
    }
}

TEST(PictureSource, MoviesOfEveryExtensionGiveTheChosenFrame)
{
    TempFolder folder;
    const struct
    {
        const char* name;
        const char* codec;
    } movies[] = {
        {"m.avi", "mpeg4"}, {"m.mp4", "mpeg4"}, {"m.mpg", "mpeg1video"}, {"m.mpeg", "mpeg2video"}, {"m.wmv", "wmv2"}};
    for (const auto& movie : movies) {
        const std::string path = folder / movie.name;
        ASSERT_TRUE(vl::test::WriteGreyRampMovie(path, movie.codec)) << movie.name;
        std::unique_ptr<MovieSource> source = OpenMovie(path);
        ASSERT_NE(source, nullptr) << movie.name;
        // Counted by the stream where it keeps a count; else duration x frame rate, an estimate.
        EXPECT_NEAR(source->FrameCount(), 50, 15) << movie.name;
        EXPECT_EQ(source->FullSize(), QSize(64, 48));
        for (int frame : {0, 23, 49}) {
            source->SetFrame(frame);
            const DecodedPicture decoded = source->Decode(QRect(0, 0, 64, 48), 1.0);
            ASSERT_EQ(decoded.image.size(), QSize(64, 48)) << movie.name << " " << frame;
            EXPECT_NEAR(qGreen(decoded.image.pixel(32, 24)), 4 * frame, 8) << movie.name << " frame " << frame;
        }
    }
}

TEST(PictureSource, BrokenAndHostileFilesAreRefused)
{
    TempFolder folder;
    const QImage picture = vl::test::SmoothPicture(800, 600);
    ASSERT_TRUE(vl::test::WritePicture(picture, folder / "good.jpg", "jpeg"));
    ASSERT_TRUE(vl::test::WritePicture(picture, folder / "good.png", "png"));
    ASSERT_TRUE(vl::test::WriteJpeg2000(vl::test::MarkedPicture(64, 64), folder / "good.jp2", true));
    ASSERT_TRUE(vl::test::WriteGreyRampMovie(folder / "good.mp4", "mpeg4"));
    const std::string jpeg = vl::test::ReadBytes(folder / "good.jpg");
    const std::string png = vl::test::ReadBytes(folder / "good.png");
    const std::string jp2 = vl::test::ReadBytes(folder / "good.jp2");
    const std::string mp4 = vl::test::ReadBytes(folder / "good.mp4");

    // A PNG whose header claims 100000 x 100000 pixels, and a JPEG claiming 65000 x 65000.
    std::string pngBomb = png.substr(0, 2000);
    pngBomb.replace(16, 8, std::string("\x00\x01\x86\xA0\x00\x01\x86\xA0", 8));
    const std::uint32_t crc = Crc32(pngBomb.substr(12, 17));
    for (int i = 0; i < 4; ++i)
        pngBomb[29 + i] = char(crc >> (24 - 8 * i));
    std::string jpegBomb = jpeg;
    const std::size_t sof = jpegBomb.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpegBomb.replace(sof + 5, 4, std::string("\xFD\xE8\xFD\xE8", 4));

    // Refused as soon as the header is read.
    for (const auto& [name, bytes] : {std::pair<const char*, std::string>{"bomb.png", pngBomb},
                                      {"bomb.jpg", jpegBomb},
                                      {"truncated.jpg", jpeg.substr(0, jpeg.size() / 2)}}) {
        vl::test::WriteBytes(folder / name, bytes);
        EXPECT_EQ(OpenStillPicture(folder / name), nullptr) << name;
    }
    const struct
    {
        const char* name;
        std::string bytes;
    } files[] = {
        {"text.jpg", "this is no picture at all\n"},
        {"empty.png", ""},
        {"truncated.jpg", jpeg.substr(0, jpeg.size() / 2)},
        {"truncated.png", png.substr(0, png.size() / 2)},
        {"bomb.png", pngBomb},
        {"bomb.jpg", jpegBomb},
        {"truncated.jpg2000", jp2.substr(0, jp2.size() / 3)},
        {"header-only.jpg2000", jp2.substr(0, 12) + std::string(200, '\x55')},
        {"garbage.bmp", "BM" + std::string(100, '\xFF')},
    };
    for (const auto& file : files) {
        const std::string path = folder / file.name;
        vl::test::WriteBytes(path, file.bytes);
        std::unique_ptr<PictureSource> source = OpenStillPicture(path);
        if (source) { // refused at the header, or at the latest when decoding
            EXPECT_TRUE(source->Decode(QRect(QPoint(0, 0), source->FullSize()), 1.0).image.isNull()) << file.name;
        }
    }
    EXPECT_EQ(OpenStillPicture(folder / "missing.png"), nullptr);

    for (const auto& [name, bytes] : {std::pair<const char*, std::string>{"text.mp4", "no movie here"},
                                      {"empty.avi", ""},
                                      {"half.mp4", mp4.substr(0, mp4.size() / 2)},
                                      {"noise.wmv", std::string(5000, '\x3C')}}) {
        const std::string path = folder / name;
        vl::test::WriteBytes(path, bytes);
        std::unique_ptr<MovieSource> movie = OpenMovie(path);
        if (movie) {
            movie->SetFrame(10);
            (void)movie->Decode(QRect(0, 0, 64, 48), 1.0); // any result, but no crash or hang
        }
    }
    EXPECT_EQ(OpenMovie(folder / "text.mp4"), nullptr);
}
