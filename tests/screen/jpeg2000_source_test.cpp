// JPEG 2000 files whose size marker claims more pixels than a cell shows, or a tile grid finer
// than encoders write, are refused before OpenJPEG reads their header (which sets up every tile);
// so are those whose code-blocks are finer than encoders write, before OpenJPEG decodes (which
// sets up every code-block of a tile). Single-tile files and tiled files as encoders write them
// load.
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

// A coding style marker (COD): one layer, 5 decomposition levels, code-blocks of 2^blockLog2
// samples a side, and precincts of the sizes `precincts` gives (a byte per resolution) or the
// largest.
std::string Cod(int blockLog2 = 6, const std::string& precincts = "")
{
    const std::string body = std::string(1, precincts.empty() ? '\0' : '\1') + std::string("\x00\x00\x01\x00\x05", 5) +
                             char(blockLog2 - 2) + char(blockLog2 - 2) + std::string("\x00\x01", 2) + precincts;
    return std::string("\xFF\x52", 2) + BigEndian(body.size() + 2, 2) + body;
}

// A component's coding style marker (COC): the same for `component` alone.
std::string Coc(int component, int blockLog2)
{
    const std::string body = std::string(1, char(component)) + std::string("\x00\x05", 2) + char(blockLog2 - 2) +
                             char(blockLog2 - 2) + std::string("\x00\x01", 2);
    return std::string("\xFF\x53", 2) + BigEndian(body.size() + 2, 2) + body;
}

// All that OpenJPEG reads of a header: the main header (size, then `style`, then quantisation
// for 5 decomposition levels) and the headers of `tileParts` empty tile-parts (of tiles 0, 1 and
// on), the last with `tilePartStyle` in it, then zeros up to `bytes` and the end of the
// codestream.
std::string Codestream(std::uint32_t width, std::uint32_t height, std::uint32_t tile, int components,
                       std::size_t bytes = 0, const std::string& style = Cod(), const std::string& tilePartStyle = "",
                       int tileParts = 1)
{
    std::string siz = BigEndian(0, 2) + BigEndian(width, 4) + BigEndian(height, 4) + BigEndian(0, 8) +
                      BigEndian(tile, 4) + BigEndian(tile, 4) + BigEndian(0, 8) + BigEndian(components, 2);
    for (int c = 0; c < components; ++c)
        siz += std::string("\x07\x01\x01", 3); // 8 bits, not subsampled
    std::string out = std::string("\xFF\x4F\xFF\x51", 4) + BigEndian(siz.size() + 2, 2) + siz + style;
    out += std::string("\xFF\x5C", 2) + BigEndian(19, 2) + std::string("\x40", 1) + std::string(16, '\x48');
    for (int t = 0; t < tileParts; ++t) {
        const std::string header = t + 1 == tileParts ? tilePartStyle : "";
        out += std::string("\xFF\x90", 2) + BigEndian(10, 2) + BigEndian(t, 2) + BigEndian(14 + header.size(), 4) +
               BigEndian(0, 1) + BigEndian(1, 1) + header + std::string("\xFF\x93", 2);
    }
    if (out.size() + 2 < bytes)
        out += std::string(bytes - 2 - out.size(), '\0');
    return out + std::string("\xFF\xD9", 2);
}

// The codestream with its picture starting at (`offset`, `offset`) on the reference grid and its
// tile grid at (`origin`, `origin`): its width and height shrink by the offset.
std::string WithOffsets(std::string codestream, std::uint32_t offset, std::uint32_t origin)
{
    codestream.replace(16, 8, BigEndian(offset, 4) + BigEndian(offset, 4));
    codestream.replace(32, 8, BigEndian(origin, 4) + BigEndian(origin, 4));
    return codestream;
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

// `picture` as OpenJPEG's encoder writes it (opj_compress is a front end to it).
std::string Encoded(const QImage& picture, bool jp2, QSize tile, QSize codeBlock, int resolutions = 6)
{
    TempFolder folder;
    const std::string path = folder / "encoded.jpg2000";
    if (!vl::test::WriteJpeg2000(picture, path, jp2, tile, codeBlock, resolutions))
        return {};
    return vl::test::ReadBytes(path);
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
        // Tiles are counted from the grid's origin: 17 x 17 of them, 16 x 16 from the picture's.
        {"512 x 512 at 16 in 289 tiles of 32 from 0", WithOffsets(Codestream(528, 528, 32, 3, 5000), 16, 0), false},
        // One tile, or tiles as encoders write them.
        {"16384 x 16384 in one tile: the pixel cap", Codestream(16384, 16384, 16384, 3), true},
        {"the same in JP2 boxes", InJp2Boxes(Codestream(16384, 16384, 16384, 3), 16384, 16384), true},
        {"16384 x 16384 in 1,024 tiles of 512", Codestream(16384, 16384, 512, 3, 15000), true},
        {"the same in JP2 boxes", InJp2Boxes(Codestream(16384, 16384, 512, 3, 15000), 16384, 16384), true},
        {"4096 x 4096 in 1,024 tiles of 128, four components", Codestream(4096, 4096, 128, 4, 15000), true},
        {"1024 x 1024 in 1,024 tiles of 32", Codestream(1024, 1024, 32, 3, 15000), true},
        {"256 x 256 in 256 tiles of 16", Codestream(256, 256, 16, 1, 4000), true},
        {"512 x 512 at 16 in 256 tiles of 32 from 16", WithOffsets(Codestream(528, 528, 32, 3, 5000), 16, 16), true},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const std::string path = folder / "picture.jpg2000";
        vl::test::WriteBytes(path, c.bytes);
        ASSERT_TRUE(IsJpeg2000File(path)) << c.name;
        const std::int64_t headersRead = Jpeg2000HeadersReadByOpenJpeg();
        EXPECT_EQ(OpenJpeg2000(path) != nullptr, c.opens) << c.name;
        EXPECT_EQ(Jpeg2000HeadersReadByOpenJpeg() - headersRead, c.opens ? 1 : 0) << c.name;
    }
}

TEST(Jpeg2000Source, RefusesCodeBlocksFinerThanEncodersWrite)
{
    const QImage small = vl::test::MarkedPicture(256, 192);
    const std::string tinyPrecincts("\x00\x11\x11\x11\x11\x11", 6);
    const struct
    {
        const char* name;
        std::string bytes;
        bool opens;
    } cases[] = {
        // OpenJPEG set up gigabytes of code-blocks for these, also for a decode at 1/32 of the
        // size, and could not be stopped.
        {"16384 x 16384 in one tile of 4 x 4 code-blocks, 102 bytes", Codestream(16384, 16384, 16384, 3, 0, Cod(2)),
         false},
        {"the same in JP2 boxes", InJp2Boxes(Codestream(16384, 16384, 16384, 3, 0, Cod(2)), 16384, 16384), false},
        {"1024 x 1024 in 4 x 4 code-blocks, one component", Codestream(1024, 1024, 1024, 1, 0, Cod(2)), false},
        {"16384 x 16384 in 16 x 16 code-blocks", Codestream(16384, 16384, 16384, 3, 0, Cod(4)), false},
        {"16384 x 16384 in 1,024 tiles of 512 in 4 x 4 code-blocks", Codestream(16384, 16384, 512, 3, 15000, Cod(2)),
         false},
        {"4096 x 4096 in 64 x 64 code-blocks, in precincts that make them 1 x 1",
         Codestream(4096, 4096, 4096, 1, 0, Cod(6, tinyPrecincts)), false},
        {"4 x 4 code-blocks for the second component", Codestream(16384, 16384, 16384, 3, 0, Cod() + Coc(1, 2)), false},
        {"the same after a marker OpenJPEG reads on from two bytes at a time",
         Codestream(16384, 16384, 16384, 3, 0, Cod() + std::string("\xFF\x30", 2) + Coc(1, 2)), false},
        {"4 x 4 code-blocks in a tile-part's header", Codestream(16384, 16384, 16384, 3, 0, Cod(), Cod(2)), false},
        {"the same for the third component", Codestream(16384, 16384, 16384, 3, 0, Cod(), Coc(2, 2)), false},
        {"the same in the last of four tile-parts", Codestream(16384, 16384, 8192, 3, 0, Cod(), Cod(2), 4), false},
        // Code-blocks as encoders write them: 64 x 64 by default, 32 x 32 in the cinema
        // profiles, smaller only on small pictures.
        {"16384 x 16384 in one tile of 64 x 64 code-blocks", Codestream(16384, 16384, 16384, 3), true},
        {"16384 x 16384 in one tile of 32 x 32 code-blocks", Codestream(16384, 16384, 16384, 3, 0, Cod(5)), true},
        {"16384 x 16384 in 1,024 tiles of 512, 32 x 32 in a tile-part",
         Codestream(16384, 16384, 512, 3, 0, Cod(), Cod(5), 1024), true},
        {"the same with one tile of 4 x 4, less than the picture in 32 x 32",
         Codestream(16384, 16384, 512, 3, 0, Cod(), Cod(2), 1024), true},
        {"by opj_compress's defaults", Encoded(small, true, {}, QSize(64, 64)), true},
        {"by opj_compress -b 4,4", Encoded(small, false, {}, QSize(4, 4)), true},
        {"by opj_compress -b 4,4 -t 64,64", Encoded(small, false, QSize(64, 64), QSize(4, 4)), true},
        {"by opj_compress -t 32,32 -n 5", Encoded(small, true, QSize(32, 32), QSize(64, 64), 5), true},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        const std::string path = folder / "picture.jpg2000";
        vl::test::WriteBytes(path, c.bytes);
        EXPECT_EQ(OpenJpeg2000(path) != nullptr, c.opens) << c.name;
    }
}

// OpenJPEG's set-up is memory a decode holds beside the pixels: the decode budget counts it.
TEST(Jpeg2000Source, DecodeBytesCountWhatOpenJpegSetsUpForATile)
{
    TempFolder folder;
    const std::string path = folder / "picture.jpg2000";
    const QRect whole(0, 0, 16384, 16384);
    vl::test::WriteBytes(path, Codestream(16384, 16384, 16384, 3));
    std::unique_ptr<PictureSource> oneTile = OpenJpeg2000(path);
    ASSERT_NE(oneTile, nullptr);
    EXPECT_GT(oneTile->DecodeBytes(whole, 1.0 / 32), std::int64_t(64) << 20); // 196,608 code-blocks
    vl::test::WriteBytes(path, Codestream(16384, 16384, 512, 3, 15000));
    std::unique_ptr<PictureSource> tiled = OpenJpeg2000(path);
    ASSERT_NE(tiled, nullptr);
    EXPECT_LT(tiled->DecodeBytes(whole, 1.0 / 32), std::int64_t(8) << 20); // 192 at a time
}

// A file rewritten in place after it was opened is weighed again on the decoder's own handle
// before OpenJPEG reads any more of it. The first decode goes on from the header OpenJPEG read at
// opening, and gives no picture once the headers differ. A later decode reads the header anew: a
// tile grid or code-blocks finer than encoders write, or another picture, give no picture and
// never reach OpenJPEG; the same picture written otherwise decodes.
TEST(Jpeg2000Source, AFileRewrittenSinceOpeningIsWeighedAgainBeforeOpenJpegReadsIt)
{
    const QImage picture = vl::test::MarkedPicture(256, 192);
    const std::string opened = Encoded(picture, false, {}, QSize(64, 64));
    const struct
    {
        const char* name;
        std::string bytes;
        bool shows;
    } rewrites[] = {
        {"into 4096 x 4096 in 16,384 tiles of 32", Codestream(4096, 4096, 32, 3, 240000), false},
        {"into the same size in 3,072 tiles of 4", Codestream(256, 192, 4, 3, 45000), false},
        {"into 16384 x 16384 in 4 x 4 code-blocks", Codestream(16384, 16384, 16384, 3, 0, Cod(2)), false},
        {"into another size", Encoded(vl::test::MarkedPicture(192, 256), false, {}, QSize(64, 64)), false},
        {"into the same picture in tiles of 64", Encoded(picture, false, QSize(64, 64), QSize(32, 32)), true},
    };
    TempFolder folder;
    const std::string path = folder / "picture.jpg2000";
    const QRect whole(QPoint(0, 0), picture.size());
    for (const auto& rewrite : rewrites) {
        ASSERT_FALSE(opened.empty() || rewrite.bytes.empty()) << rewrite.name;
        vl::test::WriteBytes(path, opened);
        std::unique_ptr<PictureSource> source = OpenJpeg2000(path);
        ASSERT_NE(source, nullptr) << rewrite.name;
        vl::test::WriteBytes(path, rewrite.bytes);
        const std::int64_t headersRead = Jpeg2000HeadersReadByOpenJpeg();
        EXPECT_TRUE(source->Decode(whole, 1.0).image.isNull()) << rewrite.name;
        EXPECT_EQ(Jpeg2000HeadersReadByOpenJpeg(), headersRead) << rewrite.name;
        const DecodedPicture decoded = source->Decode(whole, 1.0);
        EXPECT_EQ(!decoded.image.isNull(), rewrite.shows) << rewrite.name;
        EXPECT_EQ(Jpeg2000HeadersReadByOpenJpeg() - headersRead, rewrite.shows ? 1 : 0) << rewrite.name;
        if (rewrite.shows) {
            EXPECT_LT(vl::test::MeanDifference(decoded.image, picture), 1.0) << rewrite.name;
        }
    }
}

TEST(Jpeg2000Source, TiledFilesAsEncodersWriteThemLoad)
{
    TempFolder folder;
    const QImage picture = vl::test::MarkedPicture(256, 192);
    for (const QSize tile : {QSize(64, 64), QSize(16, 16), QSize(100, 40)}) {
        for (const QSize block : {QSize(64, 64), QSize(4, 4)}) {
            for (const bool jp2 : {true, false}) {
                const std::string path = folder / "tiled.jpg2000";
                ASSERT_TRUE(vl::test::WriteJpeg2000(picture, path, jp2, tile, block));
                const std::string name = std::to_string(tile.width()) + " x " + std::to_string(tile.height()) +
                                         " in blocks of " + std::to_string(block.width());
                std::unique_ptr<PictureSource> source = OpenJpeg2000(path);
                ASSERT_NE(source, nullptr) << name;
                EXPECT_EQ(source->FullSize(), picture.size());
                const DecodedPicture decoded = source->Decode(QRect(QPoint(0, 0), picture.size()), 1.0);
                ASSERT_EQ(decoded.image.size(), picture.size()) << name;
                EXPECT_LT(vl::test::MeanDifference(decoded.image, picture), 1.0) << name;
            }
        }
    }
}
