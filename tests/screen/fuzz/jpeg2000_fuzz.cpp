// libFuzzer target of a JPEG 2000 file opened for an image cell: the input is the file, a JP2 file
// or a raw codestream. Opening reads its size marker and, when the picture is admitted, OpenJPEG's
// header; an admitted picture is decoded whole at the scale of a 426 x 341 cell and must come out
// no larger than the source said. Each input has 10 seconds (replays included): a header that
// takes OpenJPEG long to read, or code-blocks that take it long to set up, must have been refused
// before it got there.
#include "screen/jpeg2000_source.h"
#include "tests/support/fuzz_require.h"

#include <algorithm>
#include <cstdint>
#include <string>

using vl::fuzz::Require;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Flags of our own before libFuzzer reads its command line: the time limit of an input.
    vl::fuzz::AddFuzzerFlag(argc, argv, "-timeout=10");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const vl::fuzz::InputFile file(data, size);
    const std::string path = file.Path();
    if (std::unique_ptr<PictureSource> source = OpenJpeg2000(path)) {
        const QSize full = source->FullSize();
        Require(!full.isEmpty() && std::int64_t(full.width()) * full.height() <= kMaxPicturePixels,
                "an admitted picture has pixels, no more than the cap");
        const QRect whole(QPoint(0, 0), full);
        const double scale = std::min({1.0, 426.0 / full.width(), 341.0 / full.height()});
        const DecodedPicture decoded = source->Decode(whole, scale);
        if (!decoded.image.isNull())
            Require(std::int64_t(decoded.image.width()) * decoded.image.height() * 4 <=
                        source->DecodeBytes(whole, scale),
                    "the decode holds no more than it said");
    }
    return 0;
}
