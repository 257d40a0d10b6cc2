// What libFuzzer targets share: the check of an invariant, a flag of the target's own on the
// fuzzer's command line, and the input as a file that the code under test opens by its name.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace vl::fuzz {

inline void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// From LLVMFuzzerInitialize: `flag` joins the command line before libFuzzer reads it.
inline void AddFuzzerFlag(int* argc, char*** argv, const char* flag)
{
    static char** arguments = new char*[std::size_t(*argc) + 2];
    for (int i = 0; i < *argc; ++i)
        arguments[i] = (*argv)[i];
    arguments[*argc] = const_cast<char*>(flag);
    arguments[*argc + 1] = nullptr;
    *argc += 1;
    *argv = arguments;
}

// The input as a file in memory, for the length of one run: opened by its path like any other.
class InputFile
{
public:
    InputFile(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("input", MFD_CLOEXEC))
    {
        Require(fd_ >= 0, "a memory file");
        Require(write(fd_, data, size) == ssize_t(size), "the input written");
    }
    ~InputFile() { close(fd_); }
    // The same file rewritten in place with other bytes, as an editor saving over it would.
    void Rewrite(const std::uint8_t* data, std::size_t size)
    {
        Require(ftruncate(fd_, 0) == 0 && pwrite(fd_, data, size, 0) == ssize_t(size), "the input rewritten");
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

// An input that starts with "VL-REWRITE" and a 4-byte little-endian length holds two files: the
// first, of that length, is opened, then rewritten in place with the second.
struct RewriteInput
{
    const std::uint8_t* before;
    std::size_t beforeSize;
    const std::uint8_t* after;
    std::size_t afterSize;
};

inline std::optional<RewriteInput> AsRewriteInput(const std::uint8_t* data, std::size_t size)
{
    static constexpr char kTag[] = "VL-REWRITE";
    constexpr std::size_t kTagSize = sizeof kTag - 1;
    if (size < kTagSize + 4 || std::memcmp(data, kTag, kTagSize) != 0)
        return std::nullopt;
    const std::uint8_t* length = data + kTagSize;
    const std::size_t first = std::size_t(length[0]) | (std::size_t(length[1]) << 8) | (std::size_t(length[2]) << 16) |
                              (std::size_t(length[3]) << 24);
    const std::uint8_t* files = length + 4;
    const std::size_t both = size - kTagSize - 4;
    if (first > both)
        return RewriteInput{files, 0, files, 0}; // nothing to open
    return RewriteInput{files, first, files + first, both - first};
}

} // namespace vl::fuzz
