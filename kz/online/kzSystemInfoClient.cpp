/*
 * Fetches the server's version over the client's stream and keeps it for later requests. An
 * arriving response is parsed, stored and delivered to the online subsystem first, then to the
 * listener.
 */
#include "kz/online/kzSystemInfoClient.h"

#include "kz/base/kzLogSink.h"
#include "kz/network/kzMessageIO.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzVersionRequest.h"
#include "kz/online/kzVersionResponse.h"

namespace kz::online {

void SystemInfoClient::requestVersion()
{
    // The flag decides here, not the text, so an empty version that was received is also delivered
    // without a new request.
    if (m_received != 0) {
        deliverVersion();
        return;
    }
    if (m_stream == nullptr || !m_stream->prepareWrite()) {
        KZ_LOG_WARNING("No connected stream to request the version on\n");
        return;
    }
    network::writeMessage(*m_stream, VersionRequest());
    // The packet type of a reliable, ordered stream unless its descriptor says otherwise.
    const uint8_t type = static_cast<uint8_t>((m_stream->hasFlag(network::StreamSettings::FlagUnreliable) ? 0 : 1) |
                                              (m_stream->hasFlag(network::StreamSettings::FlagUnordered) ? 0 : 2));
    // A reliable, ordered stream flushes with 1 | 2 = 3, an unreliable but ordered one with 0 | 2
    // = 2.
    m_stream->flush(type);
}

bool SystemInfoClient::onStreamDataReceived(network::Stream&, const uint8_t* data, uint32_t size)
{
    VersionResponse response;
    ByteReader reader(data, static_cast<int>(size), ByteOrder::Little);
    response.load(reader);
    m_received = 1;
    m_version = response.m_version;
    KZ_LOG_INFO("Received version '%s'\n", m_version.getData());
    deliverVersion();
    return true;
}

void SystemInfoClient::deliverVersion()
{
    if (auto* online = dynamic_cast<ClientOnlineSubSystem*>(OnlineSubSystem::getInstance()))
        online->onVersion(m_version);
    if (m_listener != nullptr)
        m_listener->onVersion(m_version);
}

} // namespace kz::online
