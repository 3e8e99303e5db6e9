// Socket URLs and URLs on arbitrary text: whatever parses must print as text that parses back
// to the same fields.

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/network/kzAddressURL.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzSocketAddress.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

// Protocol names as a configuration gives them; index 0 is unnamed.
const kz::network::ProtocolFactory& protocols()
{
    static kz::network::ProtocolFactory::Descriptors descriptors;
    static kz::network::ProtocolFactory factory;
    static bool made = false;
    if (!made) {
        using S = kz::network::ProtocolSettings;
        descriptors.at(S::DescUDP).m_parameters.at(S::ParameterName) = "udp";
        descriptors.at(S::DescRUDP).m_parameters.at(S::ParameterName) = "rudp";
        descriptors.at(S::DescHTTP).m_parameters.at(S::ParameterName) = "http";
        factory.setDescriptors(&descriptors);
        made = true;
    }
    return factory;
}

bool sameFields(const kz::network::SocketAddress& a, const kz::network::SocketAddress& b)
{
    return a == b;
}

bool sameFields(const kz::network::AddressURL& a, const kz::network::AddressURL& b)
{
    return a.getTransport() == b.getTransport() && std::strcmp(a.getHost(), b.getHost()) == 0 &&
           std::strcmp(a.getPath(), b.getPath()) == 0;
}

// Parses, prints, parses the print and stops the run when the fields differ.
template <typename A>
void checkRoundTrip(const char* text)
{
    A first;
    first.parse(text, &protocols());
    kz::String printed;
    first.toString(printed, &protocols());
    A second;
    second.parse(printed.getData(), &protocols());
    if (!sameFields(first, second))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::setLogSink(&quiet);
    if (size == 0)
        return 0;
    // The first byte chooses the form; the rest is the text up to its first NUL.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        checkRoundTrip<kz::network::AddressURL>(text.c_str());
    else
        checkRoundTrip<kz::network::SocketAddress>(text.c_str());
    return 0;
}
