// Reads a file line by line as Windows' text mode does: a line feed ends a line and a carriage
// return just before it is dropped. A UTF-8 byte-order mark at the start is skipped. The first
// read is small, as a header pass needs only the first lines; later reads grow to large blocks,
// so that a long book costs little more than its bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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
    bool Fill();
    void Grow(std::size_t capacity);

    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0; // first unread byte
    std::size_t end_ = 0;   // end of the bytes read
    bool eof_ = false;
    bool atStart_ = true;
    bool holdsStart_ = true; // the buffer begins with the file's first byte
};

} // namespace vl::collections
