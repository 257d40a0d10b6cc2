#include "collections/text_line_reader.h"

#include "utility/zk_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vl::collections {
namespace {
// Enough for a header pass, which reads the first lines of every book in a folder.
constexpr std::size_t kFirstRead = 4096;
// Under the allocator's mapping threshold (process_setup.h): each book's buffer is then taken from
// the heap, where the last one was, rather than from a fresh mapping whose every page faults in.
constexpr std::size_t kBlockSize = 64 << 10;
// Room that a converting read keeps for what a code unit left over from the read before adds.
constexpr std::size_t kConversionMargin = 8;
} // namespace

TextLineReader::~TextLineReader()
{
    if (fd_ >= 0)
        close(fd_);
}

bool TextLineReader::Open(const std::string& path)
{
    // Only regular files are books, and a pipe among them never stalls the read.
    fd_ = ZK_OpenRegularFile(path);
    if (fd_ < 0)
        return false;
    begin_ = end_ = textStart_ = 0;
    eof_ = lastReadFull_ = false;
    atStart_ = holdsStart_ = true;
    converter_.reset();
    Grow(kFirstRead);
    return true;
}

void TextLineReader::Rewind()
{
    begin_ = textStart_;
    if (holdsStart_)
        return;
    begin_ = end_ = textStart_ = 0;
    eof_ = lastReadFull_ = false;
    atStart_ = holdsStart_ = true;
    converter_.reset();
    if (fd_ >= 0)
        lseek(fd_, 0, SEEK_SET);
}

void TextLineReader::Grow(std::size_t capacity)
{
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (end_ > 0)
        std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
}

void TextLineReader::TakeByteOrderMark()
{
    while (end_ < 4 && Fill()) {
    }
    const vl::ByteOrderMark mark = vl::FindByteOrderMark(std::string_view(buffer_.get(), end_));
    if (mark.encoding == vl::TextEncoding::Utf8) {
        textStart_ = mark.length;
    } else if (mark.encoding != vl::TextEncoding::Bytes) {
        converter_.emplace(mark.encoding);
        const std::string first(buffer_.get() + mark.length, end_ - mark.length);
        end_ = 0;
        AppendConverted(first, eof_);
    }
    begin_ = textStart_;
}

// Moves the unread bytes to the front and reads more after them. The buffer doubles up to a
// block while reads fill it, and beyond for a line longer than it. False when nothing more could
// be read.
bool TextLineReader::Fill()
{
    if (eof_)
        return false;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        holdsStart_ = false;
    }
    const std::size_t minimumRoom = converter_ ? 2 * kConversionMargin : 1;
    if (capacity_ - end_ < minimumRoom || (lastReadFull_ && capacity_ < kBlockSize))
        Grow(capacity_ * 2);
    return ReadMore();
}

bool TextLineReader::ReadMore()
{
    for (;;) {
        const std::size_t room = capacity_ - end_;
        char* into = buffer_.get() + end_;
        std::size_t ask = room;
        if (converter_) {
            // As many bytes as fit once converted: UTF-16 grows by half at most (three bytes of
            // UTF-8 for two), UTF-32 not at all.
            ask = room - kConversionMargin;
            if (!converter_->IsUtf32())
                ask = ask * 2 / 3;
            if (raw_.size() < ask)
                raw_.resize(ask);
            into = raw_.data();
        }
        const ssize_t got = read(fd_, into, ask);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            eof_ = true; // a read error ends the file, as a failing stream does
            lastReadFull_ = false;
            return converter_ && AppendConverted({}, true);
        }
        lastReadFull_ = static_cast<std::size_t>(got) == ask;
        if (!converter_) {
            end_ += static_cast<std::size_t>(got);
            return true;
        }
        if (AppendConverted(std::string_view(raw_.data(), static_cast<std::size_t>(got)), false))
            return true;
        // Only part of one code unit came: read on.
    }
}

bool TextLineReader::AppendConverted(std::string_view bytes, bool atEnd)
{
    converted_.clear();
    converter_->Append(bytes, converted_);
    if (atEnd)
        converter_->Finish(converted_);
    if (converted_.empty())
        return false;
    std::size_t capacity = capacity_;
    while (capacity - end_ < converted_.size())
        capacity *= 2;
    if (capacity != capacity_)
        Grow(capacity);
    std::memcpy(buffer_.get() + end_, converted_.data(), converted_.size());
    end_ += converted_.size();
    return true;
}

bool TextLineReader::Next(std::string_view& line)
{
    if (fd_ < 0)
        return false;
    if (atStart_) {
        TakeByteOrderMark();
        atStart_ = false;
    }
    std::size_t searchFrom = begin_;
    for (;;) {
        const void* found = std::memchr(buffer_.get() + searchFrom, '\n', end_ - searchFrom);
        if (found != nullptr) {
            const std::size_t lineEnd = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.get());
            std::size_t length = lineEnd - begin_;
            if (length > 0 && buffer_[lineEnd - 1] == '\r')
                --length;
            line = std::string_view(buffer_.get() + begin_, length);
            begin_ = lineEnd + 1;
            return true;
        }
        const std::size_t scanned = end_ - begin_;
        if (!Fill())
            break;
        searchFrom = begin_ + scanned;
    }
    if (begin_ == end_)
        return false;
    // The last line has no line end.
    line = std::string_view(buffer_.get() + begin_, end_ - begin_);
    begin_ = end_;
    return true;
}

} // namespace vl::collections
