#include "screen/jpeg2000_source.h"

#include "platform/shared_library.h"
#include "screen/jpeg2000_codestream.h"
#include "screen/picture_pixels.h"
#include "utility/zk_files.h"

#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    X(opj_stream_create) \
    X(opj_stream_destroy) \
    X(opj_stream_set_read_function) \
    X(opj_stream_set_seek_function) \
    X(opj_stream_set_skip_function) \
    X(opj_stream_set_user_data) \
    X(opj_stream_set_user_data_length)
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

// OpenJPEG read the picture, the tile grid and the main coding styles that were weighed (not
// the precincts: 2.5.0 gives only the first few of their sizes).
bool ReadAsWeighed(const opj_image_t& image, const opj_codestream_info_v2_t& info, const Jpeg2000Headers& weighed)
{
    if (image.x0 != weighed.left || image.y0 != weighed.top || image.x1 != weighed.right ||
        image.y1 != weighed.bottom || info.tx0 != weighed.tileLeft || info.ty0 != weighed.tileTop ||
        info.tdx != weighed.tileWidth || info.tdy != weighed.tileHeight || info.tw != weighed.tilesAcross ||
        info.th != weighed.tilesDown || image.numcomps != weighed.components.size() || info.nbcomps != image.numcomps ||
        info.m_default_tile_info.tccp_info == nullptr)
        return false;
    for (std::uint32_t c = 0; c < image.numcomps; ++c) {
        const opj_tccp_info_t& read = info.m_default_tile_info.tccp_info[c];
        const Jpeg2000Headers::Component& component = weighed.components[c];
        if (image.comps[c].dx != OPJ_UINT32(component.dx) || image.comps[c].dy != OPJ_UINT32(component.dy) ||
            int(read.numresolutions) != component.resolutions || int(read.cblkw) != component.blockWidthLog2 ||
            int(read.cblkh) != component.blockHeightLog2)
            return false;
    }
    return true;
}

// The file as OpenJPEG reads it: through the decoder's own handle, which its headers were weighed
// on, at OpenJPEG's position.
struct StreamedFile
{
    int fd = -1;
    std::uint64_t at = 0;
};

OPJ_SIZE_T ReadStreamed(void* buffer, OPJ_SIZE_T bytes, void* data)
{
    StreamedFile& file = *static_cast<StreamedFile*>(data);
    ssize_t got = 0;
    do
        got = ::pread(file.fd, buffer, bytes, off_t(file.at));
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return OPJ_SIZE_T(-1); // the end, as OpenJPEG expects it
    file.at += std::uint64_t(got);
    return OPJ_SIZE_T(got);
}

OPJ_OFF_T SkipStreamed(OPJ_OFF_T bytes, void* data)
{
    StreamedFile& file = *static_cast<StreamedFile*>(data);
    const OPJ_OFF_T to = OPJ_OFF_T(file.at) + bytes;
    if (to < 0)
        return -1;
    file.at = std::uint64_t(to);
    return bytes;
}

OPJ_BOOL SeekStreamed(OPJ_OFF_T to, void* data)
{
    if (to < 0)
        return OPJ_FALSE;
    static_cast<StreamedFile*>(data)->at = std::uint64_t(to);
    return OPJ_TRUE;
}

// OpenJPEG's own reading size for files.
constexpr OPJ_SIZE_T kStreamChunk = OPJ_SIZE_T(1) << 20;

std::atomic<std::int64_t> headersRead{0};

// One decoder of the file over a handle of its own: the file's headers weighed on it first, then
// OpenJPEG's stream, codec and header, freed together.
class Decoder
{
public:
    // OpenJPEG reads the header only when the headers read on this handle are admitted and, given
    // the picture `opened`, declare that picture.
    Decoder(const OpenJpeg& lib, const std::string& path, Jpeg2000Kind kind, const Jpeg2000Headers* opened)
        : lib_(lib), kind_(kind)
    {
        file_.fd = ZK_OpenRegularFile(path);
        if (file_.fd < 0)
            return;
        weighed_ = ReadAdmissibleJpeg2000(file_.fd, kind);
        if (!weighed_ || (opened != nullptr && !IsThePictureOpened(*weighed_, *opened)))
            return;
        stream_ = lib_.opj_stream_create(kStreamChunk, OPJ_TRUE);
        codec_ = lib_.opj_create_decompress(kind == Jpeg2000Kind::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        if (stream_ == nullptr || codec_ == nullptr)
            return;
        struct stat status
        {};
        if (::fstat(file_.fd, &status) != 0)
            return;
        lib_.opj_stream_set_user_data(stream_, &file_, nullptr);
        lib_.opj_stream_set_user_data_length(stream_, OPJ_UINT64(std::max<off_t>(0, status.st_size)));
        lib_.opj_stream_set_read_function(stream_, ReadStreamed);
        lib_.opj_stream_set_skip_function(stream_, SkipStreamed);
        lib_.opj_stream_set_seek_function(stream_, SeekStreamed);
        lib_.opj_set_info_handler(codec_, Quiet, nullptr);
        lib_.opj_set_warning_handler(codec_, Quiet, nullptr);
        lib_.opj_set_error_handler(codec_, Quiet, nullptr);
        opj_dparameters_t parameters;
        lib_.opj_set_default_decoder_parameters(&parameters);
        headersRead.fetch_add(1);
        if (!lib_.opj_setup_decoder(codec_, &parameters) || !lib_.opj_read_header(stream_, codec_, &image_)) {
            image_ = nullptr;
            return;
        }
        opj_codestream_info_v2_t* info = lib_.opj_get_cstr_info(codec_);
        if (info == nullptr || !ReadAsWeighed(*image_, *info, *weighed_)) {
            lib_.opj_image_destroy(image_);
            image_ = nullptr;
        }
        lib_.opj_destroy_cstr_info(&info);
    }
    ~Decoder()
    {
        if (image_ != nullptr)
            lib_.opj_image_destroy(image_);
        if (codec_ != nullptr)
            lib_.opj_destroy_codec(codec_);
        if (stream_ != nullptr)
            lib_.opj_stream_destroy(stream_);
        if (file_.fd >= 0)
            ::close(file_.fd);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Null unless OpenJPEG has read the header as it was weighed.
    opj_image_t* Image() const { return image_; }
    opj_codec_t* Codec() const { return codec_; }
    opj_stream_t* Stream() const { return stream_; }
    const Jpeg2000Headers& Weighed() const { return *weighed_; }

    // The headers read on the handle now are those weighed: right before OpenJPEG sets up the
    // code-blocks, as the file may have changed since.
    bool StillAsWeighed() const { return weighed_ && ReadAdmissibleJpeg2000(file_.fd, kind_) == weighed_; }

private:
    // A later decode reads the picture opened: its area and components, set up in no more bytes
    // than its decodes were counted in.
    static bool IsThePictureOpened(const Jpeg2000Headers& now, const Jpeg2000Headers& opened)
    {
        return now.left == opened.left && now.top == opened.top && now.right == opened.right &&
               now.bottom == opened.bottom && now.components.size() == opened.components.size() &&
               now.largestTileSetUp <= opened.largestTileSetUp;
    }

    const OpenJpeg& lib_;
    Jpeg2000Kind kind_;
    StreamedFile file_;
    std::optional<Jpeg2000Headers> weighed_;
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
        // The header is read once: the first decode goes on from here.
        header_ = std::make_unique<Decoder>(lib_, path_, kind_, nullptr);
        if (header_->Image() == nullptr)
            return false;
        opened_ = header_->Weighed();
        origin_ = QPoint(int(opened_.left), int(opened_.top));
        size_ = QSize(int(opened_.right - opened_.left), int(opened_.bottom - opened_.top));
        components_ = int(opened_.components.size());
        maxShift_ = std::clamp(opened_.components[0].resolutions - 1, 0, 30);
        setUpBytes_ = std::int64_t(opened_.largestTileSetUp);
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
        // A decoder decodes once; a later decode reads the file anew, as the picture opened.
        std::unique_ptr<Decoder> decoder =
            header_ ? std::move(header_) : std::make_unique<Decoder>(lib_, path_, kind_, &opened_);
        opj_image_t* image = decoder->Image();
        if (image == nullptr || !decoder->StillAsWeighed())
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
    // OpenJPEG keeps 4 bytes per sample of each component, plus our own picture, and what it sets
    // up for the code-blocks of a tile.
    std::int64_t Bytes(const QRect& region, int shift) const
    {
        const std::int64_t w = (std::int64_t(region.width()) >> shift) + 1;
        const std::int64_t h = (std::int64_t(region.height()) >> shift) + 1;
        return w * h * 4 * (components_ + 1) + setUpBytes_;
    }

    const OpenJpeg& lib_;
    std::string path_;
    Jpeg2000Kind kind_;
    std::unique_ptr<Decoder> header_; // from opening until the first decode
    Jpeg2000Headers opened_;
    QSize size_;
    QPoint origin_;
    int components_ = 0;
    int maxShift_ = 0;
    std::int64_t setUpBytes_ = 0;
};

} // namespace

bool IsJpeg2000File(const std::string& path)
{
    return Jpeg2000KindOf(path) != Jpeg2000Kind::None;
}

std::unique_ptr<PictureSource> OpenJpeg2000(const std::string& path)
{
    const Jpeg2000Kind kind = Jpeg2000KindOf(path);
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

std::int64_t Jpeg2000HeadersReadByOpenJpeg()
{
    return headersRead.load();
}
