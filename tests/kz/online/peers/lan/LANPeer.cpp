// A LAN discovery peer for the two-process tests, on real sockets and the real clock:
//
//   kz_lan_peer host <server address> <mode> <session port>
//       advertises one session of the mode whose host listens at the port; prints "listening"
//       once the server is up, then serves until its standard input closes
//   kz_lan_peer search <server address> <mode> <probes> <interval ms>
//       one query; prints "found <port> <settings text>" per session, then "done <count>"
//
// Either ends by itself after kGuardSeconds, so that a test never waits on a hung peer.

#include "kz/io/kzIOSubSystem.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/lan/kzLANSessionClient.h"
#include "kz/online/lan/kzLANSessionServer.h"
#include "kz/system/kzSystem.h"
#include "kz/base/kzTime.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned kGuardSeconds = 20;
constexpr int kWaitMs = 10;

using kz::network::ProtocolSettings;
using S = kz::online::GameSessionSettings;

// The engine services the LAN components use, pumped on this thread.
class PeerEngine {
public:
    PeerEngine()
    {
        kz::system::System::createInstance();
        m_io = kz::io::IOSubSystem::createInstance();
        m_io->getIOSettings()
            .m_dispatcher.m_options.at(kz::io::IODispatcher::Settings::OptionMessageBufferSize)
            .set(1 << 16);
        m_io->applySettings();
        m_io->init();
        m_network = kz::network::NetworkSubSystem::createInstance();
        auto& protocols = m_network->getNetworkSettings().m_protocols;
        protocols.at(ProtocolSettings::DescUDP).m_parameters.at(ProtocolSettings::ParameterName) = "udp";
        protocols.at(ProtocolSettings::DescRUDP).m_parameters.at(ProtocolSettings::ParameterName) = "rudp";
        auto* factory = new kz::network::ProtocolFactory();
        factory->setDescriptors(&protocols);
        m_network->setProtocolFactory(factory);
    }
    ~PeerEngine()
    {
        m_io->getSystemObjects().rebuild();
        kz::network::NetworkSubSystem::destroyInstance();
        kz::io::IOSubSystem::destroyInstance();
        kz::system::System::destroyInstance();
    }
    // One round of the main loop: what arrived, the due timers, the queued events.
    void round()
    {
        m_io->getSystemObjects().waitAndDispatch(kWaitMs);
        const uint32_t now = kz::time::getMilliseconds32();
        m_io->poll(now);
        kz::system::System::getInstance()->getTimerManager().poll(now);
        m_io->dispatchMessages();
    }

private:
    kz::io::IOSubSystem* m_io = nullptr;
    kz::network::NetworkSubSystem* m_network = nullptr;
};

bool stdinClosed()
{
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 0) <= 0)
        return false;
    char byte = 0;
    return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

int host(const char* address, int mode, int port)
{
    PeerEngine engine;
    kz::mp::LANSessionServer server;
    server.getSettings().m_parameters.at(kz::mp::LANSessionServer::Settings::ParameterAddress) = address;
    if (!server.init()) {
        std::printf("failed\n");
        return 1;
    }
    S settings;
    settings.setOption(S::OptionMode, mode);
    settings.setOption(S::OptionMaxNumPlayers, 4);
    settings.m_flags = kz::mp::LANSessionClient::kAdvertisedFlag;
    settings.m_parameters.at(S::ParameterListeningAddress) = ("rudp://0.0.0.0:" + std::to_string(port)).c_str();
    kz::online::GameSession session(settings);
    session.setHostAddress();
    server.registerSession(&session);
    std::printf("listening\n");
    std::fflush(stdout);
    while (!stdinClosed())
        engine.round();
    server.unregisterSession(&session);
    server.close();
    return 0;
}

class SearchEnd : public kz::online::SessionClient::EventListener {
public:
    void onSessionClientSearchComplete(std::vector<kz::online::SessionDescription*>& found) override
    {
        for (kz::online::SessionDescription* d : found) {
            kz::String text;
            d->m_settings.toString(text);
            std::printf("found %u %s\n", static_cast<unsigned>(d->m_hostAddress.getPort()), text.getData());
            delete d;
        }
        std::printf("done %zu\n", found.size());
        found.clear();
        m_ended = true;
    }
    bool m_ended = false;
};

int search(const char* address, int mode, int probes, int interval)
{
    PeerEngine engine;
    kz::mp::LANSessionServer server;
    server.getSettings().m_parameters.at(kz::mp::LANSessionServer::Settings::ParameterAddress) = address;
    kz::mp::LANSessionClient client(&server);
    client.getLANSettings().m_options.at(kz::mp::LANSessionClient::Settings::OptionNumProbes).set(probes);
    client.getLANSettings().m_options.at(kz::mp::LANSessionClient::Settings::OptionProbeInterval).set(interval);
    SearchEnd end;
    client.setSearchListener(&end);
    if (!client.init()) {
        std::printf("failed\n");
        return 1;
    }
    S query;
    query.setOption(S::OptionMode, mode);
    client.querySessions(query);
    while (!end.m_ended)
        engine.round();
    client.deinit();
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(kGuardSeconds);
    // The engine's log lines go to standard error; the results alone to standard output.
    if (argc == 5 && std::strcmp(argv[1], "host") == 0)
        return host(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 6 && std::strcmp(argv[1], "search") == 0)
        return search(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    std::fprintf(stderr, "usage: kz_lan_peer host <address> <mode> <port> | search <address> <mode> <probes> <ms>\n");
    return 2;
}
