// Every format of the picture mask and every movie extension loads; broken and hostile files are
// refused without a crash or a hang.
#include "screen/jpeg2000_source.h"
#include "screen/picture_source.h"
#include "tests/screen/picture_fixtures.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/resident_memory.h"
#include "tests/support/temp_folder.h"

#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// An animated GIF of 8 x 4 whose first frame covers only the right half. Its background index
// lies past the two colours of its table, so Qt's reader hands over an RGB32 frame whose left
// half keeps that "colour": white with alpha 0, which browsers show see-through.
std::string GifWithASeeThroughHalf(QRgb colour)
{
    // Image data with a fixed code size: a clear code before every two pixels, so that the table
    // never grows past three bits.
    auto pixels = [](int count, int index) {
        std::vector<int> codes;
        for (int i = 0; i < count; i += 2)
            codes.insert(codes.end(), {4, index, index});
        codes.push_back(5);
        std::string bytes;
        std::uint32_t bits = 0;
        int held = 0;
        for (int code : codes) {
            bits |= std::uint32_t(code) << held;
            for (held += 3; held >= 8; held -= 8, bits >>= 8)
                bytes += char(bits & 0xFF);
        }
        if (held > 0)
            bytes += char(bits & 0xFF);
        return std::string(1, '\x02') + char(bytes.size()) + bytes + std::string(1, '\0');
    };
    auto word = [](int value) { return std::string{char(value & 0xFF), char(value >> 8)}; };
    std::string gif = "GIF89a" + word(8) + word(4) + "\x80\x02" + std::string(1, '\0'); // 2 colours, background 2
    gif += {char(qRed(colour)), char(qGreen(colour)), char(qBlue(colour)), '\x32', '\x64', '\xC8'};
    gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    const std::string noTransparency("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
    gif += noTransparency + "," + word(4) + word(0) + word(4) + word(4) + std::string(1, '\0') + pixels(16, 0);
    gif += noTransparency + "," + word(0) + word(0) + word(8) + word(4) + std::string(1, '\0') + pixels(32, 1);
    return gif + ";";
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

TEST(PictureSource, AGifsSeeThroughAreaShowsAsThePngsDoes)
{
    TempFolder folder;
    const QRgb colour = qRgb(200, 100, 50);
    vl::test::WriteBytes(folder / "half.gif", GifWithASeeThroughHalf(colour));
    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(colour);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            picture.setPixel(x, y, qRgba(255, 255, 255, 0));
    ASSERT_TRUE(vl::test::WritePicture(picture, folder / "half.png", "png"));
    QImage shown[2];
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<PictureSource> source = OpenStillPicture(folder / (i == 0 ? "half.gif" : "half.png"));
        ASSERT_NE(source, nullptr);
        shown[i] = source->Decode(QRect(0, 0, 8, 4), 1.0).image;
    }
    ASSERT_EQ(shown[0].size(), QSize(8, 4));
    EXPECT_EQ(shown[0].pixel(1, 1), qRgb(0, 0, 0)); // black, as over the window
    EXPECT_EQ(shown[0].pixel(6, 1), colour);
    EXPECT_EQ(shown[0], shown[1]);
}

// The alpha of a JP2 file lays its pixels over black, as a PNG's does.
TEST(PictureSource, AJpeg2000PicturesAlphaShowsAsThePngsDoes)
{
    TempFolder folder;
    QImage picture(32, 16, QImage::Format_ARGB32);
    picture.fill(qRgba(200, 100, 50, 255));
    for (int x = 0; x < 32; ++x) {
        for (int y = 0; y < 4; ++y) {
            picture.setPixel(x, y, qRgba(255, 255, 255, 0));
            picture.setPixel(x, y + 4, qRgba(200, 100, 50, 128));
        }
    }
    ASSERT_TRUE(vl::test::WritePicture(picture, folder / "alpha.png", "png"));
    ASSERT_TRUE(vl::test::WriteJpeg2000(picture, folder / "alpha.jpg2000", true));
    QImage shown[2];
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<PictureSource> source = OpenStillPicture(folder / (i == 0 ? "alpha.jpg2000" : "alpha.png"));
        ASSERT_NE(source, nullptr);
        shown[i] = source->Decode(QRect(0, 0, 32, 16), 1.0).image;
    }
    ASSERT_EQ(shown[0].size(), QSize(32, 16));
    EXPECT_EQ(shown[0].pixel(3, 0), qRgb(0, 0, 0));
    EXPECT_EQ(shown[0].pixel(3, 12), qRgb(200, 100, 50));
    EXPECT_EQ(shown[0], shown[1]);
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

TEST(PictureSource, ADecodeAskedToStopEndsAtItsNextReadOrPacketWithoutAPicture)
{
    TempFolder folder;
    for (const char* format : {"png", "jpeg", "tiff", "bmp"})
        ASSERT_TRUE(vl::test::WritePicture(vl::test::DetailedPicture(1600, 1200), folder / ("p." + std::string(format)),
                                           format));
    // Grey: read a row at a time, where libtiff reads the strips in pieces.
    ASSERT_TRUE(vl::test::WritePicture(vl::test::DetailedPicture(1600, 1200).convertToFormat(QImage::Format_Grayscale8),
                                       folder / "g.tiff", "tiff"));
    // One key frame for all 50 frames: a late still is decoded forward from the first.
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=25",
                                           "-frames:v", "50", "-c:v", "mpeg4", "-g", "50", "-sc_threshold",
                                           "1000000000", QString::fromStdString(folder / "m.mp4")}),
              0);
    // Reduced as a worker asks for it (PNG, TIFF and BMP a band at a time), and a PNG and TIFFs
    // whole through Qt's reader, as the variants without a band decoder are.
    for (const char* name : {"p.png", "p.jpeg", "p.tiff", "g.tiff", "p.bmp", "m.mp4"}) {
        for (bool reduced : {true, false}) {
            if (!reduced && !std::string(name).ends_with(".tiff") && std::string(name) != "p.png")
                continue;
            SCOPED_TRACE(std::string(name) + (reduced ? " reduced" : " whole"));
            const std::string path = folder / name;
            const bool movie = std::string(name).ends_with(".mp4");
            auto decode = [&](const std::function<bool()>& stop) {
                std::unique_ptr<PictureSource> source =
                    movie ? std::unique_ptr<PictureSource>(OpenMovie(path)) : OpenStillPicture(path);
                EXPECT_NE(source, nullptr);
                if (!source)
                    return QImage();
                if (movie)
                    static_cast<MovieSource&>(*source).SetFrame(45);
                source->SetStop(stop);
                const QRect whole(QPoint(0, 0), source->FullSize());
                return reduced ? source->DecodeReduced(whole, QSizeF(0.5, 0.5)).image
                               : source->Decode(whole, 1.0).image;
            };
            // Never told to stop: the whole picture, asked all along the way.
            int asked = 0;
            EXPECT_FALSE(decode([&] { return ++asked < 0; }).isNull());
            EXPECT_GT(asked, 4);
            // Told to stop at its second question, or halfway through the pixels: no picture, and
            // no more reading (a library whose read fails in the middle of its data must end cleanly).
            const int total = asked;
            for (int stopAt : {2, total / 2}) {
                asked = 0;
                EXPECT_TRUE(decode([&] { return ++asked >= stopAt; }).isNull()) << stopAt;
                EXPECT_LE(asked, stopAt + 2);
            }
        }
    }
}

TEST(PictureSource, NamesThatAreNoUtf8OpenAndAFifoIsNeverWaitedOn)
{
    // A folder named in Latin-1: the file system has its bytes, and so must every open.
    TempFolder folder;
    const std::string cafe = folder / "caf\xE9";
    ASSERT_EQ(mkdir(cafe.c_str(), 0700), 0);
    const QImage picture = vl::test::MarkedPicture(48, 32);
    // Written under plain names (the writers take text paths), then moved there by their bytes.
    ASSERT_TRUE(vl::test::WritePicture(picture, folder / "a.png", "png"));
    ASSERT_TRUE(vl::test::WriteJpeg2000(picture, folder / "a.jpg2000", true));
    ASSERT_TRUE(vl::test::WriteGreyRampMovie(folder / "a.mp4", "mpeg4"));
    for (const char* name : {"/a.png", "/a.jpg2000", "/a.mp4"})
        ASSERT_EQ(std::rename((folder.Path() + name).c_str(), (cafe + name).c_str()), 0) << name;
    for (const char* name : {"/a.png", "/a.jpg2000"}) {
        std::unique_ptr<PictureSource> source = OpenStillPicture(cafe + name);
        ASSERT_NE(source, nullptr) << name;
        EXPECT_EQ(source->Decode(QRect(0, 0, 48, 32), 1.0).image.size(), QSize(48, 32)) << name;
    }
    EXPECT_NE(OpenMovie(cafe + "/a.mp4"), nullptr);

    // A FIFO where a picture was listed: refused at once, not waited on for a writer.
    vl::test::FifoWatch fifo(folder / "fifo.png");
    EXPECT_EQ(OpenStillPicture(fifo.Path()), nullptr);
    EXPECT_FALSE(IsJpeg2000File(fifo.Path()));
    EXPECT_FALSE(fifo.Finish()) << "the FIFO was waited on";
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

namespace {

// A GIF of one 1 x 1 frame at the top left of a logical screen of `width` x `height`.
std::string GifAroundOnePixel(int width, int height)
{
    const std::string screen = {char(width & 0xFF), char(width >> 8), char(height & 0xFF), char(height >> 8)};
    return "GIF89a" + screen + std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9) +
           std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B", 16);
}

} // namespace

TEST(PictureSource, AGifIsWeighedByTheCanvasThatQtsReaderComposesItOn)
{
    // Qt's reader names the size of a GIF by one rule (a logical screen more than ten times 200
    // pixels across a smaller frame is disbelieved) and composes its first frame by another (ten
    // times 16,384): a GIF between the two would be decoded whole on a canvas other than the size
    // it named, which gives no picture (and 512 MB of it for 35 bytes). It is refused at once;
    // one whose canvas is the size it names shows, as Qt shows it.
    const struct
    {
        const char* name;
        QSize screen;
        bool shows;
    } cases[] = {
        {"65535 x 2047 around 1 x 1 (35 bytes)", QSize(65535, 2047), false},
        {"2010 x 50 around 1 x 1", QSize(2010, 50), false},
        {"2000 x 2000 around 1 x 1", QSize(2000, 2000), true},
        {"1 x 1 alone", QSize(1, 1), true},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const std::string path = folder / "canvas.gif";
        vl::test::WriteBytes(path, GifAroundOnePixel(c.screen.width(), c.screen.height()));
        vl::test::ResetResidentPeak();
        const long before = vl::test::StatusKib("VmRSS:");
        std::unique_ptr<PictureSource> source = OpenStillPicture(path);
        EXPECT_EQ(source != nullptr, c.shows) << c.name;
        if (!source)
            continue;
        ASSERT_EQ(source->FullSize(), c.screen) << c.name;
        const QRect whole(QPoint(0, 0), c.screen);
        const QSizeF scale(std::min(1.0, 426.0 / c.screen.width()), std::min(1.0, 341.0 / c.screen.height()));
        const std::int64_t counted = source->ReducedBytes(whole, scale);
        const DecodedPicture kept = source->DecodeReduced(whole, scale);
        ASSERT_FALSE(kept.image.isNull()) << c.name;
        EXPECT_EQ(kept.image.pixel(0, 0), qRgb(0, 0, 0)) << c.name;
        // What the decode allocated was counted.
        EXPECT_LT((vl::test::StatusKib("VmHWM:") - before) * 1024, counted + (std::int64_t(16) << 20)) << c.name;
    }
    // The 35-byte file costs next to nothing.
    vl::test::WriteBytes(folder / "canvas.gif", GifAroundOnePixel(65535, 2047));
    vl::test::ResetResidentPeak();
    const long before = vl::test::StatusKib("VmRSS:");
    if (std::unique_ptr<PictureSource> source = OpenStillPicture(folder / "canvas.gif"))
        EXPECT_TRUE(source->DecodeReduced(QRect(QPoint(0, 0), source->FullSize()), QSizeF(1, 1)).image.isNull());
    EXPECT_LT(vl::test::StatusKib("VmHWM:") - before, 16 << 10);
}

// A GIF that Qt decodes whole, rewritten in place after it was opened into one whose canvas Qt
// would make 512 MB large: the decode gives no picture and allocates nothing of the kind.
TEST(PictureSource, AGifRewrittenIntoALargerCanvasAfterOpeningCostsNothing)
{
    TempFolder folder;
    const std::string path = folder / "canvas.gif";
    vl::test::WriteBytes(path, GifAroundOnePixel(2000, 2000));
    std::unique_ptr<PictureSource> source = OpenStillPicture(path);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->FullSize(), QSize(2000, 2000));
    const std::string bomb = GifAroundOnePixel(65535, 2047);
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bomb.data(), bomb.size()), ssize_t(bomb.size()));
    ::close(fd);
    vl::test::ResetResidentPeak();
    const long before = vl::test::StatusKib("VmRSS:");
    const QRect whole(QPoint(0, 0), source->FullSize());
    EXPECT_TRUE(source->DecodeReduced(whole, QSizeF(0.2, 0.2)).image.isNull());
    EXPECT_TRUE(source->Decode(whole, 1.0).image.isNull());
    EXPECT_LT(vl::test::StatusKib("VmHWM:") - before, 64 << 10);
}

TEST(PictureSource, AOneColourOneBitPngShowsAsQtsReaderShowsIt)
{
    // One bit a pixel, a palette of one colour (red), and the pixel's index 1, past the palette:
    // Qt's reader shows it white, the second colour of a fresh one-bit picture's table, decoded
    // whole as in bands.
    const std::string path =
        VL_SOURCE_DIR "/tests/screen/fuzz/corpus/picture_render/one_colour_1bit_palette_index_1.png";
    const QImage qt = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(qt.size(), QSize(1, 1));
    ASSERT_EQ(qt.pixel(0, 0), qRgb(255, 255, 255));
    std::unique_ptr<PictureSource> whole = OpenStillPicture(path);
    ASSERT_NE(whole, nullptr);
    const DecodedPicture decoded = whole->Decode(QRect(0, 0, 1, 1), 1.0);
    ASSERT_FALSE(decoded.image.isNull());
    EXPECT_EQ(decoded.image.pixel(0, 0), qt.pixel(0, 0));
    std::unique_ptr<PictureSource> bands = OpenStillPicture(path);
    ASSERT_NE(bands, nullptr);
    const DecodedPicture reduced = bands->DecodeReduced(QRect(0, 0, 1, 1), QSizeF(1, 1));
    ASSERT_FALSE(reduced.image.isNull());
    EXPECT_EQ(reduced.image.pixel(0, 0), qt.pixel(0, 0));
}

namespace {

// Four quadrants of their own colour with a white bar along the top: shows any turn or mirror.
QImage QuadrantPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(220, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 220), qRgb(220, 200, 30)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           y < height / 8 ? qRgb(250, 250, 250)
                                          : colours[(x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2)]);
    return image;
}

// `part` (upright full-size pixels) of what a source decoded, rendered at `size`.
QImage Shown(const DecodedPicture& decoded, const QRectF& part, QSize size)
{
    return RenderPart(decoded.image, PixelsOf(decoded.image, decoded.region, part), size, ResampleFilter::Bilinear);
}

} // namespace

TEST(PictureSource, OrientationTagsGiveUprightPicturesAndParts)
{
    TempFolder folder;
    ASSERT_TRUE(vl::test::WritePicture(QuadrantPicture(320, 240), folder / "stored.jpg", "jpeg"));
    const std::string stored = vl::test::ReadBytes(folder / "stored.jpg");
    std::vector<std::string> files;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        files.push_back(folder / ("o" + std::to_string(orientation) + ".jpg"));
        vl::test::WriteBytes(files.back(), vl::test::WithExifOrientation(stored, orientation));
    }
    for (auto [name, transformation] : {std::pair{"turned.tif", QImageIOHandler::TransformationRotate90},
                                        std::pair{"mirrored.tif", QImageIOHandler::TransformationMirror}}) {
        QImageWriter writer(QString::fromStdString(folder / name), "tiff");
        writer.setTransformation(transformation);
        ASSERT_TRUE(writer.write(QuadrantPicture(320, 240)));
        files.push_back(folder / name);
    }
    for (const std::string& path : files) {
        QImageReader qt(QString::fromStdString(path));
        qt.setAutoTransform(true);
        const QImage upright = qt.read().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(upright.isNull()) << path;
        std::unique_ptr<PictureSource> source = OpenStillPicture(path);
        ASSERT_NE(source, nullptr) << path;
        ASSERT_EQ(source->FullSize(), upright.size()) << path;
        // The whole picture, and a part of it at half scale, as the upright picture shows them.
        const QRectF whole(QPointF(0, 0), QSizeF(upright.size()));
        const QRectF part(upright.width() / 4.0, upright.height() / 3.0, upright.width() / 2.0, upright.height() / 2.0);
        for (auto [rect, scale] : {std::pair{whole, 1.0}, std::pair{part, 0.5}}) {
            const DecodedPicture decoded = source->Decode(rect.toAlignedRect(), scale);
            ASSERT_FALSE(decoded.image.isNull()) << path;
            EXPECT_TRUE(decoded.region.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect)) << path;
            const QSize size = (rect.size() * 0.5).toSize();
            const QImage reference = RenderPart(upright, rect, size, ResampleFilter::Bilinear);
            EXPECT_LT(vl::test::MeanDifference(Shown(decoded, rect, size), reference), 4.0) << path << " " << scale;
        }
    }
    // A phone's portrait photo (orientation 6) stands upright: the stored top bar is on the right.
    std::unique_ptr<PictureSource> portrait = OpenStillPicture(folder / "o6.jpg");
    ASSERT_NE(portrait, nullptr);
    EXPECT_EQ(portrait->FullSize(), QSize(240, 320));
    const DecodedPicture decoded = portrait->Decode(QRect(0, 0, 240, 320), 1.0);
    EXPECT_TRUE(Near(decoded.image.pixel(235, 160), qRgb(250, 250, 250), 24));
    EXPECT_TRUE(Near(decoded.image.pixel(180, 100), qRgb(220, 30, 30), 24)); // stored top left, now top right
}

TEST(PictureSource, JpegCompletenessFollowsTheEndMarkerPastTrailingBytes)
{
    TempFolder folder;
    ASSERT_TRUE(vl::test::WritePicture(vl::test::DetailedPicture(640, 480), folder / "good.jpg", "jpeg"));
    const std::string jpeg = vl::test::ReadBytes(folder / "good.jpg");
    std::string noise(300000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    const struct
    {
        const char* name;
        std::string bytes;
        bool complete;
    } files[] = {
        {"complete.jpg", jpeg, true},
        {"short-trailer.jpg", jpeg + std::string(100, '\0'), true},
        {"long-trailer.jpg", jpeg + noise, true}, // a camera's extra data beyond the tail
        {"cut.jpg", jpeg.substr(0, jpeg.size() - 700), false},
        {"cut-before-scan.jpg", jpeg.substr(0, 300), false},
    };
    for (const auto& file : files) {
        vl::test::WriteBytes(folder / file.name, file.bytes);
        std::unique_ptr<PictureSource> source = OpenStillPicture(folder / file.name);
        EXPECT_EQ(source != nullptr, file.complete) << file.name;
        if (source) {
            EXPECT_FALSE(source->Decode(QRect(0, 0, 640, 480), 1.0).image.isNull()) << file.name;
        }
    }
}

TEST(PictureSource, APictureRewrittenWhileItIsReadIsSkippedWithoutASignal)
{
    // A large JPEG of noise, saved over and over in place (cut to nothing, then written anew) while
    // the show opens and decodes it: never a crash, and what comes out is one whole picture.
    TempFolder folder;
    QImage noise(2400, 1800, QImage::Format_RGB32);
    std::uint32_t state = 7;
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xFF000000u | (state >> 8);
        }
    }
    ASSERT_TRUE(vl::test::WritePicture(noise, folder / "noise.jpg", "jpeg"));
    const std::string bytes = vl::test::ReadBytes(folder / "noise.jpg");
    const std::string path = folder / "photo.jpg";
    vl::test::WriteBytes(path, bytes);

    // The saver saves again and again, but stops between saves whenever the reader asks.
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    bool saving = true;
    bool inSave = false;
    std::thread saver([&] {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return saving || stop; });
                if (stop)
                    return;
                inSave = true;
            }
            const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
            for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
                const ssize_t wrote = ::write(fd, bytes.data() + at, std::min<std::size_t>(1 << 16, bytes.size() - at));
                if (wrote <= 0)
                    break;
                at += std::size_t(wrote);
            }
            if (fd >= 0)
                ::close(fd);
            std::lock_guard lock(mutex);
            inSave = false;
            changed.notify_all();
        }
    });
    auto read = [&] {
        std::unique_ptr<PictureSource> source = OpenStillPicture(path);
        if (!source)
            return false;
        const DecodedPicture decoded = source->Decode(QRect(0, 0, 2400, 1800), 0.125);
        if (decoded.image.isNull())
            return false;
        EXPECT_EQ(decoded.image.size(), QSize(300, 225));
        return true;
    };
    int whileSaved = 0;
    for (int i = 0; i < 200; ++i) {
        if (i % 4 != 3) {
            whileSaved += read() ? 1 : 0;
            continue;
        }
        // Between saves the file is whole again and reads as it should.
        {
            std::unique_lock lock(mutex);
            saving = false;
            changed.wait(lock, [&] { return !inSave; });
        }
        EXPECT_TRUE(read()) << i;
        std::lock_guard lock(mutex);
        saving = true;
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
    }
    saver.join();
    std::printf("%d of 150 reads during saves gave a picture\n", whileSaved);
}

TEST(PictureSource, ConversionNeedsNoThreadOfQtsPool)
{
    // Qt's own conversions split large pictures over its global thread pool and wait for them;
    // with that pool unable to run anything, our conversion must still finish.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore started;
    QSemaphore release;
    pool->start([&] {
        started.release();
        release.acquire();
    });
    started.acquire();

    std::vector<QImage> pictures;
    for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB888, QImage::Format_Indexed8,
                                  QImage::Format_Grayscale8, QImage::Format_RGBA64}) {
        QImage picture(1500, 1500, format);
        if (format == QImage::Format_Indexed8)
            picture.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50)});
        picture.fill(1);
        pictures.push_back(picture);
    }
    std::atomic<bool> done{false};
    std::vector<QImage> converted;
    std::thread convert([&] {
        for (const QImage& picture : pictures)
            converted.push_back(ToOpaqueRgb32(picture));
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool finishedAlone = done;
    release.release();
    convert.join();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    EXPECT_TRUE(finishedAlone);
    for (const QImage& image : converted)
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
}

TEST(PictureSource, Jpeg2000HeaderIsReadOnce)
{
    TempFolder folder;
    // Decoding goes on from the header read at opening, even once the file is gone.
    ASSERT_TRUE(vl::test::WriteJpeg2000(vl::test::MarkedPicture(128, 96), folder / "a.jpg2000", true));
    std::unique_ptr<PictureSource> source = OpenStillPicture(folder / "a.jpg2000");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(std::remove((folder / "a.jpg2000").c_str()), 0);
    const DecodedPicture decoded = source->Decode(QRect(0, 0, 128, 96), 1.0);
    ASSERT_EQ(decoded.image.size(), QSize(128, 96));
    EXPECT_TRUE(Near(decoded.image.pixel(100, 60), qRgb(0, 0, 220), 24));
}

TEST(PictureSource, Jpeg2000DeclaringMoreTilesThanItCanHoldIsRefused)
{
    TempFolder folder;
    // A codestream of 395 bytes declaring 24 x 589,835 pixels in tiles of 24 x 16: 36,865 tiles.
    auto be = [](std::uint64_t value, int bytes) {
        std::string out;
        for (int i = bytes - 1; i >= 0; --i)
            out += char((value >> (8 * i)) & 0xFF);
        return out;
    };
    std::string bomb = std::string("\xFF\x4F\xFF\x51", 4) + be(41, 2) + be(0, 2) + be(24, 4) + be(589835, 4) +
                       be(0, 4) + be(0, 4) + be(24, 4) + be(16, 4) + be(0, 4) + be(0, 4) + be(1, 2) +
                       std::string("\x07\x01\x01", 3);
    bomb += std::string("\xFF\x52", 2) + be(12, 2) + std::string("\x00\x00\x00\x01\x00\x05\x04\x04\x00\x01", 10);
    bomb += std::string("\xFF\x5C", 2) + be(19, 2) + std::string("\x40", 1) + std::string(16, '\x48');
    bomb +=
        std::string("\xFF\x90", 2) + be(10, 2) + be(0, 2) + be(0, 4) + be(0, 1) + be(1, 1) + std::string("\xFF\x93", 2);
    bomb += std::string(395 - 2 - bomb.size(), '\0') + std::string("\xFF\xD9", 2);
    ASSERT_EQ(bomb.size(), 395u);
    vl::test::WriteBytes(folder / "tiles.jpg2000", bomb);
    EXPECT_TRUE(IsJpeg2000File(folder / "tiles.jpg2000"));
    EXPECT_EQ(OpenStillPicture(folder / "tiles.jpg2000"), nullptr);
}
