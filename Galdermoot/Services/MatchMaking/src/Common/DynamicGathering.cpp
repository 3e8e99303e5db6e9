/*
 * Writes and reads the common gathering fields first, then the remaining bytes as one opaque tail.
 */
#include "Galdermoot/Services/MatchMaking/src/Common/DynamicGathering.h"

namespace Vexmar {

void DynamicGathering::WriteFields(ByteStream* pMessageToSend) const
{
    Gathering::WriteFields(pMessageToSend);
    DDL::Add(pMessageToSend, m_bufTail);
}

bool DynamicGathering::ReadFields(ByteStream* pReceivedMessage)
{
    const bool bRead = Gathering::ReadFields(pReceivedMessage);
    // Drops the bytes of an earlier read.
    m_bufTail.m_oBuffer.Clear();
    return DDL::Extract(pReceivedMessage, &m_bufTail) && bRead;
}

} // namespace Vexmar
