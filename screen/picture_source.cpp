#include "screen/picture_source.h"

#include "screen/jpeg2000_source.h"
#include "screen/picture_bands.h"
#include "utility/zk_files.h"

#include <QFile>
#include <QImageReader>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kJpegMaxShift = 3;                          // libjpeg scales by 1/2, 1/4 and 1/8 while decoding
constexpr std::int64_t kJpegTailBytes = 64 << 10;         // where a complete JPEG's end marker is looked for
constexpr std::size_t kReadChunk = std::size_t(64) << 10; // bytes read at a time when walking a file

std::int64_t PixelBytes(std::int64_t width, std::int64_t height)
{
    return width * height * 4;
}

std::int64_t Reduced(std::int64_t size, int shift)
{
    return (size + (std::int64_t(1) << shift) - 1) >> shift;
}

// A file read through plain reads, a chunk at a time: a file cut short while it is read gives
// an early end, never a signal as a mapping would.
class FileBytes
{
public:
    FileBytes(int fd, std::int64_t size) : fd_(fd), size_(size) {}

    // The byte at `pos`, or -1 past the end or when it cannot be read.
    int At(std::int64_t pos)
    {
        if (!Holds(pos) && !Fill(pos))
            return -1;
        return buffer_[std::size_t(pos - start_)];
    }

    // The first 0xFF at or after `pos`, or -1.
    std::int64_t FindFF(std::int64_t pos)
    {
        while (pos < size_) {
            if (!Holds(pos) && !Fill(pos))
                return -1;
            const unsigned char* from = buffer_.data() + (pos - start_);
            const std::size_t left = std::size_t(start_ + length_ - pos);
            if (const void* found = std::memchr(from, 0xFF, left))
                return pos + (static_cast<const unsigned char*>(found) - from);
            pos += std::int64_t(left);
        }
        return -1;
    }

private:
    bool Holds(std::int64_t pos) const { return pos >= start_ && pos < start_ + length_; }
    bool Fill(std::int64_t pos)
    {
        length_ = 0;
        if (pos < 0 || pos >= size_)
            return false;
        const ssize_t got = ReadFileAt(fd_, buffer_.data(), buffer_.size(), pos);
        if (got <= 0)
            return false;
        start_ = pos;
        length_ = got;
        return true;
    }

    int fd_;
    std::int64_t size_;
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kReadChunk);
    std::int64_t start_ = 0;
    std::int64_t length_ = 0;
};

bool IsStandaloneMarker(int marker)
{
    return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
}

// Walks a JPEG's markers from the one at `pos`. With `toFirstScan` it stops at the first
// start-of-scan marker; otherwise it goes on through each scan's entropy-coded data to the
// end-of-image marker, which a truncated file (cut in the middle of its data) never reaches. The
// offset of the marker it stopped at, or -1 when the file ends or is damaged before it.
std::int64_t WalkJpegMarkers(FileBytes& bytes, std::int64_t pos, bool toFirstScan)
{
    for (;;) {
        if (bytes.At(pos) != 0xFF)
            return -1;
        const int marker = bytes.At(pos + 1);
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker < 0)
            return -1;
        if (marker == 0xD9)
            return toFirstScan ? -1 : pos;
        if (marker == 0xDA && toFirstScan)
            return pos;
        if (IsStandaloneMarker(marker)) {
            pos += 2;
            continue;
        }
        const int high = bytes.At(pos + 2);
        const int low = bytes.At(pos + 3);
        if (high < 0 || low < 0 || ((high << 8) | low) < 2)
            return -1;
        pos += 2 + ((high << 8) | low);
        if (marker != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
        for (;;) {
            pos = bytes.FindFF(pos);
            if (pos < 0)
                return -1;
            const int next = bytes.At(pos + 1);
            if (next != 0x00 && (next < 0xD0 || next > 0xD7))
                break;
            pos += 2;
        }
    }
}

// The end-of-image marker within the last bytes of the file, after `from`. Entropy-coded data
// never holds it (a 0xFF there is followed by a zero or a restart marker), so finding it there
// means the data was not cut short.
bool JpegTailHasEnd(int fd, std::int64_t from, std::int64_t size)
{
    from = std::max(from, size - kJpegTailBytes);
    std::vector<unsigned char> tail(std::size_t(size - from));
    if (tail.size() < 2 || ReadFileAt(fd, tail.data(), tail.size(), from) != ssize_t(tail.size()))
        return false;
    for (std::size_t i = tail.size() - 1; i > 0; --i)
        if (tail[i] == 0xD9 && tail[i - 1] == 0xFF)
            return true;
    return false;
}

// A JPEG is complete when its data leads up to the end-of-image marker. That marker stands at
// the end of the file, or before trailing bytes that some cameras add; the tail is read first,
// and only a file whose tail holds no end marker is walked from its first scan.
bool JpegIsComplete(int fd, std::int64_t size)
{
    FileBytes bytes(fd, size);
    if (bytes.At(0) != 0xFF || bytes.At(1) != 0xD8)
        return false;
    const std::int64_t scan = WalkJpegMarkers(bytes, 2, true);
    if (scan < 0)
        return false;
    return JpegTailHasEnd(fd, scan, size) || WalkJpegMarkers(bytes, scan, false) >= 0;
}

// What identifies the contents of an open file: a write or a truncation changes it.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

bool StampOf(int fd, FileStamp& stamp)
{
    struct stat status
    {};
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return false;
    stamp = {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    return true;
}

bool IsRgb32(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

int BytesPerPixel(QImage::Format format)
{
    const int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    return std::max(1, (bits + 7) / 8);
}

// The pixel format that the reader names for the picture. Qt's JPEG reader names one that it never
// set for a header it cannot read: any value that is no format reads as none.
QImage::Format NamedFormat(QImageReader& reader)
{
    const int format = int(reader.imageFormat());
    return format > QImage::Format_Invalid && format < QImage::NImageFormats ? QImage::Format(format)
                                                                             : QImage::Format_Invalid;
}

// The picture file as a decoder reads it, with reads that fail once the decode is to stop: the
// decoder then gives up at its next read (libpng between rows, libjpeg fills in the rest) instead
// of decoding the whole picture.
class StoppableReads : public QIODevice
{
public:
    StoppableReads(QFile& file, std::function<bool()> stopped) : file_(file), stopped_(std::move(stopped)) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return file_.size(); }
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && file_.seek(pos); }
    // The file's first bytes are these, read and checked before, whatever the file holds by now.
    void ServeHead(std::string head) { head_ = std::move(head); }

protected:
    // A failed or stopped read ends the file: decoders then fail as on a file cut short. (libtiff,
    // given -1 in the middle of a strip, clears memory before its buffer.)
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (stopped_())
            return 0;
        const qint64 at = pos();
        if (at < qint64(head_.size())) {
            const qint64 given = std::min<qint64>(maxSize, qint64(head_.size()) - at);
            std::memcpy(data, head_.data() + at, std::size_t(given));
            return file_.seek(at + given) ? given : 0;
        }
        return std::max<qint64>(file_.read(data, maxSize), 0);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile& file_;
    std::function<bool()> stopped_;
    std::string head_;
};

class QtPictureSource : public PictureSource
{
public:
    bool Open(const std::string& path)
    {
        // Opened by its bytes: a QString path would turn a name that is no UTF-8 into another name.
        const int fd = ZK_OpenRegularFile(path);
        if (fd < 0)
            return false;
        if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return false;
        }
        if (!StampOf(file_.handle(), stamp_))
            return false;
        QImageReader reader(&file_);
        reader.setDecideFormatFromContent(true);
        if (!reader.canRead())
            return false;
        format_ = reader.format();
        // Qt's BMP reader gives a top-down picture's height as the header has it, negative.
        stored_ = reader.size();
        stored_ = QSize(std::abs(stored_.width()), std::abs(stored_.height()));
        if (!stored_.isValid() || stored_.isEmpty() ||
            std::int64_t(stored_.width()) * stored_.height() > kMaxPicturePixels)
            return false;
        // Qt's GIF reader would compose the first frame whole on a canvas of another size than the
        // one it named (512 MB of it for a 35-byte file), which gives no picture.
        if (format_ == "gif" && GifDecodedCanvas(file_.handle(), stamp_.size) != stored_)
            return false;
        orientation_ = reader.transformation();
        pixelFormat_ = NamedFormat(reader);
        scalable_ = format_ == "jpeg";
        if (!scalable_) {
            bands_ = OpenBandDecoder(file_.handle(), stamp_.size, format_, pixelFormat_);
            if (bands_ && bands_->StoredSize() != stored_)
                bands_.reset();
        }
        // Qt's BMP reader names no format before it decodes.
        wholeFormat_ = format_ == "bmp" ? BmpDecodedFormat(file_.handle()) : pixelFormat_;
        // A picture decoded whole must fit in memory at its smallest scale; one decoded in bands
        // holds only what it keeps.
        const int shift = scalable_ ? kJpegMaxShift : 0;
        if (!bands_ && PixelBytes(Reduced(stored_.width(), shift), Reduced(stored_.height(), shift)) > kMaxDecodeBytes)
            return false;
        if (scalable_ && !JpegIsComplete(file_.handle(), stamp_.size))
            return false;
        return Unchanged();
    }

    QSize FullSize() const override { return UprightSize(stored_, orientation_); }

    std::int64_t DecodeBytes(const QRect& region, double scale) const override
    {
        const Plan plan = PlanFor(region, scale);
        const std::int64_t decoded = PixelBytes(plan.clip.width(), plan.clip.height());
        if (scalable_)
            return 2 * decoded; // the decoded part, and its upright copy
        // The whole picture as the plugin decodes it, its conversion or upright copy, and the
        // reduced part made from it.
        const std::int64_t pixels = std::int64_t(stored_.width()) * stored_.height();
        const bool copied = !IsRgb32(pixelFormat_) || orientation_ != QImageIOHandler::TransformationNone;
        return pixels * BytesPerPixel(pixelFormat_) + (copied ? decoded : 0) + decoded;
    }

    DecodedPicture Decode(const QRect& wanted, double scale) override
    {
        const Plan plan = PlanFor(wanted, scale);
        QImage image = ReadWhole(plan);
        image = ToOpaqueRgb32(std::move(image));
        if (image.isNull())
            return {};
        DecodedPicture decoded;
        decoded.image = TurnUpright(image, orientation_);
        if (decoded.image.isNull())
            return {};
        decoded.region = StoredToUpright(StoredRegion(plan), stored_, orientation_);
        return decoded;
    }

    std::int64_t ReducedBytes(const QRect& wanted, QSizeF scale) const override
    {
        const Plan plan = PlanFor(wanted, std::max(scale.width(), scale.height()));
        const std::int64_t kept = ReducerFor(plan, wanted, scale).Bytes();
        if (bands_)
            return kept + bands_->BandBytes();
        // The picture (or a JPEG's part) as the plugin decodes it, and what is kept of it.
        const std::int64_t decoded =
            std::int64_t(plan.clip.width()) * plan.clip.height() * (scalable_ ? 4 : BytesPerPixel(pixelFormat_));
        return decoded + kept;
    }

    DecodedPicture DecodeReduced(const QRect& wanted, QSizeF scale) override
    {
        const Plan plan = PlanFor(wanted, std::max(scale.width(), scale.height()));
        if (plan.clip.isEmpty())
            return {};
        PartReducer reducer = ReducerFor(plan, wanted, scale);
        if (bands_) {
            if (!bands_->Decode(reducer, [this] { return Stopped(); }) || !Unchanged() || Stopped())
                return {};
        } else {
            // Made opaque and reduced a band at a time: no whole copy beside the decode.
            const QImage image = ReadWhole(plan);
            if (image.isNull() || !reducer.AddRows(image, 0))
                return {};
        }
        return reducer.Take();
    }

private:
    // A decode in the stored picture's pixels: the reduction, the reduced size and the part of it.
    struct Plan
    {
        int shift = 0;
        QSize scaled;
        QRect clip;
        double kx = 1;
        double ky = 1;
    };

    Plan PlanFor(const QRect& wanted, double scale) const
    {
        Plan plan;
        const QRect region =
            UprightToStored(QRectF(wanted.intersected(QRect(QPoint(0, 0), FullSize()))), stored_, orientation_)
                .toAlignedRect()
                .intersected(QRect(QPoint(0, 0), stored_));
        if (region.isEmpty())
            return plan;
        plan.shift = scalable_ ? ReductionFor(scale, kJpegMaxShift) : 0;
        plan.scaled = QSize(int(Reduced(stored_.width(), plan.shift)), int(Reduced(stored_.height(), plan.shift)));
        plan.kx = double(plan.scaled.width()) / stored_.width();
        plan.ky = double(plan.scaled.height()) / stored_.height();
        // Other formats decode whole anyway; the part is cut out when the picture is reduced.
        if (!scalable_) {
            plan.clip = QRect(QPoint(0, 0), plan.scaled);
            return plan;
        }
        // The part of the scaled picture that covers the region.
        const QRect clip(QPoint(int(std::floor(region.left() * plan.kx)), int(std::floor(region.top() * plan.ky))),
                         QPoint(int(std::ceil((region.left() + region.width()) * plan.kx)) - 1,
                                int(std::ceil((region.top() + region.height()) * plan.ky)) - 1));
        plan.clip = clip.intersected(QRect(QPoint(0, 0), plan.scaled));
        return plan;
    }

    // The decode of `plan` through Qt's reader, in the plugin's own pixel format: the whole
    // picture, or a JPEG's part at its scale. Null when it fails, the file changed meanwhile, or
    // the decode was told to stop.
    QImage ReadWhole(const Plan& plan)
    {
        if (plan.clip.isEmpty())
            return {};
        // Formats that decode whole anyway were checked at opening; a scaled clip must fit too.
        if (scalable_ && PixelBytes(plan.clip.width(), plan.clip.height()) > kMaxDecodeBytes)
            return {};
        if (!file_.isOpen() || !file_.seek(0))
            return {};
        StoppableReads reads(file_, [this] { return Stopped(); });
        if (format_ == "gif") {
            // Qt's reader makes the canvas from the bytes before the first frame: it is given the
            // ones checked here, so a file rewritten since it was opened cannot make it larger.
            std::string head;
            if (GifDecodedCanvas(file_.handle(), stamp_.size, &head) != stored_)
                return {};
            reads.ServeHead(std::move(head));
        }
        if (!reads.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return {};
        QImageReader reader(&reads, format_);
        reader.setAutoTransform(false);
        const bool whole = plan.clip == QRect(QPoint(0, 0), plan.scaled);
        if (plan.shift > 0) {
            reader.setScaledSize(plan.scaled);
            if (!whole)
                reader.setScaledClipRect(plan.clip);
        } else if (!whole) {
            reader.setClipRect(plan.clip); // libjpeg skips what lies outside it
        }
        // The reader decodes into a zeroed picture of its own format and size, so that pixels it
        // leaves unwritten are never what the memory held. Qt's GIF reader would compose its
        // frame on a picture it is given whatever its format; it clears one that it makes.
        QImage image;
        if (format_ != "gif")
            image = ZeroedImage(plan.clip.size(), wholeFormat_);
        // A file rewritten while it was read gives a picture of neither version: skip it.
        if (!reader.read(&image) || image.size() != plan.clip.size() || !Unchanged() || Stopped())
            return {};
        return image;
    }

    // What a decode of `plan` shows, in stored full-size pixels.
    static QRectF StoredRegion(const Plan& plan)
    {
        return QRectF(plan.clip.left() / plan.kx, plan.clip.top() / plan.ky, plan.clip.width() / plan.kx,
                      plan.clip.height() / plan.ky);
    }

    PartReducer ReducerFor(const Plan& plan, const QRect& wanted, QSizeF scale) const
    {
        return PartReducer(plan.clip.size(), StoredRegion(plan), stored_, orientation_, QRectF(wanted), scale);
    }

    bool Unchanged() const
    {
        FileStamp now;
        return StampOf(file_.handle(), now) && now == stamp_;
    }

    QFile file_; // open from the header to the decode, so both read the same file
    FileStamp stamp_;
    QByteArray format_;
    QSize stored_; // as the pixels are stored, before turning upright
    Orientation orientation_ = QImageIOHandler::TransformationNone;
    QImage::Format pixelFormat_ = QImage::Format_Invalid;
    bool scalable_ = false;
    std::unique_ptr<BandDecoder> bands_;                  // for the formats and variants decoded a band at a time
    QImage::Format wholeFormat_ = QImage::Format_Invalid; // what a picture decoded whole is read into
};

} // namespace

DecodedPicture PictureSource::DecodeReduced(const QRect& region, QSizeF scale)
{
    return ReducePart(Decode(region, std::max(scale.width(), scale.height())), QRectF(region), scale);
}

std::int64_t PictureSource::ReducedBytes(const QRect& region, QSizeF scale) const
{
    return DecodeBytes(region, std::max(scale.width(), scale.height()));
}

namespace {

// Lives as long as the process: a worker may tell a problem at the end of the run.
std::mutex& ProblemLogMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::function<void(const std::string&)>& ProblemLog()
{
    static auto* log = new std::function<void(const std::string&)>;
    return *log;
}

} // namespace

void SetPictureProblemLog(std::function<void(const std::string&)> log)
{
    std::lock_guard lock(ProblemLogMutex());
    ProblemLog() = std::move(log);
}

void LogPictureProblem(const std::string& line)
{
    std::lock_guard lock(ProblemLogMutex());
    if (ProblemLog())
        ProblemLog()(line);
}

void PreparePictureDecoding()
{
    static const bool done = [] {
        QImageReader::setAllocationLimit(int(kMaxDecodeBytes >> 20));
        return true;
    }();
    (void)done;
}

std::unique_ptr<PictureSource> OpenStillPicture(const std::string& path, const std::function<bool()>& stop)
{
    PreparePictureDecoding();
    if (IsJpeg2000File(path))
        return OpenJpeg2000(path, stop);
    auto picture = std::make_unique<QtPictureSource>();
    if (!picture->Open(path))
        return nullptr;
    return picture;
}
