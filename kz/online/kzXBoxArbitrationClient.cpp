/*
 * Provides the arbitration component as one shared instance whose registerSession declines each
 * session; its request hooks log how a registration ended, and a success alone sets m_registered.
 */
#include "kz/online/kzXBoxArbitrationClient.h"

#include "kz/base/kzLogSink.h"

namespace kz::online {

XBoxArbitrationClient::Processor::Processor(XBoxArbitrationClient& owner)
    : AsyncRequestProcessor("", getSystemTimers()), m_owner(owner)
{
}

void XBoxArbitrationClient::Processor::onRequestFinished(system::XBoxAsyncRequest*)
{
    KZ_LOG_INFO("Arbitration registration successful!\n");
    m_owner.m_registered = true;
}

void XBoxArbitrationClient::Processor::onRequestFailed(system::XBoxAsyncRequest*)
{
    // m_registered keeps whatever value it had.
    KZ_LOG_WARNING("Arbitration registration failed!\n");
}

XBoxArbitrationClient::XBoxArbitrationClient() : m_processor(*this) {}

bool XBoxArbitrationClient::registerSession(GameSession*)
{
    return false;
}

OnlineClient* XBoxArbitrationClient::getOrCreate()
{
    // An instance set earlier wins, whatever its concrete class, so the client below is made only
    // when none is set.
    if (ArbitrationClient* instance = ArbitrationClient::getInstance())
        return instance;
    auto* client = new XBoxArbitrationClient();
    ArbitrationClient::setInstance(client);
    return client;
}

} // namespace kz::online
