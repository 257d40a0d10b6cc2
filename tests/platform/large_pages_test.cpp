#include "platform/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Blocks below and above a large page: the whole room is usable, large ones start on a large
// page, and each goes back the way it came (the sanitizers see a mismatch).
TEST(LargePages, BlocksAreWholeAndLargeOnesAligned)
{
    for (const std::size_t bytes :
         {std::size_t(100), vl::kLargePageSize - 1, vl::kLargePageSize, 3 * vl::kLargePageSize + 123}) {
        vl::LargeBlock block = vl::AllocateBlock(bytes);
        ASSERT_NE(block, nullptr) << bytes;
        std::memset(block.get(), 0x5a, bytes);
        EXPECT_EQ(block[bytes - 1], std::byte{0x5a}) << bytes;
        if (bytes >= vl::kLargePageSize) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % vl::kLargePageSize, 0u) << bytes;
        }
    }
    vl::AdviseLargePages(nullptr, 0); // nothing to advise
}

} // namespace
