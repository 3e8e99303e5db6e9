#pragma once

#include <cstdint>

namespace kz {
class String;
}

namespace kz::network {

class ProtocolFactory;

// The pieces of the address texts, shared by every address kind.
namespace address_text {

// Longest scheme, host and path that an address keeps; longer text is cut.
constexpr int kMaxScheme = 31;
constexpr int kMaxHost = 63;
constexpr int kMaxPath = 63;
// Ports are written with at most this many digits.
constexpr int kMaxPortDigits = 7;

// A scheme is the text before the first ":" when "//" follows it. Returns where parsing goes on
// (after "://", or text itself without a scheme) and the transport the scheme names through the
// protocol factory (0 without a scheme, an unknown name or a factory).
const char* parseScheme(const char* text, const ProtocolFactory* protocols, uint32_t& transport);

// A dotted IPv4 address from the leading run of blanks, dots and digits (at most 22 of them):
// up to four octets, each modulo 256, missing ones 0; an octet of more than three digits ends
// the address. Returns the end of the run.
const char* parseIPv4(const char* text, uint32_t& address);

// address[:port[:vport]] after the dotted address; a port of more than seven digits reads 0,
// with a warning. Returns the end of what was read.
const char* parseHostPort(const char* text, uint32_t& address, uint16_t& port, uint16_t& virtualPort);

// Appends "a.b.c.d:port:vport".
void appendHostPort(String& out, uint32_t address, uint16_t port, uint16_t virtualPort);
// Appends the transport's scheme name and "://" (only "://" without a factory).
void appendScheme(String& out, const ProtocolFactory* protocols, uint32_t transport);

} // namespace address_text

} // namespace kz::network
