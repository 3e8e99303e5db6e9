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

void checkSocketUrl(const char* text)
{
    kz::network::SocketAddress first;
    first.parse(text, &protocols());
    kz::String printed;
    first.toString(printed, &protocols());
    kz::network::SocketAddress second;
    second.parse(printed.getData(), &protocols());
    if (!(first == second))
        __builtin_trap();
}

void checkUrl(const char* text)
{
    kz::network::AddressURL first;
    first.parse(text, &protocols());
    kz::String printed;
    first.toString(printed, &protocols());
    kz::network::AddressURL second;
    second.parse(printed.getData(), &protocols());
    if (first.getTransport() != second.getTransport() || std::strcmp(first.getHost(), second.getHost()) != 0 ||
        std::strcmp(first.getPath(), second.getPath()) != 0)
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
        checkUrl(text.c_str());
    else
        checkSocketUrl(text.c_str());
    return 0;
}
