// Pictures decoded a band at a time give, pixel for pixel, what Qt's reader gives for the whole
// file, reduced the same way: every kind of PNG (bit depths, palettes, grey, alpha, transparent
// colours, colour-space chunks, interlaced), TIFF (strips, tiles, planes, compressions,
// orientation tags, grey, palette, 16-bit, alpha), BMP (bottom-up, top-down, bit fields, alpha,
// colour tables) and GIF, made by the test; the variants that Qt's reader decodes whole, and those
// it reads wrong, give what libpng's or libtiff's own decode gives; the variants decoded in bands
// reserve no more than a band besides what they keep, while broken files stay broken, and a file
// rewritten between its header and its decode gives no picture.
#include "screen/picture_source.h"
#include "tests/screen/picture_fixtures.h"
#include "tests/screen/reference_decoders.h"
#include "tests/screen/same_pixels.h"
#include "tests/support/temp_folder.h"

#include <QColorSpace>
#include <QImageReader>
#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using vl::test::TempFolder;

namespace {

constexpr QSize kSize(1024, 768);

std::uint32_t Hash(int x, int y, int c)
{
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(c) * 83492791u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

// A whole file decoded upright, by Qt's reader or by a reference decoder.
using WholeDecode = QImage (*)(const std::string& path);

QImage QtWhole(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    return reader.read();
}

// The reference decoder of a file that Qt's reader decodes whole: libpng's or libtiff's.
QImage LibraryWhole(const std::string& path)
{
    return path.ends_with(".png") ? vl::test::LibpngWhole(path) : vl::test::LibtiffWhole(path);
}

// What a whole decode shows, made opaque and reduced.
DecodedPicture ReducedWhole(const QImage& whole, const QRectF& wanted, QSizeF scale)
{
    const QImage image = ToOpaqueRgb32(whole);
    if (image.isNull())
        return {};
    return ReducePart({image, QRectF(QPointF(0, 0), QSizeF(image.size()))}, wanted, scale);
}

// Parts and scales as the cells ask for them: the whole picture at full size and shrunk, a part
// at full size, and a part stretched out of its shape.
struct Ask
{
    QRectF share; // of the upright picture
    QSizeF scale;
};
const Ask kAsks[] = {{QRectF(0, 0, 1, 1), QSizeF(1, 1)},
                     {QRectF(0, 0, 1, 1), QSizeF(0.3, 0.3)},
                     {QRectF(0.21, 0.13, 0.5, 0.61), QSizeF(1, 1)},
                     {QRectF(0.1, 0.3, 0.77, 0.33), QSizeF(0.07, 0.4)}};

// Our decode of `path` against the whole decode of `expected` for every ask.
void ExpectDecodeMatches(const std::string& path, const std::string& name, WholeDecode expected = QtWhole)
{
    SCOPED_TRACE(name);
    std::unique_ptr<PictureSource> source = OpenStillPicture(path);
    ASSERT_NE(source, nullptr);
    const QSize full = source->FullSize();
    const QImage whole = expected(path);
    ASSERT_FALSE(whole.isNull());
    for (const Ask& ask : kAsks) {
        const QRect wanted = QRectF(ask.share.x() * full.width(), ask.share.y() * full.height(),
                                    ask.share.width() * full.width(), ask.share.height() * full.height())
                                 .toAlignedRect();
        const DecodedPicture reference = ReducedWhole(whole, QRectF(wanted), ask.scale);
        ASSERT_FALSE(reference.image.isNull());
        // A source decodes once: a fresh one for each ask.
        std::unique_ptr<PictureSource> each = OpenStillPicture(path);
        ASSERT_NE(each, nullptr);
        const DecodedPicture decoded = each->DecodeReduced(wanted, ask.scale);
        ASSERT_EQ(decoded.image.size(), reference.image.size()) << ask.scale.width();
        EXPECT_TRUE(vl::test::SamePixels(decoded.image, reference.image))
            << "scale " << ask.scale.width() << " x " << ask.scale.height();
        EXPECT_EQ(decoded.region, reference.region);
    }
}

// Whose pixels a variant must give: Qt's, and for a variant that Qt decodes whole, libpng's or
// libtiff's too; or, where Qt's reader reads it wrong, libpng's alone.
enum class Expected { Qt, Library };

// What a decode holds besides what it keeps: a band, half of the rows (an interlaced PNG), or the
// whole picture.
enum class Held { Band, Half, Whole };

// The bytes of the whole picture in the pixel format that Qt's reader names for it.
std::int64_t WholeDecodedBytes(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    return std::int64_t(size.width()) * size.height() * QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel() / 8;
}

// ExpectPixels, and the bytes that the decode reserves are those of what it holds.
void ExpectPixels(const std::string& path, const std::string& name, Held held, Expected expected = Expected::Qt)
{
    SCOPED_TRACE(name);
    std::unique_ptr<PictureSource> source = OpenStillPicture(path);
    ASSERT_NE(source, nullptr);
    const QSize full = source->FullSize();
    const std::int64_t wholeBytes = std::int64_t(full.width()) * full.height() * 4;
    const std::int64_t reserved = source->ReducedBytes(QRect(QPoint(0, 0), full), QSizeF(0.25, 0.25));
    if (held == Held::Band)
        EXPECT_LT(reserved, wholeBytes / 2);
    else if (held == Held::Half)
        EXPECT_LT(reserved, std::max(wholeBytes, WholeDecodedBytes(path)) * 3 / 4);
    else
        EXPECT_GE(reserved, wholeBytes / 4);
    if (expected == Expected::Qt)
        ExpectDecodeMatches(path, name, QtWhole);
    const bool library = path.ends_with(".png") || path.ends_with(".tif");
    if (expected == Expected::Library || (held != Held::Band && library))
        ExpectDecodeMatches(path, name + " (reference)", LibraryWhole);
}

void ExpectPixels(const std::string& path, const std::string& name, bool bands)
{
    ExpectPixels(path, name, bands ? Held::Band : Held::Whole);
}

// --- PNG ------------------------------------------------------------------------------------------

struct PngVariant
{
    const char* name;
    int type;
    int depth;
    bool transparent = false; // a tRNS chunk (a grey level, a colour, or alpha for palette entries)
    bool interlaced = false;
    int chunks = 0;      // 1: gAMA and cHRM; 2: an ICC profile; 3: sRGB
    int paletteSize = 0; // palette pictures: entries, fewer than the indices used
    bool bands = true;
    Expected expected = Expected::Qt;
    QSize size = kSize;
};

bool WritePng(const std::string& path, const PngVariant& v)
{
    const int channels = v.type == PNG_COLOR_TYPE_GRAY || v.type == PNG_COLOR_TYPE_PALETTE ? 1
                         : v.type == PNG_COLOR_TYPE_GRAY_ALPHA                             ? 2
                         : v.type == PNG_COLOR_TYPE_RGB                                    ? 3
                                                                                           : 4;
    const int rowBytes = (v.size.width() * channels * v.depth + 7) / 8;
    std::vector<png_byte> pixels(std::size_t(rowBytes) * v.size.height(), 0);
    const int top = (1 << v.depth) - 1;
    for (int y = 0; y < v.size.height(); ++y) {
        png_byte* row = pixels.data() + std::size_t(y) * rowBytes;
        for (int x = 0; x < v.size.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                // Every fifth pixel the transparent grey level or colour.
                int value = int(Hash(x, y, c) & std::uint32_t(top));
                if (v.transparent && v.type != PNG_COLOR_TYPE_PALETTE && x % 5 == 0)
                    value = (top / 3) & top;
                const int sample = x * channels + c;
                if (v.depth == 16) {
                    row[2 * sample] = png_byte(value >> 8);
                    row[2 * sample + 1] = png_byte(value);
                } else if (v.depth == 8) {
                    row[sample] = png_byte(value);
                } else {
                    const int bit = sample * v.depth;
                    row[bit / 8] |= png_byte(value << (8 - v.depth - bit % 8));
                }
            }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    for (int y = 0; y < v.size.height(); ++y)
        rows.push_back(pixels.data() + std::size_t(y) * rowBytes);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    for (int i = 0; i < v.paletteSize; ++i) {
        palette.push_back({png_byte(Hash(i, 0, 1)), png_byte(Hash(i, 0, 2)), png_byte(Hash(i, 0, 3))});
        alphas.push_back(png_byte(i % 3 == 0 ? 0 : (i % 3 == 1 ? 128 : 255)));
    }
    const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    volatile bool written = false; // set after setjmp, read after a longjmp
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_check_for_invalid_index(png, 0); // palette indices past the palette, on purpose
        png_init_io(png, file);
        png_set_IHDR(png, info, v.size.width(), v.size.height(), v.depth, v.type,
                     v.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (v.type == PNG_COLOR_TYPE_PALETTE)
            png_set_PLTE(png, info, palette.data(), int(palette.size()));
        png_color_16 colour{};
        colour.gray = colour.red = colour.green = colour.blue = png_uint_16((top / 3) & top);
        if (v.transparent)
            png_set_tRNS(png, info, alphas.empty() ? nullptr : alphas.data(), int(alphas.size() / 2),
                         alphas.empty() ? &colour : nullptr);
        if (v.chunks == 1) {
            png_set_gAMA(png, info, 1 / 1.8);
            png_set_cHRM(png, info, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
        } else if (v.chunks == 3) {
            png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        } else if (v.chunks == 2) {
            png_set_iCCP(png, info, "Display P3", PNG_COMPRESSION_TYPE_BASE,
                         reinterpret_cast<png_const_bytep>(icc.constData()), png_uint_32(icc.size()));
        }
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

// --- TIFF -----------------------------------------------------------------------------------------

struct TiffVariant
{
    const char* name;
    std::uint16_t photometric;
    std::uint16_t bits = 8;
    std::uint16_t samples = 3;
    std::uint16_t extra = 0; // an alpha sample: EXTRASAMPLE_ASSOCALPHA, _UNASSALPHA or _UNSPECIFIED + 1
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t tile = 0; // tiles of this side, else strips
    std::uint32_t rowsPerStrip = 16;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    bool separate = false; // a plane per sample
    bool bands = true;
    QSize size = kSize;
};

bool WriteTiff(const std::string& path, const TiffVariant& v)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return false;
    const QSize size = v.size;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(size.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(size.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, v.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, v.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, v.photometric);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, v.orientation);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, v.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, v.compression);
    if (v.extra != 0) {
        const std::uint16_t extra = std::uint16_t(v.extra - 1);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (v.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
    }
    std::vector<std::uint16_t> map(3 * 256);
    if (v.photometric == PHOTOMETRIC_PALETTE) {
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = std::uint16_t(Hash(int(i), 1, 7));
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    }
    if (v.tile != 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, v.tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, v.tile);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, v.rowsPerStrip);
    }
    // Smooth colours under JPEG compression, noise otherwise.
    auto sample = [&](int x, int y, int c) -> std::uint32_t {
        if (v.compression == COMPRESSION_JPEG)
            return std::uint32_t((x * (c + 1) / 5 + y / (c + 2)) & 255);
        return Hash(x, y, c) & ((1u << v.bits) - 1);
    };
    const int planes = v.separate ? v.samples : 1;
    const int perPixel = v.separate ? 1 : v.samples;
    bool ok = true;
    if (v.tile == 0) {
        const std::size_t rowBytes = (std::size_t(size.width()) * perPixel * v.bits + 7) / 8;
        std::vector<unsigned char> row(rowBytes);
        for (int plane = 0; plane < planes && ok; ++plane)
            for (int y = 0; y < size.height() && ok; ++y) {
                std::fill(row.begin(), row.end(), 0);
                for (int x = 0; x < size.width(); ++x)
                    for (int c = 0; c < perPixel; ++c) {
                        const std::uint32_t value = sample(x, y, plane + c);
                        const std::size_t at = std::size_t(x) * perPixel + c;
                        if (v.bits == 16)
                            reinterpret_cast<std::uint16_t*>(row.data())[at] = std::uint16_t(value);
                        else if (v.bits == 8)
                            row[at] = std::uint8_t(value);
                        else
                            row[at / 8] |= std::uint8_t(value << (7 - at % 8));
                    }
                ok = TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), std::uint16_t(plane)) >= 0;
            }
    } else {
        std::vector<unsigned char> tile(std::size_t(TIFFTileSize(tiff)));
        for (int plane = 0; plane < planes && ok; ++plane)
            for (std::uint32_t ty = 0; ty < std::uint32_t(size.height()) && ok; ty += v.tile)
                for (std::uint32_t tx = 0; tx < std::uint32_t(size.width()) && ok; tx += v.tile) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t y = 0; y < v.tile; ++y)
                        for (std::uint32_t x = 0; x < v.tile; ++x)
                            for (int c = 0; c < perPixel; ++c) {
                                const std::uint32_t value = sample(int(tx + x), int(ty + y), plane + c);
                                const std::size_t at = (std::size_t(y) * v.tile + x) * perPixel + c;
                                if (v.bits == 16)
                                    reinterpret_cast<std::uint16_t*>(tile.data())[at] = std::uint16_t(value);
                                else
                                    tile[at] = std::uint8_t(value);
                            }
                    ok = TIFFWriteTile(tiff, tile.data(), tx, ty, 0, std::uint16_t(plane)) >= 0;
                }
    }
    TIFFClose(tiff);
    return ok;
}

// --- BMP ------------------------------------------------------------------------------------------

struct BmpVariant
{
    const char* name;
    int bits;
    int compression = 0; // 0 none, 1 RLE8, 3 bit fields
    int header = 40;
    bool topDown = false;
    std::uint32_t masks[4] = {};
    int colours = 0; // colour table entries; indices go past them
    bool bands = true;
    QSize size = kSize;
};

std::string BmpBytes(const BmpVariant& v)
{
    auto word = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += char((value >> (8 * i)) & 0xFF);
        return out;
    };
    const int width = v.size.width();
    const int height = v.size.height();
    const int stride = ((width * v.bits + 31) / 32) * 4;
    std::string pixels;
    for (int row = 0; row < height; ++row) {
        std::string line;
        if (v.compression == 1) { // RLE8: runs of two, then the end of the line
            for (int x = 0; x < width; x += 2)
                line += std::string(1, char(2)) + char(Hash(x, row, 0) % 250);
            line += std::string("\0\0", 2);
        } else {
            for (int x = 0; x < width; ++x)
                line += word(Hash(x, row, 5), v.bits / 8);
            line.resize(std::size_t(stride), '\0');
        }
        pixels += line;
    }
    if (v.compression == 1)
        pixels += std::string("\0\1", 2);
    std::string table;
    for (int i = 0; i < v.colours; ++i)
        table += word(Hash(i, 2, 9) & 0xFFFFFF, 4);
    std::string info = word(std::uint32_t(v.header), 4) + word(std::uint32_t(width), 4) +
                       word(std::uint32_t(v.topDown ? -height : height), 4) + word(1, 2) +
                       word(std::uint32_t(v.bits), 2) + word(std::uint32_t(v.compression), 4) +
                       word(std::uint32_t(pixels.size()), 4) + word(2835, 4) + word(2835, 4) +
                       word(std::uint32_t(v.colours), 4) + word(0, 4);
    if (v.header >= 108) {
        for (std::uint32_t mask : v.masks)
            info += word(mask, 4);
        info += word(0x73524742, 4); // sRGB
        info.resize(std::size_t(v.header), '\0');
    } else if (v.compression == 3) {
        for (int i = 0; i < 3; ++i)
            info += word(v.masks[i], 4);
    }
    const std::uint32_t offset = std::uint32_t(14 + info.size() + table.size());
    return "BM" + word(std::uint32_t(offset + pixels.size()), 4) + word(0, 4) + word(offset, 4) + info + table + pixels;
}

// --- GIF ------------------------------------------------------------------------------------------

enum class GifDamage {
    None,
    Cut,       // the file ends in the middle of the codes
    EarlyCode, // a code that Qt's reader takes for damage, far from the end
    LastCode   // the same in the last bytes
};

struct GifVariant
{
    const char* name;
    int lzwSize = 8;
    int globalColours = 256; // a power of two, or none
    int localColours = 0;
    int transparent = -1;      // a control block naming this index
    bool shortControl = false; // a control block of no bytes: Qt's reader takes stale fields
    double codes = 1;          // the frame's pixels that have a code
    GifDamage damage = GifDamage::None;
    bool interlaced = false;
    Held held = Held::Band;
    int inset = 0; // the frame this far inside the picture
};

// A GIF whose codes are each one index (a clear code before the table would need wider codes).
std::string GifBytes(const GifVariant& v)
{
    auto word = [](int value) { return std::string{char(value & 0xFF), char((value >> 8) & 0xFF)}; };
    auto table = [](int count, int salt) {
        std::string colours;
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                colours += char(Hash(i, salt, c));
        return colours;
    };
    auto sizeBits = [](int count) {
        int bits = 0;
        while ((2 << bits) < count)
            ++bits;
        return bits;
    };
    const int width = kSize.width();
    const int height = kSize.height();
    std::string out = "GIF89a" + word(width) + word(height);
    out += char(v.globalColours > 0 ? 0x80 | sizeBits(v.globalColours) : 0);
    out += std::string("\x00\x00", 2);
    out += table(v.globalColours, 1);
    if (v.shortControl)
        out += std::string("\x21\xF9\x00\x00", 4);
    if (v.transparent >= 0)
        out += std::string("\x21\xF9\x04\x01\x00\x00", 6) + char(v.transparent) + '\0';
    const int frameWidth = width - 2 * v.inset;
    const int frameHeight = height - 2 * v.inset;
    out += ',' + word(v.inset) + word(v.inset) + word(frameWidth) + word(frameHeight);
    out += char((v.localColours > 0 ? 0x80 | sizeBits(v.localColours) : 0) | (v.interlaced ? 0x40 : 0));
    out += table(v.localColours, 2);
    out += char(v.lzwSize);
    // The codes, least significant bit first.
    const int clear = 1 << v.lzwSize;
    const int codeBits = v.lzwSize + 1;
    const int perClear = v.lzwSize == 12 ? 1 << 30 : clear - 2; // codes before the table grows
    std::string codes;
    std::uint32_t bits = 0;
    int count = 0;
    auto put = [&](int code) {
        bits |= std::uint32_t(code) << count;
        for (count += codeBits; count >= 8; count -= 8, bits >>= 8)
            codes += char(bits & 0xFF);
    };
    const std::int64_t pixels = std::int64_t(double(frameWidth) * frameHeight * v.codes);
    int sinceClear = perClear;
    for (std::int64_t i = 0; i < pixels; ++i) {
        if (sinceClear == perClear) {
            put(clear);
            sinceClear = 0;
        }
        const bool damaged = (v.damage == GifDamage::EarlyCode && i == pixels / 4) ||
                             (v.damage == GifDamage::LastCode && i == pixels - 10);
        if (damaged) {
            // A first code past the table, then a code whose chain leads back to it.
            put(clear);
            put(clear + 100);
            put(5);
            put(clear + 2);
            sinceClear = 3;
            continue;
        }
        put(int(Hash(int(i % frameWidth), int(i / frameWidth), 4) % std::uint32_t(std::min(clear, 256))));
        ++sinceClear;
    }
    put(clear + 1);
    if (count > 0)
        codes += char(bits & 0xFF);
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t block = std::min<std::size_t>(255, codes.size() - at);
        out += char(block) + codes.substr(at, block);
    }
    out += std::string("\x00;", 2);
    return v.damage == GifDamage::Cut ? out.substr(0, out.size() * 2 / 3) : out;
}

} // namespace

TEST(PictureBands, EveryKindOfPngGivesQtsPixels)
{
    TempFolder folder;
    const PngVariant variants[] = {
        {"rgb8", PNG_COLOR_TYPE_RGB, 8},
        {"rgba8", PNG_COLOR_TYPE_RGBA, 8},
        {"rgb8-transparent", PNG_COLOR_TYPE_RGB, 8, true},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16},
        {"rgba16", PNG_COLOR_TYPE_RGBA, 16},
        {"rgb16-transparent", PNG_COLOR_TYPE_RGB, 16, true, false, 0, 0, true, Expected::Library},
        {"interlaced-rgb16-transparent", PNG_COLOR_TYPE_RGB, 16, true, true, 0, 0, true, Expected::Library,
         QSize(1001, 333)},
        {"grey1", PNG_COLOR_TYPE_GRAY, 1},
        {"grey1-transparent", PNG_COLOR_TYPE_GRAY, 1, true},
        {"grey2", PNG_COLOR_TYPE_GRAY, 2},
        {"grey4-transparent", PNG_COLOR_TYPE_GRAY, 4, true},
        {"grey8", PNG_COLOR_TYPE_GRAY, 8},
        {"grey8-transparent", PNG_COLOR_TYPE_GRAY, 8, true},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16},
        {"grey16-transparent", PNG_COLOR_TYPE_GRAY, 16, true},
        {"grey-alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"grey-alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false, 0, 2},
        {"palette2-transparent", PNG_COLOR_TYPE_PALETTE, 2, true, false, 0, 4},
        {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false, 0, 16},
        {"palette8-short", PNG_COLOR_TYPE_PALETTE, 8, true, false, 0, 200},
        {"gamma-chrm", PNG_COLOR_TYPE_RGB, 8, false, false, 1},
        {"srgb-grey-alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, 3},
        {"icc-rgba16", PNG_COLOR_TYPE_RGBA, 16, false, false, 2},
        {"interlaced-rgb8", PNG_COLOR_TYPE_RGB, 8, false, true},
        {"interlaced-palette4", PNG_COLOR_TYPE_PALETTE, 4, true, true, 0, 16},
        {"interlaced-grey1-transparent", PNG_COLOR_TYPE_GRAY, 1, true, true},
        {"interlaced-rgba16", PNG_COLOR_TYPE_RGBA, 16, false, true},
    };
    for (const PngVariant& variant : variants) {
        const std::string path = folder / (std::string(variant.name) + ".png");
        ASSERT_TRUE(WritePng(path, variant)) << variant.name;
        ExpectPixels(path, variant.name, variant.interlaced ? Held::Half : (variant.bands ? Held::Band : Held::Whole),
                     variant.expected);
    }
}

TEST(PictureBands, TiffStripsTilesPlanesAndOrientationsGiveQtsPixels)
{
    TempFolder folder;
    const TiffVariant variants[] = {
        {"rgb-strips", PHOTOMETRIC_RGB},
        {"rgb-lzw-tiles", PHOTOMETRIC_RGB, 8, 3, 0, COMPRESSION_LZW, 64},
        {"rgb-deflate-planes", PHOTOMETRIC_RGB, 8, 3, 0, COMPRESSION_ADOBE_DEFLATE, 0, 24, 1, true},
        {"rgba-associated", PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_ASSOCALPHA + 1},
        {"rgba-unassociated-tiles", PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNASSALPHA + 1, COMPRESSION_NONE, 32},
        {"rgba-unspecified", PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNSPECIFIED + 1},
        {"ycbcr-jpeg", PHOTOMETRIC_YCBCR, 8, 3, 0, COMPRESSION_JPEG, 0, 32},
        {"grey8", PHOTOMETRIC_MINISBLACK, 8, 1, 0, COMPRESSION_LZW},
        {"grey8-white-tiles", PHOTOMETRIC_MINISWHITE, 8, 1, 0, COMPRESSION_NONE, 48},
        {"grey16", PHOTOMETRIC_MINISBLACK, 16, 1, 0, COMPRESSION_ADOBE_DEFLATE},
        {"mono", PHOTOMETRIC_MINISWHITE, 1, 1, 0, COMPRESSION_PACKBITS, 0, 40},
        {"palette", PHOTOMETRIC_PALETTE, 8, 1},
        {"rgb16", PHOTOMETRIC_RGB, 16, 3, 0, COMPRESSION_NONE, 0, 16, 1, false, false},
        {"one-strip", PHOTOMETRIC_RGB, 8, 3, 0, COMPRESSION_LZW, 0, 768, 1, false, false}, // a band of it all
    };
    for (const TiffVariant& variant : variants) {
        const std::string path = folder / (std::string(variant.name) + ".tif");
        ASSERT_TRUE(WriteTiff(path, variant)) << variant.name;
        ExpectPixels(path, variant.name, variant.bands);
    }
    // Every orientation tag, on strips over the RGBA conversion and on grey rows read as they are.
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        for (TiffVariant variant : {TiffVariant{"rgb", PHOTOMETRIC_RGB, 8, 3, 0, COMPRESSION_LZW},
                                    TiffVariant{"grey", PHOTOMETRIC_MINISBLACK, 8, 1, 0, COMPRESSION_NONE, 32}}) {
            variant.orientation = orientation;
            const std::string name = std::string(variant.name) + "-o" + std::to_string(orientation);
            ASSERT_TRUE(WriteTiff(folder / (name + ".tif"), variant)) << name;
            ExpectPixels(folder / (name + ".tif"), name, true);
        }
    }
}

TEST(PictureBands, BmpsOfEveryLayoutGiveQtsPixels)
{
    TempFolder folder;
    const BmpVariant variants[] = {
        {"bgr24", 24},
        {"bgr24-top-down", 24, 0, 40, true},
        {"bgrx32", 32},
        {"rgb555", 16},
        {"rgb565-fields", 16, 3, 40, false, {0xF800, 0x07E0, 0x001F, 0}},
        {"argb32-v5", 32, 3, 124, true, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
        {"argb32-v4", 32, 0, 108, false, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
        {"rgb24-v4", 24, 0, 108, false, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
        {"argb1555-v4", 16, 3, 108, false, {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {"xrgb32-odd-alpha-v4", 32, 0, 108, false, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x000000FF}, 0, false},
        {"indexed8-short", 8, 0, 40, false, {}, 200},
        {"indexed8-top-down", 8, 0, 40, true, {}, 256},
        {"rle8", 8, 1, 40, false, {}, 256, false},
    };
    for (const BmpVariant& variant : variants) {
        const std::string path = folder / (std::string(variant.name) + ".bmp");
        vl::test::WriteBytes(path, BmpBytes(variant));
        ExpectPixels(path, variant.name, variant.bands);
    }
}

TEST(PictureBands, GifsGiveQtsPixelsAndEndsWhereQtsReaderEnds)
{
    TempFolder folder;
    // Codes of a real encoder.
    ASSERT_TRUE(
        vl::test::WritePicture(vl::test::DetailedPicture(kSize.width(), kSize.height()), folder / "a.gif", "gif"));
    ExpectPixels(folder / "a.gif", "encoded", Held::Band);
    // Written by the test, damaged on purpose: Qt's reader shows a file cut short as far as it
    // goes, and damaged codes as far as they go only when they lie in the last 4096 bytes.
    const GifVariant variants[] = {
        {"global colours"},
        {"transparent index", 8, 256, 0, 7},
        {"local colours past which indices go", 8, 0, 16},
        {"no colours", 8, 0, 0},
        {"short control block", 8, 256, 0, -1, true},
        {"smallest codes", 2, 4},
        {"largest codes", 12, 256},
        {"codes end early", 8, 256, 0, -1, false, 0.6},
        {"codes go past the frame", 8, 256, 0, -1, false, 1.3},
        {"cut short", 8, 256, 0, -1, false, 1, GifDamage::Cut},
        {"damaged early", 8, 256, 0, -1, false, 1, GifDamage::EarlyCode},
        {"damaged in the last chunk", 8, 256, 0, -1, false, 1, GifDamage::LastCode},
        {"interlaced", 8, 256, 0, -1, false, 1, GifDamage::None, true, Held::Whole},
        {"frame inside the picture", 8, 256, 0, -1, false, 1, GifDamage::None, false, Held::Whole, 3},
    };
    for (const GifVariant& variant : variants) {
        const std::string path = folder / (std::string(variant.name) + ".gif");
        vl::test::WriteBytes(path, GifBytes(variant));
        SCOPED_TRACE(variant.name);
        std::unique_ptr<PictureSource> source = OpenStillPicture(path);
        ASSERT_NE(source, nullptr);
        if (QImageReader(QString::fromStdString(path)).read().isNull()) {
            EXPECT_TRUE(source->DecodeReduced(QRect(QPoint(0, 0), kSize), QSizeF(0.5, 0.5)).image.isNull());
            continue;
        }
        ExpectPixels(path, variant.name, variant.held);
    }
}

TEST(PictureBands, FilesCutShortOrDamagedPastTheShownPartGiveNoPicture)
{
    // As Qt's reader, which reads every row: a picture broken below the part shown is broken, and
    // one that Qt's reader refuses outright gives none either.
    TempFolder folder;
    ASSERT_TRUE(WritePng(folder / "p.png", {"rgb8", PNG_COLOR_TYPE_RGB, 8}));
    ASSERT_TRUE(WriteTiff(folder / "t.tif", {"rgb", PHOTOMETRIC_RGB, 8, 3, 0, COMPRESSION_LZW}));
    // Qt's reader refuses a tile that holds more than the whole picture's pixels.
    TiffVariant oneLargeTile{"grey", PHOTOMETRIC_MINISBLACK, 8, 1, 0, COMPRESSION_NONE, 1024};
    oneLargeTile.size = QSize(1024, 768);
    ASSERT_TRUE(WriteTiff(folder / "large-tile.tif", oneLargeTile));
    ASSERT_TRUE(QImageReader(QString::fromStdString(folder / "large-tile.tif")).read().isNull());
    const std::string png = vl::test::ReadBytes(folder / "p.png");
    const std::string tiff = vl::test::ReadBytes(folder / "t.tif");
    const std::string bmp = BmpBytes({"bgr24-top-down", 24, 0, 40, true});
    std::string damagedPng = png;
    damagedPng[damagedPng.size() * 9 / 10] ^= 0x55; // in the last rows' data: a bad checksum
    const struct
    {
        const char* name;
        std::string bytes;
    } files[] = {
        {"cut.png", png.substr(0, png.size() * 9 / 10)},
        {"damaged.png", damagedPng},
        {"no-end.png", png.substr(0, png.size() - 12)},
        {"no-end-checksum.png", png.substr(0, png.size() - 4)}, // read as complete
        {"cut.tif", tiff.substr(0, tiff.size() * 2 / 3)},
        {"tile-larger-than-the-picture.tif", vl::test::ReadBytes(folder / "large-tile.tif")},
        {"cut.bmp", bmp.substr(0, bmp.size() * 9 / 10)},
    };
    const QRect top(0, 0, kSize.width(), kSize.height() / 4);
    for (const auto& file : files) {
        const std::string path = folder / file.name;
        vl::test::WriteBytes(path, file.bytes);
        QImageReader reader(QString::fromStdString(path));
        const bool qtShows = !reader.read().isNull();
        std::unique_ptr<PictureSource> source = OpenStillPicture(path);
        const bool shown = source && !source->DecodeReduced(top, QSizeF(0.5, 0.5)).image.isNull();
        EXPECT_EQ(shown, qtShows) << file.name;
    }
}

TEST(PictureBands, AStripThatClaimsBytesPastTheEndIsReadAsQtReadsIt)
{
    // A big-endian 127 x 66 TIFF, MinIsBlack with 3 samples of 8 bits and a row per strip, whose
    // strip 16 claims 35,002 bytes past the end of the file: Qt's reader reads just the row it
    // needs of that strip, and shows the picture.
    const std::string path = VL_SOURCE_DIR "/tests/screen/fuzz/corpus/picture_render/damaged_strip_past_the_end.tif";
    ASSERT_FALSE(QImageReader(QString::fromStdString(path)).read().isNull());
    ExpectDecodeMatches(path, "strip past the end");
}

TEST(PictureBands, PixelsThatABmpDoesNotHoldShowBlackNeverWhatMemoryHeld)
{
    // Qt's reader leaves the pixels that a BMP cut short, or a run-length BMP that skips pixels,
    // never writes as the picture it reads into held them. So the decode starts on memory that
    // held something before: blocks of the sizes it takes (the 8-bit picture of 64 x 64 and its
    // opaque copy), filled with an index whose colour is not black, and freed.
    auto leaveBytesBehind = [] {
        // Called through pointers the compiler cannot see through, so that the blocks are made.
        void* (*volatile allocate)(std::size_t) = std::malloc;
        void (*volatile release)(void*) = std::free;
        for (const std::size_t size : {std::size_t(64 * 64), std::size_t(64 * 64 * 4)}) {
            std::vector<void*> blocks;
            for (int i = 0; i < 8; ++i) {
                blocks.push_back(allocate(size));
                std::memset(blocks.back(), 0xBE, size);
            }
            for (void* block : blocks)
                release(block);
        }
    };
    TempFolder folder;
    auto word = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += char((value >> (8 * i)) & 0xFF);
        return out;
    };
    auto bmp = [&](int bits, int compression, const std::string& pixels, int colours) {
        std::string table;
        for (int i = 0; i < colours; ++i)
            table += word(i == 0 ? 0 : 0x3080C0, 4);
        const std::string info = word(40, 4) + word(64, 4) + word(64, 4) + word(1, 2) + word(std::uint32_t(bits), 2) +
                                 word(std::uint32_t(compression), 4) + word(std::uint32_t(pixels.size()), 4) +
                                 word(0, 4) + word(0, 4) + word(std::uint32_t(colours), 4) + word(0, 4);
        const std::uint32_t offset = std::uint32_t(14 + info.size() + table.size());
        return "BM" + word(std::uint32_t(offset + pixels.size()), 4) + word(0, 4) + word(offset, 4) + info + table +
               pixels;
    };
    // Bottom-up: the first half of the rows is the bottom half, the rest of the file is gone.
    std::string rows;
    for (int i = 0; i < 32 * 64; ++i)
        rows += "\xC0\x80\x30";
    vl::test::WriteBytes(folder / "cut.bmp", bmp(24, 0, rows + rows, 0).substr(0, 54 + rows.size()));
    // Runs in the bottom row only: 10 pixels, a jump of 20, 10 more; then the end of the picture.
    const std::string runs = std::string("\x0A\x01\x00\x02\x14\x00\x0A\x01\x00\x01", 10);
    vl::test::WriteBytes(folder / "runs.bmp", bmp(8, 1, runs, 256));
    for (const char* name : {"cut.bmp", "runs.bmp"}) {
        std::unique_ptr<PictureSource> source = OpenStillPicture(folder / name);
        ASSERT_NE(source, nullptr) << name;
        leaveBytesBehind();
        const DecodedPicture decoded = source->DecodeReduced(QRect(0, 0, 64, 64), QSizeF(1, 1));
        ASSERT_EQ(decoded.image.size(), QSize(64, 64)) << name;
        EXPECT_EQ(decoded.image.pixel(5, 63), qRgb(0x30, 0x80, 0xC0)) << name;
        EXPECT_EQ(decoded.image.pixel(5, 0), qRgb(0, 0, 0)) << name;
        EXPECT_EQ(decoded.image.pixel(20, 63), std::string(name) == "runs.bmp" ? qRgb(0, 0, 0) : qRgb(0x30, 0x80, 0xC0))
            << name;
    }
}

TEST(PictureBands, AFileRewrittenBetweenItsHeaderAndItsDecodeGivesNoPicture)
{
    // The header is read when the cell gets its file, the decode comes later: a file rewritten in
    // place meanwhile (the same file, open all along) gives a broken picture, never rows of the
    // new picture in a band made for the old one.
    TempFolder folder;
    const QSize small(64, 64);
    auto tiff = [&](TiffVariant variant, QSize size) {
        variant.size = size;
        const std::string path = folder / "made.tif";
        EXPECT_TRUE(WriteTiff(path, variant));
        return vl::test::ReadBytes(path);
    };
    auto png = [&](PngVariant variant, QSize size) {
        variant.size = size;
        const std::string path = folder / "made.png";
        EXPECT_TRUE(WritePng(path, variant));
        return vl::test::ReadBytes(path);
    };
    auto bmp = [&](BmpVariant variant, QSize size) {
        variant.size = size;
        return BmpBytes(variant);
    };
    const TiffVariant greyStrips{"grey", PHOTOMETRIC_MINISBLACK, 8, 1, 0, COMPRESSION_NONE, 0, 1};
    const TiffVariant greyTiles{"grey", PHOTOMETRIC_MINISBLACK, 8, 1, 0, COMPRESSION_NONE, 64};
    const TiffVariant greyTiles16{"grey", PHOTOMETRIC_MINISBLACK, 8, 1, 0, COMPRESSION_NONE, 16};
    const TiffVariant palette{"palette", PHOTOMETRIC_PALETTE, 8, 1, 0, COMPRESSION_NONE, 0, 1};
    const TiffVariant rgbStrips{"rgb", PHOTOMETRIC_RGB, 8, 3, 0, COMPRESSION_NONE, 0, 1};
    const TiffVariant rgbStrips4{"rgb", PHOTOMETRIC_RGB, 8, 3, 0, COMPRESSION_NONE, 0, 4};
    const struct
    {
        const char* name;
        std::string before;
        std::string after;
    } files[] = {
        {"grey strips grow wide.tif", tiff(greyStrips, small), tiff(greyStrips, QSize(60000, 64))},
        {"grey tiles of 64 become 16.tif", tiff(greyTiles, small), tiff(greyTiles16, small)},
        {"palette becomes rgb.tif", tiff(palette, small), tiff(rgbStrips, small)},
        {"rgb strips grow tall.tif", tiff(rgbStrips, small), tiff(rgbStrips4, small)},
        {"png grows wide.png", png({"rgb8", PNG_COLOR_TYPE_RGB, 8}, small),
         png({"rgb8", PNG_COLOR_TYPE_RGB, 8}, QSize(6000, 64))},
        {"bmp becomes 8 bits.bmp", bmp({"bgr24", 24}, small), bmp({"indexed8", 8, 0, 40, false, {}, 256}, small)},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = folder / file.name;
        vl::test::WriteBytes(path, file.before);
        std::unique_ptr<PictureSource> source = OpenStillPicture(path);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->FullSize(), small);
        vl::test::WriteBytes(path, file.after);
        EXPECT_TRUE(source->DecodeReduced(QRect(QPoint(0, 0), small), QSizeF(1, 1)).image.isNull());
    }
}
