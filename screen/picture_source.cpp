#include "screen/picture_source.h"

#include "screen/jpeg2000_source.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kJpegMaxShift = 3; // libjpeg scales by 1/2, 1/4 and 1/8 while decoding

std::int64_t PixelBytes(std::int64_t width, std::int64_t height)
{
    return width * height * 4;
}

std::int64_t Reduced(std::int64_t size, int shift)
{
    return (size + (std::int64_t(1) << shift) - 1) >> shift;
}

// A JPEG is complete when its marker segments and entropy-coded data lead up to the end-of-image
// marker. A truncated file (cut in the middle of its data) never reaches it.
bool JpegReachesEnd(const uchar* d, std::size_t n)
{
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    std::size_t pos = 2;
    while (pos + 1 < n) {
        if (d[pos] != 0xFF)
            return false;
        const uchar marker = d[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9)
            return true;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (pos + 3 >= n)
            return false;
        const std::size_t length = (std::size_t(d[pos + 2]) << 8) | d[pos + 3];
        if (length < 2)
            return false;
        pos += 2 + length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
        while (pos < n) {
            const void* found = std::memchr(d + pos, 0xFF, n - pos);
            if (found == nullptr)
                return false;
            pos = static_cast<std::size_t>(static_cast<const uchar*>(found) - d);
            if (pos + 1 >= n)
                return false;
            const uchar next = d[pos + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                pos += 2;
                continue;
            }
            break;
        }
    }
    return false;
}

class QtPictureSource : public PictureSource
{
public:
    explicit QtPictureSource(QString path) : path_(std::move(path)) {}

    bool Open()
    {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QImageReader reader(&file);
        reader.setDecideFormatFromContent(true);
        if (!reader.canRead())
            return false;
        format_ = reader.format();
        size_ = reader.size();
        if (!size_.isValid() || size_.isEmpty() || std::int64_t(size_.width()) * size_.height() > kMaxPicturePixels)
            return false;
        scalable_ = format_ == "jpeg";
        const int shift = scalable_ ? kJpegMaxShift : 0;
        if (PixelBytes(Reduced(size_.width(), shift), Reduced(size_.height(), shift)) > kMaxDecodeBytes)
            return false;
        if (scalable_) {
            const uchar* bytes = file.map(0, file.size());
            if (bytes == nullptr || !JpegReachesEnd(bytes, static_cast<std::size_t>(file.size())))
                return false;
            file.unmap(const_cast<uchar*>(bytes));
        }
        return true;
    }

    QSize FullSize() const override { return size_; }

    DecodedPicture Decode(const QRect& wanted, double scale) override
    {
        const QRect region = wanted.intersected(QRect(QPoint(0, 0), size_));
        if (region.isEmpty())
            return {};
        int shift = scalable_ ? ReductionFor(scale, kJpegMaxShift) : 0;
        QSize scaled(int(Reduced(size_.width(), shift)), int(Reduced(size_.height(), shift)));
        // The part of the scaled picture that covers the region.
        const double kx = double(scaled.width()) / size_.width();
        const double ky = double(scaled.height()) / size_.height();
        QRect clip(QPoint(int(std::floor(region.left() * kx)), int(std::floor(region.top() * ky))),
                   QPoint(int(std::ceil((region.left() + region.width()) * kx)) - 1,
                          int(std::ceil((region.top() + region.height()) * ky)) - 1));
        clip = clip.intersected(QRect(QPoint(0, 0), scaled));
        // Formats that decode whole anyway were checked at opening; a scaled clip must fit too.
        if (scalable_ && PixelBytes(clip.width(), clip.height()) > kMaxDecodeBytes)
            return {};

        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QImageReader reader(&file, format_);
        reader.setAutoTransform(false);
        const bool whole = clip == QRect(QPoint(0, 0), scaled);
        if (shift > 0) {
            reader.setScaledSize(scaled);
            if (!whole)
                reader.setScaledClipRect(clip);
        } else if (!whole) {
            reader.setClipRect(clip);
        }
        DecodedPicture decoded;
        decoded.image = ToOpaqueRgb32(reader.read());
        if (decoded.image.isNull())
            return {};
        decoded.region =
            QRectF(clip.left() / kx, clip.top() / ky, decoded.image.width() / kx, decoded.image.height() / ky);
        return decoded;
    }

private:
    QString path_;
    QByteArray format_;
    QSize size_;
    bool scalable_ = false;
};

void SetAllocationLimitOnce()
{
    static const bool done = [] {
        QImageReader::setAllocationLimit(int(kMaxDecodeBytes >> 20));
        return true;
    }();
    (void)done;
}

} // namespace

int ReductionFor(double scale, int maxShift)
{
    int shift = 0;
    while (shift < maxShift && std::ldexp(1.0, -(shift + 1)) >= scale - 1e-9)
        ++shift;
    return shift;
}

QImage ToOpaqueRgb32(const QImage& image)
{
    if (image.isNull())
        return {};
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    // Premultiplied pixels are the picture over black; then the alpha byte is made opaque.
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] |= 0xFF000000u;
    }
    result.reinterpretAsFormat(QImage::Format_RGB32);
    return result;
}

std::unique_ptr<PictureSource> OpenStillPicture(const std::string& path)
{
    SetAllocationLimitOnce();
    if (IsJpeg2000File(path))
        return OpenJpeg2000(path);
    auto picture = std::make_unique<QtPictureSource>(QString::fromStdString(path));
    if (!picture->Open())
        return nullptr;
    return picture;
}
