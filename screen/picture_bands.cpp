#include "screen/picture_bands.h"

#include <png.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr std::int64_t kBandBytes = std::int64_t(256) << 10;    // rows decoded at a time, about
constexpr std::int64_t kLibraryBytes = std::int64_t(128) << 10; // a decoder library's own state, at most
// A TIFF is read a strip (or a row of tiles) at a time; taller strips are read whole through Qt.
constexpr std::int64_t kLargestTiffBand = std::int64_t(32) << 20;

int BandRows(std::int64_t rowBytes, int height)
{
    return int(std::clamp<std::int64_t>(kBandBytes / std::max<std::int64_t>(rowBytes, 1), 1, height));
}

// --- PNG ----------------------------------------------------------------------------------------

// The file as libpng reads it: plain reads at a position of our own, which fail once the decode
// is to stop. Past the image data a missing final checksum reads as the end chunk's, as Qt's
// reader has it for files that lack it.
struct PngInput
{
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t position = 0;
    bool atEnd = false; // the rows are read; what follows is the end chunk
    const std::function<bool()>* stopped = nullptr;
};

void ReadPng(png_structp png, png_bytep data, png_size_t length)
{
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (input->stopped != nullptr && *input->stopped && (*input->stopped)())
        png_error(png, "stopped");
    if (input->atEnd && input->size - input->position < 4 && length == 4) {
        const unsigned char endCrc[4] = {0xAE, 0x42, 0x60, 0x82};
        std::memcpy(data, endCrc, 4);
        input->position = input->size;
        return;
    }
    while (length > 0) {
        const ssize_t got = ReadFileAt(input->fd, data, length, input->position);
        if (got <= 0)
            png_error(png, "read error");
        input->position += got;
        data += got;
        length -= std::size_t(got);
    }
}

[[noreturn]] void PngFailed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// How the rows come out: the QImage format Qt's reader decodes the file into, with its colour
// table, and whether palette indices past the table are to be read as index 0 (as Qt does).
struct PngLayout
{
    QImage::Format format = QImage::Format_Invalid;
    QList<QRgb> colours;
    bool clampIndices = false;
    QSize size;
    std::int64_t rowBytes = 0;
};

// libpng's transformations as Qt's reader sets them for each kind of PNG, in the same order. False
// for the variants that have no band decoder. May leave through png_error.
bool SetUpPng(png_structp png, png_infop info, PngLayout& layout)
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int type = 0;
    int interlace = PNG_INTERLACE_LAST;
    png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    if (interlace != PNG_INTERLACE_NONE)
        return false;
    png_set_interlace_handling(png);
    layout.size = QSize(int(width), int(height));
    png_bytep transAlpha = nullptr;
    png_color_16p transColour = nullptr;
    int transCount = 0;
    png_colorp palette = nullptr;
    int count = 0;
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // The colour table built by the same calls on a picture of the same format.
    QImage table(1, 1, QImage::Format_Indexed8);
    if (type == PNG_COLOR_TYPE_GRAY) {
        if (depth == 1 && png_get_channels(png, info) == 1) {
            png_set_invert_mono(png);
            png_read_update_info(png, info);
            layout.format = QImage::Format_Mono;
            table = QImage(1, 1, QImage::Format_Mono);
            table.setColorCount(2);
            table.setColor(1, qRgb(0, 0, 0));
            table.setColor(0, qRgb(255, 255, 255));
            if (png_get_tRNS(png, info, &transAlpha, &transCount, &transColour) && transColour) {
                if (transColour->gray == 0)
                    table.setColor(1, qRgba(0, 0, 0, 0));
                else if (transColour->gray == 1)
                    table.setColor(0, qRgba(255, 255, 255, 0));
            }
        } else if (depth == 16 && png_get_channels(png, info) == 1 && !hasTrns) {
            layout.format = QImage::Format_Grayscale16;
            png_read_update_info(png, info);
            png_set_swap(png);
        } else if (depth == 16) {
            if (!hasTrns)
                png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
            else
                png_set_expand(png);
            png_set_gray_to_rgb(png);
            layout.format = hasTrns ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
            png_read_update_info(png, info);
            png_set_swap(png);
        } else if (depth == 8 && !hasTrns) {
            png_set_expand(png);
            layout.format = QImage::Format_Grayscale8;
            png_read_update_info(png, info);
        } else {
            if (depth < 8)
                png_set_packing(png);
            count = depth < 8 ? 1 << depth : 256;
            png_read_update_info(png, info);
            layout.format = QImage::Format_Indexed8;
            table.setColorCount(count);
            for (int i = 0; i < count; ++i) {
                const int grey = i * 255 / (count - 1);
                table.setColor(i, qRgba(grey, grey, grey, 0xFF));
            }
            if (png_get_tRNS(png, info, &transAlpha, &transCount, &transColour) && transColour &&
                transColour->gray < count)
                table.setColor(transColour->gray, 0);
        }
    } else if (type == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &palette, &count) && count <= 256) {
        if (depth != 1)
            png_set_packing(png);
        png_read_update_info(png, info);
        png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
        layout.format = depth == 1 ? QImage::Format_Mono : QImage::Format_Indexed8;
        table = QImage(1, 1, layout.format);
        png_get_PLTE(png, info, &palette, &count);
        table.setColorCount(layout.format == QImage::Format_Mono ? 2 : count);
        int i = 0;
        if (png_get_tRNS(png, info, &transAlpha, &transCount, &transColour) && transAlpha) {
            for (; i < transCount; ++i)
                table.setColor(i, qRgba(palette[i].red, palette[i].green, palette[i].blue, transAlpha[i]));
        }
        for (; i < count; ++i)
            table.setColor(i, qRgba(palette[i].red, palette[i].green, palette[i].blue, 0xFF));
        layout.clampIndices = layout.format == QImage::Format_Indexed8;
    } else if (depth == 16 && !(type & PNG_COLOR_MASK_PALETTE)) {
        layout.format = QImage::Format_RGBA64;
        if (!(type & PNG_COLOR_MASK_ALPHA)) {
            // With a transparent colour Qt's reader fills 8-byte pixels with 6-byte rows.
            if (hasTrns)
                return false;
            png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
            layout.format = QImage::Format_RGBX64;
        }
        if (!(type & PNG_COLOR_MASK_COLOR))
            png_set_gray_to_rgb(png);
        png_read_update_info(png, info);
        png_set_swap(png);
    } else {
        if (depth == 16)
            png_set_strip_16(png);
        png_set_expand(png);
        if (type == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        layout.format = QImage::Format_ARGB32;
        if (!(type & PNG_COLOR_MASK_ALPHA) && !hasTrns) {
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            layout.format = QImage::Format_RGB32;
        }
        png_set_bgr(png);
        png_read_update_info(png, info);
    }
    if (layout.format == QImage::Format_Mono || layout.format == QImage::Format_Indexed8)
        layout.colours = table.colorTable();
    // Each row must fill exactly the pixels of that format.
    layout.rowBytes = std::int64_t(png_get_rowbytes(png, info));
    const int bits = QImage::toPixelFormat(layout.format).bitsPerPixel();
    return layout.rowBytes == (std::int64_t(width) * bits + 7) / 8;
}

// libpng's structures, destroyed however the decode ends.
class PngReader
{
public:
    PngReader()
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarning);
        if (png_ == nullptr)
            return;
        info_ = png_create_info_struct(png_);
        end_ = png_create_info_struct(png_);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
        png_set_option(png_, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
    }
    ~PngReader()
    {
        if (png_ != nullptr)
            png_destroy_read_struct(&png_, &info_, &end_);
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    bool Valid() const
    {
        return png_ != nullptr && info_ != nullptr && end_ != nullptr;
    }

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    png_infop end_ = nullptr;
};

// What a decode works on besides libpng, kept out of the frame that libpng may jump back to.
struct PngDecode
{
    PngInput input;
    PngLayout layout;
    PartReducer* reducer = nullptr;
    QImage band;
    int bandRows = 0;
    int row = 0;       // the next row to read
    int bandFirst = 0; // the first row in the band
    bool failed = false;

    // The rows in the band handed to the reduction.
    bool Flush()
    {
        const int count = row - bandFirst;
        if (count <= 0)
            return true;
        QImage rows(band.bits(), band.width(), count, band.bytesPerLine(), band.format());
        if (!layout.colours.isEmpty())
            rows.setColorTable(layout.colours);
        if (layout.clampIndices) {
            const int colours = int(layout.colours.size());
            for (int y = 0; y < count; ++y) {
                uchar* line = rows.scanLine(y);
                for (int x = 0; x < rows.width(); ++x)
                    if (line[x] >= colours)
                        line[x] = 0;
            }
        }
        bandFirst = row;
        if (!reducer->AddRows(rows, row - count)) {
            failed = true;
            return false;
        }
        return true;
    }

    png_bytep Next() { return band.bits() + qsizetype(row - bandFirst) * band.bytesPerLine(); }
};

// Reads the header and sets the decode up; with `decode`, every row into it too. Holds no object
// with a destructor while libpng runs, since libpng leaves through a jump.
bool RunPng(PngReader& reader, PngDecode& decode, bool rows)
{
    png_structp png = reader.png_;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &decode.input, ReadPng);
    png_read_info(png, reader.info_);
    if (!SetUpPng(png, reader.info_, decode.layout))
        return false;
    if (!rows)
        return true;
    decode.band = QImage(decode.layout.size.width(), decode.bandRows, decode.layout.format);
    if (decode.band.isNull())
        return false;
    for (decode.row = 0; decode.row < decode.layout.size.height();) {
        png_read_row(png, decode.Next(), nullptr);
        ++decode.row;
        if (decode.row - decode.bandFirst == decode.bandRows && !decode.Flush())
            return false;
    }
    if (!decode.Flush())
        return false;
    decode.input.atEnd = true;
    png_read_end(png, reader.end_);
    return true;
}

class PngBands : public BandDecoder
{
public:
    PngBands(int fd, std::int64_t size) : fd_(fd), size_(size) {}

    // Reads the header: false for a variant without a band decoder, or a broken header.
    bool Probe()
    {
        PngReader reader;
        if (!reader.Valid())
            return false;
        PngDecode decode;
        decode.input = {fd_, size_, 0, false, nullptr};
        if (!RunPng(reader, decode, false) || decode.layout.size.isEmpty())
            return false;
        layout_ = decode.layout;
        return true;
    }

    QSize StoredSize() const override { return layout_.size; }

    std::int64_t BandBytes() const override
    {
        const std::int64_t row = std::int64_t(layout_.size.width()) * 8 + 16; // a row as libpng holds it
        return std::int64_t(Rows()) * ((layout_.rowBytes + 3) & ~3) + 3 * row + kLibraryBytes;
    }

    bool Decode(PartReducer& reducer, const std::function<bool()>& stopped) override
    {
        PngReader reader;
        if (!reader.Valid())
            return false;
        PngDecode decode;
        decode.input = {fd_, size_, 0, false, &stopped};
        decode.reducer = &reducer;
        decode.bandRows = Rows();
        return RunPng(reader, decode, true) && !decode.failed && decode.layout.format == layout_.format &&
               decode.layout.size == layout_.size;
    }

private:
    int Rows() const { return BandRows(layout_.rowBytes, layout_.size.height()); }

    int fd_;
    std::int64_t size_;
    PngLayout layout_;
};

// --- TIFF ---------------------------------------------------------------------------------------

// The file as libtiff reads it: plain reads at a position of our own, never mapped (a file cut
// short while it is mapped gives a signal), ending early once the decode is to stop or a read
// fails. (libtiff, given -1 in the middle of a strip, clears memory before its buffer.)
struct TiffInput
{
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t position = 0;
    const std::function<bool()>* stopped = nullptr;
};

tmsize_t ReadTiff(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* input = static_cast<TiffInput*>(handle);
    if (input->stopped != nullptr && *input->stopped && (*input->stopped)())
        return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t got = ReadFileAt(input->fd, bytes + done, std::size_t(size - done), input->position);
        if (got <= 0)
            break;
        input->position += got;
        done += got;
    }
    return done;
}

tmsize_t WriteTiff(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t SeekTiff(thandle_t handle, toff_t offset, int whence)
{
    auto* input = static_cast<TiffInput*>(handle);
    std::int64_t to = std::int64_t(offset);
    if (whence == SEEK_CUR)
        to += input->position;
    else if (whence == SEEK_END)
        to += input->size;
    if (to < 0)
        return toff_t(-1);
    input->position = to;
    return toff_t(to);
}

int CloseTiff(thandle_t)
{
    return 0;
}

toff_t TiffSize(thandle_t handle)
{
    return toff_t(static_cast<TiffInput*>(handle)->size);
}

int MapTiff(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapTiff(thandle_t, void*, toff_t) {}

int QuietTiff(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

class TiffFile
{
public:
    explicit TiffFile(TiffInput& input)
    {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr)
            return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
        tiff_ = TIFFClientOpenExt("picture", "rm", &input, ReadTiff, WriteTiff, SeekTiff, CloseTiff, TiffSize, MapTiff,
                                  UnmapTiff, options);
        TIFFOpenOptionsFree(options);
    }
    ~TiffFile()
    {
        if (tiff_ != nullptr)
            TIFFClose(tiff_);
    }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;
    TIFF* get() const { return tiff_; }

private:
    TIFF* tiff_ = nullptr;
};

// Strips or tiles as Qt's reader reads them: over libtiff's RGBA conversion into 32-bit pixels
// of Qt's format, or, for 1- and 8-bit grey and palette pictures and 16-bit grey ones, their own
// bytes with Qt's colour table.
class TiffBands : public BandDecoder
{
public:
    // `format` is the one Qt's reader decodes into: 32-bit ones over libtiff's RGBA conversion,
    // the others as their own bytes.
    TiffBands(int fd, std::int64_t size, QImage::Format format)
        : fd_(fd), size_(size), format_(format),
          rgba_(format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                format == QImage::Format_ARGB32_Premultiplied)
    {}

    static bool Reads(QImage::Format format)
    {
        return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
               format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_Mono ||
               format == QImage::Format_Indexed8 || format == QImage::Format_Grayscale8 ||
               format == QImage::Format_Grayscale16;
    }

    bool Probe()
    {
        TiffInput input{fd_, size_, 0, nullptr};
        TiffFile file(input);
        TIFF* tiff = file.get();
        if (tiff == nullptr || !TIFFSetDirectory(tiff, 0))
            return false;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint16_t photometric = 0;
        if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) ||
            !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) || width == 0 || height == 0 ||
            width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
            return false;
        pixels_ = QSize(int(width), int(height));
        std::uint16_t orientation = 0;
        if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
            orientation_ = orientation;
        tiled_ = TIFFIsTiled(tiff) != 0;
        std::uint32_t bandHeight = 0;
        if (tiled_) {
            std::uint32_t tileWidth = 0;
            if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) ||
                !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &bandHeight) || tileWidth == 0 || bandHeight == 0)
                return false;
            tileWidth_ = tileWidth;
            // Qt's reader refuses a tile larger than the whole picture's pixels: decoded whole.
            const std::uint64_t bytesPerLine =
                ((std::uint64_t(width) * QImage::toPixelFormat(format_).bitsPerPixel() + 31) / 32) * 4;
            if (TIFFTileSize64(tiff) > bytesPerLine * height)
                return false;
        } else if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &bandHeight) || bandHeight == 0) {
            return false;
        }
        bandRows_ = int(std::min<std::uint32_t>(bandHeight, height));
        if (rgba_) {
            char message[1024];
            if (!TIFFRGBAImageOK(tiff, message))
                return false;
        }
        if (!rgba_) {
            std::uint16_t bits = 0;
            std::uint16_t samples = 0;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
            TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
            if (samples != 1 || bits != QImage::toPixelFormat(format_).bitsPerPixel())
                return false;
            if (!RawColours(tiff, photometric))
                return false;
            if (tiled_) {
                // Qt's reader refuses tiles that are no multiple of 16 or hold less than a row.
                const std::int64_t tileBytes = TIFFTileSize64(tiff);
                if (tileWidth_ % 16 != 0 || bandHeight % 16 != 0 ||
                    tileBytes / bandHeight < std::int64_t(RowBytes(int(tileWidth_))))
                    return false;
            } else if (std::int64_t(TIFFScanlineSize64(tiff)) > ((RowBytes(pixels_.width()) + 3) & ~3)) {
                return false;
            } else if (bandRows_ > 1) {
                bandRows_ = BandRows(RowBytes(pixels_.width()), pixels_.height()); // any band: read a row at a time
            }
        }
        return BandBytes() - kLibraryBytes <= kLargestTiffBand;
    }

    QSize StoredSize() const override { return pixels_; }

    std::int64_t BandBytes() const override
    {
        const std::int64_t row = rgba_ ? std::int64_t(pixels_.width()) * 4 : (RowBytes(pixels_.width()) + 3) & ~3;
        // The band and, for strips and tiles, libtiff's own copy of what it decodes.
        return 2 * std::int64_t(bandRows_) * row + (tiled_ ? std::int64_t(bandRows_) * RowBytes(int(tileWidth_)) : 0) +
               kLibraryBytes;
    }

    bool Decode(PartReducer& reducer, const std::function<bool()>& stopped) override
    {
        TiffInput input{fd_, size_, 0, &stopped};
        TiffFile file(input);
        TIFF* tiff = file.get();
        if (tiff == nullptr || !TIFFSetDirectory(tiff, 0))
            return false;
        return rgba_ ? DecodeRgba(tiff, reducer, stopped) : DecodeRaw(tiff, reducer, stopped);
    }

private:
    std::int64_t RowBytes(int width) const
    {
        return (std::int64_t(width) * QImage::toPixelFormat(format_).bitsPerPixel() + 7) / 8;
    }

    // Qt's colour tables for 1- and 8-bit pictures.
    bool RawColours(TIFF* tiff, std::uint16_t photometric)
    {
        if (format_ == QImage::Format_Mono) {
            colours_ = photometric == PHOTOMETRIC_MINISBLACK ? QList<QRgb>{0xFF000000u, 0xFFFFFFFFu}
                                                             : QList<QRgb>{0xFFFFFFFFu, 0xFF000000u};
        } else if (format_ == QImage::Format_Indexed8) {
            colours_.resize(256);
            if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) {
                for (int i = 0; i < 256; ++i) {
                    const int grey = photometric == PHOTOMETRIC_MINISBLACK ? i : 255 - i;
                    colours_[i] = qRgb(grey, grey, grey);
                }
            } else {
                std::uint16_t* red = nullptr;
                std::uint16_t* green = nullptr;
                std::uint16_t* blue = nullptr;
                if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
                    return false;
                for (int i = 0; i < 256; ++i)
                    colours_[i] = qRgb(red[i] >> 8, green[i] >> 8, blue[i] >> 8);
            }
        }
        return true;
    }

    bool DecodeRgba(TIFF* tiff, PartReducer& reducer, const std::function<bool()>& stopped)
    {
        char message[1024];
        TIFFRGBAImage image;
        if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 1, message))
            return false;
        image.req_orientation = orientation_;
        QImage band(pixels_.width(), bandRows_, format_);
        bool done = !band.isNull();
        for (int first = 0; done && first < pixels_.height(); first += bandRows_) {
            const int rows = std::min(bandRows_, pixels_.height() - first);
            image.row_offset = first;
            image.col_offset = 0;
            auto* pixels = reinterpret_cast<std::uint32_t*>(band.bits());
            done = !stopped() && TIFFRGBAImageGet(&image, pixels, std::uint32_t(pixels_.width()), std::uint32_t(rows));
            // libtiff's ABGR as Qt's ARGB.
            for (std::int64_t i = 0; done && i < std::int64_t(rows) * pixels_.width(); ++i) {
                const std::uint32_t p = pixels[i];
                pixels[i] = (p & 0xFF00FF00u) | ((p & 0x00FF0000u) >> 16) | ((p & 0x000000FFu) << 16);
            }
            done =
                done && reducer.AddRows(QImage(band.bits(), band.width(), rows, band.bytesPerLine(), format_), first);
        }
        TIFFRGBAImageEnd(&image);
        return done;
    }

    bool DecodeRaw(TIFF* tiff, PartReducer& reducer, const std::function<bool()>& stopped)
    {
        QImage band(pixels_.width(), bandRows_, format_);
        if (band.isNull())
            return false;
        band.setColorTable(colours_);
        std::vector<unsigned char> tile;
        if (tiled_) {
            try {
                tile.resize(std::size_t(TIFFTileSize64(tiff)));
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        const std::int64_t rowBytes = RowBytes(pixels_.width());
        const std::int64_t tileRowBytes = RowBytes(int(tileWidth_));
        for (int first = 0; first < pixels_.height(); first += bandRows_) {
            const int rows = std::min(bandRows_, pixels_.height() - first);
            if (stopped())
                return false;
            if (!tiled_) {
                for (int y = 0; y < rows; ++y)
                    if (TIFFReadScanline(tiff, band.scanLine(y), std::uint32_t(first + y), 0) < 0)
                        return false;
            } else {
                for (std::uint32_t x = 0; x < std::uint32_t(pixels_.width()); x += tileWidth_) {
                    if (TIFFReadTile(tiff, tile.data(), x, std::uint32_t(first), 0, 0) < 0)
                        return false;
                    const std::int64_t offset = format_ == QImage::Format_Mono ? x / 8 : RowBytes(int(x));
                    const std::int64_t width = std::min(tileRowBytes, rowBytes - offset);
                    for (int y = 0; y < rows; ++y)
                        std::memcpy(band.scanLine(y) + offset, tile.data() + y * tileRowBytes, std::size_t(width));
                }
            }
            QImage view(band.bits(), band.width(), rows, band.bytesPerLine(), format_);
            view.setColorTable(colours_);
            if (!reducer.AddRows(view, first))
                return false;
        }
        return true;
    }

    int fd_;
    std::int64_t size_;
    QImage::Format format_;
    bool rgba_;
    QSize pixels_;
    std::uint16_t orientation_ = ORIENTATION_TOPLEFT;
    bool tiled_ = false;
    std::uint32_t tileWidth_ = 0;
    int bandRows_ = 1;
    QList<QRgb> colours_;
};

// --- BMP ----------------------------------------------------------------------------------------

std::uint32_t Little32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint16_t Little16(const unsigned char* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

int ShiftOf(std::uint32_t mask)
{
    int shift = 0;
    while (mask != 0 && !(mask & 1)) {
        ++shift;
        mask >>= 1;
    }
    return shift;
}

// A BMP's header as Qt's reader reads it, for the Windows headers of 40, 108 and 124 bytes.
struct BmpHeader
{
    std::uint32_t offset = 0;
    std::uint32_t infoSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0; // negative: stored top-down
    int bits = 0;
    std::uint32_t compression = 0; // 0 none, 1 and 2 runs of 8 and 4 bits, 3 bit fields
    std::uint32_t coloursUsed = 0;
    std::uint32_t masks[4] = {}; // red, green, blue and alpha, where the header has them

    // False for other headers, and for values Qt's reader refuses.
    bool Read(int fd)
    {
        unsigned char header[14 + 124];
        const ssize_t got = ReadFileAt(fd, header, sizeof header, 0);
        if (got < 14 + 40 || header[0] != 'B' || header[1] != 'M')
            return false;
        offset = Little32(header + 10);
        infoSize = Little32(header + 14);
        width = std::int32_t(Little32(header + 18));
        height = std::int32_t(Little32(header + 22));
        const std::uint16_t planes = Little16(header + 26);
        bits = Little16(header + 28);
        compression = Little32(header + 30);
        coloursUsed = Little32(header + 46);
        if (!(infoSize == 40 || infoSize == 108 || infoSize == 124) || got < std::int64_t(14 + infoSize) ||
            planes != 1 || width <= 0 || height == 0 || height == INT32_MIN)
            return false;
        if (!((compression == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
              (compression == 1 && bits == 8) || (compression == 2 && bits == 4) ||
              (compression == 3 && (bits == 16 || bits == 32))))
            return false;
        if (compression == 3 || infoSize >= 108)
            for (int i = 0; i < (infoSize >= 108 ? 4 : 3); ++i)
                masks[i] = Little32(header + 54 + 4 * i);
        return true;
    }

    // Where the alpha of each pixel comes from in Qt's reader: the bit fields' alpha of a larger
    // header, or the usual byte of a 32-bit picture whose larger header asks for just that byte.
    bool HasAlpha() const
    {
        return infoSize >= 108 && masks[3] != 0 &&
               (compression == 3 || (compression == 0 && bits == 32 && masks[3] == 0xFF000000u));
    }

    QImage::Format QtFormat() const
    {
        if (bits == 1)
            return QImage::Format_Mono;
        if (bits <= 8)
            return QImage::Format_Indexed8;
        return HasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    }
};

// Uncompressed BMPs of 8, 16, 24 and 32 bits, bottom-up or top-down: only the rows and bytes of
// the needed part are read.
class BmpBands : public BandDecoder
{
public:
    BmpBands(int fd, std::int64_t size) : fd_(fd), size_(size) {}

    bool Probe()
    {
        BmpHeader header;
        if (!header.Read(fd_))
            return false;
        bits_ = header.bits;
        const bool fields = header.compression == 3;
        // Colour tables only after a header of 40 bytes.
        if (!(header.compression == 0 || fields) || bits_ < 8 || (bits_ == 8 && header.infoSize != 40))
            return false;
        pixels_ = QSize(header.width, header.height < 0 ? -header.height : header.height);
        topDown_ = header.height < 0;
        stride_ = ((std::int64_t(header.width) * bits_ + 31) / 32) * 4;
        format_ = header.QtFormat();
        std::int64_t position = 14 + 40 + (fields && header.infoSize == 40 ? 12 : 0);
        red_ = header.masks[0];
        green_ = header.masks[1];
        blue_ = header.masks[2];
        alpha_ = header.HasAlpha() ? header.masks[3] : 0;
        if (bits_ == 8) {
            const std::int64_t count = header.coloursUsed != 0 ? header.coloursUsed : 256;
            if (count > 256)
                return false;
            std::vector<unsigned char> table(std::size_t(count) * 4);
            if (ReadFileAt(fd_, table.data(), table.size(), position) != ssize_t(table.size()) ||
                position + std::int64_t(table.size()) >= size_)
                return false;
            for (std::int64_t i = 0; i < count; ++i)
                colours_.push_back(qRgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]));
            position += std::int64_t(table.size());
        } else if (fields) {
            for (std::uint32_t mask : {red_, green_, blue_, alpha_})
                if ((mask >> ShiftOf(mask)) + 1 == 0)
                    return false;
        } else if (bits_ == 16) {
            red_ = 0x7C00;
            green_ = 0x03E0;
            blue_ = 0x001F;
        } else {
            // Any other alpha of a 32-bit picture is decoded whole.
            if (bits_ == 32 && header.infoSize >= 108 && header.masks[3] != 0 && !header.HasAlpha())
                return false;
            red_ = 0x00FF0000;
            green_ = 0x0000FF00;
            blue_ = 0x000000FF;
        }
        // The rows start where the header says; a header pointing into itself is decoded whole.
        if (std::int64_t(header.offset) < std::max<std::int64_t>(position, 14 + header.infoSize))
            return false;
        start_ = header.offset;
        // A file cut short is decoded whole, as Qt's reader decodes what it holds.
        return start_ + stride_ * pixels_.height() <= size_;
    }

    QSize StoredSize() const override { return pixels_; }

    std::int64_t BandBytes() const override
    {
        const std::int64_t pixel = bits_ == 8 ? 1 : 4;
        return std::int64_t(Rows()) * std::int64_t(pixels_.width()) * pixel + stride_;
    }

    bool Decode(PartReducer& reducer, const std::function<bool()>& stopped) override
    {
        const QRect needed = reducer.Needed();
        if (needed.isEmpty())
            return true;
        const int rows = Rows();
        const std::int64_t from = std::int64_t(needed.left()) * bits_ / 8;
        const std::int64_t bytes = std::int64_t(needed.width()) * bits_ / 8;
        QImage band(needed.width(), rows, format_);
        std::vector<unsigned char> raw;
        try {
            raw.resize(std::size_t(bytes));
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (band.isNull())
            return false;
        band.setColorTable(colours_);
        const int redShift = ShiftOf(red_), greenShift = ShiftOf(green_), blueShift = ShiftOf(blue_),
                  alphaShift = ShiftOf(alpha_);
        const int redScale = int(256 / ((red_ >> redShift) + 1)), greenScale = int(256 / ((green_ >> greenShift) + 1)),
                  blueScale = int(256 / ((blue_ >> blueShift) + 1)),
                  alphaScale = int(256 / ((alpha_ >> alphaShift) + 1));
        for (int first = needed.top(); first <= needed.bottom(); first += rows) {
            const int count = std::min(rows, needed.bottom() + 1 - first);
            if (stopped())
                return false;
            for (int y = 0; y < count; ++y) {
                const int row = first + y;
                const std::int64_t at = start_ + stride_ * (topDown_ ? row : pixels_.height() - 1 - row) + from;
                uchar* out = band.scanLine(y);
                if (bits_ == 8) {
                    if (ReadFileAt(fd_, out, std::size_t(bytes), at) != ssize_t(bytes))
                        return false;
                    continue;
                }
                if (ReadFileAt(fd_, raw.data(), raw.size(), at) != ssize_t(raw.size()))
                    return false;
                auto* pixels = reinterpret_cast<QRgb*>(out);
                const int step = bits_ / 8;
                for (int x = 0; x < needed.width(); ++x) {
                    const unsigned char* b = raw.data() + qsizetype(x) * step;
                    std::uint32_t c = b[0] | (std::uint32_t(b[1]) << 8);
                    if (bits_ > 16)
                        c |= std::uint32_t(b[2]) << 16;
                    if (bits_ > 24)
                        c |= std::uint32_t(b[3]) << 24;
                    pixels[x] =
                        qRgba(int(((c & red_) >> redShift) * redScale), int(((c & green_) >> greenShift) * greenScale),
                              int(((c & blue_) >> blueShift) * blueScale),
                              alpha_ != 0 ? int(((c & alpha_) >> alphaShift) * alphaScale) : 0xFF);
                }
            }
            QImage view(band.bits(), band.width(), count, band.bytesPerLine(), format_);
            view.setColorTable(colours_);
            if (!reducer.AddRows(view, first, needed.left()))
                return false;
        }
        return true;
    }

private:
    int Rows() const { return BandRows(std::int64_t(pixels_.width()) * (bits_ == 8 ? 1 : 4), pixels_.height()); }

    int fd_;
    std::int64_t size_;
    QSize pixels_;
    bool topDown_ = false;
    int bits_ = 0;
    std::int64_t stride_ = 0;
    std::int64_t start_ = 0;
    std::uint32_t red_ = 0, green_ = 0, blue_ = 0, alpha_ = 0;
    QImage::Format format_ = QImage::Format_RGB32;
    QList<QRgb> colours_;
};

} // namespace

ssize_t ReadFileAt(int fd, void* buffer, std::size_t size, std::int64_t offset)
{
    ssize_t got;
    do {
        got = ::pread(fd, buffer, size, off_t(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

std::unique_ptr<BandDecoder> OpenBandDecoder(int fd, std::int64_t size, const QByteArray& format,
                                             QImage::Format qtFormat)
{
    if (format == "png") {
        auto png = std::make_unique<PngBands>(fd, size);
        if (png->Probe())
            return png;
    } else if (format == "tiff" && TiffBands::Reads(qtFormat)) {
        auto tiff = std::make_unique<TiffBands>(fd, size, qtFormat);
        if (tiff->Probe())
            return tiff;
    } else if (format == "bmp") {
        auto bmp = std::make_unique<BmpBands>(fd, size);
        if (bmp->Probe())
            return bmp;
    }
    return nullptr;
}

QImage::Format BmpDecodedFormat(int fd)
{
    BmpHeader header;
    return header.Read(fd) ? header.QtFormat() : QImage::Format_Invalid;
}
