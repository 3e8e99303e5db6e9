/*
 * Checks the text form of station URLs: parsing, validity, and the text written anew once
 * parameters have been changed or read as integers. Address and port come first in that text, then
 * the string parameters, then the integer ones. Host names resolve through a fixture installed for
 * the whole process, so the results do not depend on the machine's name service.
 */
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"

#include "platform/net/netInterfaces.h"

#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexmar;

namespace stationurltest {

class StationURLTest : public vxtransporttest::TransportTest {
protected:
    StationURLTest()
    {
        // The one host name that resolves; 0x0A000002 is 10.0.0.2.
        m_fixture.hosts.push_back({"peer.example", 0x0A000002});
        platform::net::setNetFixture(&m_fixture);
    }
    // The platform layer holds the address of m_fixture, so it is taken back before the member is
    // destroyed.
    ~StationURLTest() override { platform::net::setNetFixture(nullptr); }

    platform::net::NetFixture m_fixture;
};

struct ParseCase {
    const char* m_text;
    bool m_valid;
    StationURL::URLType m_type;
    // The text the URL formats to once its binary form is rebuilt (the given text when valid).
    const char* m_formatted;
};

TEST_F(StationURLTest, TextsParseAndFormatBackByTheSyntax)
{
    // One trailing semicolon is accepted, but an empty item at the start or in the middle is not,
    // and a second # is refused. Two invalid texts format shorter than given: the empty item in
    // the middle ends the text at port=5, and an address that does not resolve is left out.
    // Schemes are case-sensitive.
    const ParseCase cases[] = {
        {"vxudp:/", true, StationURL::VXUDP, "vxudp:/"},
        {"vxudp:/address=1.2.3.4;port=3074;sid=15", true, StationURL::VXUDP, "vxudp:/address=1.2.3.4;port=3074;sid=15"},
        {"udp:/address=255.255.255.255;port=9", true, StationURL::UDP, "udp:/address=255.255.255.255;port=9"},
        {"vxudps:/port=1;a=b#secret=x;z=y", true, StationURL::VXUDPS, "vxudps:/port=1;a=b#secret=x;z=y"},
        {"vxudp:/port=5;", true, StationURL::VXUDP, "vxudp:/port=5;"},
        {"vxudp:/key=value", true, StationURL::VXUDP, "vxudp:/key=value"},
        {"vxudp:/;port=5", false, StationURL::VXUDP, "vxudp:/;port=5"},
        {"vxudp:/port=5;;a=b", false, StationURL::VXUDP, "vxudp:/port=5"},
        {"vxudp:/a=b#c=d#e=f", false, StationURL::VXUDP, "vxudp:/a=b#c=d#e=f"},
        {"vxudp:/a=", false, StationURL::VXUDP, "vxudp:/a="},
        {"vxudp:/a=b=c", false, StationURL::VXUDP, "vxudp:/a=b=c"},
        {"vxudp:/=b", false, StationURL::VXUDP, "vxudp:/=b"},
        {"VXUDP:/port=5", false, StationURL::Unknown, "VXUDP:/port=5"},
        {"vx udp:/port=5", false, StationURL::Unknown, "vx udp:/port=5"},
        {"vxudp", false, StationURL::Unknown, "vxudp"},
        {"vxudp:/port=5;a=b;address=no.such.host", false, StationURL::VXUDP, "vxudp:/port=5;a=b"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.m_text);
        StationURL url(c.m_text);
        EXPECT_EQ(url.IsValid(), c.m_valid);
        EXPECT_EQ(url.GetURLType(), c.m_type);
        EXPECT_STREQ(url.GetText().CStr(), c.m_formatted);
        // Parsing the formatted text a second time must lose neither the port nor the address.
        if (c.m_valid) {
            StationURL again(url.GetText());
            EXPECT_TRUE(again.IsValid());
            EXPECT_EQ(again.GetPort(), url.GetPort());
            EXPECT_STREQ(again.GetAddress().CStr(), url.GetAddress().CStr());
        }
    }
    m_log.take();
}

// A scheme in capitals, a blank inside the scheme and a scheme of 64 characters fail for different
// reasons, each with a line of its own. Three lines in all also show that SetPort and the repeated
// IsValid trace nothing more.
TEST_F(StationURLTest, SchemeFailuresAreTracedWithTheirReason)
{
    StationURL capitals("VXUDP:/port=5");
    StationURL blank("vx udp:/port=5");
    StationURL tooLong((std::string(64, 'a') + ":/").c_str());
    EXPECT_FALSE(capitals.IsValid());
    EXPECT_FALSE(blank.IsValid());
    EXPECT_FALSE(tooLong.IsValid());
    // Changed, a URL of no known scheme formats without one and stays not valid.
    capitals.SetPort(7);
    EXPECT_STREQ(capitals.GetText().CStr(), "port=7");
    EXPECT_FALSE(capitals.IsValid());
    const std::vector<std::string> lines = m_log.take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unknown type : VXUDP");
    EXPECT_EQ(lines[1].rfind("StationURL::GetURLType failed : ReturnCode 0x80050003", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("StationURL::GetURLType failed : ReturnCode 0x8001000f", 0), 0u) << lines[2];
}

TEST_F(StationURLTest, ParametersMoveBetweenTheirStringAndIntegerForms)
{
    StationURL url("vxudp:/address=1.2.3.4;port=3074;sid=300;GVCID=7");
    // The stream id is the low byte of sid: 300 is 0x12C, which gives 0x2C or 44, while the
    // integer parameter keeps the full 300.
    EXPECT_EQ(url.GetStreamID(), 44);
    EXPECT_EQ(url.GetIntParameter("sid", 0), 300);
    // The integers follow the string parameters once they have been read as integers.
    EXPECT_STREQ(url.GetText().CStr(), "vxudp:/address=1.2.3.4;port=3074;GVCID=7;sid=300");
    // Setting GVCID to 0 removes the parameter and does not write GVCID=0.
    url.SetGVCID(0);
    EXPECT_STREQ(url.GetText().CStr(), "vxudp:/address=1.2.3.4;port=3074;sid=300");
    url.SetStringParameter("stream", "x");
    // The text "x" is no number and reads as 0. The read also turns the parameter into an integer,
    // which is why stream=0 shows up in the text below.
    EXPECT_EQ(url.GetStreamType(), 0);
    // The value is cut to its low byte: 0x1F5 becomes 0xF5, which is 245.
    url.SetStreamID(0x1F5);
    url.SetPID(-4);
    EXPECT_STREQ(url.GetText().CStr(), "vxudp:/address=1.2.3.4;port=3074;PID=-4;sid=245;stream=0");
    EXPECT_EQ(url.GetType(), 0);
    EXPECT_EQ(url.GetIntParameter("missing", -9), -9);

    // A URL built without a text formats with the vxudp scheme.
    StationURL lone;
    lone.SetStringParameter("key", "value");
    EXPECT_STREQ(lone.GetText().CStr(), "vxudp:/key=value");
    StationURL copy(lone);
    EXPECT_TRUE(copy == lone);
    StringStream line;
    line << copy;
    EXPECT_STREQ(line.CStr(), "vxudp:/key=value");
}

// A name costs a lookup and a warning whether or not it resolves; one that does not resolve leaves
// the URL not valid.
TEST_F(StationURLTest, HostNamesAreLookedUpWithAWarning)
{
    StationURL named("vxudp:/address=peer.example;port=3074");
    EXPECT_TRUE(named.IsValid());
    EXPECT_STREQ(named.GetAddress().CStr(), "10.0.0.2");
    StationURL unknown("vxudp:/address=nowhere.example");
    EXPECT_FALSE(unknown.IsValid());
    const std::vector<std::string> lines = m_log.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Inet Address \"peer.example\" requires a lookup"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Inet Address \"nowhere.example\" requires a lookup"), std::string::npos) << lines[1];
}

TEST_F(StationURLTest, TextsBeyondTheBufferStopBeforeTheItemThatDoesNotFit)
{
    StationURL url;
    url.SetPort(3074);
    const std::string value(500, 'v');
    url.SetStringParameter("a", value.c_str());
    url.SetStringParameter("b", (value + "w").c_str());
    // "vxudp:/port=3074;a=" + 500 + ";b=" + 501 = 1023 characters: the buffer holds them exactly.
    EXPECT_EQ(url.GetText().GetLength(), 1023u);
    EXPECT_TRUE(url.IsValid());
    // Adding ";c=1" would need 1027 characters. The item is left out whole, what fitted stays as
    // it was, and the URL stops being valid.
    url.SetStringParameter("c", "1");
    EXPECT_EQ(std::string(url.GetText().CStr()), "vxudp:/port=3074;a=" + value + ";b=" + value + "w");
    EXPECT_FALSE(url.IsValid());
}

} // namespace stationurltest
