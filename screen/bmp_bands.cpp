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
