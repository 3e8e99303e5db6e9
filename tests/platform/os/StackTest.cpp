/*
 * Captures the call stack through a helper and checks skipping, the capacity limit, a null buffer
 * and the text made for a code address.
 */
#include "platform/os/osStack.h"

#include <gtest/gtest.h>

namespace {

namespace os = platform::os;

__attribute__((noinline)) int captureHere(void** frames, int capacity, int skip)
{
    return os::captureCallStack(frames, capacity, skip);
}

TEST(Stack, CapturesTheCallersFramesAndDescribesThem)
{
    void* frames[16];
    const int count = captureHere(frames, 16, 0);
    ASSERT_GE(count, 2);
    // Skipping one frame drops the innermost caller.
    void* skipped[16];
    const int skippedCount = captureHere(skipped, 16, 1);
    ASSERT_GE(skippedCount, 1);
    // The two captures return to different places in this function, so these entries can match
    // only if they lie above it.
    EXPECT_EQ(skipped[0], frames[1]);
    EXPECT_EQ(captureHere(frames, 1, 0), 1);
    EXPECT_EQ(captureHere(nullptr, 4, 0), 0);

    const std::string text = os::describeCodeAddress(frames[0]);
    EXPECT_NE(text.find('!'), std::string::npos) << text;
    EXPECT_EQ(os::describeCodeAddress(reinterpret_cast<const void*>(0x10)), "0x10");
}

} // namespace
