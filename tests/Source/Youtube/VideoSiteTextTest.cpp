// The video site's texts against python: the metadata's XML escaping read back by python's XML
// parser, and the pair scanner against python's JSON reader on the spaced layout.

#include "Source/Youtube/tYoutubeText.h"
#include "tests/Source/Facebook/SocialTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using SnsGraph::JsonPairScanner;

// Each escaped text inside an element, parsed by python: the characters it reads back, a byte's
// worth as two hex digits and a wider one in brackets; "malformed" when the parser refuses it.
TEST(VideoSiteText, EscapedMetadataIsWellFormedAndReadsBackAsTheText)
{
    struct EscapeCase {
        std::string text;
        std::string escaped;
        std::string readBack; // python's characters as hex
    };
    const std::vector<EscapeCase> cases = {
        {"a&b", "a&amp;b", "612662"},
        {"<x>", "&lt;x&gt;", "3c783e"},
        {"\"q\" 'a'", "&quot;q&quot; &apos;a&apos;", "22712220276127"},
        {"&#x41;", "&#x41;", "41"},
        {"caf\xc3\xa9", "caf&#xC3;&#xA9;", "636166c3a9"},
        {"a\tb\r\nc", "a&#x09;b&#x0D;&#x0A;c", "6109620d0a63"},
        {std::string("a\x01", 2) + "b", "a&#xFFFD;b", "61[fffd]62"},
        {"ends &#x4", "ends &amp;#x4", "656e64732026237834"},
        {"&#x;", "&amp;#x;", "2623783b"},
        {"&#x0;&#x1F600;", "&amp;#x0;&#x1F600;", "262378303b[1f600]"},
        {"&#xZZ;", "&amp;#xZZ;", "2623785a5a3b"},
        {"\x7f~", "\x7f~", "7f7e"},
        {"", "", ""},
    };
    std::vector<std::string> escaped;
    for (const EscapeCase& test : cases) {
        SCOPED_TRACE(socialtest::toHex(test.text));
        escaped.push_back(SnsGraph::escapeXml(test.text));
        EXPECT_EQ(escaped.back(), test.escaped);
    }
    const std::vector<std::string> readBack = socialtest::pythonPerCase(R"(
import sys
import xml.etree.ElementTree as ET
for line in open(sys.argv[1]):
    try:
        text = ET.fromstring(b'<title>' + bytes.fromhex(line.strip()) + b'</title>').text or ''
        print(''.join('%02x' % ord(ch) if ord(ch) < 256 else '[%x]' % ord(ch) for ch in text))
    except ET.ParseError:
        print('malformed')
)",
                                                                        escaped);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(readBack[i], cases[i].readBack) << cases[i].escaped;
    }
}

// All pairs of a text as name=value lines, quotes taken off the names and the string values.
std::string scannedPairs(const std::string& text)
{
    JsonPairScanner scanner(text.c_str());
    std::string name;
    std::string value;
    std::string pairs;
    while (scanner.next(name, value)) {
        const std::string shown =
            value[0] == '"' ? JsonPairScanner::stringValue(value) : std::to_string(JsonPairScanner::numberValue(value));
        pairs += (pairs.empty() ? "" : "|") + JsonPairScanner::stringValue(name) + "=" + shown;
    }
    return pairs;
}

// On the spaced layout the scanner reads the members python's JSON reader reads, in order.
TEST(VideoSiteText, TheScannerReadsTheSpacedLayoutAsPythonsJsonReaderDoes)
{
    const std::vector<std::string> spaced = {
        "{\n  \"device_code\" : \"4/4-GMMhmHCXhWEzkobqIHGG_EnNYYsAkukHspeYUk9E8\",\n  \"user_code\" : \"GQVQ-JKEC\",\n"
        "  \"verification_url\" : \"https://www.example/device\",\n  \"expires_in\" : 1800,\n  \"interval\" : 5\n}\n",
        "{ \"title\" : \"Zorvan: a ride, on \\u00e9 and tabs\", \"keywords\" : \"bike,race\" }",
        "{\r\n\"access_token\" : \"ya29.AHES\",\r\n\"token_type\" : \"Bearer\",\r\n\"expires_in\" : -3600\r\n}",
        "{ \"a\" : 2147483648 }",
    };
    const std::vector<std::string> python = socialtest::pythonPerCase(R"(
import sys, json
for line in open(sys.argv[1]):
    members = json.loads(bytes.fromhex(line.strip()).decode('utf-8'))
    shown = lambda v: v if isinstance(v, str) else str(max(-2**31, min(2**31 - 1, v)))
    print('|'.join(k + '=' + shown(v).replace('\u00e9', '\\u00e9') for k, v in members.items()))
)",
                                                                      spaced);
    for (size_t i = 0; i < spaced.size(); ++i)
        EXPECT_EQ(scannedPairs(spaced[i]), python[i]) << spaced[i];
}

// Off the spaced layout: a compact answer yields nothing, a name against its colon runs on into the
// next member's value, a long value is cut, an unfinished text ends the scan.
TEST(VideoSiteText, TheScannerOffTheSpacedLayout)
{
    const std::string longValue(300, 'v');
    const struct {
        std::string text;
        std::string pairs;
    } cases[] = {
        {"{\"error\":\"authorization_pending\"}", ""},
        {"{\"a\":1, \"b\" : 2}", "a=2"},
        {"{ \"t\" : \"" + longValue + "\" }", "t=" + longValue.substr(0, 253)},
        {"{ \"t\" : \"unclosed", "t=unclosed"},
        {"{ \"t\" : ", ""},
        {"", ""},
    };
    for (const auto& test : cases)
        EXPECT_EQ(scannedPairs(test.text), test.pairs) << test.text;
    EXPECT_EQ(JsonPairScanner::numberValue("-12abc"), -12);
    EXPECT_EQ(JsonPairScanner::numberValue("x"), 0);
    EXPECT_EQ(JsonPairScanner::numberValue("99999999999"), INT32_MAX);
}

} // namespace
