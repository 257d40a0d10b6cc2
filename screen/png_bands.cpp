// PNG pictures a band of rows at a time through libpng, set up as Qt's own reader sets it up;
// interlaced ones holding half of their rows.
#include "screen/band_decoders.h"
#include "screen/picture_source.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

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
    bool interlaced = false; // Adam7

    bool operator==(const PngLayout&) const = default;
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
    layout.interlaced = interlace == PNG_INTERLACE_ADAM7;
    if (png_set_interlace_handling(png) != (layout.interlaced ? 7 : 1))
        return false;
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
    } else if (depth == 16 && type == PNG_COLOR_TYPE_RGB && hasTrns) {
        // Qt's reader fills 8-byte pixels from 6-byte rows here. Read as it means to: the
        // transparent colour as alpha, and 16 bits rounded to 8 as Qt rounds 64-bit pixels.
        png_set_tRNS_to_alpha(png);
        png_set_scale_16(png);
        png_set_bgr(png);
        png_read_update_info(png, info);
        layout.format = QImage::Format_ARGB32;
    } else if (depth == 16 && !(type & PNG_COLOR_MASK_PALETTE)) {
        layout.format = QImage::Format_RGBA64;
        if (!(type & PNG_COLOR_MASK_ALPHA)) {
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

    // `count` rows at `bits` (with the band's stride), from the picture's row `first` on, to the
    // reduction.
    bool Give(uchar* bits, int count, int first)
    {
        QImage rows(bits, band.width(), count, band.bytesPerLine(), band.format());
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
        failed = !reducer->AddRows(rows, first);
        return !failed;
    }

    // The rows in the band handed to the reduction.
    bool Flush()
    {
        const int count = row - bandFirst;
        const int first = bandFirst;
        bandFirst = row;
        return count <= 0 || Give(band.bits(), count, first);
    }

    png_bytep Next() { return band.bits() + qsizetype(row - bandFirst) * band.bytesPerLine(); }

    // An interlaced picture's band: its even rows, which the first six passes fill, and below them
    // a row for each odd one, which the seventh pass brings whole.
    uchar* EvenRow(int y) { return band.scanLine(y / 2); }
    uchar* OddRow() { return band.scanLine(band.height() - 1); }
};

// The rows of an interlaced picture: libpng reads every row in each of the seven passes. Once the
// seventh brings an odd row, the even row above it is complete too, and both go on.
void ReadAdam7(png_structp png, PngDecode& decode)
{
    const int height = decode.layout.size.height();
    for (int pass = 0; pass < 7; ++pass)
        for (int y = 0; y < height; ++y) {
            png_read_row(png, y % 2 == 0 ? decode.EvenRow(y) : decode.OddRow(), nullptr);
            if (pass == 6 && y % 2 == 1 &&
                !(decode.Give(decode.EvenRow(y - 1), 1, y - 1) && decode.Give(decode.OddRow(), 1, y)))
                return;
        }
    if (height % 2 == 1)
        decode.Give(decode.EvenRow(height - 1), 1, height - 1);
}

// Reads the header and sets the decode up; with `expected` (what an earlier reading of the header
// gave), every row into it too, once the header still says the same: a file rewritten meanwhile
// gives no rows. Holds no object with a destructor while libpng runs, since libpng leaves through
// a jump.
bool RunPng(PngReader& reader, PngDecode& decode, const PngLayout* expected)
{
    png_structp png = reader.png_;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &decode.input, ReadPng);
    png_read_info(png, reader.info_);
    if (!SetUpPng(png, reader.info_, decode.layout))
        return false;
    if (expected == nullptr)
        return true;
    if (!(decode.layout == *expected))
        return false;
    // Zeroed: the passes of an interlaced picture fill its rows a few pixels at a time.
    decode.band = ZeroedImage(QSize(decode.layout.size.width(), decode.bandRows), decode.layout.format);
    if (decode.band.isNull())
        return false;
    if (decode.layout.interlaced) {
        ReadAdam7(png, decode);
    } else {
        for (decode.row = 0; decode.row < decode.layout.size.height();) {
            png_read_row(png, decode.Next(), nullptr);
            ++decode.row;
            if (decode.row - decode.bandFirst == decode.bandRows && !decode.Flush())
                return false;
        }
        decode.Flush();
    }
    if (decode.failed)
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
        if (!RunPng(reader, decode, nullptr) || decode.layout.size.isEmpty())
            return false;
        layout_ = decode.layout;
        // An interlaced picture holds half of itself: one too large for that is refused.
        return !layout_.interlaced || BandBytes() <= kMaxDecodeBytes;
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
        return RunPng(reader, decode, &layout_) && !decode.failed;
    }

private:
    int Rows() const
    {
        const int height = layout_.size.height();
        return layout_.interlaced ? (height + 1) / 2 + 1 : BandRows(layout_.rowBytes, height);
    }

    int fd_;
    std::int64_t size_;
    PngLayout layout_;
};

} // namespace

std::unique_ptr<BandDecoder> OpenPngBands(int fd, std::int64_t size)
{
    auto png = std::make_unique<PngBands>(fd, size);
    return png->Probe() ? std::move(png) : nullptr;
}
