// Whole decodes by libpng and libtiff themselves, as references for our decodes where Qt's
// reader decodes a file whole or reads it wrong.
#pragma once

#include <QImage>

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vl::test {

// libpng's steps, each leaving through libpng's jump on an error; no object with a destructor
// lives in their frames.
inline bool ReadPngInfo(png_structp png, png_infop info, FILE* file)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_read_info(png, info);
    return true;
}

inline bool ReadPngHeader(png_structp png, png_infop info, FILE* file, int& depth)
{
    if (!ReadPngInfo(png, info, file))
        return false;
    if (setjmp(png_jmpbuf(png)))
        return false;
    depth = png_get_bit_depth(png, info);
    png_set_expand(png); // palettes and grey levels to 8 bits, a transparent colour to alpha
    png_set_gray_to_rgb(png);
    if (depth == 16) {
        png_set_swap(png);
        png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    } else {
        png_set_bgr(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

inline bool ReadPngRows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// libpng's own decode of the whole file, every kind expanded to 8-bit ARGB or 16-bit RGBA: the
// reference for the PNGs that Qt's reader reads wrong.
inline QImage LibpngWhole(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    int depth = 0;
    QImage image;
    if (ReadPngHeader(png, info, file, depth)) {
        image = QImage(int(png_get_image_width(png, info)), int(png_get_image_height(png, info)),
                       depth == 16 ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
        std::vector<png_bytep> rows;
        for (int y = 0; y < image.height(); ++y)
            rows.push_back(image.scanLine(y));
        if (!ReadPngRows(png, rows.data()))
            image = QImage();
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return image;
}

// libtiff's own RGBA decode of the whole file: the reference for the TIFFs that go to Qt's whole
// decode.
inline QImage LibtiffWhole(const std::string& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() ||
        !TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<std::uint32_t*>(image.bits()),
                                   ORIENTATION_TOPLEFT, 1))
        image = QImage();
    TIFFClose(tiff);
    // libtiff's ABGR as Qt's ARGB.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = (line[x] & 0xFF00FF00u) | ((line[x] >> 16) & 0xFFu) | ((line[x] & 0xFFu) << 16);
    }
    return image;
}

// A 16-bit RGB PNG with a transparent colour: Qt's reader fills its 8-byte pixels from 6-byte rows.
inline bool QtReadsPngWrong(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool wrong = ReadPngInfo(png, info, file) && png_get_bit_depth(png, info) == 16 &&
                       png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB &&
                       png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return wrong;
}

} // namespace vl::test
