// libFuzzer target of a JPEG 2000 file opened for an image cell: the input is the file, a JP2 file
// or a raw codestream. It takes the program's own path, so OpenJPEG never runs in this process: the
// header is read and the picture decoded and reduced for a 426 x 341 cell in a decoder process,
// within its limits. What comes back must be what was asked for: an admitted picture has pixels, no
// more than the cap; what the cell keeps is no more than was counted, and shows a part of the
// picture. Each input has the time of the decoder process's limits (a header and two tries of a
// decode, at their wall-clock times).
//
// An input that starts with "VL-REWRITE" and a 4-byte little-endian length holds two files: the
// first, of that length, is opened, then rewritten in place with the second. A decode that goes on
// from the header read at opening and a later one must each give no picture, the first file's or
// the second file's.
#include "screen/jpeg2000_process.h"
#include "screen/jpeg2000_source.h"
#include "tests/support/fuzz_require.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using vl::fuzz::Require;

double CellScale(QSize full)
{
    return std::min({1.0, 426.0 / full.width(), 341.0 / full.height()});
}

DecodedPicture DecodeWhole(PictureSource& source)
{
    const QRect whole(QPoint(0, 0), source.FullSize());
    const double scale = CellScale(source.FullSize());
    DecodedPicture decoded = source.Decode(whole, scale);
    if (!decoded.image.isNull())
        Require(std::int64_t(decoded.image.width()) * decoded.image.height() * 4 <= source.DecodeBytes(whole, scale) &&
                    decoded.region == QRectF(whole),
                "the decode holds no more than it said, and shows what was asked");
    return decoded;
}

// The reduced part that a cell keeps: no larger than counted, within the picture.
void DecodeForACell(PictureSource& source)
{
    const QRect whole(QPoint(0, 0), source.FullSize());
    const double scale = CellScale(source.FullSize());
    const DecodedPicture kept = source.DecodeReduced(whole, QSizeF(scale, scale));
    if (!kept.image.isNull())
        Require(std::int64_t(kept.image.width()) * kept.image.height() * 4 <=
                        source.ReducedBytes(whole, QSizeF(scale, scale)) &&
                    !kept.region.isEmpty() && QRectF(whole).contains(kept.region),
                "what a cell keeps is no more than counted, and shows a part of the picture");
}

// The whole picture of the file at `path` as a fresh source decodes it; null when it gives none.
QImage FreshDecode(const std::string& path, QSize full)
{
    std::unique_ptr<PictureSource> source = OpenJpeg2000(path);
    if (!source || source->FullSize() != full)
        return {};
    return DecodeWhole(*source).image;
}

void RewriteAfterOpening(const std::uint8_t* before, std::size_t beforeSize, const std::uint8_t* after,
                         std::size_t afterSize)
{
    vl::fuzz::InputFile file(before, beforeSize);
    const std::string path = file.Path();
    std::unique_ptr<PictureSource> source = OpenJpeg2000(path);
    if (!source)
        return;
    const QSize full = source->FullSize();
    const QImage first = FreshDecode(path, full);
    file.Rewrite(after, afterSize);
    const QImage second = FreshDecode(path, full);
    for (const bool later : {false, true}) {
        const QImage decoded = DecodeWhole(*source).image;
        // The later decode reads the second file only.
        Require(decoded.isNull() || decoded == second || (!later && decoded == first),
                "a picture decoded from a rewritten file is the first or the second file's");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Flags of our own before libFuzzer reads its command line: the time limit of an input.
    static const std::string timeout =
        "-timeout=" +
        std::to_string(kJpeg2000WallClockFactor * (kJpeg2000HeaderSeconds + 2 * kJpeg2000DecodeSeconds) + 10);
    vl::fuzz::AddFuzzerFlag(argc, argv, timeout.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const auto rewrite = vl::fuzz::AsRewriteInput(data, size)) {
        if (rewrite->beforeSize > 0)
            RewriteAfterOpening(rewrite->before, rewrite->beforeSize, rewrite->after, rewrite->afterSize);
        return 0;
    }
    const vl::fuzz::InputFile file(data, size);
    const std::string path = file.Path();
    if (std::unique_ptr<PictureSource> source = OpenJpeg2000(path)) {
        const QSize full = source->FullSize();
        Require(!full.isEmpty() && std::int64_t(full.width()) * full.height() <= kMaxPicturePixels,
                "an admitted picture has pixels, no more than the cap");
        DecodeForACell(*source);
    }
    return 0;
}
