// The JSON wrapper and base64 against RFC 4648's vectors and the lenient decoding rules.

#include "client-sdk/private/hovservices/json/Base64.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"

#include <gtest/gtest.h>

#include <string>

namespace hstest_json {

using namespace hs;
using Vexmar::String;

// Checks base64 in both directions and then the parsing and printing of JSON through the wrapper.
// encode passes a pointer and a length, so zero bytes inside the input count as data, and the
// base64 tests either compare its text with fixed strings or feed it back to the decoder. The JSON
// tests parse literals and walk their children by index, and the last one prints a built object
// and parses that print again.
std::string encode(const std::string& bytes)
{
    return base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()).CStr();
}

TEST(Base64, TheVectorsOfTheStandardBothWays)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(encode(bytes), text) << bytes;
        EXPECT_EQ(base64Decode(text.c_str()), bytes) << text;
    }
    // Every byte value and both index ends of the alphabet.
    std::string all;
    // The run starts with a zero byte, so both directions have to work by length. 256 bytes are 85
    // groups of three and one byte over, so the padded ending is covered too.
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    EXPECT_EQ(base64Decode(encode(all).c_str()), all);
    // The bits of FB FF split into 62, 63 and 60, the last filled up with two zero bits, which
    // gives "+", "/" and "8" and then one pad.
    EXPECT_EQ(encode(std::string("\xfb\xff", 2)), "+/8=");
    const std::vector<std::uint8_t> bytes = base64DecodeBytes(String("AP8A"));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0xFF, 0x00}));
}

TEST(Base64, DecodingIsLenient)
{
    // Two leftover characters carry 12 bits and give one byte, three carry 18 and give two, but a
    // lone one has six bits, too few for a byte.
    const std::pair<const char*, std::string> cases[] = {
        {"Zm9v YmFy", "foo"},      // a blank ends the text
        {"Zm9vYg", "foob"},        // unpadded
        {"Zm9vYmE", "fooba"},
        {"Zm9vY", "foo"},          // a lone leftover character gives nothing
        {"Zg==Zm9v", "f"},         // the first "=" ends the text
        {"Zm9v\xc3\xa9YmFy", "foo"}, // so does a character outside the alphabet
        {"Z", ""},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(base64Decode(text), bytes) << text;
    EXPECT_EQ(base64Decode(nullptr), "");
}

TEST(JsonValue, ParsedValuesAndTheirChildren)
{
    const JsonValue array(String("[1, 2]"));
    EXPECT_TRUE(array.isArray());
    const std::vector<JsonValue> numbers = array.getChildren();
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_TRUE(numbers[1].isNumber());
    EXPECT_EQ(numbers[1].getInt(), 2);
    // Array elements have no key, so their name is empty.
    EXPECT_EQ(numbers[0].getName().CStr(), std::string());

    EXPECT_TRUE(JsonValue(String("{}")).getChildren().empty());

    const JsonValue object(String("{\"s\": \"text\", \"n\": 3e12, \"z\": null, \"o\": {\"k\": 1}}"));
    const std::vector<JsonValue> members = object.getChildren();
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].getName().CStr(), std::string("s"));
    EXPECT_EQ(members[0].getString().CStr(), std::string("text"));
    EXPECT_EQ(members[0].getInt(), 0);
    // 3e12 does not fit a 32-bit int, and the value is held at the largest one instead of
    // wrapping.
    EXPECT_EQ(members[1].getInt(), 2147483647);
    EXPECT_EQ(members[1].getString().CStr(), std::string());
    EXPECT_TRUE(members[2].isNull());
    EXPECT_EQ(members[3].getChildren().size(), 1u);
    EXPECT_TRUE(members[0].getChildren().empty());

    for (const char* szText : {"", "not json", "{\"a\": ", "[1,]"}) {
        // The braces matter: with parentheses this line would declare a function taking a String
        // named szText.
        const JsonValue bad{String(szText)};
        // A failed parse is of no kind at all, so a caller can tell it from a JSON null.
        EXPECT_FALSE(bad.isNull() || bad.isArray() || bad.isNumber() || bad.isString()) << szText;
        EXPECT_EQ(bad.toString().CStr(), std::string()) << szText;
        EXPECT_TRUE(bad.getChildren().empty());
    }
}

TEST(JsonValue, BuiltObjectsListTheirMembersInOrder)
{
    JsonValue object;
    object.addString("a", "x");
    object.addNumber("b", 2);
    object.addIntArray("c", {});
    object.addIntArray("d", {3, -4});
    object.addStringArray("e", {String("p"), String("q")});
    object.addString("f", String("y"));
    const std::string text = object.toString().CStr();
    EXPECT_EQ(text, "{\n\t\"a\":\t\"x\",\n\t\"b\":\t2,\n\t\"c\":\t[],\n\t\"d\":\t[3, -4],\n\t\"e\":\t[\"p\", \"q\"],\n\t\"f\":\t\"y\"\n}");
    // What was printed reads back the same.
    EXPECT_EQ(JsonValue(String(text.c_str())).toString().CStr(), text);
}

} // namespace hstest_json
