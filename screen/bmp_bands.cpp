// Uncompressed BMP pictures read a row at a time, with the pixels Qt's own reader gives.
#include "screen/band_decoders.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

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

// How the rows of an uncompressed BMP of 8, 16, 24 or 32 bits lie in the file and turn into Qt's
// pixels, as its header says.
struct BmpLayout
{
    QSize pixels;
    bool topDown = false;
    int bits = 0;
    std::int64_t stride = 0;
    std::int64_t start = 0;
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    QImage::Format format = QImage::Format_RGB32;
    QList<QRgb> colours;

    bool operator==(const BmpLayout&) const = default;

    // False for other BMPs, and for headers that Qt's reader refuses or reads with fix-ups.
    bool Read(int fd, std::int64_t size)
    {
        BmpHeader header;
        if (!header.Read(fd))
            return false;
        bits = header.bits;
        const bool fields = header.compression == 3;
        // Colour tables only after a header of 40 bytes.
        if (!(header.compression == 0 || fields) || bits < 8 || (bits == 8 && header.infoSize != 40))
            return false;
        pixels = QSize(header.width, header.height < 0 ? -header.height : header.height);
        topDown = header.height < 0;
        stride = ((std::int64_t(header.width) * bits + 31) / 32) * 4;
        format = header.QtFormat();
        std::int64_t position = 14 + 40 + (fields && header.infoSize == 40 ? 12 : 0);
        red = header.masks[0];
        green = header.masks[1];
        blue = header.masks[2];
        alpha = header.HasAlpha() ? header.masks[3] : 0;
        if (bits == 8) {
            const std::int64_t count = header.coloursUsed != 0 ? header.coloursUsed : 256;
            if (count > 256)
                return false;
            std::vector<unsigned char> table(std::size_t(count) * 4);
            if (ReadFileAt(fd, table.data(), table.size(), position) != ssize_t(table.size()) ||
                position + std::int64_t(table.size()) >= size)
                return false;
            for (std::int64_t i = 0; i < count; ++i)
                colours.push_back(qRgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]));
            position += std::int64_t(table.size());
        } else if (fields) {
            for (std::uint32_t mask : {red, green, blue, alpha})
                if ((mask >> ShiftOf(mask)) + 1 == 0)
                    return false;
        } else if (bits == 16) {
            red = 0x7C00;
            green = 0x03E0;
            blue = 0x001F;
        } else {
            // Any other alpha of a 32-bit picture is decoded whole.
            if (bits == 32 && header.infoSize >= 108 && header.masks[3] != 0 && !header.HasAlpha())
                return false;
            red = 0x00FF0000;
            green = 0x0000FF00;
            blue = 0x000000FF;
        }
        // The rows start where the header says; a header pointing into itself is decoded whole.
        if (std::int64_t(header.offset) < std::max<std::int64_t>(position, 14 + header.infoSize))
            return false;
        start = header.offset;
        // A file cut short is decoded whole, as Qt's reader decodes what it holds.
        return start + stride * pixels.height() <= size;
    }
};

// Uncompressed BMPs of 8, 16, 24 and 32 bits, bottom-up or top-down: only the rows and bytes of
// the needed part are read.
class BmpBands : public BandDecoder
{
public:
    BmpBands(int fd, std::int64_t size) : fd_(fd), size_(size) {}

    bool Probe() { return layout_.Read(fd_, size_); }

    QSize StoredSize() const override { return layout_.pixels; }

    std::int64_t BandBytes() const override
    {
        const std::int64_t pixel = layout_.bits == 8 ? 1 : 4;
        return std::int64_t(Rows()) * std::int64_t(layout_.pixels.width()) * pixel + layout_.stride;
    }

    bool Decode(PartReducer& reducer, const std::function<bool()>& stopped) override
    {
        // Rows are read where the header read said: a file rewritten meanwhile is a broken picture.
        BmpLayout now;
        if (!now.Read(fd_, size_) || !(now == layout_))
            return false;
        const QRect needed = reducer.Needed();
        if (needed.isEmpty())
            return true;
        const int bits = layout_.bits;
        const int rows = Rows();
        const std::int64_t from = std::int64_t(needed.left()) * bits / 8;
        const std::int64_t bytes = std::int64_t(needed.width()) * bits / 8;
        QImage band(needed.width(), rows, layout_.format);
        std::vector<unsigned char> raw;
        try {
            raw.resize(std::size_t(bytes));
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (band.isNull())
            return false;
        band.setColorTable(layout_.colours);
        const std::uint32_t red = layout_.red, green = layout_.green, blue = layout_.blue, alpha = layout_.alpha;
        const int redShift = ShiftOf(red), greenShift = ShiftOf(green), blueShift = ShiftOf(blue),
                  alphaShift = ShiftOf(alpha);
        const int redScale = int(256 / ((red >> redShift) + 1)), greenScale = int(256 / ((green >> greenShift) + 1)),
                  blueScale = int(256 / ((blue >> blueShift) + 1)), alphaScale = int(256 / ((alpha >> alphaShift) + 1));
        const int height = layout_.pixels.height();
        for (int first = needed.top(); first <= needed.bottom(); first += rows) {
            const int count = std::min(rows, needed.bottom() + 1 - first);
            if (stopped())
                return false;
            for (int y = 0; y < count; ++y) {
                const int row = first + y;
                const std::int64_t at =
                    layout_.start + layout_.stride * (layout_.topDown ? row : height - 1 - row) + from;
                uchar* out = band.scanLine(y);
                if (bits == 8) {
                    if (ReadFileAt(fd_, out, std::size_t(bytes), at) != ssize_t(bytes))
                        return false;
                    continue;
                }
                if (ReadFileAt(fd_, raw.data(), raw.size(), at) != ssize_t(raw.size()))
                    return false;
                auto* pixels = reinterpret_cast<QRgb*>(out);
                const int step = bits / 8;
                for (int x = 0; x < needed.width(); ++x) {
                    const unsigned char* b = raw.data() + qsizetype(x) * step;
                    std::uint32_t c = b[0] | (std::uint32_t(b[1]) << 8);
                    if (bits > 16)
                        c |= std::uint32_t(b[2]) << 16;
                    if (bits > 24)
                        c |= std::uint32_t(b[3]) << 24;
                    pixels[x] =
                        qRgba(int(((c & red) >> redShift) * redScale), int(((c & green) >> greenShift) * greenScale),
                              int(((c & blue) >> blueShift) * blueScale),
                              alpha != 0 ? int(((c & alpha) >> alphaShift) * alphaScale) : 0xFF);
                }
            }
            QImage view(band.bits(), band.width(), count, band.bytesPerLine(), layout_.format);
            view.setColorTable(layout_.colours);
            if (!reducer.AddRows(view, first, needed.left()))
                return false;
        }
        return true;
    }

private:
    int Rows() const
    {
        return BandRows(std::int64_t(layout_.pixels.width()) * (layout_.bits == 8 ? 1 : 4), layout_.pixels.height());
    }

    int fd_;
    std::int64_t size_;
    BmpLayout layout_; // as the header read saw it
};

} // namespace

std::unique_ptr<BandDecoder> OpenBmpBands(int fd, std::int64_t size)
{
    auto bmp = std::make_unique<BmpBands>(fd, size);
    return bmp->Probe() ? std::move(bmp) : nullptr;
}

QImage::Format BmpDecodedFormat(int fd)
{
    BmpHeader header;
    return header.Read(fd) ? header.QtFormat() : QImage::Format_Invalid;
}
