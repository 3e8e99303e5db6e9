/*
 * Checks how address text becomes address objects and how those objects print back. The two
 * table-driven tests send each text through parse, compare the fields read, then print through the
 * same protocol factory and compare the text and the captured log. The fixture supplies that
 * factory, with a name table that turns a scheme into a transport number and back. The last two
 * tests need no scheme lookup: one builds addresses by kind through the factory, the other changes
 * a single socket address step by step, so its checks depend on statement order.
 */
#include "kz/base/kzString.h"
#include "kz/network/kzAddressFactory.h"
#include "kz/network/kzAddressIPv4.h"
#include "kz/network/kzAddressIPv4Port.h"
#include "kz/network/kzAddressURL.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzSocketAddress.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kz::network::Address;
using kz::network::AddressURL;
using kz::network::ProtocolFactory;
using kz::network::ProtocolSettings;
using kz::network::SocketAddress;

// Protocol 6 is named "proto".
class AddressTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The name is in the table before the factory gets the pointer, so it is found even if the
        // factory reads it at once.
        m_descriptors.at(ProtocolSettings::DescRUDP).m_parameters.at(ProtocolSettings::ParameterName) = "proto";
        m_protocols.setDescriptors(&m_descriptors);
    }

    // Declared before m_protocols, so it is destroyed after it and the pointer handed over in
    // SetUp stays valid for the factory's whole life.
    ProtocolFactory::Descriptors m_descriptors;
    ProtocolFactory m_protocols;
};

uint32_t ipv4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

TEST_F(AddressTest, SocketUrlsReadTheirFieldsAndPrintBack)
{
    struct Case {
        const char* text;
        uint32_t transport;
        uint32_t address;
        // The braces accept 1234567 & 0xFFFF because the constant fits 16 bits; the unmasked
        // number would be a narrowing error.
        uint16_t port;
        uint16_t virtualPort;
        const char* printed;
        const char* warning; // null: nothing logged
    };
    // Octets keep their low 8 bits, so 300 becomes 300 - 256 = 44. The four-digit group in
    // 1.2.3456.7 ends the address, leaving it and the 7 after it as 0. Likewise 1234567 - 18 *
    // 65536 = 54919. A refused port does not stop the virtual port after it from being read.
    const Case cases[] = {
        {"proto://192.168.0.10:7000:3", 6, ipv4(192, 168, 0, 10), 7000, 3, "proto://192.168.0.10:7000:3", nullptr},
        {"192.168.0.10:7000", 0, ipv4(192, 168, 0, 10), 7000, 0, "://192.168.0.10:7000:0", nullptr},
        // Without "//" there is no scheme, and the dotted run at the start is empty.
        {"proto:192.168.0.10", 0, 0, 0, 0, "://0.0.0.0:0:0", nullptr},
        {"1.2.3.4.5", 0, ipv4(1, 2, 3, 4), 0, 0, "://1.2.3.4:0:0", nullptr},
        {"1.2.3456.7", 0, ipv4(1, 2, 0, 0), 0, 0, "://1.2.0.0:0:0", nullptr},
        {"300.1.1.1", 0, ipv4(44, 1, 1, 1), 0, 0, "://44.1.1.1:0:0", nullptr},
        {"10.1", 0, ipv4(10, 1, 0, 0), 0, 0, "://10.1.0.0:0:0", nullptr},
        {"other://1.2.3.4:80", 0, ipv4(1, 2, 3, 4), 80, 0, "://1.2.3.4:80:0", nullptr},
        // Seven digits are stored in 16 bits; eight are refused.
        {"proto://1.2.3.4:1234567:2", 6, ipv4(1, 2, 3, 4), 1234567 & 0xFFFF, 2, "proto://1.2.3.4:54919:2", nullptr},
        {"proto://1.2.3.4:12345678:5", 6, ipv4(1, 2, 3, 4), 0, 5, "proto://1.2.3.4:0:5",
         "Port '12345678' has more than 7 digits; read as 0\n"},
        {"proto://1.2.3.4:5:123456789", 6, ipv4(1, 2, 3, 4), 5, 0, "proto://1.2.3.4:5:0",
         "Port '123456789' has more than 7 digits; read as 0\n"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps one case's warning out of the next.
        zvtest::LogCapture log;
        SocketAddress address;
        address.parse(c.text, &m_protocols);
        EXPECT_EQ(address.getTransport(), c.transport) << c.text;
        EXPECT_EQ(address.getAddress(), c.address) << c.text;
        EXPECT_EQ(address.getPort(), c.port) << c.text;
        EXPECT_EQ(address.getVirtualPort(), c.virtualPort) << c.text;
        kz::String printed;
        address.toString(printed, &m_protocols);
        EXPECT_STREQ(printed.getData(), c.printed);
        // Taken after toString, so a null warning demands silence from printing as well as
        // parsing.
        const std::string text = log.finish();
        if (c.warning == nullptr)
            EXPECT_EQ(text, "") << c.text;
        else
            EXPECT_NE(text.find(c.warning), std::string::npos) << c.text << ": " << text;
    }
}

TEST_F(AddressTest, UrlsReadHostAndPath)
{
    struct Case {
        const char* text;
        uint32_t transport;
        const char* host;
        const char* path;
        const char* printed;
        bool warns;
    };
    const std::string longHost(70, 'h');
    // A slash separates host from path and is dropped, while a question mark starts the path and
    // stays in it. Printing puts the slash back, so lobbyhost?x comes out as lobbyhost/?x.
    const Case cases[] = {
        {"proto://lobbyhost/room?x", 6, "lobbyhost", "room?x", "proto://lobbyhost/room?x", false},
        {"proto://lobbyhost?x", 6, "lobbyhost", "?x", "proto://lobbyhost/?x", false},
        {"lobbyhost/room", 0, "lobbyhost", "room", "://lobbyhost/room", false},
        {"proto://", 6, "", "", "proto:///", true},
        {"proto:///room", 6, "", "room", "proto:///room", true},
    };
    for (const Case& c : cases) {
        zvtest::LogCapture log;
        AddressURL url;
        const char* end = url.parse(c.text, &m_protocols);
        // parse returns the place where it stopped; the terminator there shows that the whole text
        // was consumed.
        EXPECT_EQ(*end, '\0') << c.text;
        EXPECT_EQ(url.getTransport(), c.transport) << c.text;
        EXPECT_STREQ(url.getHost(), c.host) << c.text;
        EXPECT_STREQ(url.getPath(), c.path) << c.text;
        kz::String printed;
        url.toString(printed, &m_protocols);
        EXPECT_STREQ(printed.getData(), c.printed);
        // The message is expected just for the two empty hosts, even though their transport is
        // read as 6; a missing scheme stays quiet.
        EXPECT_EQ(log.finish().find("Could not find transport from") != std::string::npos, c.warns) << c.text;
    }

    // Longer hosts and paths are cut to 63 characters.
    AddressURL url;
    // The joined string dies at the end of this statement, so the returned end pointer is not
    // kept.
    url.parse(("proto://" + longHost + "/" + longHost).c_str(), &m_protocols);
    EXPECT_EQ(std::string(url.getHost()), longHost.substr(0, 63));
    EXPECT_EQ(std::string(url.getPath()), longHost.substr(0, 63));
}

TEST_F(AddressTest, FactoryMakesEachKindAndNothingElse)
{
    kz::network::AddressFactory factory;
    // The unique_ptr frees the object should the factory wrongly make one.
    for (int32_t kind : {-1, 0, 1, 7, 100})
        EXPECT_EQ(std::unique_ptr<Address>(factory.create(kind)), nullptr) << kind;
    for (int32_t kind : {2, 3, 4, 5, 6}) {
        std::unique_ptr<Address> address(factory.create(kind));
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(address, nullptr) << kind;
        EXPECT_EQ(address->getType(), kind);
    }

    std::unique_ptr<Address> ipv4Only(factory.create(Address::AddressTypeIPv4, "10.0.0.1:99"));
    // The cast is unchecked and relies on the kind passed to create. This kind ignores the :99,
    // which the next one reads as its port.
    EXPECT_EQ(static_cast<kz::network::AddressIPv4&>(*ipv4Only).m_address, ipv4(10, 0, 0, 1));
    std::unique_ptr<Address> withPorts(factory.create(Address::AddressTypeIPv4Port, "10.0.0.1:99:7"));
    const auto& ports = static_cast<kz::network::AddressIPv4Port&>(*withPorts);
    EXPECT_EQ(ports.m_address, ipv4(10, 0, 0, 1));
    EXPECT_EQ(ports.m_port, 99);
    EXPECT_EQ(ports.m_virtualPort, 7);
    std::unique_ptr<Address> url(factory.create(Address::AddressTypeURL, "lobby/room"));
    EXPECT_STREQ(static_cast<AddressURL&>(*url).getHost(), "lobby");
}

TEST_F(AddressTest, SocketAddressHelpers)
{
    SocketAddress address(6);
    address.setAddressFromText("127.0.0.1");
    EXPECT_TRUE(address.isLoopback());
    address.setPort(4000);
    address.setVirtualPort(9);
    EXPECT_FALSE(address.hasNoVirtualPort());
    // Takes the new transport and copies address and ports from the other; later changes to
    // address do not reach it.
    const SocketAddress moved(5, address);
    EXPECT_EQ(moved.getTransport(), 5u);
    EXPECT_EQ(moved.getPort(), 4000);
    EXPECT_EQ(moved.getVirtualPort(), 9);
    address.clearVirtualPort();
    EXPECT_TRUE(address.hasNoVirtualPort());
    address.setBroadcast();
    EXPECT_EQ(address.getAddress(), 0xFFFFFFFFu);
    kz::String host;
    address.hostToString(host);
    // The host form has no scheme. setBroadcast replaced just the address, so port 4000 survives,
    // and the 0 comes from clearVirtualPort.
    EXPECT_STREQ(host.getData(), "255.255.255.255:4000:0");
}

} // namespace
