// Reads a file line by line as Windows' text mode does: a line feed ends a line and a carriage
// return just before it is dropped. A UTF-8 byte-order mark at the start is skipped. Reads in
// large blocks, so that a long book costs little more than its bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
    // Back to the first line.
    void Rewind();

private:
    bool Fill();

    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t begin_ = 0; // first unread byte
    std::size_t end_ = 0;   // end of the bytes read
    bool eof_ = false;
    bool atStart_ = true;
};

} // namespace vl::collections
