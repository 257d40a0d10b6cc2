#include "screen/jpeg2000_source.h"

#include "platform/shared_library.h"
#include "utility/zk_files.h"

#include <openjpeg.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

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

// The tile grid that the codestream's size marker declares, read before the decoder sees the
// file: OpenJPEG sets up every tile while it reads the header, which for tens of thousands of
// tiles takes seconds.
struct TileGrid
{
    std::uint64_t pixels = 0;
    std::uint64_t tiles = 0;
    std::uint64_t fileBytes = 0;
};

std::optional<TileGrid> ReadTileGrid(const std::string& path, Jpeg2000Kind kind)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::nullopt;
    std::optional<TileGrid> grid;
    unsigned char box[16];
    long codestream = 0;
    bool found = kind == Jpeg2000Kind::Codestream;
    // A JP2 file holds the codestream in its top-level box "jp2c".
    for (long at = 0; !found && std::fseek(file, at, SEEK_SET) == 0 && std::fread(box, 1, 8, file) == 8;) {
        std::uint64_t length = BigEndian(box, 4);
        long header = 8;
        if (length == 1) {
            if (std::fread(box + 8, 1, 8, file) != 8)
                break;
            length = BigEndian(box + 8, 8);
            header = 16;
        }
        if (std::memcmp(box + 4, "jp2c", 4) == 0) {
            codestream = at + header;
            found = true;
        } else if (length < std::uint64_t(header) || length > std::uint64_t(LONG_MAX - at)) {
            break; // the last box (length 0) or a damaged one
        } else {
            at += long(length);
        }
    }
    // SOC, then SIZ: marker, length, capabilities, then eight 32-bit sizes and offsets.
    unsigned char siz[40];
    if (found && std::fseek(file, codestream, SEEK_SET) == 0 && std::fread(siz, 1, sizeof siz, file) == sizeof siz &&
        siz[0] == 0xFF && siz[1] == 0x4F && siz[2] == 0xFF && siz[3] == 0x51 && std::fseek(file, 0, SEEK_END) == 0) {
        const std::uint64_t width = BigEndian(siz + 8, 4), height = BigEndian(siz + 12, 4);
        const std::uint64_t left = BigEndian(siz + 16, 4), top = BigEndian(siz + 20, 4);
        const std::uint64_t tileWidth = BigEndian(siz + 24, 4), tileHeight = BigEndian(siz + 28, 4);
        const std::uint64_t tileLeft = BigEndian(siz + 32, 4), tileTop = BigEndian(siz + 36, 4);
        if (width > left && height > top && tileWidth > 0 && tileHeight > 0 && tileLeft <= left && tileTop <= top) {
            grid = TileGrid{(width - left) * (height - top),
                            ((width - tileLeft + tileWidth - 1) / tileWidth) *
                                ((height - tileTop + tileHeight - 1) / tileHeight),
                            std::uint64_t(std::max(0L, std::ftell(file)))};
        }
    }
    std::fclose(file);
    return grid;
}

// Every tile takes at least a tile-part header (12 bytes) and a start of data (2 bytes), and a
// tile is rarely smaller than 32 x 32 pixels: more tiles than that is no picture worth the time
// its header takes.
bool TileGridIsPlausible(const TileGrid& grid)
{
    constexpr std::uint64_t kTilePartBytes = 14;
    constexpr std::uint64_t kSmallTilePixels = 32 * 32;
    constexpr std::uint64_t kAnyPictureTiles = 256;
    return grid.tiles <= grid.fileBytes / kTilePartBytes &&
           grid.tiles <= std::max(kAnyPictureTiles, grid.pixels / kSmallTilePixels);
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
    QImage result(width, height, QImage::Format_RGB32);
    if (result.isNull())
        return {};
    const bool colour = image.numcomps >= 3;
    const bool ycc = colour && (image.color_space == OPJ_CLRSPC_SYCC ||
                                (image.color_space != OPJ_CLRSPC_SRGB && image.comps[1].dx > image.comps[0].dx));
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int a = Sample(image.comps[0], x, y, width, height);
            if (!colour) {
                line[x] = qRgb(a, a, a);
                continue;
            }
            const int b = Sample(image.comps[1], x, y, width, height);
            const int c = Sample(image.comps[2], x, y, width, height);
            if (ycc) {
                const double cb = b - 128.0;
                const double cr = c - 128.0;
                line[x] = qRgb(std::clamp(int(a + 1.402 * cr + 0.5), 0, 255),
                               std::clamp(int(a - 0.344136 * cb - 0.714136 * cr + 0.5), 0, 255),
                               std::clamp(int(a + 1.772 * cb + 0.5), 0, 255));
            } else {
                line[x] = qRgb(a, b, c);
            }
        }
    }
    return result;
}

class Jpeg2000Source : public PictureSource
{
public:
    Jpeg2000Source(const OpenJpeg& lib, std::string path, Jpeg2000Kind kind)
        : lib_(lib), path_(std::move(path)), kind_(kind)
    {}

    bool Open()
    {
        const std::optional<TileGrid> grid = ReadTileGrid(path_, kind_);
        if (!grid || !TileGridIsPlausible(*grid))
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
