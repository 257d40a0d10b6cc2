// Reads a file line by line as Windows' text mode does: a line feed ends a line and a carriage
// return just before it is dropped. A UTF-8 byte-order mark at the start is skipped; a UTF-16 or
// UTF-32 one makes the lines UTF-8, converted as they are read. The first read is small, as a
// header pass needs only the first lines; later reads grow to large blocks, so that a long book
// costs little more than its bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text_encoding.h"

namespace vl::collections {

class TextLineReader
{
public:
    TextLineReader() = default;
    ~TextLineReader();
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;

    // False when the path is not a readable regular file.
    bool Open(const std::string& path);
    // The next line without its line end; valid until the next call. False at the end.
    bool Next(std::string_view& line);
    // Back to the first line; no read again while the buffer still holds the file's start.
    void Rewind();

private:
    // Reads the file's first bytes and settles how the rest is read.
    void TakeByteOrderMark();
    bool Fill();
    // One read from the file to the end of the buffer: bytes as they are, or converted.
    bool ReadMore();
    // Appends converted text, the pending end of the file's text too when `atEnd`; false when
    // nothing was appended.
    bool AppendConverted(std::string_view bytes, bool atEnd);
    void Grow(std::size_t capacity);

    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0; // first unread byte
    std::size_t end_ = 0;   // end of the bytes read
    bool eof_ = false;
    bool lastReadFull_ = false; // the last read got all it asked for: more is likely to follow
    bool atStart_ = true;
    bool holdsStart_ = true;    // the buffer begins with the file's first byte
    std::size_t textStart_ = 0; // where the text begins in the buffer, after a UTF-8 mark
    std::optional<vl::UnicodeToUtf8> converter_;
    std::string raw_;       // a read of UTF-16 or UTF-32 bytes
    std::string converted_; // that read as UTF-8
};

} // namespace vl::collections
