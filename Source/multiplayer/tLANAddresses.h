#pragma once

#include <string>

namespace kz::mp {
class LANSessionClient;
class LANSessionServer;
} // namespace kz::mp

// Where LAN play meets, given at start-up in place of the engine configuration's: `address`
// ("a.b.c.d:port") becomes the LAN server's address, where the search announces races and looks
// for them, and `listen` ("a.b.c.d:port") the listening address of the LAN client's hosted race
// templates. An empty one leaves the configuration's. Applied before the client is initialised.
void applyLANAddresses(const std::string& address, const std::string& listen, kz::mp::LANSessionServer& server,
                       kz::mp::LANSessionClient& client);
