// Pixel work on decoded pictures: every format made opaque as Qt's premultiplied conversion
// over black makes it, on thin, square and wide shapes; halving each direction on its own; and
// a picture reduced band by band as the whole upright picture is.
#include "screen/picture_pixels.h"
#include "tests/screen/literal_reduce.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Pseudo-random bytes in every row, so that every index, grey level and alpha shows up.
QImage Noise(QImage::Format format, QSize size)
{
    QImage image(size, format);
    std::uint32_t state = 7;
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i) {
            state = state * 1664525u + 1013904223u;
            line[i] = uchar(state >> 24);
        }
    }
    return image;
}

// What the conversion must give: Qt's premultiplied pixels with the alpha made opaque. The alpha
// byte of an RGB32 picture counts as straight alpha (Qt's GIF reader leaves see-through pixels there).
QImage Expected(QImage image)
{
    if (image.format() == QImage::Format_RGB32)
        image.reinterpretAsFormat(QImage::Format_ARGB32);
    QImage expected = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < expected.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(expected.scanLine(y));
        for (int x = 0; x < expected.width(); ++x)
            line[x] |= 0xFF000000u;
    }
    return expected.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(PicturePixels, EveryFormatIsMadeOpaqueAsOverBlackOnEveryShape)
{
    QList<QRgb> palette; // some entries see-through, some half
    for (int i = 0; i < 256; ++i)
        palette.push_back(qRgba(i, 255 - i, (i * 7) & 255, i % 16 == 0 ? 0 : (i % 16 == 1 ? 128 : 255)));
    const QList<QRgb> shortPalette = palette.mid(0, 20); // indices past it are black
    const struct
    {
        QImage::Format format;
        QList<QRgb> colours;
        const char* name;
    } formats[] = {
        {QImage::Format_Indexed8, palette, "indexed"},
        {QImage::Format_Indexed8, shortPalette, "indexed, short table"},
        {QImage::Format_Indexed8, {}, "indexed, no table"},
        {QImage::Format_Grayscale8, {}, "grey"},
        {QImage::Format_RGB888, {}, "RGB888"},
        {QImage::Format_RGB32, {}, "RGB32"},
        {QImage::Format_ARGB32, {}, "ARGB32"},
        {QImage::Format_ARGB32_Premultiplied, {}, "premultiplied"},
        {QImage::Format_RGBA64, {}, "RGBA64"},
        {QImage::Format_RGB16, {}, "RGB16"},
        {QImage::Format_Grayscale16, {}, "grey 16"},
        {QImage::Format_Mono, {qRgb(200, 100, 50), qRgba(10, 20, 30, 0)}, "mono"},
    };
    for (const auto& format : formats) {
        for (QSize shape : {QSize(1, 3001), QSize(13, 200), QSize(97, 61), QSize(5001, 1)}) {
            QImage picture = Noise(format.format, shape);
            if (!format.colours.isEmpty())
                picture.setColorTable(format.colours);
            if (format.format == QImage::Format_ARGB32_Premultiplied) // valid premultiplied pixels
                picture = Noise(QImage::Format_ARGB32, shape).convertToFormat(format.format);
            const QImage expected = Expected(picture);
            const QImage shared = picture; // the picture itself stays as it was
            const QImage opaque = ToOpaqueRgb32(picture);
            ASSERT_EQ(opaque.format(), QImage::Format_RGB32) << format.name;
            ASSERT_EQ(opaque, expected) << format.name << " " << shape.width() << " x " << shape.height();
            EXPECT_EQ(shared, picture);
        }
    }
}

TEST(PicturePixels, SeeThroughPixelsInAnRgb32PictureTurnBlackAsInAnArgb32One)
{
    // Qt's GIF reader hands over RGB32 frames whose see-through pixels keep a colour with alpha 0.
    QImage frame(6, 2, QImage::Format_RGB32);
    frame.fill(qRgb(200, 100, 50));
    for (int x = 0; x < 3; ++x)
        reinterpret_cast<QRgb*>(frame.scanLine(0))[x] = 0x00FFFFFFu;
    reinterpret_cast<QRgb*>(frame.scanLine(1))[0] = qRgba(255, 255, 255, 128);
    EXPECT_EQ(ToOpaqueRgb32(frame), Expected(frame));
    EXPECT_EQ(ToOpaqueRgb32(frame).pixel(0, 0), qRgb(0, 0, 0));

    // Far from the first pixel: see-through pixels in the last row of a larger frame only.
    QImage large(100, 100, QImage::Format_RGB32);
    large.fill(qRgb(200, 100, 50));
    for (int x = 0; x < 100; x += 3)
        reinterpret_cast<QRgb*>(large.scanLine(99))[x] = 0x00FFFFFFu;
    EXPECT_EQ(ToOpaqueRgb32(large), Expected(large));
    EXPECT_EQ(ToOpaqueRgb32(large).pixel(99, 99), qRgb(0, 0, 0));

    QImage opaque(6, 2, QImage::Format_RGB32); // an opaque picture is handed back as it is
    opaque.fill(qRgb(1, 2, 3));
    EXPECT_EQ(ToOpaqueRgb32(opaque).constBits(), opaque.constBits());
}

TEST(PicturePixels, EachDirectionIsHalvedOnItsOwn)
{
    // A column of 2 x 1024 pixels kept at 4 pixels per pixel across and 1/64 down: only the
    // length is halved, five times, to twice what it needs, each pixel the mean of the two it
    // covers.
    QImage column(2, 1024, QImage::Format_RGB32);
    for (int y = 0; y < column.height(); ++y)
        for (int x = 0; x < 2; ++x)
            column.setPixel(x, y, qRgb(y & 255, x * 100, y % 2 ? 255 : 0));
    const QRectF whole(0, 0, 2, 1024);
    const DecodedPicture reduced = ReducePart({column, whole}, whole, QSizeF(4, 1.0 / 64));
    ASSERT_EQ(reduced.image.size(), QSize(2, 32));
    EXPECT_EQ(reduced.region, whole);
    EXPECT_EQ(qGreen(reduced.image.pixel(1, 0)), 100);
    EXPECT_EQ(qBlue(reduced.image.pixel(0, 3)), 128); // black and white rows, in equal parts
    EXPECT_EQ(qRed(reduced.image.pixel(0, 0)), 16);   // the mean of 0 to 31, rounded up at each halving

    // Both directions alike where both may shrink; neither where neither may; one where a
    // direction needs twice as much as the other.
    EXPECT_EQ(ReducePart({column, whole}, whole, QSizeF(0.5, 0.5)).image.size(), QSize(1, 512));
    EXPECT_EQ(ReducePart({column, whole}, whole, QSizeF(1, 1)).image.size(), QSize(2, 1024));
    EXPECT_EQ(ReducePart({column, whole}, whole, QSizeF(0.25, 0.125)).image.size(), QSize(1, 256));
}

TEST(PicturePixels, APictureReducedBandByBandGivesWhatTheWholeUprightPictureGives)
{
    // Every orientation, parts and scales with fractional edges, decodes of a whole picture and
    // of a part at a reduced scale, bands of every height, and pixel formats that are made opaque
    // on the way: the result must be the literal reduction of the whole picture turned upright.
    const Orientation orientations[] = {QImageIOHandler::TransformationNone,
                                        QImageIOHandler::TransformationMirror,
                                        QImageIOHandler::TransformationFlip,
                                        QImageIOHandler::TransformationRotate180,
                                        QImageIOHandler::TransformationRotate90,
                                        QImageIOHandler::TransformationMirrorAndRotate90,
                                        QImageIOHandler::TransformationFlipAndRotate90,
                                        QImageIOHandler::TransformationRotate270};
    const struct
    {
        QSize stored;   // the stored picture
        QRect decoded;  // the part decoded, in stored full-size pixels
        double reduced; // decoded pixels per full-size pixel
    } decodes[] = {
        {QSize(101, 57), QRect(0, 0, 101, 57), 1},       // a whole picture at full size
        {QSize(240, 160), QRect(40, 24, 152, 96), 0.25}, // a part at a quarter, as libjpeg gives it
        {QSize(1, 300), QRect(0, 0, 1, 300), 1},         // a column
    };
    const struct
    {
        QRectF wanted; // upright, as a share of the upright picture
        QSizeF scale;
    } asks[] = {
        {QRectF(0, 0, 1, 1), QSizeF(1, 1)},
        {QRectF(0, 0, 1, 1), QSizeF(0.3, 0.3)},
        {QRectF(0.13, 0.21, 0.61, 0.5), QSizeF(0.2, 0.45)},
        {QRectF(0.3, 0.1, 0.33, 0.77), QSizeF(0.04, 0.04)},
        {QRectF(0.05, 0.4, 0.9, 0.2), QSizeF(1.0 / 16, 2)},
        {QRectF(0, 0, 1, 1), QSizeF(2, 1.0 / 32)},
    };
    QList<QRgb> palette;
    for (int i = 0; i < 200; ++i)
        palette.push_back(qRgba(i, 255 - i, (i * 7) & 255, i % 3 == 0 ? 100 : 255));
    for (const auto& decode : decodes) {
        const QSize size(int(decode.decoded.width() * decode.reduced), int(decode.decoded.height() * decode.reduced));
        for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Indexed8,
                                      QImage::Format_Mono, QImage::Format_RGBA64}) {
            QImage stored = Noise(format, size);
            if (format == QImage::Format_Indexed8)
                stored.setColorTable(palette);
            if (format == QImage::Format_Mono)
                stored.setColorTable({qRgb(200, 100, 50), qRgba(10, 20, 30, 0)});
            for (Orientation orientation : orientations) {
                const QSize upright = UprightSize(decode.stored, orientation);
                const DecodedPicture whole = {TurnUpright(ToOpaqueRgb32(stored), orientation),
                                              StoredToUpright(QRectF(decode.decoded), decode.stored, orientation)};
                for (const auto& ask : asks) {
                    const QRectF wanted(ask.wanted.x() * upright.width(), ask.wanted.y() * upright.height(),
                                        ask.wanted.width() * upright.width(), ask.wanted.height() * upright.height());
                    const DecodedPicture expected = vl::test::LiteralReducePart(whole, wanted, ask.scale);
                    for (int band : {1, 3, 8, size.height()}) {
                        PartReducer reducer(size, QRectF(decode.decoded), decode.stored, orientation, wanted,
                                            ask.scale);
                        for (int first = 0; first < size.height(); first += band)
                            ASSERT_TRUE(reducer.AddRows(stored.copy(0, first, size.width(), band), first));
                        const DecodedPicture reduced = reducer.Take();
                        ASSERT_EQ(reduced.image, expected.image)
                            << "format " << format << " orientation " << orientation << " band " << band << " scale "
                            << ask.scale.width() << " x " << ask.scale.height();
                        EXPECT_EQ(reduced.region, expected.region);
                    }
                }
            }
        }
    }
}

TEST(PicturePixels, AReducedPartKeepsTheLiteralReductionsPixels)
{
    const QImage picture = Noise(QImage::Format_RGB32, QSize(333, 211)).convertToFormat(QImage::Format_RGB32);
    QImage opaque = picture;
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < opaque.width(); ++x)
            opaque.setPixel(x, y, picture.pixel(x, y) | 0xFF000000u);
    const QRectF region(10, 20, 666, 422); // a decode at half scale
    for (QSizeF scale : {QSizeF(0.5, 0.5), QSizeF(0.2, 0.2), QSizeF(0.06, 0.3), QSizeF(1, 0.01)}) {
        for (QRectF wanted : {region, QRectF(100.5, 50.25, 300, 201.7)}) {
            const DecodedPicture expected = vl::test::LiteralReducePart({opaque, region}, wanted, scale);
            const DecodedPicture reduced = ReducePart({opaque, region}, wanted, scale);
            EXPECT_EQ(reduced.image, expected.image) << scale.width() << " x " << scale.height();
            EXPECT_EQ(reduced.region, expected.region);
        }
    }
    // The whole decode kept as it is: the same pixels, not a copy.
    const DecodedPicture kept = ReducePart({opaque, region}, region, QSizeF(0.5, 0.5));
    EXPECT_EQ(kept.image.constBits(), opaque.constBits());
}
