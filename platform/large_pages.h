// Memory for large arrays that are filled soon after they are made. The system is asked to back
// them with large pages where it offers that on request: the first write to each 2 MiB then
// costs one page fault instead of 512, and in a virtual machine those faults can be most of the
// time it takes to fill a fresh array of tens of megabytes.
#pragma once

#include <cstddef>
#include <memory>

namespace vl {

inline constexpr std::size_t kLargePageSize = std::size_t(2) << 20;

// Advises large pages for the whole large pages within [data, data + bytes); does nothing where
// the system has no such advice.
void AdviseLargePages(void* data, std::size_t bytes);

struct LargeBlockDelete
{
    bool aligned = false;
    void operator()(std::byte* block) const noexcept;
};
using LargeBlock = std::unique_ptr<std::byte[], LargeBlockDelete>;

// Uninitialised room for `bytes`: aligned to a large page and advised for large pages when it
// holds one or more, else from the ordinary heap.
LargeBlock AllocateBlock(std::size_t bytes);

} // namespace vl
