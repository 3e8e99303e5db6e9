#pragma once

// The two datagrams of LAN session discovery, little-endian, without the reliable header:
//   query   u8 type 1, u8 session mode
//   reply   u8 type 2, u8 count, count x description
//   description   u64 session id, session settings record, long host address, u32 free slots
// (the records of kz/online/kzSessionRecords.h). A reply holds only whole descriptions, and its
// count is the number it holds.

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/online/kzSessionDescription.h"

#include <cstdint>

namespace kz::network {
class ProtocolFactory;
class Socket;
class ConnectionFactory;
} // namespace kz::network

namespace kz::mp::lan_wire {

constexpr uint8_t kTypeQuery = 1;
constexpr uint8_t kTypeReply = 2;
constexpr int kQueryLength = 2;
// The reply is built in a packet of this size.
constexpr int kPacketSize = 4096;
// A reply counts its descriptions in one byte.
constexpr int kMostPerReply = 255;
// Descriptions kept from one query; a flood of replies does not grow the list further.
constexpr int kMostResults = 256;
// The loopback network's broadcast address, which never leaves the machine.
constexpr uint32_t kLoopbackBroadcast = 0x7FFFFFFFu;
// This machine's own loopback address, 127.0.0.1: a reply from a host on the same machine comes from it.
constexpr uint32_t kOwnLoopback = 0x7F000001u;
constexpr uint32_t kBroadcast = 0xFFFFFFFFu;

// Writes one description; false, with the writer failed, when it does not fit.
bool writeDescription(ByteWriter& out, const online::SessionDescription& description);
// Reads one description; false when the datagram ends inside it or a count is over its bound.
bool readDescription(ByteReader& in, online::SessionDescription& description);

// Where probes go for a server at `address`: the loopback broadcast address for a server on the
// loopback network, the broadcast address otherwise.
uint32_t probeAddressFor(uint32_t address);

// A datagram socket of its own for the address's transport, bound to the address through the
// factory (null: bound directly). A broadcasting socket (a search) binds a port of its own; the
// other (a server's listener) shares its port, so that every game of one machine that hosts hears
// the searches. The caller owns it; null when none could be made.
network::Socket* openSocket(network::ConnectionFactory* factory, const network::SocketAddress& address, bool broadcast);
// Closes and deletes the socket.
void closeSocket(network::Socket*& socket);

} // namespace kz::mp::lan_wire
