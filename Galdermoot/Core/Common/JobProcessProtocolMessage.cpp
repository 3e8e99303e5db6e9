/*
 * Takes one received message through its broker, again after each delay the operation asks for.
 * The references to the buffer and the counters last from construction to destruction, so both
 * span the waits. The operation is a member and carries its state from one run to the next.
 */
#include "Galdermoot/Core/Common/JobProcessProtocolMessage.h"

#include "Galdermoot/Core/Common/ProtocolCounters.h"
#include "Galdermoot/Core/Common/ProtocolRequestBroker.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/PerfCounter.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

JobProcessProtocolMessage::JobProcessProtocolMessage(ProtocolRequestBroker* pBroker, EndPoint* pEndPoint,
                                                     Buffer* pBuffer)
    : JobProcessProtocolEvent("ProcessProtocoMessage", pBroker, pEndPoint), m_pBuffer(pBuffer)
{
    VX_SYSTEMCHECK_TEXT(pBuffer != nullptr, "pBuffer!=NULL");
    if (m_pBuffer != nullptr)
        m_pBuffer->AddRef();
    m_oOperation.SetArrival(GetArrival());
    ProtocolCounters::Acquire();
    CountNow(ProtocolCounters::Get()->m_pMessagesInProgress);
}

JobProcessProtocolMessage::~JobProcessProtocolMessage()
{
    // Subtracted before Release, which gives up this job's hold on the counters.
    ProtocolCounters::Get()->m_pMessagesInProgress->Subtract(1);
    ProtocolCounters::Release();
    if (m_pBuffer != nullptr)
        m_pBuffer->Release();
}

void JobProcessProtocolMessage::Run()
{
    if (m_pBuffer != nullptr)
        GetBroker()->ProcessMessage(&m_oOperation, GetEndPoint(), m_pBuffer);
    // Read after the broker returns, since processing is what can defer the operation.
    if (m_oOperation.IsDeferred())
        SetWaiting(m_oOperation.GetDelay());
    else
        SetComplete();
}

} // namespace Vexmar
