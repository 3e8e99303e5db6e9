/*
 * Reads and writes the text pieces that addresses are built from: scheme, dotted IPv4 address and
 * ports. Each parser returns the position where it stopped, so calls chain: parseHostPort()
 * continues from the end that parseIPv4() returns. Results go to reference parameters, and
 * malformed parts read as 0 instead of reporting an error.
 */
#include "kz/network/kzAddressText.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/network/kzProtocolFactory.h"

#include <cstdio>
#include <cstring>

namespace kz::network::address_text {

namespace {

constexpr int kMaxDottedRun = 22;
constexpr int kMaxOctetDigits = 3;

bool isDottedChar(char c)
{
    return c == ' ' || c == '.' || isDigit(c);
}

// The digits at text, at most kMaxPortDigits of them; more reads 0 with a warning. All the
// digits are consumed either way.
const char* parsePort(const char* text, uint16_t& port)
{
    const char* p = text;
    uint32_t value = 0;
    while (isDigit(*p)) {
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        ++p;
        // Tested after each digit, so the eighth one ends the loop before the 32-bit value can
        // overflow.
        if (p - text > kMaxPortDigits) {
            while (isDigit(*p))
                ++p;
            KZ_LOG_WARNING("Port '%.*s' has more than %d digits; read as 0\n", static_cast<int>(p - text), text,
                           kMaxPortDigits);
            port = 0;
            return p;
        }
    }
    port = static_cast<uint16_t>(value);
    return p;
}

} // namespace

const char* parseScheme(const char* text, const ProtocolFactory* protocols, uint32_t& transport)
{
    transport = 0;
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || colon[1] != '/' || colon[2] != '/')
        return text;
    const int length = static_cast<int>(colon - text);
    char scheme[kMaxScheme + 1];
    // Only the copy used for the lookup is cut to fit the buffer; the return value still skips the
    // whole scheme.
    const int kept = length < kMaxScheme ? length : kMaxScheme;
    std::memcpy(scheme, text, static_cast<size_t>(kept));
    scheme[kept] = 0;
    if (protocols != nullptr)
        transport = protocols->findProtocolByName(scheme);
    return colon + 3;
}

const char* parseIPv4(const char* text, uint32_t& address)
{
    int run = 0;
    // The terminator and ':' are not dotted characters, so the run stops there at the latest.
    while (run < kMaxDottedRun && isDottedChar(text[run]))
        ++run;
    const char* end = text + run;
    const char* p = text;
    uint32_t octets[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && p < end; ++i) {
        int digits = 0;
        uint32_t value = 0;
        while (p < end && isDigit(*p)) {
            // A fourth digit ends the address and leaves this octet and the later ones 0:
            // "10.1234.5.6" reads as 10.0.0.0. The returned end is still that of the whole run.
            if (++digits > kMaxOctetDigits)
                break;
            value = value * 10 + static_cast<uint32_t>(*p - '0');
            ++p;
        }
        if (digits > kMaxOctetDigits)
            break;
        // 300 becomes 44.
        octets[i] = value % 256;
        // Skips any mix of dots and blanks, so "10..1" reads as 10.1.0.0.
        while (p < end && !isDigit(*p))
            ++p;
    }
    address = octets[0] << 24 | octets[1] << 16 | octets[2] << 8 | octets[3];
    return end;
}

const char* parseHostPort(const char* text, uint32_t& address, uint16_t& port, uint16_t& virtualPort)
{
    // Cleared first because either early return below leaves ports unread.
    port = 0;
    virtualPort = 0;
    const char* p = parseIPv4(text, address);
    if (*p != ':')
        return p;
    p = parsePort(p + 1, port);
    if (*p != ':')
        return p;
    return parsePort(p + 1, virtualPort);
}

void appendHostPort(String& out, uint32_t address, uint16_t port, uint16_t virtualPort)
{
    char text[48];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u:%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF, static_cast<unsigned>(port),
                  static_cast<unsigned>(virtualPort));
    out.append(text);
}

void appendScheme(String& out, const ProtocolFactory* protocols, uint32_t transport)
{
    if (protocols != nullptr)
        out.append(protocols->getProtocolName(transport));
    out.append("://");
}

} // namespace kz::network::address_text
