// libFuzzer target of a picture file shown in an image cell: the input is the file, in any format
// the cells read. It is decoded and reduced as a worker does it (PNG, TIFF and BMP a band at a
// time), then rendered as the cell does: stretched to a 426 x 341 view and cropped to cover a
// 200 x 150 one, with the Bell filter and without one. What is kept must be, pixel for pixel,
// what Qt's reader gives for the whole file reduced alike (both no picture, or the same pixels;
// libpng's own decode where Qt's reader reads a 16-bit PNG with a transparent colour wrong);
// every render must give a picture of the view's size whose pixels are all opaque. A single
// allocation of more than 128 MB fails the run, so a render that holds more than its source
// part and its target shows up on pictures of a few megapixels; larger pictures are skipped.
//
// An input that starts with "VL-REWRITE" and a 4-byte little-endian length holds two files: the
// first, of that length, is opened for its header, then rewritten in place with the second before
// the decode. The decode must give no picture or the second file's (as Qt's reader gives it),
// never rows of one read into bands sized for the other.
#include "screen/picture_pixels.h"
#include "screen/picture_source.h"
#include "tests/screen/reference_decoders.h"
#include "tests/screen/same_pixels.h"
#include "tests/support/fuzz_require.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using vl::fuzz::Require;

constexpr std::int64_t kLargestPicture = std::int64_t(16) << 20; // pixels

// The whole decode that a decode in bands must match: Qt's reader's, or libpng's own where Qt's
// reader reads the file wrong.
DecodedPicture WholeDecode(PictureSource& source, const std::string& path, const QRect& shown, double scale)
{
    if (!vl::test::QtReadsPngWrong(path))
        return source.Decode(shown, scale);
    const QImage whole = ToOpaqueRgb32(vl::test::LibpngWhole(path));
    return {whole, QRectF(QPointF(0, 0), QSizeF(whole.size()))};
}

// `shown` (full-size pixels) of the picture into a view of `view`, as the cell asks for it.
void ShowPart(const std::string& path, const QRect& shown, QSize view)
{
    const QSizeF scale(double(view.width()) / shown.width(), double(view.height()) / shown.height());
    // Fresh sources: a source decodes once.
    std::unique_ptr<PictureSource> source = OpenStillPicture(path);
    std::unique_ptr<PictureSource> whole = OpenStillPicture(path);
    if (!source || !whole)
        return;
    const DecodedPicture kept = source->DecodeReduced(shown, scale);
    source.reset();
    DecodedPicture decoded = WholeDecode(*whole, path, shown, std::max(scale.width(), scale.height()));
    whole.reset();
    Require(decoded.image.isNull() || decoded.image.format() == QImage::Format_RGB32, "decoded pixels are RGB32");
    const DecodedPicture reference = ReducePart(std::move(decoded), QRectF(shown), scale);
    Require(kept.image.isNull() == reference.image.isNull(), "kept when the whole decode keeps something");
    if (kept.image.isNull())
        return;
    Require(vl::test::SamePixels(kept.image, reference.image) && kept.region == reference.region,
            "the kept pixels are the whole decode's");
    for (ResampleFilter filter : {ResampleFilter::Bell, ResampleFilter::None}) {
        const QImage rendered = RenderPart(kept.image, PixelsOf(kept.image, kept.region, shown), view, filter);
        Require(rendered.size() == view, "the render has the view's size");
        for (int y = 0; y < rendered.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(rendered.constScanLine(y));
            for (int x = 0; x < rendered.width(); ++x)
                Require(qAlpha(line[x]) == 255, "every shown pixel is opaque");
        }
    }
}

// The file opened for its header, rewritten with `after` before its decode.
void RewriteBeforeTheDecode(const std::uint8_t* before, std::size_t beforeSize, const std::uint8_t* after,
                            std::size_t afterSize)
{
    vl::fuzz::InputFile file(before, beforeSize);
    const std::string path = file.Path();
    std::unique_ptr<PictureSource> source = OpenStillPicture(path);
    const QSize full = source ? source->FullSize() : QSize();
    if (full.isEmpty() || std::int64_t(full.width()) * full.height() > kLargestPicture)
        return;
    file.Rewrite(after, afterSize);
    const QRect shown(QPoint(0, 0), full);
    const QSizeF scale(426.0 / full.width(), 341.0 / full.height());
    const DecodedPicture kept = source->DecodeReduced(shown, scale);
    source.reset();
    if (kept.image.isNull())
        return;
    // The decode read the second file whole: it is that file's picture.
    std::unique_ptr<PictureSource> whole = OpenStillPicture(path);
    Require(whole && whole->FullSize() == full, "a picture kept from a rewritten file is the new file's");
    const DecodedPicture reference =
        ReducePart(WholeDecode(*whole, path, shown, std::max(scale.width(), scale.height())), QRectF(shown), scale);
    Require(vl::test::SamePixels(kept.image, reference.image) && kept.region == reference.region,
            "a picture kept from a rewritten file is the new file's");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Flags of our own before libFuzzer reads its command line: the allocation limit.
    vl::fuzz::AddFuzzerFlag(argc, argv, "-malloc_limit_mb=128");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const auto rewrite = vl::fuzz::AsRewriteInput(data, size)) {
        if (rewrite->beforeSize > 0)
            RewriteBeforeTheDecode(rewrite->before, rewrite->beforeSize, rewrite->after, rewrite->afterSize);
        return 0;
    }
    const vl::fuzz::InputFile file(data, size);
    const std::string path = file.Path();
    std::unique_ptr<PictureSource> header = OpenStillPicture(path);
    const QSize full = header ? header->FullSize() : QSize();
    header.reset();
    if (!full.isEmpty() && std::int64_t(full.width()) * full.height() <= kLargestPicture) {
        ShowPart(path, QRect(QPoint(0, 0), full), QSize(426, 341)); // stretched
        // Covering 200 x 150: the whole of the shorter side, the middle of the longer.
        const double zoom = std::max(200.0 / full.width(), 150.0 / full.height());
        const QSize covered(std::max(1, std::min(full.width(), int(200 / zoom))),
                            std::max(1, std::min(full.height(), int(150 / zoom))));
        ShowPart(path,
                 QRect(QPoint((full.width() - covered.width()) / 2, (full.height() - covered.height()) / 2), covered),
                 QSize(200, 150));
    }
    return 0;
}
