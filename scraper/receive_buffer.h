#pragma once
// The one block per run that the page or file is read into. One byte stays free for the zero
// byte after the data; whatever does not fit is not read, and nothing reports the cut.

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace trawlix {

class ReceiveBuffer {
public:
    static constexpr std::size_t kSize = 2097152;
    static constexpr std::size_t kCapacity = kSize - 1;

    // False when the memory cannot be had.
    bool Allocate()
    {
        data_.reset(new (std::nothrow) char[kSize]);
        length_ = 0;
        return data_ != nullptr;
    }

    char* Data() { return data_.get(); }
    std::size_t Length() const { return length_; }
    std::size_t Room() const { return kCapacity - length_; }
    void SetLength(std::size_t length) { length_ = length; }

    // Writes the end marker and returns the text a search sees: up to the first zero byte.
    std::string_view Text()
    {
        data_[length_] = '\0';
        const void* zero = std::memchr(data_.get(), '\0', length_);
        const std::size_t length =
            zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - data_.get())
                            : length_;
        return {data_.get(), length};
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t length_ = 0;
};

} // namespace trawlix
