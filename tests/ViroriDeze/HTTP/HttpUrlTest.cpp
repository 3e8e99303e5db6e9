#include "ViroriDeze/HTTP/HTTPURL.h"

#include "tests/support/SdkLogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using Vexmar::HTTPURL;

struct UrlCase {
    const char* text;
    bool warns;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
    const char* parameters;
    const char* query;
    const char* fragment;
    const char* printed;
};

const UrlCase kCases[] = {
    // Without "://" the text is taken as http, with a Warning.
    {"example.org/a/b", true, "http", "", "", "example.org", 0, "a/b", "", "", "", "http://example.org/a/b"},
    {"example.org", true, "http", "", "", "example.org", 0, "", "", "", "", "http://example.org/"},
    {"/", true, "http", "", "", "", 0, "", "", "", "", "http:///"},
    {"http://", true, "http", "", "", "http", 0, "/", "", "", "", "http://http//"},
    // Scheme and host only: an empty path, printed as "/".
    {"https://example.org", false, "https", "", "", "example.org", 0, "", "", "", "", "https://example.org/"},
    // All nine parts come back unchanged.
    {"http://user@host:8080/path/x;params?query=1#frag", false, "http", "user", "", "host", 8080, "path/x", "params",
     "query=1", "frag", "http://user@host:8080/path/x;params?query=1#frag"},
    {"http://u:secret@h/p", false, "http", "u", "secret", "h", 0, "p", "", "", "", "http://u:secret@h/p"},
    // A user before an empty host stays a user.
    {"http://u:p@/x", false, "http", "u", "p", "", 0, "x", "", "", "", "http://u:p@/x"},
    // The user part ends at the last "@".
    {"http://a@b@h/x", false, "http", "a@b", "", "h", 0, "x", "", "", "", "http://a@b@h/x"},
    {"@@q", true, "http", "@", "", "q", 0, "", "", "", "", "http://@@q/"},
    // A port that is not a number gives 0, which the text leaves out.
    {"http://host:abc/x", false, "http", "", "", "host", 0, "x", "", "", "", "http://host/x"},
    // The marks are searched from the end's side in this order: "#" first, then "?", then ";".
    {"http://h/p?q#f;g", false, "http", "", "", "h", 0, "p", "", "q", "f;g", "http://h/p?q#f;g"},
};

class HttpUrlTest : public testing::TestWithParam<UrlCase> {
protected:
    zvtest::SdkLogLines m_log;
};

TEST_P(HttpUrlTest, ParsesIntoNinePartsAndPrintsTheTextForm)
{
    const UrlCase& c = GetParam();
    const HTTPURL url(c.text);
    EXPECT_STREQ(url.m_scheme.CStr(), c.scheme);
    EXPECT_STREQ(url.m_user.CStr(), c.user);
    EXPECT_STREQ(url.m_password.CStr(), c.password);
    EXPECT_STREQ(url.m_host.CStr(), c.host);
    EXPECT_EQ(url.m_iPort, c.port);
    EXPECT_STREQ(url.m_path.CStr(), c.path);
    EXPECT_STREQ(url.m_parameters.CStr(), c.parameters);
    EXPECT_STREQ(url.m_query.CStr(), c.query);
    EXPECT_STREQ(url.m_fragment.CStr(), c.fragment);
    EXPECT_STREQ(url.ToString().CStr(), c.printed);

    const std::vector<std::string> lines = m_log.take();
    const std::string warning = std::string("No scheme find in ") + c.text + "; Defaulting to http.";
    const bool warned = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(warning) != std::string::npos; });
    EXPECT_EQ(warned, c.warns);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpUrlTest, testing::ValuesIn(kCases));

TEST(HttpUrlDefaultsTest, AnEmptyUrlIsTheLocalHostOverHttp)
{
    zvtest::SdkLogLines log;
    const HTTPURL url;
    EXPECT_STREQ(url.ToString().CStr(), "http://localhost/");
}

TEST(HttpUrlRedactionTest, APasswordAndATokenValueReadMasked)
{
    zvtest::SdkLogLines log;
    const std::pair<const char*, const char*> cases[] = {
        {"https://rider:pw@host.invalid/a?token=abc&x=1", "https://rider:****@host.invalid/a?token=****&x=1"},
        {"http://host.invalid/a?x=1&TOKEN=abc#f", "http://host.invalid/a?x=1&token=****#f"},
        {"http://host.invalid/a?mytoken=abc&token&tokens=1", "http://host.invalid/a?mytoken=abc&token&tokens=1"},
        {"http://host.invalid/a?token=&token=b", "http://host.invalid/a?token=****&token=****"},
        {"http://host.invalid/a", "http://host.invalid/a"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_STREQ(HTTPURL(text).ToRedactedString().CStr(), shown) << text;
        // The URL itself is untouched.
        EXPECT_STREQ(HTTPURL(text).ToString().CStr(), text);
    }
}

} // namespace
