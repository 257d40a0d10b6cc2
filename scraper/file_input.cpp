#include "scraper/file_input.h"

#include "scraper/mapped_file.h"
#include "scraper/receive_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trawlix {

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

ssize_t ReadSome(int fd, char* into, std::size_t count)
{
    ssize_t got;
    do
        got = ::read(fd, into, count);
    while (got < 0 && errno == EINTR);
    return got;
}

// Text-mode read: each chunk lands at the end of the buffer and is compacted in place, a CR that
// precedes an LF dropped. A CR that ends a chunk stays until the next byte is known.
void ReadAsText(int fd, ReceiveBuffer& buffer)
{
    char* const data = buffer.Data();
    std::size_t stored = 0;
    bool endsWithOpenCr = false;
    while (stored < ReceiveBuffer::kCapacity) {
        const ssize_t got = ReadSome(fd, data + stored, ReceiveBuffer::kCapacity - stored);
        if (got <= 0)
            break;
        const char* source = data + stored;
        const char* const end = source + got;
        char* target = data + stored;
        if (endsWithOpenCr && *source == '\n') {
            target[-1] = '\n';
            ++source;
        }
        endsWithOpenCr = false;
        while (source < end) {
            const auto* cr =
                static_cast<const char*>(std::memchr(source, '\r', static_cast<std::size_t>(end - source)));
            const char* runEnd = cr != nullptr ? cr : end;
            if (target != source)
                std::memmove(target, source, static_cast<std::size_t>(runEnd - source));
            target += runEnd - source;
            source = runEnd;
            if (cr == nullptr)
                break;
            if (cr + 1 == end) {
                *target++ = '\r';
                ++source;
                endsWithOpenCr = true;
            } else if (cr[1] == '\n') {
                *target++ = '\n';
                source += 2;
            } else {
                *target++ = '\r';
                ++source;
            }
        }
        stored = static_cast<std::size_t>(target - data);
    }
    // A full buffer that ends in a CR: an LF right after it still makes the pair one LF.
    char next;
    if (endsWithOpenCr && stored == ReceiveBuffer::kCapacity && ReadSome(fd, &next, 1) == 1 && next == '\n')
        data[stored - 1] = '\n';
    buffer.SetLength(stored);
}

} // namespace

SearchOutcome ReadLocalFile(const std::string& path, const SearchExpression& expression, ResultList& results,
                            const ScrapeOptions& options)
{
    if (options.verbose)
        WriteLine(options.out, "Opening file: " + path);

    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status
    {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || S_ISDIR(status.st_mode)) {
        WriteLine(options.err, "Could not open " + path);
        return SearchOutcome::NotMatched;
    }

    // A regular file without a CR is searched where it lies: the text is then exactly its bytes.
    // Files that report no size (those of /proc) or cannot be mapped are read.
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        const MappedFile mapped(file.Get(),
                                std::min(static_cast<std::size_t>(status.st_size), ReceiveBuffer::kCapacity));
        const std::string_view bytes = mapped.Bytes();
        if (!bytes.empty() && std::memchr(bytes.data(), '\r', bytes.size()) == nullptr)
            return RunSearchLoop(UpToFirstZero(bytes), expression, results, options);
    }

    ReceiveBuffer buffer;
    if (!buffer.Allocate()) {
        WriteLine(options.err, "Error could not allocate memory");
        return SearchOutcome::NotMatched;
    }
    if (S_ISREG(status.st_mode))
        buffer.Prefault(static_cast<std::size_t>(status.st_size));
    ReadAsText(file.Get(), buffer);
    return RunSearchLoop(buffer.Text(), expression, results, options);
}

} // namespace trawlix
