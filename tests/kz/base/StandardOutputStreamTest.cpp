/*
 * Checks that the standard output stream sends raw, formatted and typed writes to stdout in call
 * order, and that it counts as valid although it has no position.
 */
#include "kz/base/kzStandardOutputStream.h"

#include <gtest/gtest.h>

#include <cstdarg>

namespace {

// Turns an ordinary variadic call into the va_list that vprintf needs.
int formatThrough(kz::OutputStream& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = out.vprintf(format, args);
    va_end(args);
    return written;
}

TEST(StandardOutputStream, WritesEveryFormToStandardOutputInOrder)
{
    kz::StandardOutputStream out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(out.write("raw\0bytes", 9), 9);
    EXPECT_EQ(out.printf(" %s=%d", "x", 42), 5);
    EXPECT_EQ(formatThrough(out, " [%05.1f]", 2.5), 8);
    // Text mode: typed writes come out as decimal text, strings without their NUL.
    out.writeInt32(-7).writeString("!");
    EXPECT_EQ(out.write(nullptr, 3), 0);
    EXPECT_EQ(out.write("x", 0), 0);
    out.flush();
    // The explicit length keeps the embedded NUL in the expected text: 9 + 5 + 8 + 2 + 1 = 25
    // bytes.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("raw\0bytes x=42 [002.5]-7!", 25));
}

TEST(StandardOutputStream, HasNoPositionAndIsAlwaysValid)
{
    kz::StandardOutputStream out;
    EXPECT_TRUE(out.isValid());
    EXPECT_EQ(out.getFlags(), 0u);
    EXPECT_FALSE(out.setWritePosition(10));
    EXPECT_EQ(out.getWritePosition(), 0);
    EXPECT_EQ(out.getRemaining(), 0);
}

} // namespace
