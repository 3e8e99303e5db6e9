#pragma once

#include <cstdint>

namespace kz {
class String;
class StringBase;
}

namespace kz::network {

class ProtocolFactory;

// The address of a socket: an IPv4 host with a UDP port, the virtual port of the reliable
// datagram layer and the transport protocol it is reached through. Its text form is
// scheme://a.b.c.d:port:vport.
class SocketAddress {
public:
    explicit SocketAddress(uint32_t transport = 0) : m_transport(transport) {}
    // The host, port and virtual port of another address under a new transport.
    SocketAddress(uint32_t transport, const SocketAddress& other);
    // Parse a socket URL with the network subsystem's protocol names.
    explicit SocketAddress(const char* text);
    explicit SocketAddress(const StringBase& text);

    // scheme://a.b.c.d[:port[:vport]]; the scheme is looked up in the given protocol names
    // (none: transport 0). Returns the end of the text read.
    const char* parse(const char* text, const ProtocolFactory* protocols);

    uint32_t getAddress() const { return m_address; }
    void setAddress(uint32_t address) { m_address = address; }
    // A dotted address, as the address text reads it.
    void setAddressFromText(const char* text);
    void setBroadcast();
    bool isLoopback() const;

    uint16_t getPort() const { return m_port; }
    void setPort(uint16_t port) { m_port = port; }
    uint16_t getVirtualPort() const { return m_virtualPort; }
    void setVirtualPort(uint16_t port) { m_virtualPort = port; }
    void clearVirtualPort() { m_virtualPort = 0; }
    bool hasNoVirtualPort() const { return m_virtualPort == 0; }

    uint32_t getTransport() const { return m_transport; }
    void setTransport(uint32_t transport) { m_transport = transport; }
    uint8_t getFlags() const { return m_flags; }
    void setFlags(uint8_t flags) { m_flags = flags; }

    // Appends a.b.c.d:port:vport.
    void hostToString(String& out) const;
    // Appends scheme://a.b.c.d:port:vport, the text of every log line that shows an address.
    void toString(String& out) const;
    void toString(String& out, const ProtocolFactory* protocols) const;

    bool operator==(const SocketAddress& other) const
    {
        return m_address == other.m_address && m_port == other.m_port && m_virtualPort == other.m_virtualPort &&
               m_transport == other.m_transport;
    }

private:
    uint32_t m_address = 0;
    uint16_t m_port = 0;
    uint16_t m_virtualPort = 0;
    uint32_t m_transport = 0;
    uint8_t m_flags = 0;
};

} // namespace kz::network
