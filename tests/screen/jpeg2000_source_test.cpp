// JPEG 2000 files whose size marker claims more pixels than a cell shows, or a tile grid finer
// than encoders write, are refused before OpenJPEG reads their header (which sets up every tile);
// single-tile files and tiled files as encoders write them load.
#include "screen/jpeg2000_source.h"
#include "tests/screen/picture_fixtures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using vl::test::TempFolder;

namespace {

std::string BigEndian(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// All that OpenJPEG reads of a header: the main header (size, coding style and quantisation
// markers for 5 decomposition levels) and the first tile-part's header, then zeros up to `bytes`
// and the end of the codestream.
std::string Codestream(std::uint32_t width, std::uint32_t height, std::uint32_t tile, int components,
                       std::size_t bytes = 0)
{
    std::string siz = BigEndian(0, 2) + BigEndian(width, 4) + BigEndian(height, 4) + BigEndian(0, 8) +
                      BigEndian(tile, 4) + BigEndian(tile, 4) + BigEndian(0, 8) + BigEndian(components, 2);
    for (int c = 0; c < components; ++c)
        siz += std::string("\x07\x01\x01", 3); // 8 bits, not subsampled
    std::string out = std::string("\xFF\x4F\xFF\x51", 4) + BigEndian(siz.size() + 2, 2) + siz;
    out += std::string("\xFF\x52", 2) + BigEndian(12, 2) + std::string("\x00\x00\x00\x01\x00\x05\x04\x04\x00\x01", 10);
    out += std::string("\xFF\x5C", 2) + BigEndian(19, 2) + std::string("\x40", 1) + std::string(16, '\x48');
    out += std::string("\xFF\x90", 2) + BigEndian(10, 2) + BigEndian(0, 2) + BigEndian(14, 4) + BigEndian(0, 1) +
           BigEndian(1, 1) + std::string("\xFF\x93", 2);
    if (out.size() + 2 < bytes)
        out += std::string(bytes - 2 - out.size(), '\0');
    return out + std::string("\xFF\xD9", 2);
}

std::string Box(const char* type, const std::string& content)
{
    return BigEndian(content.size() + 8, 4) + type + content;
}

// The codestream in a JP2 file: signature, file type, header (image header and colour) and
// codestream boxes.
std::string InJp2Boxes(const std::string& codestream, std::uint32_t width, std::uint32_t height)
{
    const std::string imageHeader =
        BigEndian(height, 4) + BigEndian(width, 4) + BigEndian(3, 2) + std::string("\x07\x07\x00\x00", 4);
    const std::string colour = std::string("\x01\x00\x00", 3) + BigEndian(16, 4); // sRGB
    return Box("jP  ", "\x0D\x0A\x87\x0A") + Box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12)) +
           Box("jp2h", Box("ihdr", imageHeader) + Box("colr", colour)) + Box("jp2c", codestream);
}

} // namespace

TEST(Jpeg2000Source, RefusesPixelsOverTheCapAndTileGridsFinerThanEncodersWrite)
{
    const struct
    {
        const char* name;
        std::string bytes;
        bool opens;
    } cases[] = {
        // Zero padding made these grids look paid for by their bytes; OpenJPEG took seconds and
        // hundreds of megabytes over each header.
        {"4096 x 4096 in 16,384 tiles of 32, 240 KB", Codestream(4096, 4096, 32, 3, 240000), false},
        {"8192 x 8160 in 65,280 tiles of 32, 915 KB", Codestream(8192, 8160, 32, 3, 915000), false},
        {"the first in JP2 boxes", InJp2Boxes(Codestream(4096, 4096, 32, 3, 240000), 4096, 4096), false},
        {"4096 x 4096 in 4,096 tiles of 64", Codestream(4096, 4096, 64, 3, 60000), false},
        {"16384 x 16384 in 4,096 tiles of 256", Codestream(16384, 16384, 256, 3, 60000), false},
        {"16384 x 16384 in 1,681 tiles of 400", Codestream(16384, 16384, 400, 3, 25000), false},
        {"a tile of 16,384 components", Codestream(64, 64, 64, 16384), false},
        {"20000 x 20000 in one tile: more pixels than shown", Codestream(20000, 20000, 20000, 3), false},
        {"the same in JP2 boxes", InJp2Boxes(Codestream(20000, 20000, 20000, 3), 20000, 20000), false},
        // One tile, or tiles as encoders write them.
        {"16384 x 16384 in one tile: the pixel cap", Codestream(16384, 16384, 16384, 3), true},
        {"the same in JP2 boxes", InJp2Boxes(Codestream(16384, 16384, 16384, 3), 16384, 16384), true},
        {"16384 x 16384 in 1,024 tiles of 512", Codestream(16384, 16384, 512, 3, 15000), true},
        {"the same in JP2 boxes", InJp2Boxes(Codestream(16384, 16384, 512, 3, 15000), 16384, 16384), true},
        {"4096 x 4096 in 1,024 tiles of 128, four components", Codestream(4096, 4096, 128, 4, 15000), true},
        {"1024 x 1024 in 1,024 tiles of 32", Codestream(1024, 1024, 32, 3, 15000), true},
        {"256 x 256 in 256 tiles of 16", Codestream(256, 256, 16, 1, 4000), true},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const std::string path = folder / "picture.jpg2000";
        vl::test::WriteBytes(path, c.bytes);
        ASSERT_TRUE(IsJpeg2000File(path)) << c.name;
        EXPECT_EQ(OpenJpeg2000(path) != nullptr, c.opens) << c.name;
    }
}

TEST(Jpeg2000Source, TiledFilesAsEncodersWriteThemLoad)
{
    TempFolder folder;
    const QImage picture = vl::test::MarkedPicture(256, 192);
    for (const QSize tile : {QSize(64, 64), QSize(16, 16), QSize(100, 40)}) {
        for (const bool jp2 : {true, false}) {
            const std::string path = folder / "tiled.jpg2000";
            ASSERT_TRUE(vl::test::WriteJpeg2000(picture, path, jp2, tile));
            std::unique_ptr<PictureSource> source = OpenJpeg2000(path);
            ASSERT_NE(source, nullptr) << tile.width() << " x " << tile.height();
            EXPECT_EQ(source->FullSize(), picture.size());
            const DecodedPicture decoded = source->Decode(QRect(QPoint(0, 0), picture.size()), 1.0);
            ASSERT_EQ(decoded.image.size(), picture.size());
            EXPECT_LT(vl::test::MeanDifference(decoded.image, picture), 1.0) << tile.width() << " x " << tile.height();
        }
    }
}
