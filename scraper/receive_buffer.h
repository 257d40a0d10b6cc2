#pragma once
// The one block per run that the page or file is read into. One byte stays free for the zero
// byte after the data; whatever does not fit is not read, and nothing reports the cut.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <sys/mman.h>

namespace trawlix {

// What a search sees of received or read bytes: the text before the first zero byte.
inline std::string_view UpToFirstZero(std::string_view bytes)
{
    const void* zero = std::memchr(bytes.data(), '\0', bytes.size());
    return zero != nullptr ? bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()))
                           : bytes;
}

class ReceiveBuffer
{
public:
    static constexpr std::size_t kSize = 2097152;
    static constexpr std::size_t kCapacity = kSize - 1;

    ReceiveBuffer() = default;
    ~ReceiveBuffer()
    {
        if (data_ != nullptr)
            munmap(data_, kSize);
    }
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;

    // False when the memory cannot be had.
    bool Allocate()
    {
        void* block = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data_ = block != MAP_FAILED ? static_cast<char*>(block) : nullptr;
        length_ = 0;
        return data_ != nullptr;
    }

    // Maps the pages for the first `bytes` in one call rather than a fault per page while the
    // text arrives (a hint: kernels without it fault them in as usual).
    void Prefault(std::size_t bytes)
    {
#ifdef MADV_POPULATE_WRITE
        const std::size_t page = 4096;
        const std::size_t length = std::min(kSize, (bytes + 1 + page - 1) / page * page);
        madvise(data_, length, MADV_POPULATE_WRITE);
#else
        (void)bytes;
#endif
    }

    char* Data()
    {
        return data_;
    }
    std::size_t Length() const
    {
        return length_;
    }
    std::size_t Room() const
    {
        return kCapacity - length_;
    }
    void SetLength(std::size_t length)
    {
        length_ = length;
    }

    // Writes the end marker and returns the text a search sees: up to the first zero byte.
    std::string_view Text()
    {
        data_[length_] = '\0';
        return UpToFirstZero({data_, length_});
    }

private:
    char* data_ = nullptr;
    std::size_t length_ = 0;
};

} // namespace trawlix
