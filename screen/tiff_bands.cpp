// TIFF pictures a strip, a row of tiles or a band of rows at a time through libtiff, read as Qt's
// own reader reads them.
#include "screen/band_decoders.h"

#include "platform/shared_library.h"

#include <tiffio.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// libtiff is loaded when the first TIFF is decoded in bands: linked, it would map its own
// libraries (JPEG, WebP, JBIG, Lerc, deflate) at every start.
// clang-format off
#define VL_TIFF_ENTRIES(X) \
    X(TIFFClientOpenExt) \
    X(TIFFClose) \
    X(TIFFGetField) \
    X(TIFFGetFieldDefaulted) \
    X(TIFFIsTiled) \
    X(TIFFOpenOptionsAlloc) \
    X(TIFFOpenOptionsFree) \
    X(TIFFOpenOptionsSetErrorHandlerExtR) \
    X(TIFFOpenOptionsSetWarningHandlerExtR) \
    X(TIFFRGBAImageBegin) \
    X(TIFFRGBAImageEnd) \
    X(TIFFRGBAImageGet) \
    X(TIFFRGBAImageOK) \
    X(TIFFReadScanline) \
    X(TIFFReadTile) \
    X(TIFFScanlineSize64) \
    X(TIFFSetDirectory) \
    X(TIFFStripSize64) \
    X(TIFFTileSize64)
// clang-format on

struct LibTiff
{
    VL_TIFF_ENTRIES(VL_LIBRARY_ENTRY)

    // The library, loaded once per process (from any thread); null when it cannot be loaded.
    static const LibTiff* Get()
    {
        return vl::LoadLibraryTable<LibTiff>({"libtiff.so.6"}, [](vl::SharedLibrary& library, LibTiff& table) {
            return true VL_TIFF_ENTRIES(VL_LIBRARY_BIND);
        });
    }
};

// Only band decoders made once the library loaded call it.
const LibTiff& Tiff()
{
    return *LibTiff::Get();
}

// A TIFF is read a strip (or a row of tiles) at a time; taller strips are read whole through Qt.
constexpr std::int64_t kLargestTiffBand = std::int64_t(32) << 20;

// The file as libtiff reads it: plain reads at a position of our own, never mapped (a file cut
// short while it is mapped gives a signal), ending early once the decode is to stop or a read
// fails. (libtiff, given -1 in the middle of a strip, clears memory before its buffer.)
struct TiffInput
{
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t position = 0;
    const std::function<bool()>* stopped = nullptr;
    bool failed = false; // the decode gave up: every further read fails
};

tmsize_t ReadTiff(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* input = static_cast<TiffInput*>(handle);
    if (input->failed || (input->stopped != nullptr && *input->stopped && (*input->stopped)()))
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
        TIFFOpenOptions* options = Tiff().TIFFOpenOptionsAlloc();
        if (options == nullptr)
            return;
        Tiff().TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
        Tiff().TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
        tiff_ = Tiff().TIFFClientOpenExt("picture", "rm", &input, ReadTiff, WriteTiff, SeekTiff, CloseTiff, TiffSize,
                                         MapTiff, UnmapTiff, options);
        Tiff().TIFFOpenOptionsFree(options);
    }
    ~TiffFile()
    {
        if (tiff_ != nullptr)
            Tiff().TIFFClose(tiff_);
    }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;
    TIFF* get() const { return tiff_; }

private:
    TIFF* tiff_ = nullptr;
};

// What a TIFF's header says of the pixels that a decode reads. The decode opens the file again and
// checks that it still says the same before it reads a row into bands sized by the first reading:
// a file rewritten in between is a broken picture.
struct TiffLayout
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t photometric = 0;
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
    std::uint16_t planar = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    bool tiled = false;
    std::uint32_t tileWidth = 0;
    std::uint32_t bandHeight = 0; // rows per strip, or the tiles' height
    std::uint64_t rowBytes = 0;   // a row of the picture
    std::uint64_t bandBytes = 0;  // a strip, or a tile

    bool operator==(const TiffLayout&) const = default;

    // False for a header that lacks what a decode needs.
    bool Read(TIFF* tiff)
    {
        if (!Tiff().TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
            !Tiff().TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) ||
            !Tiff().TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) || width == 0 || height == 0 ||
            width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
            return false;
        Tiff().TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        Tiff().TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        Tiff().TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
        std::uint16_t tag = 0;
        if (Tiff().TIFFGetField(tiff, TIFFTAG_ORIENTATION, &tag) && tag >= 1 && tag <= 8)
            orientation = tag;
        tiled = Tiff().TIFFIsTiled(tiff) != 0;
        rowBytes = Tiff().TIFFScanlineSize64(tiff);
        if (tiled) {
            bandBytes = Tiff().TIFFTileSize64(tiff);
            return Tiff().TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) &&
                   Tiff().TIFFGetField(tiff, TIFFTAG_TILELENGTH, &bandHeight) && tileWidth != 0 && bandHeight != 0;
        }
        bandBytes = Tiff().TIFFStripSize64(tiff);
        return Tiff().TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &bandHeight) && bandHeight != 0;
    }
};

// libtiff's RGBA conversion run over the whole picture in one call, as Qt's reader runs it (so a
// damaged strip or tile stops it where it stops Qt's), with put routines of our own around
// libtiff's: each strip or row of tiles is converted into a band, which goes on to the reduction
// when the next one begins.
class RgbaBands
{
public:
    RgbaBands(QSize pixels, int bandRows, QImage::Format format, PartReducer& reducer, TiffInput& input)
        : band_(pixels.width(), bandRows, format), height_(pixels.height()), reducer_(reducer), input_(input)
    {}

    // Converts every row of `tiff` into the reduction; false when a read or the reduction failed.
    bool Run(TIFF* tiff)
    {
        char message[1024];
        Image image{};
        image.bands = this;
        if (band_.isNull() || !Tiff().TIFFRGBAImageOK(tiff, message) ||
            !Tiff().TIFFRGBAImageBegin(&image.rgba, tiff, 1, message))
            return false;
        // The rows as stored, never flipped by libtiff: the reduction turns them upright.
        image.rgba.req_orientation = image.rgba.orientation;
        libraryPut_ = image.rgba.put;
        if (image.rgba.isContig)
            image.rgba.put.contig = PutContig;
        else
            image.rgba.put.separate = PutSeparate;
        // libtiff only offsets the raster for the put routines, which write into the band instead.
        const bool read = Tiff().TIFFRGBAImageGet(&image.rgba, reinterpret_cast<std::uint32_t*>(band_.bits()),
                                                  std::uint32_t(band_.width()), std::uint32_t(height_)) != 0;
        Tiff().TIFFRGBAImageEnd(&image.rgba);
        return read && !failed_ && Flush();
    }

private:
    // What the put routines are given, laid out as C so that they find the bands from it.
    struct Image
    {
        TIFFRGBAImage rgba;
        RgbaBands* bands;
    };

    static RgbaBands& Of(TIFFRGBAImage* rgba) { return *reinterpret_cast<Image*>(rgba)->bands; }

    static void PutContig(TIFFRGBAImage* rgba, std::uint32_t*, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                          std::uint32_t h, std::int32_t fromSkew, std::int32_t toSkew, unsigned char* pixels)
    {
        RgbaBands& bands = Of(rgba);
        if (std::uint32_t* to = bands.Place(x, y, w, h))
            bands.libraryPut_.contig(rgba, to, x, y, w, h, fromSkew, toSkew, pixels);
    }

    static void PutSeparate(TIFFRGBAImage* rgba, std::uint32_t*, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                            std::uint32_t h, std::int32_t fromSkew, std::int32_t toSkew, unsigned char* red,
                            unsigned char* green, unsigned char* blue, unsigned char* alpha)
    {
        RgbaBands& bands = Of(rgba);
        if (std::uint32_t* to = bands.Place(x, y, w, h))
            bands.libraryPut_.separate(rgba, to, x, y, w, h, fromSkew, toSkew, red, green, blue, alpha);
    }

    // Where the pixels of rows y to y + h and columns x to x + w go: into the band, which first goes
    // on with the rows before y. Null once the decode failed; every further read then fails too.
    std::uint32_t* Place(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h)
    {
        if (!failed_ && std::int64_t(y) != first_) {
            failed_ = !Flush() || std::int64_t(y) < first_ + rows_;
            first_ = y;
            rows_ = int(std::min<std::uint32_t>(h, std::uint32_t(band_.height())));
        }
        failed_ =
            failed_ || std::int64_t(h) != rows_ || std::int64_t(x) + w > band_.width() || std::int64_t(y) + h > height_;
        if (failed_) {
            input_.failed = true;
            return nullptr;
        }
        return reinterpret_cast<std::uint32_t*>(band_.bits()) + x;
    }

    // The rows in the band, libtiff's ABGR as Qt's ARGB, on to the reduction.
    bool Flush()
    {
        if (first_ < 0 || rows_ == 0)
            return true;
        auto* pixels = reinterpret_cast<std::uint32_t*>(band_.bits());
        for (std::int64_t i = 0; i < std::int64_t(rows_) * band_.width(); ++i) {
            const std::uint32_t p = pixels[i];
            pixels[i] = (p & 0xFF00FF00u) | ((p & 0x00FF0000u) >> 16) | ((p & 0x000000FFu) << 16);
        }
        const int first = int(first_);
        const int rows = rows_;
        rows_ = 0;
        return reducer_.AddRows(QImage(band_.bits(), band_.width(), rows, band_.bytesPerLine(), band_.format()), first);
    }

    QImage band_; // a strip or a row of tiles; rows of the picture's width
    int height_;
    PartReducer& reducer_;
    TiffInput& input_;
    decltype(TIFFRGBAImage::put) libraryPut_{};
    std::int64_t first_ = -1; // the picture's row at the top of the band
    int rows_ = 0;            // rows in the band
    bool failed_ = false;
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
        if (tiff == nullptr || !Tiff().TIFFSetDirectory(tiff, 0) || !layout_.Read(tiff))
            return false;
        pixels_ = QSize(int(layout_.width), int(layout_.height));
        if (layout_.tiled) {
            // Qt's reader refuses a tile larger than the whole picture's pixels: decoded whole.
            const std::uint64_t bytesPerLine =
                ((std::uint64_t(layout_.width) * QImage::toPixelFormat(format_).bitsPerPixel() + 31) / 32) * 4;
            if (layout_.bandBytes > bytesPerLine * layout_.height)
                return false;
        }
        bandRows_ = int(std::min(layout_.bandHeight, layout_.height));
        if (rgba_) {
            char message[1024];
            if (!Tiff().TIFFRGBAImageOK(tiff, message))
                return false;
        } else {
            if (layout_.samples != 1 || layout_.bits != QImage::toPixelFormat(format_).bitsPerPixel())
                return false;
            if (!RawColours(tiff, layout_.photometric))
                return false;
            if (layout_.tiled) {
                // Qt's reader refuses tiles that are no multiple of 16 or hold less than a row.
                if (layout_.tileWidth % 16 != 0 || layout_.bandHeight % 16 != 0 ||
                    std::int64_t(layout_.bandBytes / layout_.bandHeight) < RowBytes(int(layout_.tileWidth)))
                    return false;
            } else if (std::int64_t(layout_.rowBytes) > ((RowBytes(pixels_.width()) + 3) & ~3)) {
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
        return 2 * std::int64_t(bandRows_) * row +
               (layout_.tiled ? std::int64_t(bandRows_) * RowBytes(int(layout_.tileWidth)) : 0) + kLibraryBytes;
    }

    bool Decode(PartReducer& reducer, const std::function<bool()>& stopped) override
    {
        TiffInput input{fd_, size_, 0, &stopped};
        TiffFile file(input);
        TIFF* tiff = file.get();
        TiffLayout now;
        if (tiff == nullptr || !Tiff().TIFFSetDirectory(tiff, 0) || !now.Read(tiff) || !(now == layout_))
            return false;
        if (rgba_)
            return RgbaBands(pixels_, bandRows_, format_, reducer, input).Run(tiff);
        return DecodeRaw(tiff, reducer, stopped);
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
                if (!Tiff().TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
                    return false;
                for (int i = 0; i < 256; ++i)
                    colours_[i] = qRgb(red[i] >> 8, green[i] >> 8, blue[i] >> 8);
            }
        }
        return true;
    }

    bool DecodeRaw(TIFF* tiff, PartReducer& reducer, const std::function<bool()>& stopped)
    {
        QImage band(pixels_.width(), bandRows_, format_);
        if (band.isNull())
            return false;
        band.setColorTable(colours_);
        std::vector<unsigned char> tile;
        if (layout_.tiled) {
            try {
                tile.resize(std::size_t(layout_.bandBytes));
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        const std::int64_t rowBytes = RowBytes(pixels_.width());
        const std::int64_t tileRowBytes = RowBytes(int(layout_.tileWidth));
        for (int first = 0; first < pixels_.height(); first += bandRows_) {
            const int rows = std::min(bandRows_, pixels_.height() - first);
            if (stopped())
                return false;
            if (!layout_.tiled) {
                for (int y = 0; y < rows; ++y)
                    if (Tiff().TIFFReadScanline(tiff, band.scanLine(y), std::uint32_t(first + y), 0) < 0)
                        return false;
            } else {
                for (std::uint32_t x = 0; x < std::uint32_t(pixels_.width()); x += layout_.tileWidth) {
                    if (Tiff().TIFFReadTile(tiff, tile.data(), x, std::uint32_t(first), 0, 0) < 0)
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
    TiffLayout layout_; // as the header read saw it
    QSize pixels_;
    int bandRows_ = 1;
    QList<QRgb> colours_;
};

} // namespace

std::unique_ptr<BandDecoder> OpenTiffBands(int fd, std::int64_t size, QImage::Format qtFormat)
{
    if (!TiffBands::Reads(qtFormat) || LibTiff::Get() == nullptr)
        return nullptr;
    auto tiff = std::make_unique<TiffBands>(fd, size, qtFormat);
    return tiff->Probe() ? std::move(tiff) : nullptr;
}
