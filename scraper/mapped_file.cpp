#include "scraper/mapped_file.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace trawlix {

namespace {

// The mapping under watch, read by the signal handler.
std::atomic<char*> watchedStart{nullptr};
std::atomic<std::size_t> watchedLength{0};
std::size_t pageSize = 0;
struct sigaction previousAction
{};

// A read past the end of a file that shrank under its mapping raises SIGBUS. From the page that
// faulted to the end of the mapping, zero pages take the file's place, and the read is retried.
// Any other SIGBUS goes to the handler that was there before, as if this one had never been.
void OnBusError(int signal, siginfo_t* info, void* context)
{
    char* const start = watchedStart.load();
    const std::size_t length = watchedLength.load();
    auto* const address = static_cast<char*>(info->si_addr);
    if (info->si_code > 0 && start != nullptr && address >= start && address < start + length) {
        auto* const page = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(address) & ~(pageSize - 1));
        // mmap is a plain system call here, safe in a handler.
        if (::mmap(page, static_cast<std::size_t>(start + length - page), PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
            return;
    }
    ::sigaction(SIGBUS, &previousAction, nullptr);
    if (info->si_code <= 0)
        ::raise(signal); // sent, not a fault: a retried read would not bring it back
    (void)context;
}

} // namespace

MappedFile::MappedFile(int fd, std::size_t length)
{
    if (length == 0)
        return;
    char* expected = nullptr;
    // The slot is taken first, so that the handler never sees a mapping it does not own.
    if (!watchedStart.compare_exchange_strong(expected, reinterpret_cast<char*>(1)))
        return;
    pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t mapped = (length + pageSize - 1) / pageSize * pageSize;
    void* block = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    struct sigaction action
    {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (block == MAP_FAILED || ::sigaction(SIGBUS, &action, &previousAction) != 0) {
        if (block != MAP_FAILED)
            ::munmap(block, mapped);
        watchedStart.store(nullptr);
        return;
    }
    start_ = static_cast<char*>(block);
    length_ = length;
    mappedLength_ = mapped;
    watchedLength.store(mapped);
    watchedStart.store(start_);
}

MappedFile::~MappedFile()
{
    if (start_ == nullptr)
        return;
    ::sigaction(SIGBUS, &previousAction, nullptr);
    watchedLength.store(0);
    watchedStart.store(nullptr);
    ::munmap(start_, mappedLength_);
}

} // namespace trawlix
