#pragma once

#include "kz/network/kzAddress.h"

#include <cstdint>

namespace kz {
class String;
}

namespace kz::network {

class ProtocolFactory;

// A general address: scheme://host[/path] or scheme://host?query. The scheme names a configured
// protocol, held as its index (the transport).
class AddressURL : public Address {
public:
    static constexpr int kTextSize = 64;

    explicit AddressURL(uint32_t transport = 0);
    // Parses the text with the network subsystem's protocol names.
    explicit AddressURL(const char* text);

    int32_t getType() const override { return AddressTypeURL; }

    // Reads the text; an empty host is reported. Returns the end of the text. The scheme is
    // looked up in the given protocol names (none: transport 0).
    virtual const char* parse(const char* text);
    const char* parse(const char* text, const ProtocolFactory* protocols);
    // Appends scheme://host/path.
    virtual void toString(String& out) const;
    void toString(String& out, const ProtocolFactory* protocols) const;

    uint32_t getTransport() const { return m_transport; }
    const char* getHost() const { return m_host; }
    const char* getPath() const { return m_path; }

private:
    uint32_t m_transport;
    char m_host[kTextSize] = {};
    char m_path[kTextSize] = {};
};

} // namespace kz::network
