/*
 * Checks the printf-like formatting of localised texts: which texts are accepted for which typed
 * arguments, and what a caller gets when a text is refused or missing. The first tests call
 * formatChecked through a helper that turns a refusal into a marker string. Later ones fill a
 * LocalizatorImpl with texts by id and ask for them through formatLocalized, shownText or
 * countedText. Where reports matter, a LogCapture is opened before the calls and its text is
 * searched for the quoted id.
 */
#include "kz/localization/kzLocalizedFormat.h"

#include "kz/localization/kzLocalizatorImpl.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace localizedformattest {

using kz::String;
using kz::localization::FormatArgument;
using kz::localization::formatChecked;
using kz::localization::formatLocalized;
using kz::localization::isMissingText;
using kz::localization::shownText;
using kz::localization::LocalizatorImpl;

size_t countOf(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// The text formatted, or "<refused>".
std::string checked(const char* text, std::initializer_list<FormatArgument> args)
{
    // The preset value proves that a refusal leaves the output alone: pieces written before the
    // bad one would show up in the comparison below.
    String out("unchanged");
    if (!formatChecked(out, text, args.begin(), args.size())) {
        EXPECT_STREQ(out.getData(), "unchanged") << text;
        return "<refused>";
    }
    return out.getData();
}

TEST(LocalizedFormat, AcceptedTextsFormatEachArgumentByItsOwnWidth)
{
    const std::int32_t minusFive = -5;
    const std::uint64_t largest = 18446744073709551615ull;
    // The argument lists are braced within the initialiser of the cases array, so their backing
    // arrays live as long as it does; a list assigned to a Case later would dangle. A null
    // expected text checks acceptance only.
    struct Case {
        const char* text;
        std::initializer_list<FormatArgument> args;
        const char* expected;
    };
    // The argument's width wins over the text's: cut to %hhu and %hu, 300 and 70000 would read 44
    // and 4464. %u shows a negative argument as unsigned in its own width, while %d keeps a large
    // unsigned argument as it is, not as -1. 1.25 is held exactly in binary, so rounding to one
    // decimal is a tie and gives the even digit, 1.2.
    const Case cases[] = {
        {"%u:%02u.%03u", {1u, 1u, 16u}, "1:01.016"},
        // The length modifiers are ignored: each argument carries its width.
        {"%llu min", {std::uint32_t{7}}, "7 min"},
        {"%u min", {std::uint64_t{5000000000ull}}, "5000000000 min"},
        {"%hhu %hu %lu %lld", {300u, 70000u, 1u, std::int64_t{-3}}, "300 70000 1 -3"},
        {"%u %x", {minusFive, minusFive}, "4294967291 fffffffb"},
        {"%u", {std::int64_t{-1}}, "18446744073709551615"},
        {"%d %i", {largest, std::uint32_t{4000000000u}}, "18446744073709551615 4000000000"},
        {"[%-4d|%+d|% d|%05d]", {7, 7, 7, -7}, "[7   |+7| 7|-0007]"},
        {"%#x %.3x", {255, 10}, "0xff 00a"},
        {"%.1f m %5.2f %e %G %F %g",
         {1.25, 3.14159, 1000.0, 0.5, 2.0, 1e-5},
         "1.2 m  3.14 1.000000e+03 0.5 2.000000 1e-05"},
        {"%64d", {1}, nullptr},
        {"%.64f", {1.0}, nullptr},
        {"%d%% 100%%", {50}, "50% 100%"},
        // Texts: copied as they are, their own '%' signs included, cut to the precision and padded
        // to the width.
        {"%s LEFT", {"1:05.000"}, "1:05.000 LEFT"},
        {"[%-6s|%6s|%.2s|%4.1s]", {"ab", "ab", "abcdef", "xyz"}, "[ab    |    ab|ab|   x]"},
        {"%s %d", {"100%d %s", 3}, "100%d %s 3"},
        {"<%s>", {static_cast<const char*>(nullptr)}, "<>"},
        {"no values", {}, "no values"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        const std::string text = checked(c.text, c.args);
        if (c.expected != nullptr) {
            EXPECT_EQ(text, c.expected) << c.text;
        } else {
            EXPECT_NE(text, "<refused>") << c.text;
        }
    }
    // A text longer than any formatted piece is kept whole.
    const std::string longText(3000, 'x');
    EXPECT_EQ(checked("%s.", {longText.c_str()}), longText + ".");
    // 64 still passes as a width and as a precision, while the next test has 65 refused.
    EXPECT_EQ(checked("%64d", {1}).size(), 64u);
    EXPECT_EQ(checked("%.64f", {1.0}), "1." + std::string(64, '0'));
}

TEST(LocalizedFormat, TextsThatDoNotFitTheArgumentsAreRefused)
{
    struct Case {
        const char* text;
        std::initializer_list<FormatArgument> args;
    };
    // Nothing is converted between integers, floating point and texts, so %f with 1 is refused
    // just like an unknown conversion. The number of arguments must match exactly, too many being
    // as wrong as too few. The width 99999999999 exceeds 32 bits and must not wrap into the
    // accepted range while its digits are read.
    const Case cases[] = {
        {"%s", {1}},
        {"%n", {1}},
        {"%p", {1}},
        {"%c", {65}},
        {"%o", {8}},
        {"%X", {255}},
        {"%a", {1.0}},
        {"%*d", {4, 1}},
        {"%.*f", {2, 1.0}},
        {"%1$d", {1}},
        {"%Lf", {1.0}},
        {"%jd", {1}},
        {"%lllu", {1u}},
        {"%#d", {1}},
        {"%u:%u", {1u}},
        {"%u", {1u, 2u}},
        {"plain", {1u}},
        {"%f", {1}},
        {"%d", {1.0}},
        {"%65d", {1}},
        {"%.65f", {1.0}},
        {"%99999999999d", {1}},
        {"50%", {}},
        {"%u %", {1u}},
        {"%5%", {}},
        {nullptr, {}},
        // A text only through %s, and %s only with a text, without lengths or flags but '-'.
        {"%d", {"7"}},
        {"%f", {"1.0"}},
        {"%s", {1.0}},
        {"%ls", {"x"}},
        {"%05s", {"x"}},
        {"%+s", {"x"}},
        {"%#s", {"x"}},
        {"% s", {"x"}},
    };
    LocalizatorImpl strings(126);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        const char* shown = c.text ? c.text : "null";
        EXPECT_EQ(checked(c.text, c.args), "<refused>") << shown;
        if (c.text == nullptr)
            continue;
        // As the localised text of an id: reported once, and the built-in text shows the values.
        const std::string id = "REFUSED_" + std::to_string(i);
        strings.addString(String(id.c_str()), new String(c.text));
        // Builds a text that fits the arguments the row's text failed on: {4, 1} gives "built-in
        // %d %d", expected as "built-in 4 1".
        std::string builtIn = "built-in";
        std::string expected = "built-in";
        for (const FormatArgument& arg : c.args) {
            if (arg.isText()) {
                builtIn += " %s";
                expected += " " + std::string(arg.getText());
                continue;
            }
            builtIn += arg.isInteger() ? " %d" : " %g";
            // The fixed "1" holds because each floating-point argument in the rows is 1.0; a row
            // with another value would need its own digits here.
            expected += " " + (arg.isInteger() ? std::to_string(arg.getSigned()) : std::string("1"));
        }
        zvtest::LogCapture log;
        EXPECT_STREQ(formatLocalized(&strings, id.c_str(), builtIn.c_str(), c.args).getData(), expected.c_str())
            << shown;
        // The repeated call must give the same text but no second report.
        EXPECT_STREQ(formatLocalized(&strings, id.c_str(), builtIn.c_str(), c.args).getData(), expected.c_str())
            << shown;
        EXPECT_EQ(countOf(log.finish(), "'" + id + "'"), 1u) << shown;
    }
}

TEST(LocalizedFormat, RefusedTextsAreReportedOncePerIdAndTheBuiltInTextIsUsed)
{
    LocalizatorImpl strings(126);
    strings.addString(String("GOOD_VALUE"), new String("%llu laps"));
    strings.addString(String("BAD_VALUE"), new String("%s laps"));
    strings.addString(String("OTHER_BAD_VALUE"), new String("%s laps"));

    zvtest::LogCapture log;
    std::vector<std::string> texts;
    // Each round appends five texts, so text k of round i is found at i * 5 + k below. The repeats
    // show that a refused text is replaced each time but reported once.
    for (int i = 0; i < 3; ++i) {
        texts.push_back(formatLocalized(&strings, "GOOD_VALUE", "%u", {3u}).getData());
        texts.push_back(formatLocalized(&strings, "BAD_VALUE", "%u", {3u}).getData());
        texts.push_back(formatLocalized(&strings, "OTHER_BAD_VALUE", "%u", {3u}).getData());
        // An id the data lacks gets the built-in text, never the localizator's placeholder.
        texts.push_back(formatLocalized(&strings, "MISSING_VALUE", "%u", {3u}).getData());
        texts.push_back(formatLocalized(nullptr, "ANY_VALUE", "%u!", {3u}).getData());
    }
    const std::string printed = log.finish();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[i * 5 + 0], "3 laps");
        EXPECT_EQ(texts[i * 5 + 1], "3");
        EXPECT_EQ(texts[i * 5 + 2], "3");
        EXPECT_EQ(texts[i * 5 + 3], "3");
        EXPECT_EQ(texts[i * 5 + 4], "3!");
    }
    // The quotes are part of the search: without them BAD_VALUE would also match inside
    // OTHER_BAD_VALUE.
    EXPECT_EQ(countOf(printed, "'BAD_VALUE'"), 1u) << printed;
    EXPECT_EQ(countOf(printed, "'OTHER_BAD_VALUE'"), 1u) << printed;
    EXPECT_EQ(countOf(printed, "'MISSING_VALUE'"), 1u) << printed;
    EXPECT_EQ(countOf(printed, "'GOOD_VALUE'"), 0u) << printed;
    EXPECT_EQ(countOf(printed, "'ANY_VALUE'"), 0u) << printed;
    EXPECT_NE(printed.find("Text of 'BAD_VALUE' does not fit its 1 values: '%s laps'"), std::string::npos) << printed;

    zvtest::LogCapture broken;
    // Here the built-in text itself does not fit, so nothing is left to fall back on: the result
    // is empty and the report names the built-in text.
    EXPECT_STREQ(formatLocalized(nullptr, "BROKEN_BUILT_IN", "%s", {1u}).getData(), "");
    EXPECT_NE(broken.finish().find("Built-in text '%s' of 'BROKEN_BUILT_IN'"), std::string::npos);
}

TEST(LocalizedFormat, MissingTextsAreTheLocalizatorsPlaceholdersOnly)
{
    struct Case {
        const char* id;
        const char* text;
        bool missing;
    };
    // The placeholder counts with or without the bracketed id, but that id must be the one asked
    // for and nothing may follow it. An empty text is a text, not a missing one.
    const Case cases[] = {
        {"GMV_OFFLINE", "unknown string[GMV_OFFLINE]", true},
        {"GMV_OFFLINE", "unknown string", true},
        {"GMV_OFFLINE", "unknown string[OTHER]", false},
        {"GMV_OFFLINE", "unknown string[GMV_OFFLINE] and more", false},
        {"GMV_OFFLINE", "Offline", false},
        {"GMV_OFFLINE", "", false},
        {"", "unknown string[]", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isMissingText(c.id, String(c.text)), c.missing) << c.id << " / " << c.text;
}

// A person is shown the text, the language's fallback text, or nothing: never an id.
TEST(LocalizedFormat, ShownTextsFallBackToTheLanguagesTextAndLogEachMissingIdOnce)
{
    LocalizatorImpl strings(126);
    strings.addString(String("MENU_OK"), new String("OK"));
    zvtest::LogCapture log;
    std::vector<std::string> shown;
    for (int i = 0; i < 2; ++i) {
        shown.push_back(shownText(&strings, "MENU_OK").getData());
        shown.push_back(shownText(&strings, "GMV_OFFLINE").getData());
    }
    // Added after two rounds, so the same missing id gives an empty text first and "?" later,
    // without a new report.
    strings.addString(String("TEXT_FALLBACK"), new String("?"));
    shown.push_back(shownText(&strings, "GMV_OFFLINE").getData());
    shown.push_back(shownText(&strings, "OTHER_MISSING").getData());
    shown.push_back(shownText(nullptr, "MENU_OK").getData());
    const std::string printed = log.finish();
    EXPECT_EQ(shown, (std::vector<std::string>{"OK", "", "OK", "", "?", "?", ""}));
    EXPECT_EQ(countOf(printed, "Text of 'GMV_OFFLINE' is missing"), 1u) << printed;
    EXPECT_EQ(countOf(printed, "Text of 'OTHER_MISSING' is missing"), 1u) << printed;
    EXPECT_EQ(countOf(printed, "MENU_OK"), 0u) << printed;
}

// A counted text takes the form for none or one where the language has it, else its own.
TEST(LocalizedFormat, CountedTextsTakeTheFormOfTheirCount)
{
    LocalizatorImpl strings(126);
    strings.addString(String("LAPS"), new String("%N laps"));
    strings.addString(String("LAPS_ONE"), new String("%N lap"));
    strings.addString(String("POINTS"), new String("%N points"));
    // Of these counts only 1 selects LAPS_ONE; -1 keeps the general text, and so does 0, which has
    // no form of its own here. POINTS lacks a form for one, hence "1 points".
    const struct {
        const char* id;
        int64_t count;
        const char* text;
    } cases[] = {{"LAPS", 0, "0 laps"},     {"LAPS", 1, "1 lap"},       {"LAPS", 2, "2 laps"},
                 {"LAPS", -1, "-1 laps"},   {"POINTS", 1, "1 points"},  {"POINTS", 11, "11 points"}};
    for (const auto& c : cases)
        EXPECT_STREQ(kz::localization::countedText(&strings, c.id, "%N", c.count).getData(), c.text) << c.id << c.count;
    EXPECT_STREQ(kz::localization::countedText(nullptr, "LAPS", "%N", 1).getData(), "");
}

TEST(LocalizedFormat, ThreadsFormattingOneRefusedTextReportItOnce)
{
    LocalizatorImpl strings(126);
    strings.addString(String("RACED_VALUE"), new String("%n"));
    zvtest::LogCapture log;
    std::vector<std::thread> threads;
    // One slot per thread, so the counters need no lock; they are read after the joins.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it.
        threads.emplace_back([&strings, &wrong, t] {
            for (int i = 0; i < 200; ++i)
                if (!(formatLocalized(&strings, "RACED_VALUE", "%d", {t}) == String(std::to_string(t).c_str())))
                    ++wrong[t];
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_EQ(countOf(log.finish(), "'RACED_VALUE'"), 1u);
}

} // namespace localizedformattest
