#include "screen/jpeg2000_source.h"

#include "screen/jpeg2000_process.h"
#include "utility/zk_files.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The pixels of a decode: OpenJPEG keeps 4 bytes a sample for every component, and our RGB32
// picture 4 a pixel. A decode whose pixels are more than kMaxDecodeBytes is refused.
std::int64_t SampleBytes(const Jpeg2000Picture& header, const QSize& decoded)
{
    return std::int64_t(decoded.width()) * decoded.height() * 4 * (std::int64_t(header.components) + 1);
}

// The code-blocks of a tile at full resolution: OpenJPEG sets up every one of them, and those of
// the lower resolutions, before it decodes any of a tile, also for a decode at a reduced
// resolution.
std::int64_t TileCodeBlocks(const Jpeg2000Picture& header)
{
    const std::int64_t tileWidth = std::clamp<std::int64_t>(header.tileWidth, 1, header.right - header.left);
    const std::int64_t tileHeight = std::clamp<std::int64_t>(header.tileHeight, 1, header.bottom - header.top);
    return tileWidth * tileHeight * header.components >>
           (std::clamp(header.blockWidthLog2, 2, 10) + std::clamp(header.blockHeightLog2, 2, 10));
}

// The least that OpenJPEG sets up for a code-block: an 80-byte record, 240 bytes of segment records
// and the leaves of two tag trees. A picture whose code-blocks alone would take more than the most
// a decode may take is refused from its header: 102 bytes at the pixel cap in code-blocks of 4 x 4
// would set up 19 GB.
constexpr std::int64_t kLeastCodeBlockBytes = 384;

// The memory that the first try of a decode of `region` (pixels of the picture) at 1/2^shift is
// given in its decoder process: its samples as OpenJPEG holds them and ours, the file's data (all
// of it, for a picture in one tile), what OpenJPEG sets up for the code-blocks of a tile and for
// the tiles, and room for the rest; at most the most a decode may take.
std::int64_t FirstTryBytes(const Jpeg2000Picture& header, std::int64_t fileBytes, const QRect& region, int shift)
{
    constexpr std::int64_t kBlockBytes = 512;     // a code-block's records, as measured, with room
    constexpr std::int64_t kTileBytes = 16 << 10; // a tile's, set up with the header
    constexpr std::int64_t kRoomBytes = 16 << 20; // the rest: the codec, the header, the stream
    const std::int64_t bytes = SampleBytes(header, Jpeg2000DecodedSize(header, region, shift)) +
                               std::max<std::int64_t>(fileBytes, 0) + (TileCodeBlocks(header) + 1) * kBlockBytes +
                               header.tiles * kTileBytes + kRoomBytes;
    return std::min(bytes, kJpeg2000MostDecodeBytes);
}

class Jpeg2000Source : public PictureSource
{
public:
    Jpeg2000Source(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~Jpeg2000Source() override { ::close(fd_); }
    Jpeg2000Source(const Jpeg2000Source&) = delete;
    Jpeg2000Source& operator=(const Jpeg2000Source&) = delete;

    bool Open(const std::function<bool()>& stop)
    {
        struct stat status
        {};
        if (::fstat(fd_, &status) != 0)
            return false;
        fileBytes_ = status.st_size;
        const Jpeg2000Outcome outcome = ReadJpeg2000HeaderInProcess(fd_, stop);
        Tell(outcome);
        if (!outcome.picture)
            return false;
        header_ = *outcome.picture;
        size_ = header_.Size();
        const QRect whole(QPoint(0, 0), size_);
        return !size_.isEmpty() && std::int64_t(size_.width()) * size_.height() <= kMaxPicturePixels &&
               SampleBytes(header_, Jpeg2000DecodedSize(header_, whole, header_.reductions)) <= kMaxDecodeBytes &&
               TileCodeBlocks(header_) * kLeastCodeBlockBytes <= kJpeg2000MostDecodeBytes;
    }

    QSize FullSize() const override { return size_; }

    std::int64_t DecodeBytes(const QRect& wanted, double scale) const override
    {
        return Bytes(wanted, scale, QSizeF());
    }
    std::int64_t ReducedBytes(const QRect& wanted, QSizeF scale) const override
    {
        return Bytes(wanted, std::max(scale.width(), scale.height()), scale);
    }

    DecodedPicture Decode(const QRect& wanted, double scale) override { return Run(wanted, scale, QSizeF()); }
    DecodedPicture DecodeReduced(const QRect& wanted, QSizeF scale) override
    {
        return Run(wanted, std::max(scale.width(), scale.height()), scale);
    }

private:
    QRect Region(const QRect& wanted) const { return wanted.intersected(QRect(QPoint(0, 0), size_)); }
    int Shift(double scale) const { return ReductionFor(scale, header_.reductions); }

    // The decoder process's memory for the decode, and the pixels it hands over, which the show
    // holds.
    std::int64_t Bytes(const QRect& wanted, double scale, QSizeF keep) const
    {
        const QRect region = Region(wanted);
        if (region.isEmpty())
            return 0;
        const int shift = Shift(scale);
        const QSize kept = Jpeg2000DecodeShape(header_, region, shift, keep).size;
        return FirstTryBytes(header_, fileBytes_, region, shift) + std::int64_t(kept.width()) * kept.height() * 4;
    }

    DecodedPicture Run(const QRect& wanted, double scale, QSizeF keep)
    {
        const QRect region = Region(wanted);
        if (region.isEmpty() || scale <= 0)
            return {};
        const int shift = Shift(scale);
        if (SampleBytes(header_, Jpeg2000DecodedSize(header_, region, shift)) > kMaxDecodeBytes)
            return {};
        const std::int64_t firstTry = FirstTryBytes(header_, fileBytes_, region, shift);
        Jpeg2000Outcome outcome = DecodeJpeg2000InProcess(fd_, header_, region, shift, keep, firstTry, Stop());
        // Short of memory at the first try: once more with the most a decode may take, when that
        // may be held. Only how the last try ended is told.
        const bool shortOfMemory =
            outcome.end == Jpeg2000Outcome::End::OutOfMemory || outcome.end == Jpeg2000Outcome::End::Died;
        if (shortOfMemory && firstTry < kJpeg2000MostDecodeBytes && !Stopped() &&
            MayTakeMore(kJpeg2000MostDecodeBytes - firstTry))
            outcome = DecodeJpeg2000InProcess(fd_, header_, region, shift, keep, kJpeg2000MostDecodeBytes, Stop());
        Tell(outcome);
        return std::move(outcome.pixels);
    }

    void Tell(const Jpeg2000Outcome& outcome) const
    {
        if (!outcome.problem.empty())
            LogPictureProblem(path_ + ": " + outcome.problem);
    }

    std::string path_;
    int fd_;
    std::int64_t fileBytes_ = 0;
    Jpeg2000Picture header_;
    QSize size_;
};

} // namespace

bool IsJpeg2000File(const std::string& path)
{
    const int fd = ZK_OpenRegularFile(path);
    if (fd < 0)
        return false;
    const bool jpeg2000 = Jpeg2000KindOf(fd) != Jpeg2000Kind::None;
    ::close(fd);
    return jpeg2000;
}

bool HasJpeg2000Name(const std::string& path)
{
    constexpr std::string_view kExtension = ".jpg2000";
    return path.size() >= kExtension.size() &&
           std::equal(kExtension.begin(), kExtension.end(), path.end() - kExtension.size(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::unique_ptr<PictureSource> OpenJpeg2000(const std::string& path, const std::function<bool()>& stop)
{
    const int fd = ZK_OpenRegularFile(path);
    if (fd < 0)
        return nullptr;
    if (Jpeg2000KindOf(fd) == Jpeg2000Kind::None) {
        ::close(fd);
        return nullptr;
    }
    auto source = std::make_unique<Jpeg2000Source>(path, fd);
    if (!source->Open(stop))
        return nullptr;
    return source;
}
