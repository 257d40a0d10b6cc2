/*
 * Hands out blocks that are aligned to the large page size and advised for huge pages once they
 * hold a large page; smaller ones come from the plain heap. The deleter records which form of
 * operator new made the block.
 */
#include "platform/large_pages.h"

#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vl {

void AdviseLargePages(void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    // first rounds up and last rounds down: begin 0x1FF000 with 4 MiB gives first 0x200000 and
    // last 0x5FF000 rounded down to 0x400000, so exactly one large page is advised.
    const std::uintptr_t first = (begin + kLargePageSize - 1) & ~(kLargePageSize - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kLargePageSize - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // a hint: failure is harmless
#else
    (void)data;
    (void)bytes;
#endif
}

void LargeBlockDelete::operator()(std::byte* block) const noexcept
{
    // The aligned form must be released by the aligned delete, so the flag set in AllocateBlock
    // picks the matching call.
    if (aligned)
        ::operator delete(block, std::align_val_t(kLargePageSize));
    else
        ::operator delete(block);
}

LargeBlock AllocateBlock(std::size_t bytes)
{
    if (bytes < kLargePageSize)
        return LargeBlock(static_cast<std::byte*>(::operator new(bytes)), LargeBlockDelete{false});
    LargeBlock block(static_cast<std::byte*>(::operator new(bytes, std::align_val_t(kLargePageSize))),
                     LargeBlockDelete{true});
    AdviseLargePages(block.get(), bytes);
    return block;
}

} // namespace vl
