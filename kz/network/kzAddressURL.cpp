/*
 * Splits address text into transport, host and path, and joins them again. parse leaves the scheme
 * to parseScheme and cuts the rest at the first slash or question mark; toString appends the
 * pieces with a slash between host and path.
 */
#include "kz/network/kzAddressURL.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/network/kzAddressText.h"
#include "kz/network/kzProtocolFactory.h"

#include <cstring>

namespace kz::network {

namespace {

// Copies at most limit characters of [begin, end) and terminates.
void copyField(char* field, const char* begin, const char* end, int limit)
{
    const int length = static_cast<int>(end - begin);
    const int kept = length < limit ? length : limit;
    std::memcpy(field, begin, static_cast<size_t>(kept));
    // The terminator comes on top of limit, so the field needs room for limit + 1 characters.
    field[kept] = 0;
}

} // namespace

AddressURL::AddressURL(uint32_t transport) : m_transport(transport) {}

AddressURL::AddressURL(const char* text) : m_transport(0)
{
    parse(text);
}

const char* AddressURL::parse(const char* text)
{
    return parse(text, ProtocolFactory::getInstalled());
}

const char* AddressURL::parse(const char* text, const ProtocolFactory* protocols)
{
    const char* p = address_text::parseScheme(text, protocols, m_transport);
    // With neither character in the text, strcspn stops at the terminator and the whole rest is
    // the host.
    const char* hostEnd = p + std::strcspn(p, "/?");
    copyField(m_host, p, hostEnd, address_text::kMaxHost);
    if (hostEnd == p)
        KZ_LOG_WARNING("Could not find transport from %s\n", p);
    // The slash is dropped but a question mark stays: host/a/b leaves a/b, and host?x=1 leaves
    // ?x=1. toString writes the latter as host/?x=1, which parses back to the same fields.
    const char* path = *hostEnd == '/' ? hostEnd + 1 : hostEnd;
    const char* end = path + std::strlen(path);
    copyField(m_path, path, end, address_text::kMaxPath);
    return end;
}

void AddressURL::toString(String& out) const
{
    toString(out, ProtocolFactory::getInstalled());
}

void AddressURL::toString(String& out, const ProtocolFactory* protocols) const
{
    address_text::appendScheme(out, protocols, m_transport);
    out.append(m_host);
    out.append("/");
    out.append(m_path);
}

} // namespace kz::network
