/*
 * Encodes and decodes the two header fields of remote-call messages. Small ids share one byte with
 * the request flag, larger ones follow an escape byte; a result is one byte, followed by a code
 * when it reports an error. The Read methods must undo exactly what their Write partners produce,
 * so the pairs have to change together.
 */
#include "Galdermoot/Core/Common/ProtocolRequestBrokerInterface.h"

#include "Galdermoot/Core/Common/DDL.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

void ProtocolRequestBrokerInterface::WriteProtocolID(ByteStream* pMsg, qUnsignedInt16 uiProtocolID, bool bRequest)
{
    VX_SYSTEMCHECK_TEXT(pMsg != nullptr, "pMsg != NULL");
    if (pMsg == nullptr)
        return;
    const qByte byRequest = bRequest ? kRequestFlag : 0;
    if (uiProtocolID < kFirstEscapedID) {
        // Id 5 gives 0x85 in a request and 0x05 in a response.
        pMsg->AppendByte(static_cast<qByte>(byRequest | uiProtocolID));
        return;
    }
    // Id 300 in a request gives 0xFF and then 300 as a u16. Id 127 also goes this way, since 0x7F
    // is the escape mark itself.
    pMsg->AppendByte(static_cast<qByte>(byRequest | kEscape));
    pMsg->AppendUInt16(uiProtocolID);
}

bool ProtocolRequestBrokerInterface::ReadProtocolID(ByteStream* pMsg, bool* pbRequest, qUnsignedInt16* puiProtocolID)
{
    qByte byHeader = 0;
    if (!DDL::Extract(pMsg, &byHeader))
        return false;
    *pbRequest = (byHeader & kRequestFlag) != 0;
    *puiProtocolID = byHeader & kEscape;
    if (*puiProtocolID == kEscape)
        return DDL::Extract(pMsg, puiProtocolID);
    return true;
}

void ProtocolRequestBrokerInterface::WriteResult(ByteStream* pMsg, const Result& rResult)
{
    if (rResult.IsSuccess()) {
        pMsg->AppendByte(1);
        return;
    }
    pMsg->AppendByte(0);
    DDL::Add(pMsg, rResult);
}

ProtocolRequestBrokerInterface::ResultHeader ProtocolRequestBrokerInterface::ReadResult(ByteStream* pMsg,
                                                                                       Result* pResult,
                                                                                       qByte* pbyResult)
{
    qByte byResult = 0;
    if (!DDL::Extract(pMsg, &byResult))
        return HeaderTruncated;
    *pbyResult = byResult;
    if (byResult == 1) {
        *pResult = Result(QResult::Success, __FILE__, __LINE__);
        return HeaderSuccess;
    }
    *pResult = Result(QResult::Unknown, __FILE__, __LINE__);
    // A byte of 7, say, ends here with *pResult already set to Unknown.
    if (byResult != 0)
        return HeaderCorrupt;
    Result rCode;
    if (!DDL::Extract(pMsg, &rCode))
        return HeaderTruncated;
    // A success code after an error byte contradicts it, so *pResult stays Unknown.
    if (rCode.IsSuccess())
        return HeaderCorrupt;
    *pResult = rCode;
    return HeaderError;
}

} // namespace Vexmar
