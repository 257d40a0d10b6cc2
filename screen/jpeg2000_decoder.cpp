/*
 * Decodes JPEG 2000 files with OpenJPEG, which is loaded at run time into a table of entry points.
 * Decoder ties one OpenJPEG stream, codec and header together; its stream reads the open
 * descriptor through plain `pread` calls at a position it keeps itself. ReadJpeg2000Header builds
 * a Decoder and returns its description of the header. DecodeJpeg2000 builds a fresh Decoder,
 * checks that the file still declares the picture it was given, then sets the resolution and area
 * and decodes. It turns the samples into a QImage through ToImage and Sample, and checks every
 * size against Jpeg2000DecodedSize and Jpeg2000DecodeShape.
 */
#include "screen/jpeg2000_decoder.h"

#include "platform/shared_library.h"

#include <openjpeg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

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

    // The library, loaded once per process; null when it cannot be loaded.
    static const OpenJpeg* Get()
    {
        return vl::LoadLibraryTable<OpenJpeg>({"libopenjp2.so.7"}, [](vl::SharedLibrary& library, OpenJpeg& table) {
            return true VL_OPENJPEG_ENTRIES(VL_LIBRARY_BIND);
        });
    }
};

// OpenJPEG's info, warning and error messages all come here and are dropped.
void Quiet(const char*, void*) {}

// The file as OpenJPEG reads it: at OpenJPEG's position, through plain reads.
struct StreamedFile
{
    // The descriptor that ReadStreamed reads through; the Decoder sets it and never closes it.
    int fd = -1;
    // The offset of OpenJPEG's next read. Skips and seeks only move this value; nothing reads the
    // descriptor's own offset.
    std::uint64_t at = 0;
};

// Reads at `at`, retrying on EINTR, and moves `at` by the bytes read. Because `pread` is used, the
// descriptor's own offset stays as it was. Both the end of the file and an error come back as
// (OPJ_SIZE_T)-1.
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

// `bytes` may be negative. A move before the start is refused: at 100, a skip of -150 gives -50,
// so -1 is returned and `at` stays. A move past the end is allowed, and the next read there
// reports the end.
OPJ_OFF_T SkipStreamed(OPJ_OFF_T bytes, void* data)
{
    StreamedFile& file = *static_cast<StreamedFile*>(data);
    const OPJ_OFF_T to = OPJ_OFF_T(file.at) + bytes;
    if (to < 0)
        return -1;
    file.at = std::uint64_t(to);
    return bytes;
}

// Any offset that is not negative is taken, even one past the end.
OPJ_BOOL SeekStreamed(OPJ_OFF_T to, void* data)
{
    if (to < 0)
        return OPJ_FALSE;
    static_cast<StreamedFile*>(data)->at = std::uint64_t(to);
    return OPJ_TRUE;
}

// OpenJPEG's own reading size for files.
constexpr OPJ_SIZE_T kStreamChunk = OPJ_SIZE_T(1) << 20;

// Division rounded up, for `a` not negative and `b` positive: CeilDiv(7, 2) is 4.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b)
{
    return (a + b - 1) / b;
}

// Division by 2^shift rounded up: CeilDivPow2(5, 1) is 3.
std::int64_t CeilDivPow2(std::int64_t a, int shift)
{
    return (a + (std::int64_t(1) << shift) - 1) >> shift;
}

// OpenJPEG's stream, codec and header of the file open as `fd`, freed together.
class Decoder
{
public:
    // Each failure returns early and leaves the later members null, so Picture() stays empty and
    // the destructor frees only what was made. The stream is told the file's size from `fstat`,
    // with a negative size taken as 0.
    Decoder(const OpenJpeg& lib, int fd) : lib_(lib)
    {
        file_.fd = fd;
        const Jpeg2000Kind kind = Jpeg2000KindOf(fd);
        struct stat status
        {};
        if (kind == Jpeg2000Kind::None || ::fstat(fd, &status) != 0)
            return;
        stream_ = lib_.opj_stream_create(kStreamChunk, OPJ_TRUE);
        codec_ = lib_.opj_create_decompress(kind == Jpeg2000Kind::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        if (stream_ == nullptr || codec_ == nullptr)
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
        // After a failed setup or header read, image_ is cleared so that the destructor hands no
        // image to OpenJPEG.
        if (!lib_.opj_setup_decoder(codec_, &parameters) || !lib_.opj_read_header(stream_, codec_, &image_)) {
            image_ = nullptr;
            return;
        }
        picture_ = Describe();
    }
    // Frees image, codec and stream, in that order, and only those that were made.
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

    // Nothing unless OpenJPEG read the header of a picture that has pixels.
    const std::optional<Jpeg2000Picture>& Picture() const { return picture_; }
    opj_image_t* Image() const { return image_; }
    opj_codec_t* Codec() const { return codec_; }
    opj_stream_t* Stream() const { return stream_; }

private:
    // Rejects a header with no components or an empty area, and one whose width or height would
    // not fit the int32_t values of Jpeg2000Picture.
    std::optional<Jpeg2000Picture> Describe() const
    {
        if (image_->numcomps == 0 || image_->x1 <= image_->x0 || image_->y1 <= image_->y0 ||
            image_->x1 - image_->x0 > OPJ_UINT32(INT32_MAX) || image_->y1 - image_->y0 > OPJ_UINT32(INT32_MAX))
            return std::nullopt;
        opj_codestream_info_v2_t* info = lib_.opj_get_cstr_info(codec_);
        if (info == nullptr)
            return std::nullopt;
        Jpeg2000Picture picture;
        picture.left = image_->x0;
        picture.top = image_->y0;
        picture.right = image_->x1;
        picture.bottom = image_->y1;
        picture.components = std::int32_t(image_->numcomps);
        // A subsampling of 0 is taken as 1, so Jpeg2000DecodedSize never divides by zero.
        picture.firstDx = std::int32_t(std::max<OPJ_UINT32>(1, image_->comps[0].dx));
        picture.firstDy = std::int32_t(std::max<OPJ_UINT32>(1, image_->comps[0].dy));
        picture.tileWidth = info->tdx;
        picture.tileHeight = info->tdy;
        picture.tiles = std::int64_t(info->tw) * info->th;
        picture.layers = std::int32_t(info->m_default_tile_info.numlayers);
        const opj_tccp_info_t* styles = info->m_default_tile_info.tccp_info;
        // The fewest resolutions of any component, found by a minimum that starts above any count.
        // With components of 6 and 5 resolutions, 5 remain and `reductions` becomes 4. Without
        // style information the count is 1 and `reductions` is 0. The block sides start at the
        // struct's 6 and also take the smallest of any component.
        int resolutions = styles != nullptr ? 33 : 1;
        for (OPJ_UINT32 c = 0; styles != nullptr && c < info->nbcomps; ++c) {
            resolutions = std::min(resolutions, int(styles[c].numresolutions));
            picture.blockWidthLog2 = std::min(picture.blockWidthLog2, int(styles[c].cblkw));
            picture.blockHeightLog2 = std::min(picture.blockHeightLog2, int(styles[c].cblkh));
        }
        picture.reductions = std::clamp(resolutions - 1, 0, 30);
        // Freed only after every value has been copied into `picture`.
        lib_.opj_destroy_cstr_info(&info);
        return picture;
    }

    const OpenJpeg& lib_;
    StreamedFile file_;
    opj_stream_t* stream_ = nullptr;
    opj_codec_t* codec_ = nullptr;
    opj_image_t* image_ = nullptr;
    std::optional<Jpeg2000Picture> picture_;
};

// One component's sample at (x, y) of the first component's grid, as 8 bits.
inline int Sample(const opj_image_comp_t& comp, int x, int y, int width, int height)
{
    // Maps x on the first component's grid to this component's grid in proportion. With `width`
    // 100 and `comp.w` 50, x = 99 gives 49. The min keeps the result inside the component.
    const int cx = std::min<int>(comp.w - 1, int(std::int64_t(x) * comp.w / width));
    const int cy = std::min<int>(comp.h - 1, int(std::int64_t(y) * comp.h / height));
    // Wide enough for any 31-bit sample moved up by half its range.
    std::int64_t value = comp.data[std::size_t(cy) * comp.w + cx];
    // A signed sample is lifted by half its range: at 12 bits, -2048 becomes 0, and the shift by 4
    // then gives 8 bits. A 4-bit sample is moved up instead, so 15 becomes 240.
    if (comp.sgnd)
        value += std::int64_t(1) << (comp.prec - 1);
    if (comp.prec > 8)
        value >>= comp.prec - 8;
    else if (comp.prec < 8)
        value <<= 8 - comp.prec;
    return int(std::clamp<std::int64_t>(value, 0, 255));
}

QImage ToImage(const opj_image_t& image)
{
    const opj_image_comp_t& first = image.comps[0];
    const int width = int(first.w);
    const int height = int(first.h);
    // Every component must have samples and a precision of 1 to 31 bits; Sample depends on both.
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
        if (image.comps[c].data == nullptr || image.comps[c].w == 0 || image.comps[c].h == 0 ||
            image.comps[c].prec < 1 || image.comps[c].prec > 31)
            return {};
    }
    // Three or more components are read as colour from the first three; fewer are read as grey
    // from the first.
    const bool colour = image.numcomps >= 3;
    // An alpha component after the grey or the colour ones: the pixels lie over black then, as
    // the see-through pixels of every other format do.
    const OPJ_UINT32 alphaIndex = colour ? 3 : 1;
    const opj_image_comp_t* alpha =
        image.numcomps > alphaIndex && image.comps[alphaIndex].alpha != 0 ? &image.comps[alphaIndex] : nullptr;
    QImage result(width, height, alpha != nullptr ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (result.isNull())
        return {};
    // YCbCr when the header says sYCC, or when it does not say sRGB and the second component is
    // subsampled more across than the first.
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
                // YCbCr to RGB with the JPEG full-range coefficients; the added 0.5 rounds before
                // the clamp.
                line[x] = qRgba(std::clamp(int(a + 1.402 * cr + 0.5), 0, 255),
                                std::clamp(int(a - 0.344136 * cb - 0.714136 * cr + 0.5), 0, 255),
                                std::clamp(int(a + 1.772 * cb + 0.5), 0, 255), opacity);
            } else {
                line[x] = qRgba(a, b, c, opacity);
            }
        }
    }
    // A picture with alpha is handed to ToOpaqueRgb32; one without alpha was made as Format_RGB32
    // already.
    return alpha != nullptr ? ToOpaqueRgb32(std::move(result)) : result;
}

} // namespace

// Reads the first 12 bytes with `pread`, so the descriptor's offset is not moved. A JP2 file needs
// all 12 bytes to match; a codestream needs only the first 4. A shorter file or a failed read
// gives None.
Jpeg2000Kind Jpeg2000KindOf(int fd)
{
    unsigned char head[12] = {};
    ssize_t got = 0;
    do
        got = ::pread(fd, head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    static const unsigned char jp2[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    if (got == 12 && std::memcmp(head, jp2, 12) == 0)
        return Jpeg2000Kind::Jp2;
    if (got >= 4 && head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51)
        return Jpeg2000Kind::Codestream;
    return Jpeg2000Kind::None;
}

// The region is moved onto the reference grid by the picture's origin. Each edge is divided by the
// first component's subsampling and then by 2^shift, both rounded up, and the size is the
// difference between the edges. Across 0..101 with dx 1 and shift 1, this gives 51 - 0 = 51
// columns. Across 1..101 it gives 51 - 1 = 50.
QSize Jpeg2000DecodedSize(const Jpeg2000Picture& picture, const QRect& region, int shift)
{
    const std::int64_t x0 = picture.left + region.left(), x1 = x0 + region.width();
    const std::int64_t y0 = picture.top + region.top(), y1 = y0 + region.height();
    const std::int64_t width =
        CeilDivPow2(CeilDiv(x1, picture.firstDx), shift) - CeilDivPow2(CeilDiv(x0, picture.firstDx), shift);
    const std::int64_t height =
        CeilDivPow2(CeilDiv(y1, picture.firstDy), shift) - CeilDivPow2(CeilDiv(y0, picture.firstDy), shift);
    return QSize(int(width), int(height));
}

Jpeg2000Shape Jpeg2000DecodeShape(const Jpeg2000Picture& picture, const QRect& region, int shift, QSizeF keep)
{
    const QSize decoded = Jpeg2000DecodedSize(picture, region, shift);
    // With nothing to keep, or nothing decoded, the decode is left whole and shows exactly the
    // region asked for.
    if (keep.isEmpty() || decoded.isEmpty())
        return {decoded, QRectF(region)};
    // As ReducePart reduces the decode.
    const PartReducer reducer(decoded, QRectF(region), decoded, QImageIOHandler::TransformationNone, QRectF(region),
                              keep);
    // When the reducer needs all of the decode without halving, the decoded size stays, but the
    // region shown is the reducer's.
    if (reducer.Needed() == QRect(QPoint(0, 0), decoded) && reducer.Halvings() == 0)
        return {decoded, reducer.Region()};
    return {reducer.Size(), reducer.Region()};
}

bool LoadOpenJpeg()
{
    return OpenJpeg::Get() != nullptr;
}

std::optional<Jpeg2000Picture> ReadJpeg2000Header(int fd)
{
    const OpenJpeg* lib = OpenJpeg::Get();
    if (lib == nullptr)
        return std::nullopt;
    // The picture is copied out before the temporary Decoder frees OpenJPEG's objects.
    return Decoder(*lib, fd).Picture();
}

DecodedPicture DecodeJpeg2000(int fd, const Jpeg2000Picture& opened, const QRect& region, int shift, QSizeF keep)
{
    const OpenJpeg* lib = OpenJpeg::Get();
    const QRect whole(QPoint(0, 0), opened.Size());
    // The region must lie inside the picture, and the shift cannot ask for more halvings than the
    // header allows.
    if (lib == nullptr || region.isEmpty() || !whole.contains(region) || shift < 0 || shift > opened.reductions)
        return {};
    DecodedPicture decoded;
    {
        Decoder decoder(*lib, fd);
        // The file may have been rewritten since it was opened: only the picture opened is decoded.
        if (!decoder.Picture() || !decoder.Picture()->SamePicture(opened))
            return {};
        opj_image_t* image = decoder.Image();
        if (!lib->opj_set_decoded_resolution_factor(decoder.Codec(), OPJ_UINT32(shift)))
            return {};
        // Set only for a part of the picture, with coordinates on the reference grid, as OpenJPEG
        // takes them.
        if (region != whole && !lib->opj_set_decode_area(decoder.Codec(), image, OPJ_INT32(opened.left + region.left()),
                                                         OPJ_INT32(opened.top + region.top()),
                                                         OPJ_INT32(opened.left + region.left() + region.width()),
                                                         OPJ_INT32(opened.top + region.top() + region.height())))
            return {};
        if (!lib->opj_decode(decoder.Codec(), decoder.Stream(), image) ||
            !lib->opj_end_decompress(decoder.Codec(), decoder.Stream()))
            return {};
        decoded.image = ToImage(*image);
    } // OpenJPEG's samples go before the reduction
    // OpenJPEG's output must have exactly the size Jpeg2000DecodedSize computes, since the later
    // steps and the shape check rest on it.
    if (decoded.image.isNull() || decoded.image.size() != Jpeg2000DecodedSize(opened, region, shift))
        return {};
    decoded.region = QRectF(region);
    if (!keep.isEmpty())
        decoded = ReducePart(std::move(decoded), QRectF(region), keep);
    // The result must match the shape computed from the same inputs, the same shape that
    // Jpeg2000DecodeShape gives any other caller.
    const Jpeg2000Shape shape = Jpeg2000DecodeShape(opened, region, shift, keep);
    if (decoded.image.size() != shape.size || decoded.region != shape.region)
        return {};
    return decoded;
}
