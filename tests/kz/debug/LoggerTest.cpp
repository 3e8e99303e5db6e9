#include "kz/debug/kzLogger.h"

#include <gtest/gtest.h>

TEST(Logger, WritesTheFormattedMessageToStandardError)
{
    testing::internal::CaptureStderr();
    kz::Logger::log(1, 1, 4, __FILE__, "LoggerTest", __LINE__, "value=%d name=%s\n", 42, "x");
    kz::Logger::log(1, 1, 2, __FILE__, "LoggerTest", __LINE__, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "value=42 name=x\n");
}
