/*
 * Connects the transport to the loopback broker by turning each received message into a scheduler
 * job, so requests are processed by the job and not inside Receive.
 */
#include "tests/Galdermoot/peers/loopback/LoopbackStreamManager.h"

#include "tests/Galdermoot/peers/loopback/LoopbackRequestBroker.h"

#include "Galdermoot/Core/Common/JobProcessProtocolMessage.h"

#include "ViroriDeze/Core/Scheduler.h"

namespace gmloopback {

using namespace Vexmar;

LoopbackStreamManager::LoopbackStreamManager(qUnsignedInt32 uiStreamType, UDPTransport* pTransport)
    : StreamManager(uiStreamType, pTransport)
{
    // GetLoopbackBroker casts m_pBroker back without a check, so it must stay a
    // LoopbackRequestBroker.
    m_pBroker = new LoopbackRequestBroker();
}

void LoopbackStreamManager::Receive(EndPoint* pEndPoint, Buffer* pMessage)
{
    // Without a scheduler instance no job is made and the message goes unprocessed.
    if (Scheduler* pScheduler = Scheduler::GetInstance())
        pScheduler->Queue(new JobProcessProtocolMessage(m_pBroker, pEndPoint, pMessage));
}

LoopbackRequestBroker* LoopbackStreamManager::GetLoopbackBroker() const
{
    return static_cast<LoopbackRequestBroker*>(m_pBroker);
}

} // namespace gmloopback
