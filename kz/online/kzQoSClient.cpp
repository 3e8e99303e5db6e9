/*
 * Holds the QoS client's shared state: one listener, the probe targets with their parameter, and
 * the server record. Whoever measures fills the record and calls raise, which forwards to the
 * listener. getLocalConnectionQuality reads the record back together with the NAT kind.
 */
#include "kz/online/kzQoSClient.h"

#include "kz/online/kzGMVWrapper.h"

namespace kz::online {

QoSClient::QoSClient() : OnlineClient(DescQoS, 0)
{
    m_targets.reserve(kInitialTargetCapacity);
}

QoSClient::~QoSClient()
{
    // Another client may be the registered one, and it must stay registered.
    if (getInstance() == this)
        setInstance(nullptr);
}

OnlineClient* QoSClient::getOrCreate()
{
    if (QoSClient* instance = getInstance())
        return instance;
    auto* client = new QoSClient();
    setInstance(client);
    return client;
}

int32_t QoSClient::setListener(EventListener* listener)
{
    m_eventListener = listener;
    return 0;
}

int32_t QoSClient::setProbeTargets(const uint32_t* targets, uint32_t count, uint32_t parameter)
{
    // Dropping the old storage first saves copying old targets into the new one. targets must
    // therefore not point into m_targets.
    if (count > m_targets.capacity()) {
        m_targets = std::vector<uint32_t>();
        m_targets.reserve(count);
    }
    m_targets.assign(targets, targets + count);
    m_probeParameter = parameter;
    return 0;
}

void QoSClient::raise(int32_t kind, uint32_t value)
{
    if (m_eventListener != nullptr)
        m_eventListener->onQoSEvent(kind, value);
}

ConnectionQuality getLocalConnectionQuality()
{
    const QoSClient* client = QoSClient::getInstance();
    if (client == nullptr)
        return ConnectionQuality();
    return ConnectionQuality(client->getServerRecord(), GMVWrapper::get().getNATKind());
}

} // namespace kz::online
