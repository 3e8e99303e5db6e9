/*
 * Exercises text conversion between Latin-1 and UTF-8, plain copies, and hex text in both
 * directions. Destination sizes count the terminating NUL, and the tests use buffers that are just
 * large enough or slightly too small to fix what is cut. Log lines and failed checks are read
 * through the fixture, which separates silent cuts from reported ones.
 */
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/StringConversion.h"
#include "ViroriDeze/Platform/Core/StringConverter.h"

#include "SdkTestFixture.h"

#include <string>

namespace {

using namespace Vexmar;
using StringConversionTest = vxtest::SdkTest;

TEST_F(StringConversionTest, Latin1ToUtf8OfEveryByteMatchesTheStandardCodec)
{
    std::string latin1;
    for (int b = 1; b < 256; ++b)
        latin1 += static_cast<char>(b);
    char utf8[600];
    StringConversion::Latin1ToUtf8(latin1.c_str(), utf8, sizeof(utf8));

    // The standard Latin-1 codec's UTF-8 bytes of 1..255 (byte 0 would end the text).
    const char* codecHex =
        "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F202122232425262728292A2B2C2D2E2F30"
        "3132333435363738393A3B3C3D3E3F404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F60"
        "6162636465666768696A6B6C6D6E6F707172737475767778797A7B7C7D7E7FC280C281C282C283C284C285C286C287C2"
        "88C289C28AC28BC28CC28DC28EC28FC290C291C292C293C294C295C296C297C298C299C29AC29BC29CC29DC29EC29FC2"
        "A0C2A1C2A2C2A3C2A4C2A5C2A6C2A7C2A8C2A9C2AAC2ABC2ACC2ADC2AEC2AFC2B0C2B1C2B2C2B3C2B4C2B5C2B6C2B7C2"
        "B8C2B9C2BAC2BBC2BCC2BDC2BEC2BFC380C381C382C383C384C385C386C387C388C389C38AC38BC38CC38DC38EC38FC3"
        "90C391C392C393C394C395C396C397C398C399C39AC39BC39CC39DC39EC39FC3A0C3A1C3A2C3A3C3A4C3A5C3A6C3A7C3"
        "A8C3A9C3AAC3ABC3ACC3ADC3AEC3AFC3B0C3B1C3B2C3B3C3B4C3B5C3B6C3B7C3B8C3B9C3BAC3BBC3BCC3BDC3BEC3BF";
    qByte expectedBytes[400];
    const qUnsignedInt32 count = StringConversion::HexToBytes(codecHex, expectedBytes, sizeof(expectedBytes));
    // 127 single-byte characters and 128 two-byte ones make 127 + 256 = 383 bytes. The assertion
    // guards the comparison below, as the expected bytes come from HexToBytes, which is itself
    // under test.
    ASSERT_EQ(count, 383u);
    const std::string expected(reinterpret_cast<const char*>(expectedBytes), count);
    EXPECT_EQ(std::string(utf8), expected);

    // A two-byte form that does not fit beside the NUL is left out.
    char small[2] = {'x', 'x'};
    // 0xE9 becomes C3 A9 and needs three bytes with the NUL, so nothing fits in two. The buffer
    // starts filled with 'x' to show that the terminator is still written.
    StringConversion::Latin1ToUtf8("\xE9", small, sizeof(small));
    EXPECT_STREQ(small, "");
    char three[3];
    StringConversion::Latin1ToUtf8("a\xE9", three, sizeof(three));
    EXPECT_STREQ(three, "a");
}

TEST_F(StringConversionTest, Utf8ToLatin1TakesTwoByteFormsAndRefusesTheRest)
{
    // A null m_line means that no log line is expected. On a bad byte the whole output is emptied,
    // even the valid "ab" before it, and the warning gives the byte index where the bad form
    // starts: 2 for both a stray continuation byte and a lead byte without its second half.
    const struct {
        const char* m_utf8;
        const char* m_latin1;
        const char* m_line;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xE9", nullptr},
        {"\xC3\xA9", "\xE9", nullptr},
        {"plain", "plain", nullptr},
        {"\xE2\x82\xAC", "", "(Warning) Utf8ToLatin1: Index of bad character 0, char = 0xe2"},
        {"ab\x80", "", "(Warning) Utf8ToLatin1: Index of bad character 2, char = 0x80"},
        {"ab\xC3", "", "(Warning) Utf8ToLatin1: Index of bad character 2, char = 0xc3"},
    };
    for (const auto& c : cases) {
        // Prefilled so that an empty result proves the function wrote to it.
        char latin1[32] = "untouched";
        StringConversion::Utf8ToLatin1(c.m_utf8, latin1, sizeof(latin1));
        EXPECT_STREQ(latin1, c.m_latin1) << c.m_utf8;
        EXPECT_EQ(m_log.take(), c.m_line ? std::vector<std::string>{c.m_line} : std::vector<std::string>{})
            << c.m_utf8;
    }
    char cut[3];
    // A short destination cuts without a failed check: the take() below finds only the one from
    // the null source.
    StringConversion::Utf8ToLatin1("abcdef", cut, sizeof(cut));
    EXPECT_STREQ(cut, "ab");
    StringConversion::Utf8ToLatin1(nullptr, cut, sizeof(cut));
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"szSrc && szDest"});
}

TEST_F(StringConversionTest, ConverterAreasAndCuts)
{
    StringConverter converter;
    converter.FromLatin1("d\xE9j\xE0");
    // Four characters at up to two bytes each, plus the NUL, give 9.
    EXPECT_EQ(converter.GetCapacity(), 9u);
    EXPECT_STREQ(converter.GetText(), "d\xC3\xA9j\xC3\xA0");
    char back[8];
    converter.ToLatin1(back, sizeof(back));
    EXPECT_STREQ(back, "d\xE9j\xE0");
    // The limit includes the NUL: 'd', C3, A9 and the terminator fill the four bytes, so 'j' is
    // dropped.
    EXPECT_EQ(converter.CutTo(4), 4u);
    EXPECT_STREQ(converter.GetText(), "d\xC3\xA9");
    EXPECT_EQ(StringConverter(5).GetCapacity(), 15u);
}

TEST_F(StringConversionTest, CopiesAndHexText)
{
    char dest[4];
    StringConversion::CopyAToT("abc", dest, sizeof(dest));
    EXPECT_STREQ(dest, "abc");
    // Length 4 is not below size 4, so the check is recorded, yet the copy still goes ahead,
    // shortened to three characters.
    StringConversion::CopyTToA("abcd", dest, sizeof(dest));
    EXPECT_STREQ(dest, "abc") << "cut to fit after the failed check";
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"_tcslen(szTSrc) < uiDestLength"});
    char* copy = nullptr;
    StringConversion::CopyToNewArray("hello", &copy);
    EXPECT_STREQ(copy, "hello");
    // The size includes the NUL, 5 + 1, and must be read before the array is released.
    EXPECT_EQ(qSpecialArraySize(copy), 6u);
    qSpecialDeleteArray(copy);

    const qByte bytes[] = {0x00, 0x1F, 0xAB, 0xFF};
    char hex[16];
    EXPECT_EQ(StringConversion::BytesToHex(bytes, 4, hex, sizeof(hex)), 8u);
    EXPECT_STREQ(hex, "001FABFF");
    char shortHex[6];
    // Only whole pairs are written: two take 4 characters and the NUL, while a third would need 7
    // bytes. The count leaves out the NUL.
    EXPECT_EQ(StringConversion::BytesToHex(bytes, 4, shortHex, sizeof(shortHex)), 4u);
    EXPECT_STREQ(shortHex, "001F");

    qByte back[4] = {};
    EXPECT_EQ(StringConversion::HexToBytes("001fABff", back, sizeof(back)), 4u);
    // Compared with an explicit length because the first byte is 0 and would end a C string at
    // once.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), std::string(reinterpret_cast<const char*>(bytes), 4));
    EXPECT_EQ(StringConversion::HexToBytes("12zz34", back, sizeof(back)), 1u) << "stops at a pair that is not hex";
    EXPECT_EQ(StringConversion::HexToBytes("123", back, sizeof(back)), 1u) << "half the length";
}

} // namespace
