/*
 * Carries a record's fields as raw bytes; reading takes everything left in the stream, so the
 * caller must bound it to one record.
 */
#include "Galdermoot/Core/Common/DynamicData.h"

#include "Galdermoot/Core/Common/DDL.h"

namespace Vexmar {

void DynamicData::WriteFields(ByteStream* pMessageToSend) const
{
    pMessageToSend->AppendBuffer(m_oFields);
}

bool DynamicData::ReadFields(ByteStream* pReceivedMessage)
{
    BufferTail tail;
    const bool bRead = DDL::Extract(pReceivedMessage, &tail);
    m_oFields = tail.m_oBuffer;
    return bRead;
}

} // namespace Vexmar
