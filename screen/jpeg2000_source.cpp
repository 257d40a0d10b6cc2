#include "screen/jpeg2000_source.h"

#include "platform/shared_library.h"
#include "screen/picture_pixels.h"
#include "utility/zk_files.h"

#include <openjpeg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Jpeg2000Kind { None, Jp2, Codestream };

Jpeg2000Kind KindOf(const std::string& path)
{
    unsigned char head[12] = {};
    const int fd = ZK_OpenRegularFile(path);
    if (fd < 0)
        return Jpeg2000Kind::None;
    const ssize_t read = ::read(fd, head, sizeof head);
    ::close(fd);
    const std::size_t got = read > 0 ? std::size_t(read) : 0;
    static const unsigned char jp2[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    if (got == 12 && std::memcmp(head, jp2, 12) == 0)
        return Jpeg2000Kind::Jp2;
    if (got >= 4 && head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51)
        return Jpeg2000Kind::Codestream;
    return Jpeg2000Kind::None;
}

std::uint64_t BigEndian(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// What the codestream's size marker declares, read before the decoder sees the file: OpenJPEG
// sets up every tile while it reads the header, which for tens of thousands of tiles takes
// seconds and hundreds of megabytes.
struct SizeMarker
{
    std::uint64_t pixels = 0;
    std::uint64_t tiles = 0;
    std::uint64_t components = 0;
    std::uint64_t fileBytes = 0;
};

bool ReadAt(int fd, std::uint64_t at, unsigned char* out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, out + done, count - done, off_t(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

// The offset of the codestream in a JP2 file: the top-level box "jp2c", after a few others.
std::optional<std::uint64_t> CodestreamInBoxes(int fd, std::uint64_t fileBytes)
{
    constexpr int kMostBoxesBefore = 256; // a real file has a handful
    unsigned char box[16];
    std::uint64_t at = 0;
    for (int boxes = 0; boxes < kMostBoxesBefore && ReadAt(fd, at, box, 8); ++boxes) {
        std::uint64_t length = BigEndian(box, 4);
        std::uint64_t header = 8;
        if (length == 1) {
            if (!ReadAt(fd, at + 8, box + 8, 8))
                return std::nullopt;
            length = BigEndian(box + 8, 8);
            header = 16;
        }
        if (std::memcmp(box + 4, "jp2c", 4) == 0)
            return at + header;
        if (length < header || length > fileBytes - at)
            return std::nullopt; // the last box (length 0) or a damaged one
        at += length;
    }
    return std::nullopt;
}

std::optional<SizeMarker> ReadSizeMarker(const std::string& path, Jpeg2000Kind kind)
{
    const int fd = ZK_OpenRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    std::optional<SizeMarker> marker;
    struct stat info
    {};
    const std::uint64_t fileBytes = ::fstat(fd, &info) == 0 ? std::uint64_t(std::max<off_t>(0, info.st_size)) : 0;
    const std::optional<std::uint64_t> codestream =
        kind == Jpeg2000Kind::Codestream ? std::optional<std::uint64_t>(0) : CodestreamInBoxes(fd, fileBytes);
    // SOC, then SIZ: marker, length, capabilities, eight 32-bit sizes and offsets, components.
    unsigned char siz[42];
    if (codestream && ReadAt(fd, *codestream, siz, sizeof siz) && siz[0] == 0xFF && siz[1] == 0x4F && siz[2] == 0xFF &&
        siz[3] == 0x51) {
        const std::uint64_t width = BigEndian(siz + 8, 4), height = BigEndian(siz + 12, 4);
        const std::uint64_t left = BigEndian(siz + 16, 4), top = BigEndian(siz + 20, 4);
        const std::uint64_t tileWidth = BigEndian(siz + 24, 4), tileHeight = BigEndian(siz + 28, 4);
        const std::uint64_t tileLeft = BigEndian(siz + 32, 4), tileTop = BigEndian(siz + 36, 4);
        const std::uint64_t components = BigEndian(siz + 40, 2);
        if (width > left && height > top && tileWidth > 0 && tileHeight > 0 && tileLeft <= left && tileTop <= top &&
            components > 0) {
            // Counted as OpenJPEG counts them, from the grid's origin; each count is below 2^32.
            const std::uint64_t columns = (width - tileLeft + tileWidth - 1) / tileWidth;
            const std::uint64_t rows = (height - tileTop + tileHeight - 1) / tileHeight;
            marker = SizeMarker{(width - left) * (height - top),
                                rows > UINT64_MAX / columns ? UINT64_MAX : columns * rows, components, fileBytes};
        }
    }
    ::close(fd);
    return marker;
}

// The pixel cap, and a tile grid no finer than encoders write, so that no header takes long to
// read. Encoders write one tile, or tiles of 128 x 128 and up (the smallest the profiles allow;
// 256 to 1024 is usual, 1024 x 1024 for large pictures): a picture at the pixel cap in tiles of
// 512 x 512 has 1,024 of them. OpenJPEG sets up some 9 KiB for each tile, 1.1 KiB for each tile
// and component and 2.3 KiB for each component (2.5.0): fresh memory, touched page by page, which
// is nearly all the header read costs. A grid it would set up in more than 16 MiB (about 1,300
// tiles of three components, read in well under 100 ms) is refused. So is one with more tiles
// than its bytes can hold (each takes at least a tile-part header of 12 bytes and a start of data
// of 2), or more than one tile in 32 x 32 pixels once there are over 256.
bool SizeMarkerIsAdmissible(const SizeMarker& marker)
{
    constexpr std::uint64_t kTilePartBytes = 14;
    constexpr std::uint64_t kSmallTilePixels = 32 * 32;
    constexpr std::uint64_t kAnyPictureTiles = 256;
    constexpr std::uint64_t kHeaderBudget = std::uint64_t(16) << 20;
    constexpr std::uint64_t kTileBytes = 9216, kTileComponentBytes = 1126, kComponentBytes = 2355;
    if (marker.pixels > std::uint64_t(kMaxPicturePixels) || marker.tiles > marker.fileBytes / kTilePartBytes ||
        marker.tiles > std::max(kAnyPictureTiles, marker.pixels / kSmallTilePixels))
        return false;
    // Within the pixel cap there are at most 2^18 tiles, and there are below 2^16 components.
    const std::uint64_t headerBytes =
        marker.tiles * (kTileBytes + kTileComponentBytes * marker.components) + kComponentBytes * marker.components;
    return headerBytes <= kHeaderBudget;
}

// OpenJPEG, loaded at the first JPEG 2000 picture rather than at every start.
// clang-format off
#define VL_OPENJPEG_ENTRIES(X) \
    X(opj_create_decompress) \
    X(opj_decode) \
    X(opj_destroy_codec) \
    X(opj_destroy_cstr_info) \
    X(opj_end_decompress) \
    X(opj_get_cstr_info) \
    X(opj_image_destroy) \
    X(opj_read_header) \
    X(opj_set_decode_area) \
    X(opj_set_decoded_resolution_factor) \
    X(opj_set_default_decoder_parameters) \
    X(opj_set_error_handler) \
    X(opj_set_info_handler) \
    X(opj_set_warning_handler) \
    X(opj_setup_decoder) \
    X(opj_stream_create_default_file_stream) \
    X(opj_stream_destroy)
// clang-format on

struct OpenJpeg
{
    VL_OPENJPEG_ENTRIES(VL_LIBRARY_ENTRY)

    // The library, loaded once per process (from any thread); null when it cannot be loaded.
    static const OpenJpeg* Get()
    {
        return vl::LoadLibraryTable<OpenJpeg>({"libopenjp2.so.7"}, [](vl::SharedLibrary& library, OpenJpeg& table) {
            return true VL_OPENJPEG_ENTRIES(VL_LIBRARY_BIND);
        });
    }
};

void Quiet(const char*, void*) {}

// One open decoder: stream, codec and header, freed together.
class Decoder
{
public:
    Decoder(const OpenJpeg& lib, const std::string& path, Jpeg2000Kind kind) : lib_(lib)
    {
        stream_ = lib_.opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
        codec_ = lib_.opj_create_decompress(kind == Jpeg2000Kind::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        if (stream_ == nullptr || codec_ == nullptr)
            return;
        lib_.opj_set_info_handler(codec_, Quiet, nullptr);
        lib_.opj_set_warning_handler(codec_, Quiet, nullptr);
        lib_.opj_set_error_handler(codec_, Quiet, nullptr);
        opj_dparameters_t parameters;
        lib_.opj_set_default_decoder_parameters(&parameters);
        if (!lib_.opj_setup_decoder(codec_, &parameters) || !lib_.opj_read_header(stream_, codec_, &image_))
            image_ = nullptr;
    }
    ~Decoder()
    {
        if (image_ != nullptr)
            lib_.opj_image_destroy(image_);
        if (codec_ != nullptr)
            lib_.opj_destroy_codec(codec_);
        if (stream_ != nullptr)
            lib_.opj_stream_destroy(stream_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    opj_image_t* Image() const { return image_; }
    opj_codec_t* Codec() const { return codec_; }
    opj_stream_t* Stream() const { return stream_; }

    int Resolutions() const
    {
        opj_codestream_info_v2_t* info = lib_.opj_get_cstr_info(codec_);
        int count = 1;
        if (info != nullptr && info->m_default_tile_info.tccp_info != nullptr)
            count = std::max<int>(1, info->m_default_tile_info.tccp_info[0].numresolutions);
        lib_.opj_destroy_cstr_info(&info);
        return count;
    }

private:
    const OpenJpeg& lib_;
    opj_stream_t* stream_ = nullptr;
    opj_codec_t* codec_ = nullptr;
    opj_image_t* image_ = nullptr;
};

// One component's sample at (x, y) of the first component's grid, as 8 bits.
inline int Sample(const opj_image_comp_t& comp, int x, int y, int width, int height)
{
    const int cx = std::min<int>(comp.w - 1, int(std::int64_t(x) * comp.w / width));
    const int cy = std::min<int>(comp.h - 1, int(std::int64_t(y) * comp.h / height));
    int value = comp.data[std::size_t(cy) * comp.w + cx];
    if (comp.sgnd)
        value += 1 << (comp.prec - 1);
    if (comp.prec > 8)
        value >>= comp.prec - 8;
    else if (comp.prec < 8)
        value <<= 8 - comp.prec;
    return std::clamp(value, 0, 255);
}

QImage ToImage(const opj_image_t& image)
{
    const opj_image_comp_t& first = image.comps[0];
    const int width = int(first.w);
    const int height = int(first.h);
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
        if (image.comps[c].data == nullptr || image.comps[c].w == 0 || image.comps[c].h == 0 ||
            image.comps[c].prec < 1 || image.comps[c].prec > 31)
            return {};
    }
    const bool colour = image.numcomps >= 3;
    // An alpha component after the grey or the colour ones: the pixels lie over black then, as
    // the see-through pixels of every other format do.
    const OPJ_UINT32 alphaIndex = colour ? 3 : 1;
    const opj_image_comp_t* alpha =
        image.numcomps > alphaIndex && image.comps[alphaIndex].alpha != 0 ? &image.comps[alphaIndex] : nullptr;
    QImage result(width, height, alpha != nullptr ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (result.isNull())
        return {};
    const bool ycc = colour && (image.color_space == OPJ_CLRSPC_SYCC ||
                                (image.color_space != OPJ_CLRSPC_SRGB && image.comps[1].dx > image.comps[0].dx));
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int opacity = alpha != nullptr ? Sample(*alpha, x, y, width, height) : 255;
            const int a = Sample(image.comps[0], x, y, width, height);
            if (!colour) {
                line[x] = qRgba(a, a, a, opacity);
                continue;
            }
            const int b = Sample(image.comps[1], x, y, width, height);
            const int c = Sample(image.comps[2], x, y, width, height);
            if (ycc) {
                const double cb = b - 128.0;
                const double cr = c - 128.0;
                line[x] = qRgba(std::clamp(int(a + 1.402 * cr + 0.5), 0, 255),
                                std::clamp(int(a - 0.344136 * cb - 0.714136 * cr + 0.5), 0, 255),
                                std::clamp(int(a + 1.772 * cb + 0.5), 0, 255), opacity);
            } else {
                line[x] = qRgba(a, b, c, opacity);
            }
        }
    }
    return alpha != nullptr ? ToOpaqueRgb32(std::move(result)) : result;
}

class Jpeg2000Source : public PictureSource
{
public:
    Jpeg2000Source(const OpenJpeg& lib, std::string path, Jpeg2000Kind kind)
        : lib_(lib), path_(std::move(path)), kind_(kind)
    {}

    bool Open()
    {
        const std::optional<SizeMarker> marker = ReadSizeMarker(path_, kind_);
        if (!marker || !SizeMarkerIsAdmissible(*marker))
            return false;
        // The header is read once: the first decode goes on from here.
        header_ = std::make_unique<Decoder>(lib_, path_, kind_);
        const opj_image_t* image = header_->Image();
        if (image == nullptr || image->numcomps < 1 || image->x1 <= image->x0 || image->y1 <= image->y0)
            return false;
        origin_ = QPoint(int(image->x0), int(image->y0));
        const std::int64_t width = std::int64_t(image->x1) - image->x0;
        const std::int64_t height = std::int64_t(image->y1) - image->y0;
        if (width * height > kMaxPicturePixels)
            return false;
        size_ = QSize(int(width), int(height));
        components_ = int(image->numcomps);
        maxShift_ = std::min(header_->Resolutions() - 1, 30);
        // OpenJPEG keeps 4 bytes per sample of each component, plus our own picture.
        return Bytes(QRect(QPoint(0, 0), size_), maxShift_) <= kMaxDecodeBytes;
    }

    QSize FullSize() const override { return size_; }

    std::int64_t DecodeBytes(const QRect& wanted, double scale) const override
    {
        return Bytes(wanted.intersected(QRect(QPoint(0, 0), size_)), ReductionFor(scale, maxShift_));
    }

    DecodedPicture Decode(const QRect& wanted, double scale) override
    {
        const QRect region = wanted.intersected(QRect(QPoint(0, 0), size_));
        if (region.isEmpty())
            return {};
        const int shift = ReductionFor(scale, maxShift_);
        if (Bytes(region, shift) > kMaxDecodeBytes)
            return {};
        // A decoder decodes once; a later decode reads the header anew.
        std::unique_ptr<Decoder> decoder = header_ ? std::move(header_) : std::make_unique<Decoder>(lib_, path_, kind_);
        opj_image_t* image = decoder->Image();
        if (image == nullptr)
            return {};
        if (!lib_.opj_set_decoded_resolution_factor(decoder->Codec(), OPJ_UINT32(shift)))
            return {};
        const QRect whole(QPoint(0, 0), size_);
        if (region != whole &&
            !lib_.opj_set_decode_area(decoder->Codec(), image, origin_.x() + region.left(), origin_.y() + region.top(),
                                      origin_.x() + region.left() + region.width(),
                                      origin_.y() + region.top() + region.height()))
            return {};
        if (!lib_.opj_decode(decoder->Codec(), decoder->Stream(), image) ||
            !lib_.opj_end_decompress(decoder->Codec(), decoder->Stream()))
            return {};
        DecodedPicture decoded;
        decoded.image = ToImage(*image);
        if (decoded.image.isNull())
            return {};
        // The decoder delivers exactly the area asked for, at the reduced resolution.
        decoded.region = QRectF(region);
        return decoded;
    }

private:
    std::int64_t Bytes(const QRect& region, int shift) const
    {
        const std::int64_t w = (std::int64_t(region.width()) >> shift) + 1;
        const std::int64_t h = (std::int64_t(region.height()) >> shift) + 1;
        return w * h * 4 * (components_ + 1);
    }

    const OpenJpeg& lib_;
    std::string path_;
    Jpeg2000Kind kind_;
    std::unique_ptr<Decoder> header_; // from opening until the first decode
    QSize size_;
    QPoint origin_;
    int components_ = 0;
    int maxShift_ = 0;
};

} // namespace

bool IsJpeg2000File(const std::string& path)
{
    return KindOf(path) != Jpeg2000Kind::None;
}

std::unique_ptr<PictureSource> OpenJpeg2000(const std::string& path)
{
    const Jpeg2000Kind kind = KindOf(path);
    if (kind == Jpeg2000Kind::None)
        return nullptr;
    const OpenJpeg* lib = OpenJpeg::Get();
    if (lib == nullptr)
        return nullptr;
    auto source = std::make_unique<Jpeg2000Source>(*lib, path, kind);
    if (!source->Open())
        return nullptr;
    return source;
}
