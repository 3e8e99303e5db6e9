// The tracking client's machine identity over the network layer's fixed tables, and its cookies
// over the cookie store in a documents folder of the test's own.

#include "tests/support/DocumentsOverride.h"
#include "tests/support/SdkSession.h"

#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingCookie.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingMachineInfo.h"

#include "ViroriDeze/Transport/Interface/RootTransport.h"

#include "platform/inet/inetCookies.h"
#include "platform/net/netInterfaces.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace Vexmar;
namespace fs = std::filesystem;

// Tests the two sources of a tracking identity: the machine's hardware address and IP number, and
// the cookies that keep ids between runs. The machine tests fill a table of adapters, install it
// in the network layer and check which address is chosen, with log lines searched by this helper
// where a fallback is reported. The cookie tests write values, read them back and look at the
// stored file. Both fixtures undo their static settings on destruction, so that later tests do not
// inherit them.
bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Builds a table entry whose name and address follow from the index: 4 gives "eth4" and
// 0x0A000004, which is 10.0.0.4. The hardware bytes may have any length, which lets tests describe
// adapters without a proper MAC.
platform::net::AdapterEntry Adapter(uint32_t index, std::vector<uint8_t> hardware)
{
    return {index, "eth" + std::to_string(index), 0x0A000000u + index, 0, std::move(hardware)};
}

class TrackingMachineInfoTest : public zvtest::SingleThreadedSdkTest {
protected:
    // Takes back the pointer to m_fixture before the member goes away.
    ~TrackingMachineInfoTest() override { platform::net::setNetFixture(nullptr); }
    // Installs the current table and asks a fresh TrackingMachineInfo each time, so a test can
    // change m_fixture or m_destination and simply call again. The result is copied into a
    // std::string before info is destroyed.
    std::string Mac(bool* pbFound = nullptr)
    {
        platform::net::setNetFixture(&m_fixture);
        TrackingMachineInfo info;
        info.SetDestination(m_destination);
        const bool bFound = info.RetrieveMachineID();
        if (pbFound != nullptr)
            *pbFound = bFound;
        return info.GetMac().CStr();
    }
    platform::net::NetFixture m_fixture;
    // A numeric address, so that the best-interface lookup applies unless a test puts a host name
    // here.
    String m_destination = "10.1.2.3";
};

TEST_F(TrackingMachineInfoTest, TheBestAdapterGivesTheMacInLowerCaseHex)
{
    // The first adapter's 0x02 marks it as locally administered. Taking simply the first entry
    // would therefore give a wrong result both with and without a best interface.
    m_fixture.adapters = {Adapter(1, {0x02, 0, 0, 0, 0, 1}), Adapter(4, {0xA4, 0xBB, 0x6D, 0x0E, 0x1F, 0xC2})};
    m_fixture.hasBest = true;
    m_fixture.bestIndex = 4;
    bool bFound = false;
    EXPECT_EQ(Mac(&bFound), "a4bb6d0e1fc2");
    EXPECT_TRUE(bFound);
    // A host name has no best interface: the adapter list decides, and its first adapter is a
    // locally administered one.
    m_destination = "tracking.example";
    EXPECT_EQ(Mac(), "a4bb6d0e1fc2");
    // A best interface without a 6-byte address falls back to the list too.
    m_destination = "10.1.2.3";
    // The best index is still 4 from above, but that adapter now has only four bytes, so the
    // search goes on to adapter 5.
    m_fixture.adapters = {Adapter(4, {1, 2, 3, 4}), Adapter(5, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60})};
    EXPECT_EQ(Mac(), "102030405060");
}

TEST_F(TrackingMachineInfoTest, VirtualLocalAndMulticastAdaptersAreSkipped)
{
    // Each pair holds the second and third bytes of an address whose first byte is 0: {0x50, 0x56}
    // stands for 00:50:56.
    const uint8_t prefixes[][2] = {{0x50, 0x56}, {0x05, 0x69}, {0x0C, 0x29}, {0x1C, 0x14},
                                   {0x03, 0xFF}, {0x0F, 0x4B}, {0x16, 0x3E}};
    for (const auto& prefix : prefixes) {
        // The virtual adapter comes first in the list, so the second one is returned only if the
        // first was really skipped.
        m_fixture.adapters = {Adapter(1, {0, prefix[0], prefix[1], 1, 2, 3}), Adapter(2, {0, 0x11, 0x22, 0x33, 0x44, 0x55})};
        EXPECT_EQ(Mac(), "001122334455") << int(prefix[0]) << ":" << int(prefix[1]);
    }
    struct Case {
        std::vector<uint8_t> hardware;
        bool usable;
    };
    // In the first byte, bit 0 marks multicast and bit 1 a locally administered address. So 0x01,
    // 0x02 and 0x03 are refused, while 0x04 has neither bit set and passes.
    const Case cases[] = {
        {{0x02, 1, 2, 3, 4, 5}, false},       // locally administered
        {{0x01, 0, 0x5E, 0, 0, 1}, false},    // multicast
        {{0x03, 1, 2, 3, 4, 5}, false},       // both
        {{0x00, 0x50, 0x57, 1, 2, 3}, true},  // near a virtual prefix only
        {{0x04, 0x50, 0x56, 1, 2, 3}, true},  // the prefix needs a first byte of 0
        {{1, 2, 3, 4, 5, 6, 7, 8}, false},    // not 6 bytes
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrackingMachineInfo::IsUsableMac(c.hardware), c.usable) << TrackingMachineInfo::FormatMac(c.hardware).CStr();
}

TEST_F(TrackingMachineInfoTest, NoUsableAdapterGivesTheDefaultAndFails)
{
    // Each adapter fails for a different reason: locally administered, virtual prefix, no address
    // at all.
    m_fixture.adapters = {Adapter(1, {0x02, 1, 2, 3, 4, 5}), Adapter(2, {0, 0x50, 0x56, 9, 9, 9}), Adapter(3, {})};
    // Starts as true, so the false seen below must come from the call. The default is also in
    // upper case, unlike the lower-case text made from a real adapter.
    bool bFound = true;
    EXPECT_EQ(Mac(&bFound), "DEADDEADBEEF");
    EXPECT_FALSE(bFound);
    EXPECT_TRUE(AnyLineHas(m_log.take(), "Tracking::RetrieveMachineID : a default MAC is used since no MAC was found "
                                         "for the network interface"));
}

TEST_F(TrackingMachineInfoTest, TheIpNumberIsTheBackEndsExternalAddress)
{
    m_fixture.adapters = {Adapter(1, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55})};
    platform::net::setNetFixture(&m_fixture);
    RootTransport::SetDefaultPort(0);
    TrackingMachineInfo info;
    // The adapter is usable here, so this failure comes from the IP number alone.
    EXPECT_FALSE(info.RetrieveMachineInfo()) << "no back-end object";
    GaldermootInitialize();
    // Created after GaldermootInitialize and deleted before GaldermootFinalize; the order at the
    // end mirrors the one here.
    auto* pServices = new BackEndServices();
    BackEndServices& services = *pServices;
    services.SetExternalURL(StationURL("vxudp:/address=192.168.7.20;port=5000"));
    info.SetBackEndServices(&services);
    EXPECT_TRUE(info.RetrieveMachineInfo());
    EXPECT_EQ(info.GetIPN(), 0xC0A80714u);
    EXPECT_STREQ(info.GetMac().CStr(), "001122334455");
    // Without a usable MAC the combined retrieval fails, the IP number found all the same.
    m_fixture.adapters.clear();
    EXPECT_FALSE(info.RetrieveMachineInfo());
    EXPECT_EQ(info.GetIPN(), 0xC0A80714u);
    delete pServices;
    GaldermootFinalize();
    m_log.take();
}

// --- Cookies ------------------------------------------------------------------------------------

class TrackingCookieTest : public zvtest::SingleThreadedSdkTest {
protected:
    TrackingCookieTest() { TrackingCookie::SetCookieUrl("http://cookies.zorvan.test/"); }
    ~TrackingCookieTest() override { TrackingCookie::SetCookieUrl(nullptr); }
    zvtest::DocumentsOverride m_documents{"tracking-cookies"};
    // Initialised from m_documents, so it has to stay declared after it.
    const fs::path m_folder = m_documents.root();
};

TEST_F(TrackingCookieTest, TheValueIsWhatFollowsTheFirstEquals)
{
    // The split is at the first equals sign, so "a=b=c" gives "b=c". Text without an equals sign
    // gives an empty value, as does a null pointer.
    const std::pair<const char*, const char*> cases[] = {
        {"visitor_id=abc", "abc"}, {"visitor_id=", ""}, {"abc", ""}, {"a=b=c", "b=c"}, {"", ""}, {nullptr, ""},
    };
    for (const auto& [szCookie, szValue] : cases)
        EXPECT_STREQ(TrackingCookie::ValueOf(szCookie).CStr(), szValue) << (szCookie ? szCookie : "(null)");
}

TEST_F(TrackingCookieTest, WrittenCookiesAreReadBackWithTheirExpiry)
{
    String value;
    // Reading a cookie that was never written returns false, whereas one written with an empty
    // value, like the user id below, reads back as true.
    EXPECT_FALSE(TrackingCookie::ReadVisitorID(value));
    ASSERT_TRUE(TrackingCookie::WriteVisitorID("v-42"));
    ASSERT_TRUE(TrackingCookie::WriteUserID(""));
    ASSERT_TRUE(TrackingCookie::WriteUtsVersion("7"));
    ASSERT_TRUE(TrackingCookie::ReadVisitorID(value));
    EXPECT_STREQ(value.CStr(), "v-42");
    ASSERT_TRUE(TrackingCookie::ReadUserID(value));
    EXPECT_STREQ(value.CStr(), "") << "a cookie stored as \"name=\"";
    ASSERT_TRUE(TrackingCookie::ReadUtsVersion(value));
    EXPECT_STREQ(value.CStr(), "7");
    // The expiry travels as the text the writer gave.
    std::ifstream file(m_folder / "cookies.txt");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A stored cookie is one line of tab-separated fields: URL, name, value and expiry.
    EXPECT_NE(text.find("http://cookies.zorvan.test/\tvisitor_id\tv-42\tMon,01-Jan-2080 00:00:00 GMT\n"),
              std::string::npos)
        << text;
    // Without a URL nothing is read or written.
    TrackingCookie::SetCookieUrl("");
    EXPECT_FALSE(TrackingCookie::ReadVisitorID(value));
    EXPECT_FALSE(TrackingCookie::WriteVisitorID("x"));
    m_log.take();
}

} // namespace
