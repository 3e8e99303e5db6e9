// LAN discovery datagrams from anywhere on the local network. The first byte chooses the side:
// 0 hands the rest to a querying client as a reply, 1 to a server advertising three sessions
// (modes 3, 3 and 5) as a query. Nothing may crash; the client keeps at most its results bound,
// and only whole descriptions; the server's reply holds whole descriptions and counts them.

#include "kz/base/kzLogSink.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/lan/kzLANSessionClient.h"
#include "kz/online/lan/kzLANSessionServer.h"
#include "kz/online/lan/kzLANWire.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using S = kz::online::GameSessionSettings;

void quietLANLog(int, int, int, const char*, const char*, int, const char*, va_list)
{
}

struct LANWorld {
    LANWorld()
    {
        for (int mode : {3, 3, 5}) {
            S s;
            s.setOption(S::OptionMode, mode);
            s.setOption(S::OptionMaxNumPlayers, 4);
            s.m_parameters.at(S::ParameterListeningAddress) = "rudp://127.0.0.2:4000";
            sessions.push_back(std::make_unique<kz::online::GameSession>(s));
            sessions.back()->setHostAddress();
            server.registerSession(sessions.back().get());
        }
    }
    std::vector<std::unique_ptr<kz::online::GameSession>> sessions;
    kz::mp::LANSessionServer server;
};

void checkReply(const uint8_t* reply, int length)
{
    kz::ByteReader in(reply + 2, length - 2);
    for (int i = 0; i < reply[1]; ++i) {
        kz::online::SessionDescription d;
        if (!kz::mp::lan_wire::readDescription(in, d))
            std::abort();
    }
    if (in.remaining() != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (kz::setLogSink(&quietLANLog), true);
    (void)quiet;
    if (size < 1)
        return 0;
    const int length = static_cast<int>(size - 1);
    const kz::network::SocketAddress from("udp://10.0.0.7:5000");
    if (data[0] == 0) {
        kz::mp::LANSessionClient client;
        // Twice, so that a reply that fills the results meets the bound.
        for (int round = 0; round < 2; ++round)
            client.handleDatagram(data + 1, length, from);
        if (client.getResults().size() > static_cast<size_t>(kz::mp::lan_wire::kMostResults))
            std::abort();
        return 0;
    }
    static LANWorld world;
    world.server.handleDatagram(data + 1, length, from);
    if (length >= 2 && data[1] == kz::mp::lan_wire::kTypeQuery) {
        const int replyLength = world.server.buildReply(data[2]);
        if (replyLength > 0)
            checkReply(world.server.getReply(), replyLength);
    }
    return 0;
}
