/*
 * Checks that a slot index is shared by all threads while the value behind it belongs to one
 * thread, and that two slots do not mix. An index is allocated first, used by any thread, and
 * freed at the end.
 */
#include "platform/os/osTls.h"

#include <gtest/gtest.h>

#include <thread>

TEST(OsTls, EachThreadSeesOnlyItsOwnValue)
{
    platform::os::TlsIndex index = 0;
    ASSERT_TRUE(platform::os::tlsAlloc(index));
    EXPECT_EQ(platform::os::tlsGetValue(index), nullptr);

    int mine = 0;
    int theirs = 0;
    ASSERT_TRUE(platform::os::tlsSetValue(index, &mine));

    // Both start with the opposite of what is expected, so the checks after the join fail if the
    // thread never stored its readings.
    void* seenBefore = &mine;
    void* seenAfter = nullptr;
    std::thread other([&] {
        seenBefore = platform::os::tlsGetValue(index);
        platform::os::tlsSetValue(index, &theirs);
        seenAfter = platform::os::tlsGetValue(index);
    });
    other.join();

    EXPECT_EQ(seenBefore, nullptr);
    EXPECT_EQ(seenAfter, &theirs);
    // The other thread's write to the same index must not have reached this one.
    EXPECT_EQ(platform::os::tlsGetValue(index), &mine);
    EXPECT_TRUE(platform::os::tlsFree(index));
}

TEST(OsTls, IndexesAreIndependent)
{
    platform::os::TlsIndex first = 0;
    platform::os::TlsIndex second = 0;
    ASSERT_TRUE(platform::os::tlsAlloc(first));
    ASSERT_TRUE(platform::os::tlsAlloc(second));
    EXPECT_NE(first, second);
    int a = 0;
    int b = 0;
    platform::os::tlsSetValue(first, &a);
    platform::os::tlsSetValue(second, &b);
    EXPECT_EQ(platform::os::tlsGetValue(first), &a);
    EXPECT_EQ(platform::os::tlsGetValue(second), &b);
    platform::os::tlsFree(first);
    platform::os::tlsFree(second);
}
