// What libFuzzer targets share: the check of an invariant, a flag of the target's own on the
// fuzzer's command line, and the input as a file that the code under test opens by its name.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

} // namespace vl::fuzz
