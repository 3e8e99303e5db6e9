/*
 * Ties the client's transport to its request broker. A received message is queued as a job with
 * the broker, end point and buffer, so Receive does not process it itself, while faults and
 * departures reach the broker directly on the calling thread. The constructor makes the broker
 * that these paths share.
 */
#include "Galdermoot/Core/Client/ClientStreamManager.h"

#include "Galdermoot/Core/Client/ClientProtocolRequestBroker.h"
#include "Galdermoot/Core/Common/JobProcessProtocolMessage.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Transport/Interface/Network.h"

namespace Vexmar {

namespace {
UDPTransport* InstanceTransport()
{
    Network* pNetwork = Network::GetInstance();
    // Without a Network the base class is constructed with a null transport.
    return pNetwork != nullptr ? pNetwork->GetTransport() : nullptr;
}
} // namespace

ClientStreamManager::ClientStreamManager(qUnsignedInt32 uiStreamType) : StreamManager(uiStreamType, InstanceTransport())
{
    m_pBroker = new ClientProtocolRequestBroker();
}

ClientStreamManager::~ClientStreamManager() { SetCompanion(nullptr); }

ClientProtocolRequestBroker* ClientStreamManager::GetClientBroker() const
{
    // The cast rests on the constructor having stored a broker of this type.
    return static_cast<ClientProtocolRequestBroker*>(m_pBroker);
}

void ClientStreamManager::Receive(EndPoint* pEndPoint, Buffer* pMessage)
{
    if (Scheduler* pScheduler = Scheduler::GetInstance())
        pScheduler->Queue(new JobProcessProtocolMessage(m_pBroker, pEndPoint, pMessage));
}

void ClientStreamManager::FaultDetection(EndPoint* pEndPoint, qUnsignedInt32 /*uiFaultCode*/)
{
    GetClientBroker()->FaultDetected(pEndPoint);
}

void ClientStreamManager::PeerDisconnected(EndPoint* pEndPoint) { GetClientBroker()->PeerDisconnected(pEndPoint); }

void ClientStreamManager::SetCompanion(RefCountedObject* pCompanion)
{
    // Taken before the old reference is dropped, so that setting the same object again cannot
    // destroy it: a count of 1 goes to 2 and back to 1.
    if (pCompanion != nullptr)
        pCompanion->AddRef();
    if (m_pCompanion != nullptr)
        m_pCompanion->Release();
    m_pCompanion = pCompanion;
}

} // namespace Vexmar
