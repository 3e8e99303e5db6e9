#include "platform/window/winCapsLock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Without a display there is no keyboard to ask: Caps Lock reads as off, every time.
TEST(CapsLock, OffWithoutADisplay)
{
    if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0')
        GTEST_SKIP() << "a display is open: the state is the keyboard's";
    EXPECT_FALSE(platform::window::isCapsLockOn());
    EXPECT_FALSE(platform::window::isCapsLockOn());
}

} // namespace
