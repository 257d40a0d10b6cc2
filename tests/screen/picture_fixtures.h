// Small pictures and movies made by the tests themselves: every format of the picture mask, a
// movie whose frame n is grey level 4n, and broken or hostile files.
#pragma once

#include "screen/image_frame.h"

#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <openjpeg.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace vl::test {

// Left half red, right half blue, a green bar along the top quarter: shows crops and pans.
inline QImage MarkedPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           y < height / 4 ? qRgb(0, 200, 0) : (x < width / 2 ? qRgb(220, 0, 0) : qRgb(0, 0, 220)));
    return image;
}

// A smooth picture (no edges), so that decoding at a reduced scale and resampling agree closely.
inline QImage SmoothPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(40 + 160 * x / width, 40 + 160 * y / height, 120));
    return image;
}

// Detail: squares of `square` pixels in changing colours and, with small squares, a thin dark
// line every 40 pixels, so that a picture shifted or blurred by a pixel no longer matches.
inline QImage DetailedPicture(int width, int height, int square = 12)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const bool odd = (x / square + y / square) % 2;
            QRgb colour = odd ? qRgb(230, 200 - 150 * y / height, 60) : qRgb(30, 60 + 150 * x / width, 210);
            if (square < 40 && (x % 40 == 0 || y % 40 == 0))
                colour = qRgb(10, 10, 10);
            line[x] = colour;
        }
    }
    return image;
}

// The mean difference of two pictures of one size, over the three colours, in levels.
inline double MeanDifference(const QImage& a, const QImage& b)
{
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return total / (3.0 * a.width() * a.height());
}

inline bool WritePicture(const QImage& image, const std::string& path, const char* format)
{
    if (std::string(format) == "gif") { // Qt reads GIF but does not write it
        const std::string png = path + ".png";
        return image.save(QString::fromStdString(png), "png") &&
               QProcess::execute("convert", {QString::fromStdString(png), "gif:" + QString::fromStdString(path)}) == 0;
    }
    QImageWriter writer(QString::fromStdString(path), format);
    if (std::string(format) == "jpeg")
        writer.setQuality(95);
    return writer.write(image);
}

// JPEG 2000 through OpenJPEG: a JP2 file or a raw codestream, in one tile or in tiles of `tile`,
// with code-blocks of `codeBlock` and `resolutions` resolutions (opj_compress's defaults are
// 64 x 64 and 6). A picture with an alpha channel gets a fourth component marked as alpha (which
// only a JP2 file can say).
inline bool WriteJpeg2000(const QImage& picture, const std::string& path, bool jp2, QSize tile = {},
                          QSize codeBlock = QSize(64, 64), int resolutions = 4)
{
    const bool withAlpha = picture.hasAlphaChannel();
    const QImage rgb = picture.convertToFormat(withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    opj_image_cmptparm_t parts[4] = {};
    for (auto& part : parts) {
        part.dx = part.dy = 1;
        part.w = OPJ_UINT32(rgb.width());
        part.h = OPJ_UINT32(rgb.height());
        part.prec = 8;
        part.sgnd = 0;
    }
    opj_image_t* image = opj_image_create(withAlpha ? 4 : 3, parts, OPJ_CLRSPC_SRGB);
    if (image == nullptr)
        return false;
    image->x1 = OPJ_UINT32(rgb.width());
    image->y1 = OPJ_UINT32(rgb.height());
    if (withAlpha)
        image->comps[3].alpha = 1;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            const int i = y * rgb.width() + x;
            image->comps[0].data[i] = qRed(p);
            image->comps[1].data[i] = qGreen(p);
            image->comps[2].data[i] = qBlue(p);
            if (withAlpha)
                image->comps[3].data[i] = qAlpha(p);
        }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0; // lossless
    parameters.cp_disto_alloc = 1;
    parameters.numresolution = resolutions;
    parameters.cblockw_init = codeBlock.width();
    parameters.cblockh_init = codeBlock.height();
    if (!tile.isEmpty()) {
        parameters.tile_size_on = OPJ_TRUE;
        parameters.cp_tdx = tile.width();
        parameters.cp_tdy = tile.height();
    }
    opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    const bool ok = codec != nullptr && stream != nullptr && opj_setup_encoder(codec, &parameters, image) &&
                    opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    if (stream != nullptr)
        opj_stream_destroy(stream);
    if (codec != nullptr)
        opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok;
}

// A 64 x 48 movie of `frames` frames at 25 per second whose frame n is grey level 4n, with a key
// frame every 10 frames, so that a still is found by seeking and decoding forward.
inline bool WriteGreyRampMovie(const std::string& path, const QString& codec, int frames = 50)
{
    const QString source = QString("color=c=black:s=64x48:r=25,format=gray,geq=lum='4*N',format=yuv420p");
    const int code = QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v",
                                                  QString::number(frames), "-c:v", codec, "-q:v", "2", "-g", "10",
                                                  QString::fromStdString(path)});
    return code == 0;
}

// `jpeg` with an EXIF block right after its start that tags its orientation (1 to 8).
inline std::string WithExifOrientation(const std::string& jpeg, int orientation)
{
    // A little-endian TIFF header and one directory entry: Orientation (0x0112), a SHORT.
    std::string tiff("II\x2A\x00\x08\x00\x00\x00", 8);
    tiff += std::string("\x01\x00", 2);
    tiff += std::string("\x12\x01\x03\x00\x01\x00\x00\x00", 8);
    tiff += std::string(1, char(orientation)) + std::string(3, '\0');
    tiff += std::string(4, '\0'); // no further directory
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = payload.size() + 2;
    const std::string app1 = std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// Lets messages run until the cell's pixels have come from the worker; false when they did not.
inline bool WaitForPixels(TImageFrame& cell)
{
    TImageFrame::WaitForPictures({&cell}, {});
    return !cell.PixelsPending();
}

// A black window that cells are placed on.
struct Stage
{
    Stage()
    {
        window.resize(900, 700);
        QPalette black;
        black.setColor(QPalette::Window, Qt::black);
        window.setPalette(black);
        window.setAutoFillBackground(true);
        window.show();
    }
    // What the cell shows, as the window's pixels under it.
    QImage Shot(const TImageFrame& cell)
    {
        return window.grab(cell.geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QWidget window;
};

struct CellOptions
{
    bool crop = true;
    bool resample = true;
    int filterItem = 3;
    int shrink = 0;
    int goal = 0;
};

// Places, assigns and reveals a cell as the show builder and the reveal do.
inline std::unique_ptr<TImageFrame> ShowPicture(Stage& stage, const std::string& file, QRect rect, CellOptions options,
                                                int* movieFrame = nullptr)
{
    auto cell = std::make_unique<TImageFrame>();
    cell->PlaceAt(&stage.window, rect.x(), rect.y(), rect.width(), rect.height());
    cell->SetFileName(file);
    cell->resampleToView = options.resample;
    cell->SetZoomFilterOption(options.filterItem);
    cell->cropEnabled = options.crop;
    cell->shrinkLimitPercent = options.shrink;
    cell->cropGoal = options.goal;
    int hint = -1;
    cell->LoadContent(movieFrame ? *movieFrame : hint);
    cell->show();
    EXPECT_TRUE(WaitForPixels(*cell));
    return cell;
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace vl::test
