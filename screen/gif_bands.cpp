// GIF pictures whose first frame covers the whole picture and is not interlaced, decoded a band of
// rows at a time. Qt's reader composes the first frame on a zeroed canvas of the picture's size;
// such a frame fills the canvas row by row from the top, so its rows go to the reduction as the
// codes come. Every step is Qt's reader's, down to what it makes of damaged files: the header read
// with its state machine (one buffer of held bytes for every block), the same code table and
// checks, colour indices cut to a byte, rows that the codes never reach left zeroed, a file cut
// short shown as far as it goes, and damaged codes shown as far as they go only when Qt's reader
// had read the whole file by then (it reads 4096 bytes at a time). Other GIFs are decoded whole.
#include "screen/band_decoders.h"
#include "screen/picture_source.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kLzwBits = 12;                              // the largest code size that Qt's reader takes
constexpr QRgb kSeeThrough = 0x00FFFFFFu;                 // Qt's transparent colour
constexpr std::int64_t kQtChunk = 4096;                   // bytes Qt's GIF reader reads at a time
constexpr std::size_t kReadChunk = std::size_t(64) << 10; // bytes we read at a time

// The file's bytes one at a time, read a chunk at a time; ends early once the decode is to stop or
// a read fails.
class GifBytes
{
public:
    GifBytes(int fd, std::int64_t size, const std::function<bool()>* stopped) : fd_(fd), size_(size), stopped_(stopped)
    {}

    // The next byte, or -1 at the end of the file, when a read failed or the decode is to stop.
    int Next()
    {
        if (at_ == length_ && !Fill())
            return -1;
        if (record_ != nullptr) {
            if (record_->size() >= kMostRecorded)
                return -1;
            record_->push_back(char(buffer_[at_]));
        }
        return buffer_[at_++];
    }
    // Every byte that Next() gives from now on is kept in `bytes` too, up to kMostRecorded.
    void Record(std::string* bytes) { record_ = bytes; }
    static constexpr std::size_t kMostRecorded = std::size_t(16) << 20;
    // Whether the end came because the file ended (not a failed read or a stop).
    bool Ended() const { return ended_; }
    // Whether Qt's reader had read the whole file when it met the byte that Next() gave last.
    bool InLastQtChunk() const
    {
        const std::int64_t offset = start_ + std::int64_t(at_) - 1;
        return (offset / kQtChunk + 1) * kQtChunk >= size_;
    }

private:
    bool Fill()
    {
        start_ += std::int64_t(length_);
        at_ = length_ = 0;
        if (start_ >= size_) {
            ended_ = true;
            return false;
        }
        if (stopped_ != nullptr && *stopped_ && (*stopped_)())
            return false;
        const ssize_t got =
            ReadFileAt(fd_, buffer_.data(), std::size_t(std::min<std::int64_t>(kReadChunk, size_ - start_)), start_);
        if (got <= 0) {
            ended_ = got == 0;
            return false;
        }
        length_ = std::size_t(got);
        return true;
    }

    int fd_;
    std::int64_t size_;
    const std::function<bool()>* stopped_;
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kReadChunk);
    std::int64_t start_ = 0; // the file's offset of the buffer
    std::size_t at_ = 0;
    std::size_t length_ = 0;
    bool ended_ = false;
    std::string* record_ = nullptr;
};

// What the file says up to its first frame's codes: its size, the colour of each index as Qt's
// reader gives it, and the code size.
struct GifLayout
{
    QSize size;
    std::array<QRgb, 256> colours{};
    int lzwSize = 0;

    bool operator==(const GifLayout&) const = default;
};

int Little16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

// How far ReadGifLayout reads: to the first frame's codes, or only to the canvas that the frame is
// composed on.
enum class GifLayoutUntil { Codes, Canvas };

// Qt's reader's steps from the file's start to its first frame's codes. False where Qt's reader
// gives no picture before the codes, and for first frames that it composes otherwise than row by
// row over the whole canvas (interlaced, or not covering it): those are decoded whole. Until the
// canvas, true once the frame's descriptor gave the canvas's size, whatever the frame.
bool ReadGifLayout(GifBytes& bytes, GifLayout& layout, GifLayoutUntil until = GifLayoutUntil::Codes)
{
    enum class Step {
        Header,
        Screen,
        GlobalColours,
        Introducer,
        Image,
        LocalColours,
        CodeSize,
        Label,
        Control,
        Application,
        LoopSize,
        Loop,
        SkipSize,
        Skip
    };
    Step step = Step::Header;
    unsigned char hold[16] = {}; // Qt's reader keeps one buffer for every block's fields
    int count = 0;
    int expect = 0;
    int width = 0;
    int height = 0;
    int transparent = -1;
    int globalCount = 0;
    int colourCount = 0;
    int read = 0;
    bool local = false;
    std::vector<QRgb> global;
    std::vector<QRgb> locals;
    for (;;) {
        const int ch = bytes.Next();
        if (ch < 0)
            return false;
        switch (step) {
        case Step::Header:
            hold[count++] = std::uint8_t(ch);
            if (count == 6) {
                step = Step::Screen;
                count = 0;
            }
            break;
        case Step::Screen:
            hold[count++] = std::uint8_t(ch);
            if (count == 7) {
                width = Little16(hold);
                height = Little16(hold + 2);
                globalCount = 2 << (hold[4] & 0x7);
                colourCount = globalCount;
                count = 0;
                if (hold[4] & 0x80) {
                    global.assign(std::size_t(globalCount) + 1, kSeeThrough);
                    read = 0;
                    step = Step::GlobalColours;
                } else {
                    step = Step::Introducer;
                }
            }
            break;
        case Step::GlobalColours:
        case Step::LocalColours:
            hold[count++] = std::uint8_t(ch);
            if (count == 3) {
                const QRgb colour = qRgb(hold[0], hold[1], hold[2]);
                (step == Step::LocalColours ? locals : global)[std::size_t(read)] = colour;
                if (++read >= colourCount)
                    step = step == Step::LocalColours ? Step::CodeSize : Step::Introducer;
                count = 0;
            }
            break;
        case Step::Introducer:
            hold[count++] = std::uint8_t(ch);
            if (ch == ',')
                step = Step::Image;
            else if (ch == '!')
                step = Step::Label;
            else
                return false; // the end, or damage, before any frame
            break;
        case Step::Image:
            hold[count++] = std::uint8_t(ch);
            if (count == 10) {
                const int left = Little16(hold + 1);
                const int top = Little16(hold + 3);
                const int frameWidth = Little16(hold + 5);
                const int frameHeight = Little16(hold + 7);
                // Qt's reader disbelieves a screen far larger than the frame when it decodes (its
                // size scan disbelieves far more: beyond ten times 200).
                if (width / 10 > std::max(frameWidth, 16384))
                    width = -1;
                if (height / 10 > std::max(frameHeight, 16384))
                    height = -1;
                if (width <= 0)
                    width = left + frameWidth;
                if (height <= 0)
                    height = top + frameHeight;
                if (until == GifLayoutUntil::Canvas) {
                    layout.size = QSize(width, height);
                    return true;
                }
                const bool interlaced = (hold[9] & 0x40) != 0;
                if (interlaced || left != 0 || top != 0 || frameWidth != width || frameHeight != height || width <= 0 ||
                    height <= 0)
                    return false;
                layout.size = QSize(width, height);
                local = (hold[9] & 0x80) != 0;
                colourCount = local ? 2 << (hold[9] & 0x7) : globalCount;
                count = 0;
                if (local) {
                    locals.assign(std::size_t(colourCount) + 1, kSeeThrough);
                    read = 0;
                    step = Step::LocalColours;
                } else {
                    step = Step::CodeSize;
                }
            }
            break;
        case Step::CodeSize: {
            if (ch > kLzwBits)
                return false;
            layout.lzwSize = ch;
            // Index to colour as Qt's reader has it: past the colours see-through, the transparent
            // index see-through in its own colour, and without any colour table black.
            const std::vector<QRgb>& table = local ? locals : global;
            for (int i = 0; i < 256; ++i) {
                QRgb colour = i > colourCount ? kSeeThrough : (table.empty() ? 0 : table[std::size_t(i)]);
                if (i == transparent)
                    colour &= kSeeThrough;
                layout.colours[std::size_t(i)] = colour;
            }
            return true;
        }
        case Step::Label:
            step = ch == 0xF9 ? Step::Control : ch == 0xFF ? Step::Application : Step::SkipSize;
            count = 0;
            break;
        case Step::Control:
            if (count < 5)
                hold[count] = std::uint8_t(ch);
            ++count;
            if (count == hold[0] + 1) {
                transparent = (hold[1] & 0x1) ? hold[4] : -1;
                count = 0;
                step = Step::SkipSize;
            }
            break;
        case Step::Application:
            if (count < 11)
                hold[count] = std::uint8_t(ch);
            ++count;
            if (count == hold[0] + 1) {
                step = std::memcmp(hold + 1, "NETSCAPE", 8) == 0 ? Step::LoopSize : Step::SkipSize;
                count = 0;
            }
            break;
        case Step::LoopSize:
            expect = ch;
            count = 0;
            step = expect != 0 ? Step::Loop : Step::Introducer;
            break;
        case Step::Loop:
            if (count < 3)
                hold[count] = std::uint8_t(ch);
            ++count;
            if (count == expect)
                step = Step::SkipSize;
            break;
        case Step::SkipSize:
            expect = ch;
            count = 0;
            step = expect != 0 ? Step::Skip : Step::Introducer;
            break;
        case Step::Skip:
            if (++count == expect)
                step = Step::SkipSize;
            break;
        }
    }
}

// The first frame's codes into rows of pixels, as Qt's reader turns them into the canvas: each row
// goes on once it is full.
class GifCodes
{
public:
    GifCodes(const GifLayout& layout, std::vector<QRgb>& line) : layout_(layout), line_(line)
    {
        clear_ = 1 << layout.lzwSize;
        end_ = clear_ + 1;
        codeSize_ = layout.lzwSize + 1;
        maxCodeSize_ = 2 * clear_;
        maxCode_ = clear_ + 2;
        for (int i = 0; i < clear_ && i < (1 << kLzwBits); ++i) {
            prefix_[std::size_t(i)] = 0;
            suffix_[std::size_t(i)] = std::int16_t(i);
        }
    }

    // How the codes ended: the frame's last data block came, the file ended within them, or a
    // damaged code stopped them.
    enum class End {
        Frame,
        FileEnd,
        Damage,
        Failed // a read failed, the decode was told to stop, or the reduction failed
    };

    // Reads the data blocks; `row()` takes the next row of the frame from `line`.
    template <typename Row>
    End Run(GifBytes& bytes, Row row, bool& anyData)
    {
        int left = 0;
        for (;;) {
            const int ch = bytes.Next();
            if (ch < 0)
                return bytes.Ended() ? End::FileEnd : End::Failed;
            if (left == 0) {
                if (ch == 0)
                    return End::Frame;
                left = ch;
                continue;
            }
            --left;
            if (bitCount_ != kEnded) {
                accumulator_ |= std::uint32_t(ch) << bitCount_;
                bitCount_ += 8;
                while (bitCount_ >= codeSize_) {
                    const int code = int(accumulator_ & ((1u << codeSize_) - 1));
                    bitCount_ -= codeSize_;
                    accumulator_ >>= codeSize_;
                    const End end = Code(code, row);
                    if (end != End::Frame)
                        return end;
                    if (bitCount_ == kEnded)
                        break;
                }
            }
            anyData = true;
        }
    }

    // The row that the codes reached, which `line` holds as far as they reached it.
    int Y() const { return y_; }

private:
    static constexpr int kEnded = -32768; // after the end code the rest of the data is skipped

    // One code: End::Frame to go on.
    template <typename Row>
    End Code(int code, Row& row)
    {
        if (code == clear_) {
            if (!needFirst_) {
                codeSize_ = layout_.lzwSize + 1;
                maxCodeSize_ = 2 * clear_;
                maxCode_ = clear_ + 2;
            }
            needFirst_ = true;
            return End::Frame;
        }
        if (code == end_) {
            bitCount_ = kEnded;
            return End::Frame;
        }
        if (needFirst_) {
            first_ = old_ = code;
            needFirst_ = false;
            return Put(code, row) ? End::Frame : End::Failed;
        }
        const int in = code;
        int depth = 0;
        if (code >= maxCode_) {
            stack_[std::size_t(depth++)] = std::int16_t(first_);
            code = old_;
        }
        while (code >= clear_ + 2) {
            if (code >= maxCode_ || code == prefix_[std::size_t(code)])
                return End::Damage;
            stack_[std::size_t(depth++)] = suffix_[std::size_t(code)];
            if (depth >= 2 * (1 << kLzwBits))
                return End::Damage;
            code = prefix_[std::size_t(code)];
        }
        if (code < 0 || code >= (1 << kLzwBits))
            return End::Damage;
        first_ = suffix_[std::size_t(code)];
        stack_[std::size_t(depth++)] = std::int16_t(first_);
        if (maxCode_ < (1 << kLzwBits)) {
            prefix_[std::size_t(maxCode_)] = std::int16_t(old_);
            suffix_[std::size_t(maxCode_)] = std::int16_t(first_);
            ++maxCode_;
            if (maxCode_ >= maxCodeSize_ && maxCodeSize_ < (1 << kLzwBits)) {
                maxCodeSize_ *= 2;
                ++codeSize_;
            }
        }
        old_ = in;
        while (depth > 0)
            if (!Put(stack_[std::size_t(--depth)], row))
                return End::Failed;
        return End::Frame;
    }

    // The pixel of one index at the next place; a full row goes on.
    template <typename Row>
    bool Put(int index, Row& row)
    {
        const int width = layout_.size.width();
        if (y_ >= layout_.size.height())
            return true; // codes past the frame's end
        line_[std::size_t(x_)] = layout_.colours[std::size_t(std::uint8_t(index))];
        if (++x_ < width)
            return true;
        x_ = 0;
        ++y_;
        return row();
    }

    const GifLayout& layout_;
    std::vector<QRgb>& line_;
    int clear_ = 0;
    int end_ = 0;
    int codeSize_ = 0;
    int maxCodeSize_ = 0;
    int maxCode_ = 0;
    int first_ = 0;
    int old_ = 0;
    bool needFirst_ = true;
    std::uint32_t accumulator_ = 0;
    int bitCount_ = 0;
    int x_ = 0;
    int y_ = 0;
    std::array<std::int16_t, 1 << kLzwBits> prefix_{};
    std::array<std::int16_t, 1 << kLzwBits> suffix_{};
    std::array<std::int16_t, 2 * (1 << kLzwBits)> stack_{};
};

class GifBands : public BandDecoder
{
public:
    GifBands(int fd, std::int64_t size) : fd_(fd), size_(size) {}

    bool Probe()
    {
        GifBytes bytes(fd_, size_, nullptr);
        // Qt's reader refuses a canvas beyond its allocation limit.
        return ReadGifLayout(bytes, layout_) &&
               std::int64_t(layout_.size.width()) * layout_.size.height() * 4 <= kMaxDecodeBytes;
    }

    QSize StoredSize() const override { return layout_.size; }

    std::int64_t BandBytes() const override
    {
        return std::int64_t(Rows() + 1) * layout_.size.width() * 4 + std::int64_t(sizeof(GifCodes)) +
               std::int64_t(kReadChunk);
    }

    bool Decode(PartReducer& reducer, const std::function<bool()>& stopped) override
    {
        GifBytes bytes(fd_, size_, &stopped);
        GifLayout now;
        // A file rewritten since its header was read is a broken picture.
        if (!ReadGifLayout(bytes, now) || !(now == layout_))
            return false;
        const int width = layout_.size.width();
        const int height = layout_.size.height();
        const int rows = Rows();
        QImage band(width, rows, QImage::Format_ARGB32);
        std::vector<QRgb> line;
        std::unique_ptr<GifCodes> codes;
        try {
            line.assign(std::size_t(width), 0);
            codes = std::make_unique<GifCodes>(layout_, line);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (band.isNull())
            return false;
        int bandFirst = 0;
        int bandRows = 0;
        auto flush = [&] {
            const bool added =
                bandRows == 0 ||
                reducer.AddRows(QImage(band.bits(), width, bandRows, band.bytesPerLine(), band.format()), bandFirst);
            bandFirst += bandRows;
            bandRows = 0;
            return added;
        };
        auto row = [&] {
            std::memcpy(band.scanLine(bandRows), line.data(), std::size_t(width) * sizeof(QRgb));
            std::fill(line.begin(), line.end(), 0);
            return ++bandRows < rows || flush();
        };
        bool anyData = false;
        const GifCodes::End end = codes->Run(bytes, row, anyData);
        // Qt's reader shows the frame when its data ended, when the file ended within it, and when
        // a damaged code came in the last bytes it read: as far as the codes reached, the rest
        // zeroed.
        const bool shown =
            end == GifCodes::End::Frame ||
            (anyData && (end == GifCodes::End::FileEnd || (end == GifCodes::End::Damage && bytes.InLastQtChunk())));
        if (!shown)
            return false;
        for (int y = codes->Y(); y < height; ++y)
            if (!row())
                return false;
        return flush();
    }

private:
    int Rows() const { return BandRows(std::int64_t(layout_.size.width()) * 4, layout_.size.height()); }

    int fd_;
    std::int64_t size_;
    GifLayout layout_;
};

} // namespace

QSize GifDecodedCanvas(int fd, std::int64_t size, std::string* header)
{
    GifBytes bytes(fd, size, nullptr);
    if (header != nullptr) {
        header->clear();
        bytes.Record(header);
    }
    GifLayout layout;
    return ReadGifLayout(bytes, layout, GifLayoutUntil::Canvas) ? layout.size : QSize();
}

std::unique_ptr<BandDecoder> OpenGifBands(int fd, std::int64_t size)
{
    auto gif = std::make_unique<GifBands>(fd, size);
    return gif->Probe() ? std::move(gif) : nullptr;
}
