// The social network's texts: percent-encoding, parameter strings and the dialog's address, query
// lines, the success page's redirects, the privacy object and the graph's answers. Python's
// urllib is the reference for the encodings.

#include "Source/Facebook/tOAuthResponse.h"
#include "Source/SnsGraph/tSnsGraph.h"
#include "platform/browser/brStandInView.h"
#include "tests/Source/Facebook/SocialTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

using SnsGraph::ParamMap;
using socialtest::toHex;

// The texts range from empty, through characters that need no escape, to separators and bytes
// outside ASCII. The one starting with a NUL byte gives its length, 4, because a string built from
// the bare literal would end at that NUL and be empty.
const std::vector<std::string> kEncodingTexts = {"",
                                                 "abcXYZ019",
                                                 "-_.~",
                                                 "a b&c=d/e?f#g",
                                                 std::string("\x00\x7f\x80\xff", 4),
                                                 "+%",
                                                 "caf\xc3\xa9",
                                                 "offline_access,publish_stream,user_photos"};

TEST(SocialText, UrlEncodeMatchesPythonsQuote)
{
    // Each text crosses to python as hex on a line of its own, so NUL and high bytes survive, and
    // the empty text is a blank line that still gets its answer line. Passing safe replaces
    // quote's default, which would leave the slash unescaped; here it becomes %2F, and a space
    // becomes %20 rather than a plus.
    const std::vector<std::string> expected = socialtest::pythonPerCase(R"(
import sys, urllib.parse
for line in open(sys.argv[1]):
    print(urllib.parse.quote(bytes.fromhex(line.strip()), safe='-_.~'))
)",
                                                                        kEncodingTexts);
    // Indexing expected is in range even when python fails, since pythonPerCase resizes its answer
    // to the number of cases after reporting the mismatch.
    for (size_t i = 0; i < kEncodingTexts.size(); ++i)
        EXPECT_EQ(SnsGraph::urlEncode(kEncodingTexts[i]), expected[i]) << toHex(kEncodingTexts[i]);
}

TEST(SocialText, ParameterStringAndDialogAddressMatchPythonsUrlencode)
{
    // The names are deliberately not in alphabetical order. The script sorts the pairs by their
    // bytes, so the parameter string must come out ordered by name: client_id, display,
    // redirect_uri, response_type, scope.
    const ParamMap dialog = {{"client_id", "100000000000001"},
                             {"redirect_uri", "https://w.invalid/connect/login_success.html"},
                             {"response_type", "token"},
                             {"display", "popup"},
                             {"scope", "offline_access,publish_stream,user_photos"}};
    // Covers a name that itself needs escaping, a value that is not valid UTF-8, and an empty name
    // with an empty value. Sorted and encoded, the expected string is =&a=%80%FF&b%26=x%3Dy%20z.
    const ParamMap odd = {{"b&", "x=y z"}, {"a", std::string("\x80\xff", 2)}, {"", ""}};
    std::vector<std::string> flattened;
    // Each map becomes one case of hexname:hexvalue, pairs. Hex digits can't collide with the
    // colon or the comma, whatever bytes the names and values hold. The empty pair is written as a
    // lone colon, so the script's "if p" keeps it and drops only the empty piece after the last
    // comma.
    for (const ParamMap* params : {&dialog, &odd}) {
        std::string line;
        for (const auto& [name, value] : *params)
            line += toHex(name) + ":" + toHex(value) + ",";
        flattened.push_back(line);
    }
    const std::vector<std::string> expected = socialtest::pythonPerCase(R"(
import sys, urllib.parse
for line in open(sys.argv[1]):
    pairs = [p.split(':') for p in bytes.fromhex(line.strip()).decode().split(',') if p]
    items = sorted((bytes.fromhex(n), bytes.fromhex(v)) for n, v in pairs)
    print(urllib.parse.urlencode(items, quote_via=urllib.parse.quote, safe='-_.~'))
)",
                                                                        flattened);
    EXPECT_EQ(SnsGraph::buildParamString(dialog), expected[0]);
    EXPECT_EQ(SnsGraph::buildParamString(odd), expected[1]);
    const std::string address = SnsGraph::buildDialogUrl(dialog, "w.invalid");
    EXPECT_EQ(address, "https://w.invalid/dialog/oauth?" + expected[0]);
    // The two positions are equal only when client_id directly follows the question mark, which
    // makes it the first parameter.
    EXPECT_EQ(address.find("?client_id="), address.find('?'));
    EXPECT_LT(address.find("&display="), address.find("&redirect_uri="));
    EXPECT_LT(address.find("&redirect_uri="), address.find("&response_type="));
    EXPECT_LT(address.find("&response_type="), address.find("&scope="));
    // Without parameters there is no address at all, not one ending in a bare question mark.
    EXPECT_EQ(SnsGraph::buildDialogUrl(ParamMap(), "w.invalid"), "");
    EXPECT_EQ(SnsGraph::buildParamString(ParamMap()), "");
}

TEST(SocialText, ParseQueryMatchesPythonsParseQslKeepingTheFirstOfRepeatedNames)
{
    const std::vector<std::string> lines = {"?a=1&b=x+y",
                                            "/p?a=%20b&c=%2B&d=+%2B+",
                                            "?x&y=2",
                                            "?a=1&a=2&b=",
                                            "GET /dialog/oauth?client_id=1&scope=a%2Cb HTTP/1.1\r\n",
                                            "?v=%zz%4&w=%41%e9",
                                            "?a=1&&b=2&",
                                            "/no/query",
                                            "?=v&k=%3D%26",
                                            "",
                                            "?"};
    // Latin-1 maps every byte to one character and back, so escapes such as %e9 return as the same
    // single byte. The script removes up to two trailing line-end characters, then the nine
    // characters of " HTTP/1.1", but leaves the method: the request line's path is "GET
    // /dialog/oauth" and its scope is "a,b". Broken escapes stay as written (%zz%4), empty pieces
    // between ampersands are skipped, a name without a value is kept as empty, and setdefault
    // keeps a=1 over a later a=2.
    const std::vector<std::string> expected = socialtest::pythonPerCase(R"(
import sys, urllib.parse
for line in open(sys.argv[1]):
    s = bytes.fromhex(line.strip()).decode('latin-1')
    for _ in range(2):
        if s[-1:] in ('\r', '\n') and s:
            s = s[:-1]
    if len(s) > 7 and s[-8:-1] == 'HTTP/1.':
        s = s[:-9]
    found = {}
    path = s
    if '?' in s:
        path, query = s.split('?', 1)
        for name, value in urllib.parse.parse_qsl(query, keep_blank_values=True, encoding='latin-1'):
            found.setdefault(name, value)
    enc = lambda t: t.encode('latin-1').hex()
    print(enc(path) + ' ' + ' '.join(enc(n) + ':' + enc(v) for n, v in sorted(found.items(), key=lambda kv: kv[0].encode('latin-1'))))
)",
                                                                        lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string path;
        ParamMap params;
        SnsGraph::parseQuery(lines[i], path, params);
        std::string got = toHex(path) + " ";
        // Mirrors the script's join: the space after the path serves the first pair, and later
        // pairs bring their own. "?a=1&b=x+y" has an empty path and gives " 61:31 62:782079". The
        // pairs must also iterate in the script's byte order of names.
        for (const auto& [name, value] : params)
            got += (got.back() == ' ' ? "" : " ") + toHex(name) + ":" + toHex(value);
        EXPECT_EQ(got, expected[i]) << lines[i];
    }
    // The plus sign of an escape stays a plus sign.
    std::string path;
    ParamMap params;
    SnsGraph::parseQuery("?d=+%2B+", path, params);
    // Pluses have to become spaces before the escapes are decoded; in the opposite order %2B would
    // turn into a space too, giving three spaces.
    EXPECT_EQ(params["d"], " + ");
}

// One address and what parsing must leave behind. accepted is what parse returns and granted is
// what isGranted says afterwards; they differ for a refusal, which is a valid answer that grants
// nothing.
struct RedirectCase {
    const char* address;
    bool accepted;
    bool granted;
    const char* token;
    int32_t expiresIn;
    const char* code;
    const char* error;
    const char* description;
};

TEST(SocialText, RedirectParsingAcceptsATokenACodeOrAnErrorWithItsDescription)
{
    // A token may come in the fragment and a code in the query, where a trailing #_=_ must not
    // disturb it. An expiry beyond 32 bits is held at INT32_MAX. An error without its description,
    // or an expiry without a token, is rejected and its fields stay at their empty values.
    const RedirectCase cases[] = {
        {"https://w.invalid/connect/login_success.html#access_token=AB%2Bc%20d&expires_in=5183999", true, true,
         "AB+c d", 5183999, "", "", ""},
        {"https://w.invalid/connect/login_success.html?error_reason=user_denied&error=access_denied"
         "&error_description=The+user+denied+your+request.",
         true, false, "", 0, "", "access_denied", "The user denied your request."},
        {"https://w.invalid/connect/login_success.html?code=AQD7&state=s1#_=_", true, true, "", 0, "AQD7", "", ""},
        {"https://w.invalid/connect/login_success.html#access_token=t&expires_in=99999999999", true, true, "t",
         INT32_MAX, "", "", ""},
        {"https://w.invalid/connect/login_success.html", false, false, "", 0, "", "", ""},
        {"https://w.invalid/connect/login_success.html?error=access_denied", false, false, "", 0, "", "", ""},
        {"https://w.invalid/connect/login_success.html#expires_in=60", false, false, "", 0, "", "", ""},
        {"https://w.invalid#access_token=t", false, false, "", 0, "", "", ""},
        {"https://w.invalid/connect/login_success.html?#", false, false, "", 0, "", "", ""},
        {"", false, false, "", 0, "", "", ""},
    };
    for (const RedirectCase& test : cases) {
        SnsGraph::OAuthRedirectResponse redirect;
        // Stands for an earlier sign-in: the rows expecting an empty token, rejected ones
        // included, pass only if parse clears the old one.
        redirect.m_accessToken = "left over";
        EXPECT_EQ(redirect.parse(test.address), test.accepted) << test.address;
        EXPECT_EQ(redirect.isGranted(), test.granted) << test.address;
        EXPECT_EQ(redirect.m_accessToken, test.token) << test.address;
        EXPECT_EQ(redirect.m_expiresIn, test.expiresIn) << test.address;
        EXPECT_EQ(redirect.m_code, test.code) << test.address;
        EXPECT_EQ(redirect.m_error, test.error) << test.address;
        EXPECT_EQ(redirect.m_errorDescription, test.description) << test.address;
    }
}

TEST(SocialText, PrivacyObjectAndGraphAnswers)
{
    // No pairs give an empty text rather than an empty JSON object.
    EXPECT_EQ(SnsGraph::toJsonObject({}), "");
    EXPECT_EQ(SnsGraph::toJsonObject({{"value", "EVERYONE"}}), "{\"value\":\"EVERYONE\"}");
    EXPECT_EQ(SnsGraph::toJsonObject({{"b", "2"}, {"a", "1"}}), "{\"a\":\"1\",\"b\":\"2\"}");

    using Kind = SnsGraph::GraphAnswer::Kind;
    // Posted needs an id that is a complete JSON string: a number, a text cut off inside the id or
    // before it, and a page of HTML are all Unexpected. When both id and post_id are present, id
    // is the one reported.
    const std::pair<std::string, std::pair<Kind, std::string>> answers[] = {
        {"{\"id\":\"123_456\"}", {Kind::Posted, "123_456"}},
        {"{\"id\": \"9\", \"post_id\":\"1_9\"}", {Kind::Posted, "9"}},
        {"{\"error\":{\"message\":\"Invalid OAuth access token.\"}}", {Kind::Refused, ""}},
        {"{\"ok\":true}", {Kind::Unexpected, ""}},
        {"<html><body>404 Not Found</body></html>", {Kind::Unexpected, ""}},
        {"{\"id\":123}", {Kind::Unexpected, ""}},
        {"{\"id\":\"12", {Kind::Unexpected, ""}},
        {"{\"id\":", {Kind::Unexpected, ""}},
        {"", {Kind::Unexpected, ""}},
    };
    for (const auto& [response, expected] : answers) {
        const SnsGraph::GraphAnswer answer = SnsGraph::judgeGraphAnswer(response);
        EXPECT_EQ(answer.kind, expected.first) << response;
        EXPECT_EQ(answer.id, expected.second) << response;
    }
}

// The requests' proxy comes from the environment, unless the target is exempt or the proxy's text
// is too long or not 7-bit.
TEST(SocialText, TheProxyComesFromTheEnvironment)
{
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"};
    std::vector<std::pair<std::string, bool>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        // The value is copied before unsetenv, which may invalidate getenv's pointer. The flag
        // tells a variable set to empty from one that was not set.
        saved.emplace_back(value != nullptr ? value : "", value != nullptr);
        ::unsetenv(name);
    }
    struct ProxyCase {
        // Empty: unset.
        std::string lower;
        std::string upper;
        std::string noProxy;
        std::string target;
        std::string proxy;
    };
    // 7 characters of scheme and 252 more make 259, the longest text accepted; one more makes the
    // answer empty.
    const std::string longest = "http://" + std::string(252, 'p');
    // An exempt entry may start with a dot or follow a blank, and matches whole labels only:
    // zorvan.invalid covers uploads.zorvan.invalid, while rvan.invalid does not. The target may
    // carry a port, or a scheme and a path.
    const ProxyCase cases[] = {
        {"", "", "", "uploads.zorvan.invalid", ""},
        {"http://proxy.invalid:3128", "", "", "uploads.zorvan.invalid", "http://proxy.invalid:3128"},
        {"", "http://upper.invalid:8080", "", "uploads.zorvan.invalid:443", "http://upper.invalid:8080"},
        {"http://proxy.invalid:3128", "", "localhost, .zorvan.invalid", "uploads.zorvan.invalid", ""},
        {"http://proxy.invalid:3128", "", "zorvan.invalid", "https://uploads.zorvan.invalid/feeds", ""},
        {"http://proxy.invalid:3128", "", "*", "a.b", ""},
        {"http://proxy.invalid:3128", "", "other.invalid,rvan.invalid", "uploads.zorvan.invalid",
         "http://proxy.invalid:3128"},
        {longest, "", "", "a.b", longest},
        {longest + "p", "", "", "a.b", ""},
        {"http://pr\xc3\xb6xy.invalid", "", "", "a.b", ""},
    };
    for (const ProxyCase& test : cases) {
        // An empty column means unset, so a value from the previous row must not linger. NO_PROXY
        // is cleared as well, though no row sets it.
        for (const char* name : names)
            ::unsetenv(name);
        if (!test.lower.empty())
            ::setenv("https_proxy", test.lower.c_str(), 1);
        if (!test.upper.empty())
            ::setenv("HTTPS_PROXY", test.upper.c_str(), 1);
        if (!test.noProxy.empty())
            ::setenv("no_proxy", test.noProxy.c_str(), 1);
        EXPECT_EQ(SnsGraph::detectProxy(test.target), test.proxy) << test.target << " " << test.noProxy;
    }
    // The environment belongs to the whole process, so later tests would otherwise run with the
    // last row's proxy. saved and names share their order, which pairs each value with its
    // variable.
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i].second)
            ::setenv(names[i], saved[i].first.c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

// What the stand-in's window shows of a page: its words in reading order, paragraphs on lines of
// their own, never the scripts, the styles, a byte that is not printable text, or the address's
// query and fragment (a token or a code).
TEST(SocialText, TheStandInWindowShowsThePagesTextAndAnAddressWithoutItsToken)
{
    using platform::browser::pageTextLines;
    struct PageCase {
        const char* html;
        size_t columns;
        size_t maxLines;
        std::vector<std::string> lines;
    };
    // Lines break between words to fit the columns: "three four" is 10 characters, so at 9 it
    // takes two lines, and a word longer than a line is cut into pieces. An unclosed script or tag
    // hides the rest of the page.
    const PageCase cases[] = {
        {"<html><head><title>Log in</title><script>var t='<p>x</p>';</script><STYLE>p{}</STYLE></head>"
         "<body><p>Allow   posts &amp; photos?</p>Don&#39;t <b>allow</b></body></html>",
         40,
         10,
         {"Log in", "Allow posts & photos?", "Don't allow"}},
        {"one two three four", 9, 10, {"one two", "three", "four"}},
        {"abcdefghijkl", 5, 10, {"abcde", "fghij", "kl"}},
        {"caf\xc3\xa9\tok\x01", 20, 10, {"caf?? ok?"}},
        {"<p>a</p><p>b</p><p>c</p>", 20, 2, {"a", "b"}},
        {"<script>never closed", 20, 10, {}},
        {"text <unclosed", 20, 10, {"text"}},
        {"", 20, 10, {}},
    };
    for (const PageCase& test : cases) {
        SCOPED_TRACE(test.html);
        EXPECT_EQ(pageTextLines(test.html, test.columns, test.maxLines), test.lines);
    }
    EXPECT_EQ(platform::browser::readableAddress("https://web.example/dialog/oauth?client_id=1#access_token=T"),
              "https://web.example/dialog/oauth");
    EXPECT_EQ(platform::browser::readableAddress("https://web.example/connect/login_success.html#access_token=T"),
              "https://web.example/connect/login_success.html");
    // The literal is split because \x01b would be read as a single escape. Each unprintable byte
    // gives its own question mark, so the two-byte é shows as two.
    EXPECT_EQ(platform::browser::readableAddress("https://web.example/a\x01"
                                                 "b\xc3\xa9"),
              "https://web.example/a?b??");
}

} // namespace
