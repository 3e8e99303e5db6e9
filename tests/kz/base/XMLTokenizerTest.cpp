#include "kz/base/kzXMLTokenizer.h"

#include "XMLTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kz::XMLTokenizer;

struct Tok {
    int type;
    std::string text;
    int line;
    bool operator==(const Tok& other) const
    {
        return type == other.type && text == other.text && line == other.line;
    }
};

std::ostream& operator<<(std::ostream& out, const Tok& token)
{
    return out << "{" << token.type << ", \"" << token.text << "\", " << token.line << "}";
}

// Every token up to and including the end (or the failure), read one at a time.
std::vector<Tok> tokensOf(kz::InputStream& source, bool contentMode)
{
    XMLTokenizer tokenizer;
    tokenizer.reset(&source);
    tokenizer.setContentMode(contentMode);
    std::vector<Tok> tokens;
    for (int guard = 0; guard < 1000; ++guard) {
        const int type = tokenizer.getType(0);
        const char* text = tokenizer.getText(0);
        tokens.push_back({type, text != nullptr ? text : "<null>", tokenizer.getLine(0)});
        if (type == XMLTokenizer::TokenEnd || type == XMLTokenizer::TokenInvalid)
            break;
        tokenizer.advance();
    }
    return tokens;
}

struct TokenCase {
    const char* name;
    std::string input;
    bool contentMode;
    std::vector<Tok> expected;
};

std::vector<TokenCase> tokenCases()
{
    return {
        {"empty element with attribute", "<a x=\"1\"/>", false,
         {{1, "<", 1}, {7, "a", 1}, {7, "x", 1}, {5, "=", 1}, {7, "1", 1}, {4, "/>", 1}, {6, "", 1}}},
        {"empty element without space", "<a/>", false, {{1, "<", 1}, {7, "a", 1}, {4, "/>", 1}, {6, "", 1}}},
        {"end tag", "</b >", false, {{3, "</", 1}, {7, "b", 1}, {2, ">", 1}, {6, "", 1}}},
        {"declaration", "<?xml version=\"1.0\"?>", false,
         {{8, "<?", 1}, {7, "xml", 1}, {7, "version", 1}, {5, "=", 1}, {7, "1.0", 1}, {9, "?>", 1},
          {6, "", 1}}},
        {"instruction ending in a word", "<?pi word?>", false,
         {{8, "<?", 1}, {7, "pi", 1}, {7, "word", 1}, {9, "?>", 1}, {6, "", 1}}},
        {"content text keeps inner spaces", "  hello world <", true,
         {{7, "hello world ", 1}, {1, "<", 1}, {6, "", 1}}},
        {"tag text splits at spaces", "  hello world <", false,
         {{7, "hello", 1}, {7, "world", 1}, {1, "<", 1}, {6, "", 1}}},
        {"content text ends at = and >", "a=b>c", true,
         {{7, "a", 1}, {5, "=", 1}, {7, "b", 1}, {2, ">", 1}, {7, "c", 1}, {6, "", 1}}},
        {"quotes in text are dropped", "say \"hi\" now<", true, {{7, "say hi now", 1}, {1, "<", 1}, {6, "", 1}}},
        {"backslash n in a value", "\"a\\nb\"", false, {{7, "a\nb", 1}, {6, "", 1}}},
        {"lines after a comment", "<a>\n<!-- one\ntwo -->\n<b>\r\n</b>", false,
         {{1, "<", 1}, {7, "a", 1}, {2, ">", 1}, {1, "<", 4}, {7, "b", 4}, {2, ">", 4}, {3, "</", 5},
          {7, "b", 5}, {2, ">", 5}, {6, "", 5}}},
        {"lines inside a text are not counted", "one\ntwo<x", true,
         {{7, "one\ntwo", 1}, {1, "<", 1}, {7, "x", 1}, {6, "", 1}}},
        {"value across lines fails", "<a x=\"1\n2\"/><b/>", false,
         {{1, "<", 1}, {7, "a", 1}, {7, "x", 1}, {5, "=", 1}, {0, "<null>", -1}}},
        {"unterminated value fails", "<a x=\"1", false,
         {{1, "<", 1}, {7, "a", 1}, {7, "x", 1}, {5, "=", 1}, {0, "<null>", -1}}},
        {"unterminated comment ends the data", "<a><!-- never\nclosed <b/>", false,
         {{1, "<", 1}, {7, "a", 1}, {2, ">", 1}, {6, "", 2}}},
        {"NUL ends the data", std::string("<a>\0<b/>", 8), false,
         {{1, "<", 1}, {7, "a", 1}, {2, ">", 1}, {6, "", 1}}},
        {"NUL ends a text", std::string("ab\0cd<", 6), true, {{7, "ab", 1}, {1, "<", 1}, {6, "", 1}}},
        {"writer's entities are decoded, others kept",
         "&lt;&gt;&amp;&quot;&#61;&#9;&#10;&#13;&#32;&#92;n&#33;&#47;&#63; &amp &#65; &foo;<", true,
         {{7, "<>&\"=\t\n\r \\n!/? &amp &#65; &foo;", 1}, {1, "<", 1}, {6, "", 1}}},
        {"empty input", "", true, {{6, "", 1}}},
        {"white space only", " \n\t\r\n ", true, {{6, "", 3}}},
        {"a lone slash or question mark is text", "/ ? <", false,
         {{7, "/", 1}, {7, "?", 1}, {1, "<", 1}, {6, "", 1}}},
        {"bang without dashes is an element start", "<!DOCTYPE x>", false,
         {{1, "<", 1}, {7, "!DOCTYPE", 1}, {7, "x", 1}, {2, ">", 1}, {6, "", 1}}},
    };
}

TEST(XMLTokenizer, TokenTable)
{
    for (const TokenCase& c : tokenCases()) {
        auto whole = xmltest::streamOf(c.input);
        EXPECT_EQ(tokensOf(*whole, c.contentMode), c.expected) << c.name;
        // The same tokens whatever the source delivers per read.
        for (int chunk : {1, 3}) {
            xmltest::TrickleStream trickle(c.input, chunk);
            EXPECT_EQ(tokensOf(trickle, c.contentMode), c.expected) << c.name << ", chunk " << chunk;
        }
    }
}

TEST(XMLTokenizer, FailureIsFinal)
{
    auto source = xmltest::streamOf("\"one\ntwo\" <a/>");
    XMLTokenizer tokenizer;
    tokenizer.reset(source.get());
    EXPECT_EQ(tokenizer.getType(0), XMLTokenizer::TokenInvalid);
    EXPECT_TRUE(tokenizer.hasFailed());
    EXPECT_FALSE(tokenizer.hasMore());
    tokenizer.advance();
    EXPECT_EQ(tokenizer.getType(3), XMLTokenizer::TokenInvalid);
    EXPECT_EQ(tokenizer.getText(0), nullptr);
    EXPECT_EQ(tokenizer.getLine(0), -1);

    // reset starts over cleanly on a new source.
    auto next = xmltest::streamOf("\n<b/>");
    tokenizer.reset(next.get());
    EXPECT_EQ(tokenizer.getType(0), XMLTokenizer::TokenOpen);
    EXPECT_EQ(tokenizer.getLine(0), 2);
}

TEST(XMLTokenizer, LookAheadKeepsEachQueuedTokensOwnText)
{
    std::string input;
    for (int i = 0; i < 50; ++i)
        input += "name" + std::to_string(i) + " ";
    auto source = xmltest::streamOf(input);
    XMLTokenizer tokenizer;
    tokenizer.reset(source.get());
    tokenizer.setContentMode(false);
    // Scan far ahead first (the queue and the text storage grow), then walk the queue.
    ASSERT_EQ(tokenizer.getType(40), XMLTokenizer::TokenText);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(std::string(tokenizer.getText(0)), "name" + std::to_string(i));
        EXPECT_EQ(std::string(tokenizer.getText(1)), i < 49 ? "name" + std::to_string(i + 1) : "");
        tokenizer.advance();
    }
    EXPECT_EQ(tokenizer.getType(0), XMLTokenizer::TokenEnd);
    EXPECT_EQ(tokenizer.getType(5), XMLTokenizer::TokenEnd);
    EXPECT_FALSE(tokenizer.hasMore());
}

TEST(XMLTokenizer, TokensLongerThanTheRingComeBackWhole)
{
    const std::string text(5000, 't');
    const std::string value(70000, 'v');
    const std::string input = "<" + text + " a=\"" + value + "\"/>";
    for (int chunk : {1 << 20, 7}) {
        xmltest::TrickleStream source(input, chunk);
        XMLTokenizer tokenizer;
        tokenizer.reset(&source);
        tokenizer.setContentMode(false);
        ASSERT_EQ(tokenizer.getType(1), XMLTokenizer::TokenText);
        EXPECT_EQ(std::string(tokenizer.getText(1)), text);
        ASSERT_EQ(tokenizer.getType(4), XMLTokenizer::TokenText);
        EXPECT_EQ(std::string(tokenizer.getText(4)), value);
        EXPECT_EQ(tokenizer.getType(5), XMLTokenizer::TokenEmptyClose);
    }
}

TEST(XMLTokenizer, OverLongTokensFailCleanly)
{
    const std::string huge(XMLTokenizer::kMaxTokenLength + 1, 'x');
    for (const std::string& input : {huge, "\"" + huge + "\""}) {
        auto source = xmltest::streamOf(input);
        XMLTokenizer tokenizer;
        tokenizer.reset(source.get());
        testing::internal::CaptureStderr();
        EXPECT_EQ(tokenizer.getType(0), XMLTokenizer::TokenInvalid);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("longer than"), std::string::npos);
    }
    // Exactly at the limit is still one token.
    const std::string limit(XMLTokenizer::kMaxTokenLength, 'y');
    for (const std::string& input : {limit + "<", "\"" + limit + "\"<", limit}) {
        auto source = xmltest::streamOf(input);
        XMLTokenizer tokenizer;
        tokenizer.reset(source.get());
        EXPECT_EQ(tokenizer.getType(0), XMLTokenizer::TokenText);
        EXPECT_EQ(std::string(tokenizer.getText(0)).size(), limit.size());
    }
}

TEST(XMLTokenizer, WithoutASourceTheDataHasEnded)
{
    XMLTokenizer tokenizer;
    EXPECT_TRUE(tokenizer.getContentMode());
    EXPECT_FALSE(tokenizer.hasMore());
    EXPECT_EQ(tokenizer.getType(0), XMLTokenizer::TokenEnd);
    tokenizer.reset(nullptr);
    EXPECT_EQ(tokenizer.getType(0), XMLTokenizer::TokenEnd);
    EXPECT_STREQ(tokenizer.getText(0), "");
    EXPECT_EQ(tokenizer.getLine(0), 1);
}

} // namespace
