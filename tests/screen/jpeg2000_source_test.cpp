// JPEG 2000 pictures are read and decoded in decoder processes: every kind of file that
// OpenJPEG's encoder writes shows; files that make OpenJPEG take gigabytes or minutes give a
// broken picture within the decoder process's limits, with a line in the debug log, while this
// process's memory stays small; the decode budget counts the decoder process's memory; a decode
// asked to stop ends its process at once; a file rewritten since it was opened shows only as the
// picture opened.
#include "screen/jpeg2000_process.h"
#include "screen/jpeg2000_source.h"
#include "tests/screen/picture_fixtures.h"
#include "tests/support/resident_memory.h"
#include "tests/support/temp_folder.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <csignal>
#include <unistd.h>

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
// samples a side, and the largest precincts.
std::string Cod(int blockLog2 = 6)
{
    const std::string body = std::string("\x00\x00\x00\x01\x00\x05", 6) + char(blockLog2 - 2) + char(blockLog2 - 2) +
                             std::string("\x00\x01", 2);
    return std::string("\xFF\x52", 2) + BigEndian(body.size() + 2, 2) + body;
}

// A codestream as OpenJPEG reads it: the main header (size, then `style`, then quantisation for 5
// decomposition levels), the header of one empty tile-part, zeros up to `bytes` in all and the
// end of the codestream.
std::string Codestream(std::uint32_t width, std::uint32_t height, std::uint32_t tile, int components,
                       std::size_t bytes = 0, const std::string& style = Cod())
{
    std::string siz = BigEndian(0, 2) + BigEndian(width, 4) + BigEndian(height, 4) + BigEndian(0, 8) +
                      BigEndian(tile, 4) + BigEndian(tile, 4) + BigEndian(0, 8) + BigEndian(components, 2);
    for (int c = 0; c < components; ++c)
        siz += std::string("\x07\x01\x01", 3); // 8 bits, not subsampled
    std::string out = std::string("\xFF\x4F\xFF\x51", 4) + BigEndian(siz.size() + 2, 2) + siz + style;
    out += std::string("\xFF\x5C", 2) + BigEndian(19, 2) + std::string("\x40", 1) + std::string(16, '\x48');
    out += std::string("\xFF\x90", 2) + BigEndian(10, 2) + BigEndian(0, 2) + BigEndian(14, 4) + BigEndian(0, 1) +
           BigEndian(1, 1) + std::string("\xFF\x93", 2);
    if (out.size() + 2 < bytes)
        out += std::string(bytes - 2 - out.size(), '\0');
    return out + std::string("\xFF\xD9", 2);
}

std::string FromHex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A picture of `components` in one tile, 5 levels, `layers` quality layers and precincts of 128 x
// 128, and no data. At 4096 x 4096 in three components and 65,535 layers (172 bytes) OpenJPEG sets
// up 2.4 GB of packets and visits them for minutes; at 64 x 64 in 4,800 components (14.5 KB),
// 3.7 GB.
std::string LayerBomb(std::uint32_t width, std::uint32_t height, int components, int layers = 65535)
{
    std::string siz = BigEndian(0, 2) + BigEndian(width, 4) + BigEndian(height, 4) + BigEndian(0, 8) +
                      BigEndian(width, 4) + BigEndian(height, 4) + BigEndian(0, 8) + BigEndian(components, 2);
    for (int c = 0; c < components; ++c)
        siz += std::string("\x07\x01\x01", 3);
    return std::string("\xFF\x4F\xFF\x51", 4) + BigEndian(siz.size() + 2, 2) + siz + FromHex("ff5200120100") +
           BigEndian(std::uint64_t(layers), 2) +
           FromHex("000504040001777777777777ff5c00134040404040404040404040404040404040ff90000a00000000004e0001ff93") +
           std::string(64, '\0') + FromHex("ffd9");
}

// A tile-part whose COM uses up its stated length before its SOD, with code-blocks of 4 x 4
// declared after the SOD, in a picture at the pixel cap.
std::string TilePartLeadingElsewhere()
{
    const std::string whole = Codestream(16384, 16384, 16384, 3);
    const std::string mainHeader = whole.substr(0, whole.find(std::string("\xFF\x90", 2)));
    const std::string comment = std::string("\xFF\x64", 2) + BigEndian(6, 2) + std::string("\x00\x01vl", 4);
    const std::string tilePart = std::string("\xFF\x90", 2) + BigEndian(10, 2) + BigEndian(0, 2) +
                                 BigEndian(12 + comment.size(), 4) + BigEndian(0, 1) + BigEndian(1, 1);
    return mainHeader + tilePart + comment + std::string("\xFF\x93", 2) + Cod(2) + std::string(64, '\0') +
           std::string("\xFF\xD9", 2);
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

// `picture` as opj_compress writes it with `options`, into a file ending in `extension` (".jp2"
// or ".j2k"); empty when it could not.
std::string OpjCompressed(const QImage& picture, const QStringList& options, const char* extension = ".j2k")
{
    TempFolder folder;
    const std::string source = folder / "picture.ppm";
    const std::string encoded = folder / (std::string("encoded") + extension);
    if (!picture.save(QString::fromStdString(source), "ppm"))
        return {};
    QProcess opj;
    opj.start("opj_compress",
              QStringList{"-i", QString::fromStdString(source), "-o", QString::fromStdString(encoded)} << options);
    if (!opj.waitForFinished(120000) || opj.exitCode() != 0)
        return {};
    return vl::test::ReadBytes(encoded);
}

// The lines that the decoders tell while it lives.
class ProblemLines
{
public:
    ProblemLines()
    {
        SetPictureProblemLog([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~ProblemLines() { SetPictureProblemLog(nullptr); }
    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

bool Alive(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}

// The scale that a cell of 426 x 341 needs to show the whole picture.
QSizeF CellScale(QSize full)
{
    const double scale = std::min({1.0, 426.0 / full.width(), 341.0 / full.height()});
    return QSizeF(scale, scale);
}

} // namespace

TEST(Jpeg2000Source, EveryKindOfFileThatOpenJpegsEncoderWritesShows)
{
    // The header walker that ran before OpenJPEG refused the code-blocks of 4 x 4 and of 8 x 8 in
    // precincts of 16 on this picture, which OpenJPEG decodes in a second.
    const QImage picture = vl::test::SmoothPicture(1000, 700);
    const struct
    {
        const char* name;
        QStringList options;
        const char* extension;
        double lossy; // the mean difference allowed
    } cases[] = {
        {"defaults", {}, ".j2k", 1.0},
        {"-b 4,4", {"-b", "4,4"}, ".j2k", 1.0},
        {"-c [32,32],[16,16] -b 8,8", {"-c", "[32,32],[16,16]", "-b", "8,8"}, ".j2k", 1.0},
        {"eight layers", {"-r", "160,80,40,20,10,5,2,1"}, ".j2k", 1.0},
        {"tiles of 256", {"-t", "256,256"}, ".j2k", 1.0},
        {"one resolution", {"-n", "1"}, ".j2k", 1.0},
        {"RLCP with SOP and EPH markers", {"-p", "RLCP", "-SOP", "-EPH"}, ".j2k", 1.0},
        {"lossy JP2", {"-r", "20", "-I"}, ".jp2", 4.0},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const std::string bytes = OpjCompressed(picture, c.options, c.extension);
        ASSERT_FALSE(bytes.empty()) << c.name;
        const std::string path = folder / "picture.jpg2000";
        vl::test::WriteBytes(path, bytes);
        std::unique_ptr<PictureSource> source = OpenStillPicture(path);
        ASSERT_NE(source, nullptr) << c.name;
        ASSERT_EQ(source->FullSize(), picture.size()) << c.name;
        const QRect whole(QPoint(0, 0), picture.size());
        const DecodedPicture full = source->Decode(whole, 1.0);
        ASSERT_EQ(full.image.size(), picture.size()) << c.name;
        EXPECT_LT(vl::test::MeanDifference(full.image, picture), c.lossy) << c.name;
        // Reduced in the decoder process to what a cell keeps: as the same reduction of the
        // whole decode.
        const DecodedPicture kept = source->DecodeReduced(whole, QSizeF(0.2, 0.2));
        const DecodedPicture reference = ReducePart(full, QRectF(whole), QSizeF(0.2, 0.2));
        ASSERT_FALSE(kept.image.isNull()) << c.name;
        EXPECT_EQ(kept.region, reference.region) << c.name;
        EXPECT_LT(vl::test::MeanDifference(kept.image, reference.image), c.lossy) << c.name;
    }
}

TEST(Jpeg2000Source, FilesThatMakeOpenJpegTakeGigabytesOrMinutesEndInTheDecoderProcessesLimits)
{
    // Each was seen to take OpenJPEG gigabytes or minutes. The decode (or the header read) ends
    // at the decoder process's limits, or the picture is refused from its header when its
    // code-blocks alone would take more than a decode may; this process holds no more than the
    // picture it keeps.
    enum class End { MemoryLimit, Refused, Bounded };
    const struct
    {
        const char* name;
        std::string bytes;
        End end;
    } cases[] = {
        {"4096 x 4096 in 65,535 layers, 172 bytes", LayerBomb(4096, 4096, 3), End::MemoryLimit},
        {"64 x 64 in 4,800 components and 65,535 layers", LayerBomb(64, 64, 4800), End::MemoryLimit},
        {"16384 x 16384 in one tile of 4 x 4 code-blocks, 102 bytes", Codestream(16384, 16384, 16384, 3, 0, Cod(2)),
         End::Refused},
        {"the same in JP2 boxes", InJp2Boxes(Codestream(16384, 16384, 16384, 3, 0, Cod(2)), 16384, 16384),
         End::Refused},
        {"a COM using up a tile-part before code-blocks of 4 x 4", TilePartLeadingElsewhere(), End::Bounded},
        {"4096 x 4096 in 16,384 tiles of 32", Codestream(4096, 4096, 32, 3, 240000), End::Bounded},
    };
    TempFolder folder;
    ProblemLines problems;
    for (const auto& c : cases) {
        const std::string path = folder / "bomb.jpg2000";
        vl::test::WriteBytes(path, c.bytes);
        ASSERT_TRUE(IsJpeg2000File(path)) << c.name;
        vl::test::ResetResidentPeak();
        const long before = vl::test::StatusKib("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        DecodedPicture kept;
        std::unique_ptr<PictureSource> source = OpenStillPicture(path);
        if (source)
            kept = source->DecodeReduced(QRect(QPoint(0, 0), source->FullSize()), CellScale(source->FullSize()));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(vl::test::StatusKib("VmHWM:") - before, 64 << 10) << c.name;
        const std::vector<std::string> lines = problems.Take();
        if (c.end == End::MemoryLimit) {
            EXPECT_TRUE(kept.image.isNull()) << c.name;
            ASSERT_FALSE(lines.empty()) << c.name;
            EXPECT_NE(lines.back().find(" MiB "), std::string::npos) << lines.back();
        }
        if (c.end == End::Refused) {
            EXPECT_EQ(source, nullptr) << c.name;
            EXPECT_TRUE(lines.empty()) << c.name;
        }
        // Within the header's and two decodes' processor time, on a busy machine.
        EXPECT_LT(seconds, kJpeg2000WallClockFactor * (kJpeg2000HeaderSeconds + 2 * kJpeg2000DecodeSeconds)) << c.name;
    }
}

// The decode budget counts what a decode's process may take, not only the pixels it keeps; a
// decode that ran out of its first memory asks for the most a decode may take before it tries
// again, and does without when it may not.
TEST(Jpeg2000Source, TheDecodeBudgetCountsTheDecoderProcessesMemory)
{
    TempFolder folder;
    const std::string path = folder / "picture.jpg2000";
    ASSERT_TRUE(vl::test::WriteJpeg2000(vl::test::MarkedPicture(256, 192), path, false));
    std::unique_ptr<PictureSource> source = OpenStillPicture(path);
    ASSERT_NE(source, nullptr);
    const QRect whole(0, 0, 256, 192);
    const std::int64_t kept = 256 * 192 * 4;
    EXPECT_GE(source->ReducedBytes(whole, QSizeF(1, 1)), (std::int64_t(16) << 20) + kept);
    EXPECT_LE(source->ReducedBytes(whole, QSizeF(1, 1)), kJpeg2000MostDecodeBytes + kept);

    vl::test::WriteBytes(path, LayerBomb(4096, 4096, 3));
    ProblemLines problems;
    for (const bool granted : {false, true}) {
        std::unique_ptr<PictureSource> bomb = OpenStillPicture(path);
        ASSERT_NE(bomb, nullptr);
        const QRect all(QPoint(0, 0), bomb->FullSize());
        const QSizeF scale = CellScale(bomb->FullSize());
        std::vector<std::int64_t> asked;
        bomb->SetMoreBytes([&](std::int64_t more) {
            asked.push_back(more);
            return granted;
        });
        const std::int64_t counted = bomb->ReducedBytes(all, scale);
        EXPECT_TRUE(bomb->DecodeReduced(all, scale).image.isNull());
        // The most a decode may take, besides the pixels that the show keeps of it.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_GE(counted + asked[0], kJpeg2000MostDecodeBytes);
        EXPECT_LT(counted + asked[0], kJpeg2000MostDecodeBytes + (std::int64_t(4) << 20));
        // One line, for the try that ran last.
        EXPECT_EQ(problems.Take().size(), 1u);
    }
}

TEST(Jpeg2000Source, ADecodeAskedToStopEndsItsDecoderProcessAtOnce)
{
    // 64 x 64 in 4,800 components and 8,000 layers: OpenJPEG visits 230 million packets, for
    // some ten seconds, in some 500 MB.
    TempFolder folder;
    const std::string path = folder / "slow.jpg2000";
    vl::test::WriteBytes(path, LayerBomb(64, 64, 4800, 8000));
    std::unique_ptr<PictureSource> source = OpenStillPicture(path);
    ASSERT_NE(source, nullptr);
    ProblemLines problems;
    std::vector<pid_t> seen;
    const auto start = std::chrono::steady_clock::now();
    source->SetStop([&] {
        for (const pid_t pid : Jpeg2000DecoderProcesses())
            if (std::find(seen.begin(), seen.end(), pid) == seen.end())
                seen.push_back(pid);
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(700);
    });
    EXPECT_TRUE(source->Decode(QRect(0, 0, 64, 64), 1.0).image.isNull());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5);
    ASSERT_FALSE(seen.empty());
    // The process that was decoding is gone (killed and reaped), and a stop is no problem to tell.
    const std::vector<pid_t> alive = Jpeg2000DecoderProcesses();
    for (const pid_t pid : seen)
        if (std::find(alive.begin(), alive.end(), pid) == alive.end())
            EXPECT_FALSE(Alive(pid)) << pid;
    EXPECT_TRUE(problems.Take().empty());
}

// A file rewritten in place after it was opened is read anew by the decoder process: another
// picture gives no picture, the same picture written otherwise shows, and a file that makes
// OpenJPEG take gigabytes ends at the process's limits.
TEST(Jpeg2000Source, AFileRewrittenSinceItWasOpenedShowsOnlyAsThePictureOpened)
{
    const QImage picture = vl::test::MarkedPicture(256, 192);
    TempFolder folder;
    const std::string path = folder / "picture.jpg2000";
    ASSERT_TRUE(vl::test::WriteJpeg2000(picture, path, false));
    const std::string opened = vl::test::ReadBytes(path);
    const std::string other = folder / "other.jpg2000";
    ASSERT_TRUE(vl::test::WriteJpeg2000(vl::test::MarkedPicture(192, 256), other, false));
    const std::string tiled = folder / "tiled.jpg2000";
    ASSERT_TRUE(vl::test::WriteJpeg2000(picture, tiled, true, QSize(64, 64), QSize(32, 32)));
    const struct
    {
        const char* name;
        std::string bytes;
        bool shows;
    } rewrites[] = {
        {"into another size", vl::test::ReadBytes(other), false},
        {"into 16384 x 16384 in 4 x 4 code-blocks", Codestream(16384, 16384, 16384, 3, 0, Cod(2)), false},
        {"into the same picture in tiles of 64 in JP2 boxes", vl::test::ReadBytes(tiled), true},
    };
    const QRect whole(QPoint(0, 0), picture.size());
    for (const auto& rewrite : rewrites) {
        vl::test::WriteBytes(path, opened);
        std::unique_ptr<PictureSource> source = OpenStillPicture(path);
        ASSERT_NE(source, nullptr) << rewrite.name;
        vl::test::WriteBytes(path, rewrite.bytes);
        const DecodedPicture decoded = source->Decode(whole, 1.0);
        EXPECT_EQ(!decoded.image.isNull(), rewrite.shows) << rewrite.name;
        if (rewrite.shows) {
            EXPECT_LT(vl::test::MeanDifference(decoded.image, picture), 1.0) << rewrite.name;
        }
    }
}

TEST(Jpeg2000Source, PicturesUpToThePixelCapOpenAndLargerOnesAreRefused)
{
    const struct
    {
        const char* name;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"16384 x 16384 in one tile", Codestream(16384, 16384, 16384, 3), true},
        {"the same in JP2 boxes", InJp2Boxes(Codestream(16384, 16384, 16384, 3), 16384, 16384), true},
        {"16384 x 16384 in 1,024 tiles of 512", Codestream(16384, 16384, 512, 3, 15000), true},
        {"20000 x 20000 in one tile", Codestream(20000, 20000, 20000, 3), false},
        {"the same in JP2 boxes", InJp2Boxes(Codestream(20000, 20000, 20000, 3), 20000, 20000), false},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const std::string path = folder / "picture.jpg2000";
        vl::test::WriteBytes(path, c.bytes);
        ASSERT_TRUE(IsJpeg2000File(path)) << c.name;
        EXPECT_EQ(OpenStillPicture(path) != nullptr, c.opens) << c.name;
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
