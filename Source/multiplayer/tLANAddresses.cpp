/*
 * Turns two plain address strings into URLs and writes them into the LAN settings: the udp URL
 * goes to the server, the rudp URL to the client's session templates.
 */
#include "Source/multiplayer/tLANAddresses.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/kzSessionSettings.h"
#include "kz/online/lan/kzLANSessionClient.h"
#include "kz/online/lan/kzLANSessionServer.h"

void applyLANAddresses(const std::string& address, const std::string& listen, kz::mp::LANSessionServer& server,
                       kz::mp::LANSessionClient& client)
{
    if (!address.empty()) {
        const std::string url = "udp://" + address;
        server.getSettings().m_parameters.at(kz::mp::LANSessionServer::Settings::ParameterAddress) = url.c_str();
        KZ_LOG_INFO("LAN races are announced and looked for at '%s'\n", url.c_str());
    }
    if (!listen.empty()) {
        const std::string url = "rudp://" + listen;
        using S = kz::online::GameSessionSettings;
        kz::mp::LANSessionClient::Settings& lan = client.getLANSettings();
        // Both templates take the same URL, so the listening address does not depend on whether a
        // private or a public race is hosted.
        lan.m_privateSession.m_parameters.at(S::ParameterListeningAddress) = url.c_str();
        lan.m_publicSession.m_parameters.at(S::ParameterListeningAddress) = url.c_str();
        KZ_LOG_INFO("LAN races hosted here listen at '%s'\n", url.c_str());
    }
}
