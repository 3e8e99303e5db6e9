/*
 * Pins down how cookies are stored and found in cookies.txt of the documents folder. setCookie
 * keeps one line per URL and name, with the URL, name, value and expiry separated by tabs, and
 * getCookie answers with name=value. The tests compare the file byte for byte as well as the
 * answers, so the format and the order of lines are part of the contract. They also cover refused
 * input, damaged lines, a file that cannot be read and a temporary left by an interrupted write.
 */
#include "platform/inet/inetCookies.h"

#include "tests/support/DocumentsOverride.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using platform::inet::getCookie;
using platform::inet::setCookie;

namespace {

// A documents folder of the test's own, empty at the start.
class CookiesTest : public ::testing::Test {
protected:
    void WriteFile(const std::string& text)
    {
        // Binary mode keeps tabs and line ends as given, and the temporary stream is closed at the
        // end of the statement, before the code under test reads.
        std::ofstream(m_folder / "cookies.txt", std::ios::binary) << text;
    }
    std::string ReadFile()
    {
        std::ifstream file(m_folder / "cookies.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::string Get(const char* name, const char* url = "http://zorvan.test/")
    {
        std::string text;
        // "(none)" stands for a failed lookup, which keeps it apart from an empty value: that
        // comes back as "userid=".
        return getCookie(url, name, text) ? text : "(none)";
    }

    zvtest::DocumentsOverride m_documents{"cookies"};
    // Declared after m_documents, since members are initialised in declaration order and this one
    // needs its root.
    const fs::path m_folder = m_documents.root();
};

TEST_F(CookiesTest, SetThenGetByUrlAndName)
{
    EXPECT_EQ(Get("visitor_id"), "(none)") << "no file yet";
    // The value ends at the semicolon, and the blanks around "=" do not reach the stored expiry.
    ASSERT_TRUE(setCookie("http://zorvan.test/", "visitor_id", "v-123; expires = Mon,01-Jan-2080 00:00:00 GMT"));
    ASSERT_TRUE(setCookie("http://zorvan.test/", "userid", "u-9"));
    ASSERT_TRUE(setCookie("http://other.test/", "userid", "elsewhere"));
    EXPECT_EQ(Get("visitor_id"), "visitor_id=v-123");
    EXPECT_EQ(Get("userid"), "userid=u-9");
    EXPECT_EQ(Get("userid", "http://other.test/"), "userid=elsewhere");
    EXPECT_EQ(Get("utsver"), "(none)");
    // A second write replaces the value; an empty value is a cookie all the same.
    ASSERT_TRUE(setCookie("http://zorvan.test/", "userid", ""));
    EXPECT_EQ(Get("userid"), "userid=");
    // The expiry text is stored as given, one line per cookie.
    EXPECT_EQ(ReadFile(), "http://zorvan.test/\tvisitor_id\tv-123\tMon,01-Jan-2080 00:00:00 GMT\n"
                          "http://zorvan.test/\tuserid\t\t\n"
                          "http://other.test/\tuserid\telsewhere\t\n");
}

TEST_F(CookiesTest, RefusesWhatALineCannotHold)
{
    struct Case {
        const char* url;
        const char* name;
        const char* data;
    };
    // Tab, carriage return and line feed delimit the fields and lines of the file, so the cases
    // put one each into a value, an expiry and a name. An empty or null URL, an empty name and
    // null data are refused too.
    const Case refused[] = {
        {"", "n", "v"},      {"http://zorvan.test/", "", "v"}, {"http://zorvan.test/", "n", "a\tb"},
        {"http://zorvan.test/", "n\n", "v"}, {"http://zorvan.test/", "n", "v; expires=\r"},
        {nullptr, "n", "v"}, {"http://zorvan.test/", "n", nullptr},
    };
    ASSERT_TRUE(setCookie("http://zorvan.test/", "kept", "1"));
    for (const Case& c : refused)
        EXPECT_FALSE(setCookie(c.url, c.name, c.data)) << (c.name ? c.name : "(null)");
    EXPECT_EQ(ReadFile(), "http://zorvan.test/\tkept\t1\t\n");
}

TEST_F(CookiesTest, BrokenLinesAreSkippedAndOnlyTheyAreLost)
{
    WriteFile("http://zorvan.test/\tvisitor_id\tv-1\tsoon\n"
              "garbage without tabs\n"
              "http://zorvan.test/\ttoo\tmany\tfields\there\n"
              "\tno-url\tx\t\n"
              "http://zorvan.test/\t\tbare-value\t\r\n"
              "http://zorvan.test/\tuserid\tu-2\t");
    EXPECT_EQ(Get("visitor_id"), "visitor_id=v-1");
    EXPECT_EQ(Get("userid"), "userid=u-2") << "the last line needs no line break";
    EXPECT_EQ(Get(""), "bare-value") << "a cookie without a name has no \"=\"";
    ASSERT_TRUE(setCookie("http://zorvan.test/", "utsver", "3"));
    // The write keeps the three readable lines, drops the three broken ones, loses the stray
    // carriage return and appends the new cookie.
    EXPECT_EQ(ReadFile(), "http://zorvan.test/\tvisitor_id\tv-1\tsoon\n"
                          "http://zorvan.test/\t\tbare-value\t\n"
                          "http://zorvan.test/\tuserid\tu-2\t\n"
                          "http://zorvan.test/\tutsver\t3\t\n");
}

TEST_F(CookiesTest, UnreadableFileIsNeitherReadNorReplaced)
{
    // A folder in the file's place fails to read for any user, root included.
    fs::create_directories(m_folder / "cookies.txt");
    EXPECT_EQ(Get("visitor_id"), "(none)");
    EXPECT_FALSE(setCookie("http://zorvan.test/", "visitor_id", "v"));
    EXPECT_TRUE(fs::is_directory(m_folder / "cookies.txt"));
}

// A write killed before its rename left its temporary beside the cookie file; the first reading of
// that file removes it and finds the cookies from before the write. Only a regular file is
// removed: anything else at that name is not a temporary of ours.
TEST_F(CookiesTest, TheFirstReadingRemovesTheTemporaryOfAKilledWrite)
{
    struct Case {
        const char* what;
        bool directory;
        bool removed;
    };
    const Case cases[] = {
        {"a half-written temporary", false, true},
        {"a folder at the temporary's name", true, false},
    };
    for (const Case& c : cases) {
        zvtest::DocumentsOverride documents{"cookies-stale"};
        const fs::path file = documents.root() / "cookies.txt";
        const fs::path temporary = documents.root() / "cookies.txt.tmp";
        std::ofstream(file, std::ios::binary) << "http://zorvan.test/\tuserid\tu-9\t\n";
        // The temporary stops inside the name, so an answer of u-9 can only come from the cookie
        // file.
        if (c.directory)
            fs::create_directories(temporary);
        else
            std::ofstream(temporary, std::ios::binary) << "http://zorvan.test/\tuse";
        std::string text;
        EXPECT_TRUE(getCookie("http://zorvan.test/", "userid", text)) << c.what;
        EXPECT_EQ(text, "userid=u-9") << c.what;
        EXPECT_EQ(fs::exists(temporary), !c.removed) << c.what;
    }
}

} // namespace
