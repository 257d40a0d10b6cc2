#pragma once
// The first bytes of a regular file mapped read-only, so that a search reads them where they lie
// in the page cache: no copy, and no fresh memory to clear. Should the file shrink while it is
// mapped, its pages past the new end read as zero bytes instead of ending the program with
// SIGBUS. One mapping at a time: a second one fails while the first stands.

#include <cstddef>
#include <string_view>

namespace trawlix {

class MappedFile
{
public:
    // Maps the first `length` bytes of the open file `fd`; Bytes() is empty when that fails.
    MappedFile(int fd, std::size_t length);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view Bytes() const { return {start_, length_}; }

private:
    char* start_ = nullptr;
    std::size_t length_ = 0;
    std::size_t mappedLength_ = 0; // whole pages
};

} // namespace trawlix
