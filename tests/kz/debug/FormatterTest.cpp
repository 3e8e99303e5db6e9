/*
 * Checks how kz::Formatter turns a format string into tokens and a message into a line. Most tests
 * go through render(), which sets a fixed clock, parses the format, fills one message and returns
 * the rendered text. The remaining ones look at the token list directly or expand date patterns
 * for file names, which needs no message. The limits on tokens, literal text and line length are
 * tested at their exact edges.
 */
#include "kz/debug/kzFormatter.h"

#include "LoggerTestSupport.h"
#include "kz/base/kzTextBuffer.h"
#include "kz/debug/kzLog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

// 2012-03-04 09:05:03 UTC.
constexpr std::int64_t kMorning = logtest::kSample + 4 * 3600 - 60 - 4;

// The attribute makes the compiler check the arguments from the third on against the format in the
// second.
void setText(kz::Log& message, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setText(kz::Log& message, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    message.formatMessageV(format, args);
    va_end(args);
}

struct Message {
    const char* file = "../src/debug/kzUsernameRule.cpp";
    const char* function = "kz::UsernameRule::resolveUser";
    int line = 82;
    int level = 2;
    const char* text = "Resolved user to 'DescQuessa'\n";
};

// Runs the whole path from format to line with a new formatter and message, so calls do not
// influence each other. The result is copied into a std::string because the message ends with the
// function.
std::string render(const char* format, const Message& m = Message(), const char* levelName = "INFO",
                   std::uint32_t milliseconds = 7)
{
    logtest::FixedClock clock(kMorning, milliseconds);
    kz::Formatter formatter;
    // LevelWithoutANameRendersNothing also comes here with levels 9 and -1, so setLevelName has to
    // cope with numbers outside its table.
    formatter.setLevelName(m.level, kz::String(levelName));
    formatter.setStreamName(kz::String("kz"));
    formatter.parse(format);
    kz::Log message;
    message.reset(1, 1, m.level, m.file, m.function, m.line);
    // The text goes through "%s", so a percent sign in it is not taken for a conversion.
    setText(message, "%s", m.text);
    // Column tokens measure from this counter, so it has to be 0 when a line starts.
    formatter.m_column = 0;
    formatter.format(message);
    return message.m_lineText.getData();
}

TEST(Formatter, RendersEveryConversion)
{
    Message m;
    m.text = "hello\n";
    struct Case {
        const char* format;
        const char* expected;
    };
    // The clock stands at 7 milliseconds: "%s" gives them as "007" and "%u" gives microseconds,
    // 7000. "%[" and "%]" leave nothing in the line.
    const Case cases[] = {
        {"%H:%M:%S.%s [%l] %F(%n): %o", "09:05:03.007 [INFO] UsernameRule(82): hello\n"},
        {"%Y-%m-%d-%H-%M-%S", "2012-03-04-09-05-03"},
        {"%u", "7000"},
        {"<%f>", "<resolveUser>"},
        {"%N%t%n", "kz\t82"},
        {"a%[b%]c", "abc"},
        // Any other letter of the table's range is the year.
        {"%Q/%A/%y", "2012/2012/2012"},
        // Characters outside the range are kept as they are written.
        {"100%% %!", "100%% %!"},
        {"end%", "end%"},
        {"%p", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render(c.format, m), c.expected) << c.format;
}

TEST(Formatter, MillisecondsGetLeadingZeros)
{
    const std::pair<std::uint32_t, const char*> cases[] = {{0, "000"}, {7, "007"}, {45, "045"}, {999, "999"}};
    for (const auto& [milliseconds, expected] : cases)
        EXPECT_EQ(render("%s", Message(), "INFO", milliseconds), expected);
}

TEST(Formatter, BaseNameOfTheSourceFile)
{
    struct Case {
        const char* file;
        const char* expected;
    };
    // The name starts after the last slash or backslash, loses a leading "kz" and ends at its
    // first dot, so "name.x.cpp" gives "name". The dot in "dir.d" comes before the separator and
    // does not count.
    const Case cases[] = {
        {"kz/debug/kzUsernameRule.cpp", "UsernameRule"},
        {"..\\src\\debug\\kzUsernameRule.cpp", "UsernameRule"},
        {"Source/tGameBase.cpp", "tGameBase"},
        {"kzLogger.h", "Logger"},
        {"dir.d/name.x.cpp", "name"},
        // No "." after the last separator: nothing.
        {"dir.d/kzUsernameRule", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        Message m;
        m.file = c.file;
        EXPECT_EQ(render("[%F]", m), std::string("[") + c.expected + "]") << (c.file ? c.file : "null");
    }
}

TEST(Formatter, FunctionNameAfterItsLastColon)
{
    const std::pair<const char*, const char*> cases[] = {
        {"kz::thread::TaskManager::addTask", "addTask"},
        {"mainThread", "mainThread"},
        {"kz::", ""},
    };
    for (const auto& [function, expected] : cases) {
        Message m;
        m.function = function;
        EXPECT_EQ(render("%f", m), expected);
    }
}

// The token pads up to its column and then adds one space. "WARN" is 4 characters, so 6 spaces
// fill it to 10 and the text starts at index 11. A line already past the column, or a token
// without a number, still gets the one space.
TEST(Formatter, ColumnTokenPadsToItsColumn)
{
    Message m;
    m.level = 3;
    m.text = "text";
    const std::string warn = render("%l%i10%o", m, "WARN");
    EXPECT_EQ(warn, "WARN       text");
    EXPECT_EQ(warn.find("text"), 11u);
    EXPECT_EQ(render("%l%i10%o", m, "VERYLONGNAME"), "VERYLONGNAME text");
    EXPECT_EQ(render("%l%i%o", m, "WARN"), "WARN text");
    // Columns count everything before, literal text and numbers included.
    EXPECT_EQ(render("ab%n%i6|", m), "ab82   |");
}

// An empty name and a level outside the table both leave just the literal brackets.
TEST(Formatter, LevelWithoutANameRendersNothing)
{
    Message m;
    m.level = 4;
    EXPECT_EQ(render("[%l]", m, ""), "[]");
    m.level = 9;
    EXPECT_EQ(render("[%l]", m), "[]");
    m.level = -1;
    EXPECT_EQ(render("[%l]", m), "[]");
}

TEST(Formatter, LimitsOfTokensAndText)
{
    // A literal run is cut to 63 characters.
    const std::string longRun(100, 'x');
    EXPECT_EQ(render(longRun.c_str()), std::string(63, 'x'));

    // Tokens beyond the 32nd are ignored.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "%n";
    kz::Formatter formatter;
    formatter.parse(many.c_str());
    EXPECT_EQ(formatter.getTokenCount(), kz::Formatter::kMaxTokens);
    std::string expected;
    for (int i = 0; i < 32; ++i)
        expected += "82";
    EXPECT_EQ(render(many.c_str()), expected);

    // The rendered line is cut at 4095 characters.
    Message m;
    // Four texts of 1023 characters make 4092, so only 3 characters of the fifth fit in the line.
    const std::string text(1023, 'm');
    m.text = text.c_str();
    const std::string line = render("%o%o%o%o%o", m);
    EXPECT_EQ(line.size(), 4095u);
    EXPECT_EQ(line, (text + text + text + text + text).substr(0, 4095));
}

// The second call continues the list of the first. "%i" takes the digits after it as its width, so
// "12" does not become text and "B" starts a token of its own.
TEST(Formatter, ParseAppendsToTheTokensThere)
{
    kz::Formatter formatter;
    formatter.parse("A%o");
    formatter.parse("%i12B");
    ASSERT_EQ(formatter.getTokenCount(), 4);
    EXPECT_EQ(formatter.getToken(0).m_kind, kz::Formatter::KindText);
    EXPECT_STREQ(formatter.getToken(0).m_text, "A");
    EXPECT_EQ(formatter.getToken(1).m_kind, kz::Formatter::KindMessage);
    EXPECT_EQ(formatter.getToken(2).m_kind, kz::Formatter::KindColumn);
    EXPECT_EQ(formatter.getToken(2).m_width, 12);
    EXPECT_STREQ(formatter.getToken(3).m_text, "B");
}

// The table covers 'A' to 'y'. '@' and 'z' lie just outside and give -1, while letters inside
// without a meaning of their own give 0, the year.
TEST(Formatter, TokenTable)
{
    const std::pair<char, int> cases[] = {
        {'Y', 0},  {'m', 1},  {'d', 2},  {'H', 3},  {'M', 4},  {'S', 5},  {'s', 6},  {'u', 7},
        {'l', 8},  {'o', 9},  {'F', 10}, {'f', 11}, {'n', 12}, {'p', 13}, {'N', 15}, {'i', 16},
        {'[', 17}, {']', 18}, {'t', 19}, {'A', 0},  {'y', 0},  {'z', -1}, {'%', -1}, {'@', -1},
    };
    for (const auto& [conversion, kind] : cases)
        EXPECT_EQ(kz::Formatter::getTokenKind(conversion), kind) << conversion;
}

TEST(Formatter, ExpandsFileNamePatterns)
{
    logtest::FixedClock clock(logtest::kSample, 8);
    struct Case {
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"log_%Y%m%d_%H%M%S.txt", "log_20120304_050607.txt"},
        {"%s-%u", "008-8000"},
        // Conversions other than the time fields and the thread number write nothing.
        {"a%lb%oc%Fd", "abcd"},
        {"thread%p", "thread0"},
        {"tail%", "tail"},
    };
    for (const Case& c : cases) {
        char storage[64];
        kz::TextBuffer out(storage, sizeof(storage));
        kz::Formatter::expandDateTokens(c.pattern, out);
        EXPECT_STREQ(out.getData(), c.expected) << c.pattern;
    }

    // Cut to what the buffer holds: literal text by the character, numbers only whole.
    char storage[64];
    kz::TextBuffer out(storage, sizeof(storage));
    // The 64 bytes hold 63 characters and a terminator. The name and "_" take 61, so the
    // four-digit year does not fit and is left out whole. The month "03" fills the last two
    // places, and nothing remains for the day or ".txt".
    const std::string longName = std::string(60, 'n') + "_%Y%m%d.txt";
    kz::Formatter::expandDateTokens(longName.c_str(), out);
    EXPECT_EQ(std::string(out.getData()), std::string(60, 'n') + "_03");
}

} // namespace
