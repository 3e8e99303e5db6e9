/*
 * Pins down how String, StringStream and OutputFormat treat text at its edges: null against empty,
 * a source that overlaps its target, growth, truncation and number formatting. Objects are built
 * locally and compared through their C strings, lengths and capacities. OutputFormat works on
 * plain char arrays, where the limit passed in counts characters without the terminator. Its last
 * case goes past the limit on purpose and reads the failed check back from the fixture's m_checks.
 */
#include "ViroriDeze/Platform/Core/OutputFormat.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/StringStream.h"

#include "SdkTestFixture.h"

#include <cstring>
#include <string>

namespace {

using namespace Vexmar;
using StringTest = vxtest::SdkTest;

TEST_F(StringTest, NullAndEmptyAreDistinctAndCopiesAreDeep)
{
    const String empty;
    const String null(nullptr);
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(empty.GetLength(), 0u);
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.GetLength(), 0u);

    String text("abc");
    EXPECT_EQ(text.GetCapacity(), 4u) << "a copy of n characters has capacity n + 1";
    String copy(text);
    EXPECT_NE(copy.CStr(), text.CStr());
    text = text;
    EXPECT_STREQ(text.CStr(), "abc");
    // The source points into the buffer that the assignment replaces, so the characters must be
    // copied before that buffer is released or overwritten.
    text = text.CStr() + 1; // a tail of its own characters
    EXPECT_STREQ(text.CStr(), "bc");
    text = null;
    EXPECT_TRUE(text.IsNull());
    EXPECT_STREQ(copy.CStr(), "abc");
}

TEST_F(StringTest, ConcatenationFindPrefixAndCase)
{
    const String abc("abc");
    const String null(nullptr);
    EXPECT_STREQ((abc + "def").CStr(), "abcdef");
    EXPECT_STREQ(("x" + abc).CStr(), "xabc");
    EXPECT_STREQ((abc + "").CStr(), "abc");
    EXPECT_STREQ((null + "def").CStr(), "def");
    // An empty left side yields a copy of the right one, so null survives here, while "abc" + null
    // keeps the left text.
    EXPECT_TRUE((String("") + null).IsNull()) << "a copy of the other side, which is null";
    EXPECT_STREQ((abc + null).CStr(), "abc");
    String joined("ab");
    joined += "cd";
    joined += String("ef");
    EXPECT_STREQ(joined.CStr(), "abcdef");

    // Find returns the index of the first match or -1. An empty needle counts as not found, unlike
    // strstr, which would match it at the start.
    const struct {
        const char* m_text;
        const char* m_needle;
        int m_expected;
    } finds[] = {{"hello world", "world", 6}, {"hello", "hello", 0}, {"hello", "xyz", -1},
                 {"hello", "", -1},           {"", "a", -1},           {nullptr, "a", -1},
                 {"hello", nullptr, -1}};
    for (const auto& f : finds)
        EXPECT_EQ(String(f.m_text).Find(f.m_needle), f.m_expected) << (f.m_text ? f.m_text : "(null)");

    EXPECT_STREQ(String("abcdef").Prefix(3).CStr(), "abc");
    EXPECT_STREQ(String("ab").Prefix(5).CStr(), "ab");
    String mixed("MiXeD 123");
    mixed.ToLowerCase();
    EXPECT_STREQ(mixed.CStr(), "mixed 123");
    String reserved("gone");
    // Reserve drops the old text. Capacity includes the terminator, so 64 leaves room for 63
    // characters.
    reserved.Reserve(64);
    EXPECT_EQ(reserved.GetCapacity(), 64u);
    EXPECT_EQ(reserved.GetLength(), 0u);

    EXPECT_TRUE(String::AreEqual(nullptr, ""));
    EXPECT_TRUE(String::AreEqual("a", "a"));
    EXPECT_FALSE(String::AreEqual("a", "A"));
    EXPECT_FALSE(String::AreEqual("a", nullptr));
}

TEST_F(StringTest, FormatCutsAt4095Characters)
{
    String text;
    text.Format("%s-%d", "n", 7);
    EXPECT_STREQ(text.CStr(), "n-7");
    const std::string big(5000, 'z');
    text.Format("%s", big.c_str());
    EXPECT_EQ(text.GetLength(), 4095u);
}

TEST_F(StringTest, StreamGrowsByHalfAndFormatsNumbers)
{
    StringStream stream;
    EXPECT_EQ(stream.GetCapacity(), 256u);
    // 300 characters do not fit in 256, and one growth by half, 256 + 128 = 384, is enough.
    const std::string chars(300, 'c');
    stream << chars.c_str();
    EXPECT_EQ(stream.GetCapacity(), 384u);
    EXPECT_EQ(std::string(stream.CStr()), chars);
    // The 600 characters exceed 384, so the old buffer has to stay readable until its text has
    // been copied.
    stream << stream; // its own text, while it grows again
    EXPECT_EQ(std::string(stream.CStr()), chars + chars);

    StringStream numbers;
    // Hex and Dec hold until changed. The 1 and 40 have no separator and read as 140; a negative
    // number in hex shows the width of its type, 8 digits for int and 16 for qInt64.
    numbers << Hex << 255u << " " << Dec << 255u << " " << -3 << " " << qUnsignedInt64(1) << 40 << " "
            << qInt64(-1) << " " << Hex << -1 << " " << qInt64(-1) << " " << true << " " << false;
    EXPECT_STREQ(numbers.CStr(), "0xff 255 -3 140 -1 0xffffffff 0xffffffffffffffff true false");

    StringStream options;
    options.SetShowBase(false);
    options.SetBoolAlpha(false);
    options << Hex << 255u << " " << true << " " << static_cast<const char*>(nullptr) << " " << String(nullptr)
            << EndLine;
    EXPECT_STREQ(options.CStr(), "ff 1 (null) (null)\n");

    StringStream pointer;
    pointer << reinterpret_cast<const void*>(std::uintptr_t(0x123456789ABCull));
    EXPECT_STREQ(pointer.CStr(), "0x123456789abc") << "every bit of the address";
}

TEST_F(StringTest, OutputFormatPrimitivesStayWithinTheirLimit)
{
    char buffer[16] = "ab";
    // The result counts the characters added, 4, not the new length of 6.
    EXPECT_EQ(OutputFormat::AppendPrintf(buffer, 10, "%d", 1234), 4);
    EXPECT_STREQ(buffer, "ab1234");
    EXPECT_EQ(OutputFormat::AppendPrintf(buffer, 10, "%s", "xyzwv"), -1) << "6 + 5 > 10";
    EXPECT_STREQ(buffer, "ab1234xyzw") << "kept as far as it fitted";
    OutputFormat::AppendText(buffer, 10, "more");
    EXPECT_STREQ(buffer, "ab1234xyzw");
    EXPECT_EQ(OutputFormat::ResetPrintf(buffer, 10, "%s", "new"), 3);
    EXPECT_STREQ(buffer, "new");

    char group[16] = "";
    OutputFormat::AppendOpen(group, 15);
    OutputFormat::CloseGroupText(group, 15);
    EXPECT_STREQ(group, "") << "a lone ( goes";
    // Closing turns the trailing | into ") ", so the indent of 3 then leaves four spaces in all.
    OutputFormat::AppendText(group, 15, "(Info|");
    OutputFormat::CloseGroupText(group, 15);
    EXPECT_STREQ(group, "(Info) ");
    OutputFormat::AppendIndent(group, 15, 3);
    EXPECT_STREQ(group, "(Info)    ");

    // The 10 characters already there exceed the limit of 5, so the check fails and nothing is
    // measured as fitting.
    char overfull[16] = "0123456789";
    EXPECT_EQ(OutputFormat::AppendPrintf(overfull, 5, "%s", "x"), -1);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"uiMaxChars >= uiStrLen"});
}

} // namespace
