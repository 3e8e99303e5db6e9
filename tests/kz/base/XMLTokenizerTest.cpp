/*
 * Checks the tokenizer directly, without building a tree. A table compares exact tokens for short
 * inputs, and further tests cover look-ahead, failure, reset and the length limit. Long
 * pseudo-random documents are then turned into lists of records and compared between different
 * read sizes, because the tokens must not depend on how the source delivers its bytes. All of them
 * follow the same protocol: reset on a source, choose the content mode where it matters, look at
 * tokens by index and advance, until an end or invalid token appears.
 */
#include "kz/base/kzXMLTokenizer.h"

#include "XMLTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kz::XMLTokenizer;

// The type is compared as a plain number: 1 is "<", 2 is ">", 3 is "</", 4 is "/>", 5 is "=", 6 is
// the end of the data, 7 is a text, name or quoted value, 8 is "<?", 9 is "?>" and 0 is a failure.
struct Tok {
    int type;
    std::string text;
    int line;
    bool operator==(const Tok& other) const
    {
        return type == other.type && text == other.text && line == other.line;
    }
};

// Lets googletest print readable tokens when a comparison fails. It has to be in the namespace of
// Tok to be found by argument-dependent lookup.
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
    // The bound keeps a tokenizer that never reports its end from hanging the test; the list would
    // then simply differ from the expected one.
    for (int guard = 0; guard < 1000; ++guard) {
        const int type = tokenizer.getType(0);
        const char* text = tokenizer.getText(0);
        // A failed token has a null text, and building a std::string from null is undefined, so a
        // marker takes its place.
        tokens.push_back({type, text != nullptr ? text : "<null>", tokenizer.getLine(0)});
        if (type == XMLTokenizer::TokenEnd || type == XMLTokenizer::TokenInvalid)
            break;
        tokenizer.advance();
    }
    return tokens;
}

struct TokenCase {
    const char* name;
    // A std::string and not a char pointer, because some inputs contain NUL bytes and are built
    // with an explicit length.
    std::string input;
    bool contentMode;
    std::vector<Tok> expected;
};

// Every expected list finishes with type 6 or type 0, since tokensOf also records the token that
// stops it.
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
            // With one byte per read, every pair such as "</" or "?>" and every entity is split
            // across reads, which a source delivering everything at once cannot show.
            xmltest::TrickleStream trickle(c.input, chunk);
            EXPECT_EQ(tokensOf(trickle, c.contentMode), c.expected) << c.name << ", chunk " << chunk;
        }
    }
}

TEST(XMLTokenizer, FailureIsFinal)
{
    // The line feed inside the quotes causes the failure. The well-formed "<a/>" behind it must
    // never be reached, neither by advancing nor by looking ahead.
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
        // Behind name49 comes the end token, whose text is empty but not null; a null there would
        // break the std::string.
        EXPECT_EQ(std::string(tokenizer.getText(1)), i < 49 ? "name" + std::to_string(i + 1) : "");
        tokenizer.advance();
    }
    EXPECT_EQ(tokenizer.getType(0), XMLTokenizer::TokenEnd);
    EXPECT_EQ(tokenizer.getType(5), XMLTokenizer::TokenEnd);
    EXPECT_FALSE(tokenizer.hasMore());
}

TEST(XMLTokenizer, TokensLongerThanTheBufferComeBackWhole)
{
    const std::string text(5000, 't');
    const std::string value(70000, 'v');
    const std::string input = "<" + text + " a=\"" + value + "\"/>";
    // The first size exceeds the whole input of about 75000 bytes, the second forces thousands of
    // small reads for the same tokens.
    for (int chunk : {1 << 20, 7}) {
        xmltest::TrickleStream source(input, chunk);
        XMLTokenizer tokenizer;
        tokenizer.reset(&source);
        tokenizer.setContentMode(false);
        // The indexes count the pieces of the tag: 0 is "<", 1 the long name, 2 the a, 3 the "=",
        // 4 the long value and 5 the "/>".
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
    // Bare and quoted tokens are both tried, since each has to respect the limit.
    for (const std::string& input : {huge, "\"" + huge + "\""}) {
        auto source = xmltest::streamOf(input);
        XMLTokenizer tokenizer;
        tokenizer.reset(source.get());
        // The capture must begin before getType, as that is the call during which the message is
        // written.
        testing::internal::CaptureStderr();
        EXPECT_EQ(tokenizer.getType(0), XMLTokenizer::TokenInvalid);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("longer than"), std::string::npos);
    }
    // Exactly at the limit is still one token.
    const std::string limit(XMLTokenizer::kMaxTokenLength, 'y');
    // The quotes do not count towards the limit, and the third form has nothing behind it, so a
    // token of full length may also end with the data.
    for (const std::string& input : {limit + "<", "\"" + limit + "\"<", limit}) {
        auto source = xmltest::streamOf(input);
        XMLTokenizer tokenizer;
        tokenizer.reset(source.get());
        EXPECT_EQ(tokenizer.getType(0), XMLTokenizer::TokenText);
        EXPECT_EQ(std::string(tokenizer.getText(0)).size(), limit.size());
    }
}

// A long document of every kind of piece, so that tokens start and end at every place in the
// buffer, across its refills and while it grows; with unclosed, also quoted values that meet a
// line feed, which fail the tokenizer.
std::string mixedDocument(bool unclosed)
{
    // Only the unclosed value starts with a double quote. The code below recognises it by that
    // character, so another piece starting with one would be left out too.
    static const char* const pieces[] = {
        "<item id=\"12\" name=\"gravel_3\">",  "A gravel for the apex section", "</item>\n",
        "<size w=\"640\" h=\"\"/>",            "<?xml version=\"1.0\"?>",      "<!-- a\ncomment -->",
        "text with \\n and &amp; and \"quotes\"", "<a b=\"x\\ny\"/>",        " = > ",
        "\t\r\n  ",                              "<</ /> ?> ",                     "/x ?y a/b",
        "\"unclosed value\n",                     "<note lang=\"en\">",          "</note >",
    };
    std::string out;
    // A fixed seed and wrapping unsigned arithmetic give the same document on every call and
    // platform, so a failing token index can be reproduced.
    uint32_t seed = 12345u;
    while (out.size() < 150000) {
        seed = seed * 1103515245u + 12345u;
        // The remainder runs one past the last index. With 15 pieces it is 0 to 15, and 15 selects
        // the run of 900 to 1299 equal letters that pushes later tokens to new places in the
        // buffer.
        const uint32_t pick = (seed >> 16) % (sizeof(pieces) / sizeof(pieces[0]) + 1);
        // The condition groups as (unclosed || first character is not a quote), so a document
        // without unclosed values gets a space in place of that piece.
        if (pick < sizeof(pieces) / sizeof(pieces[0]))
            out += unclosed || pieces[pick][0] != '"' ? pieces[pick] : " ";
        else
            out += std::string(900 + (seed >> 20) % 400, static_cast<char>('a' + (seed >> 8) % 26));
    }
    return out;
}

std::string tokenRecord(int type, const char* bytes, int length, int line)
{
    return std::to_string(type) + "|" + std::string(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0) +
           "|" + std::to_string(line);
}

// Each token as type, text, length and line, where the text is read through getBytes as the
// reader reads it; lookAhead tokens are scanned ahead of the one taken.
std::vector<std::string> tokenRecords(const std::string& input, int chunk, bool contentMode, int lookAhead)
{
    xmltest::TrickleStream source(input, chunk);
    XMLTokenizer tokenizer;
    tokenizer.reset(&source);
    tokenizer.setContentMode(contentMode);
    std::vector<std::string> records;
    for (;;) {
        // The result is ignored on purpose: the call fills the queue, so that token 0 is then read
        // with later tokens already scanned behind it.
        tokenizer.getType(lookAhead);
        const int type = tokenizer.getType(0);
        records.push_back(tokenRecord(type, tokenizer.getBytes(0), tokenizer.getLength(0), tokenizer.getLine(0)));
        if (type == XMLTokenizer::TokenEnd || type == XMLTokenizer::TokenInvalid)
            return records;
        tokenizer.advance();
    }
}

TEST(XMLTokenizer, TokensDoNotDependOnHowTheSourceIsRead)
{
    // Read a few bytes at a time, tokens run past the bytes held at every place and are scanned
    // again; read whole, nearly every token lies whole in the buffer. Both must give the same
    // tokens.
    const std::string input = mixedDocument(false);
    for (bool contentMode : {true, false}) {
        // One byte per read without look-ahead serves as the reference for all other combinations.
        const std::vector<std::string> expected = tokenRecords(input, 1, contentMode, 0);
        // The whole document, up to its end.
        ASSERT_GT(expected.size(), 3000u);
        // Type 6 with an empty text proves that the reference was not cut short by a failure. The
        // line number behind it is left out of the comparison.
        ASSERT_EQ(expected.back().substr(0, 3), "6||");
        for (int chunk : {1 << 30, 3, 1000, 4093})
            for (int lookAhead : {0, 3}) {
                const std::vector<std::string> got = tokenRecords(input, chunk, contentMode, lookAhead);
                // The sizes must agree before the loop, which indexes both lists.
                ASSERT_EQ(got.size(), expected.size()) << chunk << " " << lookAhead;
                for (size_t i = 0; i < got.size(); ++i)
                    ASSERT_EQ(got[i], expected[i]) << "token " << i << ", chunk " << chunk << ", look-ahead "
                                                   << lookAhead << ", content mode " << contentMode;
            }
    }
    // A quoted value that meets a line feed fails the same way however it is read.
    const std::string broken = mixedDocument(true);
    // Only the agreement between read sizes is checked here, not where the failure happens.
    for (int chunk : {1 << 30, 1, 1000})
        EXPECT_EQ(tokenRecords(broken, chunk, false, 0), tokenRecords(broken, 3, false, 0)) << chunk;
}

// Attributes in every shape the reader meets, and shapes that only look like them: spaces and
// line feeds around "=", empty and unquoted values, values that need decoding, broken pairs.
std::string attributeDocument(bool unclosed)
{
    // The unclosed value has to stay last, because the loop below picks it out by its index and
    // not by its content.
    static const char* const pieces[] = {
        "<item id=\"12\" name=\"gravel_3\">", " a=\"1\"", " b = \"\"", "\nc\n=\n\"v w\"\n", " d=e",
        " f=\"g&amp;h\"", " i=\"x\\ny\"", " h=/>", " /n=\"o\"", " p/q=r/ ", " s=<", " =\"t\"",
        " u v=\"w\"", " x=\"y\"?>", " z=\"z\"/>", "<!-- c -->", " k=<!-- c -->\"v\"", "\t\r\n ",
        "\"k\"=\"v\"", " n=\"\"", "k=\"unclosed\n\"",
    };
    const size_t count = sizeof(pieces) / sizeof(pieces[0]);
    std::string out;
    uint32_t seed = 777u;
    while (out.size() < 150000) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t pick = (seed >> 16) % (count + 1);
        // With 21 pieces, picks 0 to 19 are always added and pick 20, the unclosed value, only on
        // request; otherwise that round adds nothing. Pick 21 builds an attribute whose name has
        // 104 to 4203 characters and whose value has 0 to 4199.
        if (pick + 1 < count || (pick + 1 == count && unclosed))
            out += pieces[pick];
        else if (pick == count)
            out += " long" + std::string(100 + (seed >> 20) % 4100, 'l') + "=\"" +
                   std::string((seed >> 8) % 4200, 'v') + "\"";
    }
    return out;
}

TEST(XMLTokenizer, AttributesGiveTheSameTokensHoweverTheSourceIsRead)
{
    for (bool unclosed : {false, true}) {
        const std::string input = attributeDocument(unclosed);
        const std::vector<std::string> expected = tokenRecords(input, 1, false, 0);
        // Whole up to its end, or up to the first unclosed value.
        ASSERT_GT(expected.size(), unclosed ? 10u : 1500u);
        EXPECT_EQ(expected.back()[0], unclosed ? '0' : '6');
        for (int chunk : {1 << 30, 3, 1000, 4093}) {
            const std::vector<std::string> got = tokenRecords(input, chunk, false, 0);
            ASSERT_EQ(got.size(), expected.size()) << chunk << " " << unclosed;
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], expected[i]) << "token " << i << ", chunk " << chunk << ", unclosed " << unclosed;
        }
    }
}

TEST(XMLTokenizer, WithoutASourceTheDataHasEnded)
{
    XMLTokenizer tokenizer;
    // Content mode is on from construction, so tests that need words split at spaces switch it off
    // themselves.
    EXPECT_TRUE(tokenizer.getContentMode());
    EXPECT_FALSE(tokenizer.hasMore());
    EXPECT_EQ(tokenizer.getType(0), XMLTokenizer::TokenEnd);
    tokenizer.reset(nullptr);
    EXPECT_EQ(tokenizer.getType(0), XMLTokenizer::TokenEnd);
    EXPECT_STREQ(tokenizer.getText(0), "");
    EXPECT_EQ(tokenizer.getLine(0), 1);
}

} // namespace
