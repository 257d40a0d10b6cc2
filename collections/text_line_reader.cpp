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
    begin_ = end_ = 0;
    eof_ = false;
    atStart_ = holdsStart_ = true;
    Grow(kFirstRead);
    return true;
}

void TextLineReader::Rewind()
{
    begin_ = 0;
    atStart_ = true;
    if (holdsStart_)
        return;
    end_ = 0;
    eof_ = false;
    holdsStart_ = true;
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

// Moves the unread bytes to the front and reads more after them. The buffer doubles up to a
// block while reads fill it, and beyond for a line longer than it. False when nothing more could
// be read.
bool TextLineReader::Fill()
{
    if (eof_)
        return false;
    const bool filled = end_ == capacity_;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        holdsStart_ = false;
    }
    if (end_ == capacity_ || (filled && capacity_ < kBlockSize))
        Grow(capacity_ * 2);
    for (;;) {
        const ssize_t got = read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            eof_ = true; // a read error ends the file, as a failing stream does
            return false;
        }
        end_ += static_cast<std::size_t>(got);
        return true;
    }
}

bool TextLineReader::Next(std::string_view& line)
{
    if (fd_ < 0)
        return false;
    if (atStart_) {
        while (end_ - begin_ < 3 && Fill()) {
        }
        if (end_ - begin_ >= 3 && std::memcmp(buffer_.get() + begin_, "\xEF\xBB\xBF", 3) == 0)
            begin_ += 3;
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
