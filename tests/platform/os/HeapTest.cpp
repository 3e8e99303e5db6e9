/*
 * Checks that the usable size reported for a malloc block is at least the size requested, from 1
 * to 70000 bytes, and 0 for null.
 */
#include "platform/os/osHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(HeapTest, UsableSizeCoversTheRequestAndNullIsEmpty)
{
    EXPECT_EQ(platform::os::heapBlockUsableSize(nullptr), 0u);
    for (const std::size_t size : {std::size_t{1}, std::size_t{24}, std::size_t{1000}, std::size_t{70000}}) {
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_GE(platform::os::heapBlockUsableSize(block), size) << size;
        std::free(block);
    }
}

} // namespace
