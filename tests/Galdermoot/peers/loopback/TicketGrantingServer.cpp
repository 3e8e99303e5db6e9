/*
 * Serves log-ins and ticket requests by handing them to the TicketIssuer, which holds the accounts
 * and does the encryption. DispatchRequest comes first for each request: it shows the bytes to the
 * watcher, refuses the method if told to, and otherwise lets the generated protocol server call
 * Login, LoginEx or RequestTicket. LoginEx adds a check of the custom data and then goes through
 * Login.
 */
#include "tests/Galdermoot/peers/loopback/TicketGrantingServer.h"

#include "tests/Galdermoot/peers/loopback/TicketIssuer.h"

#include "Galdermoot/Core/Common/CallProtocolMethodOperation.h"

#include "ViroriDeze/Core/ByteStream.h"

#include <cstring>

namespace gmloopback {

using namespace Vexmar;

TicketGrantingServer::TicketGrantingServer(TicketIssuer& issuer) : ServerProtocol(External), m_issuer(issuer)
{
    SetProtocolID(TicketGrantingProtocolClient::kProtocolID);
}

void TicketGrantingServer::SetRefused(qUnsignedInt32 uiMethodID, bool bRefused)
{
    if (bRefused)
        m_setRefused.insert(uiMethodID);
    else
        m_setRefused.erase(uiMethodID);
}

qResult TicketGrantingServer::DispatchRequest(ByteStream* pRequest, ByteStream* pBody)
{
    const Buffer* pBuffer = pRequest->GetBuffer();
    const qUnsignedInt32 uiStart = pRequest->GetReadPosition();
    const qUnsignedInt32 uiSize = pBuffer->GetContentSize();
    if (m_watcher && uiStart <= uiSize)
        m_watcher(std::vector<qByte>(pBuffer->GetData() + uiStart, pBuffer->GetData() + uiSize));
    // Read with memcpy, leaving the read position alone, because the base dispatch reads the
    // method id again.
    qUnsignedInt32 uiMethodID = 0;
    if (uiSize - uiStart >= 4)
        std::memcpy(&uiMethodID, pBuffer->GetData() + uiStart, 4);
    if (m_setRefused.count(uiMethodID) != 0) {
        // The refusal travels as the operation's error; Success is returned and the protocol
        // method is not run.
        if (CallProtocolMethodOperation* pOperation = GetCurrentOperation())
            pOperation->SetError(Result(QResult::Unknown, __FILE__, __LINE__));
        return QResult::Success;
    }
    return TicketGrantingProtocolServer::DispatchRequest(pRequest, pBody);
}

Result TicketGrantingServer::Login(const String& strUserName, qUnsignedInt32* pidPrincipal, Buffer* oEncryptedAnswer,
                                   GVConnectionData* oConnectionData, String* strReturnMsg)
{
    const qResult iResult = m_issuer.Login(strUserName.CStr() != nullptr ? strUserName.CStr() : "", pidPrincipal,
                                           oEncryptedAnswer);
    // Error codes have their top bit set, so they are negative as a qResult: 0x80030064 is below
    // 0. The connection data and the message are filled in only on success.
    if (iResult < 0)
        return Result(iResult, __FILE__, __LINE__);
    *oConnectionData = m_oConnectionData;
    *strReturnMsg = "Welcome to the loopback back end";
    return Result(iResult, __FILE__, __LINE__);
}

Result TicketGrantingServer::LoginEx(const String& strUserName, const AnyObjectHolder& hCustomData,
                                     qUnsignedInt32* pidPrincipal, Buffer* oEncryptedAnswer,
                                     GVConnectionData* oConnectionData, String* strReturnMsg)
{
    // Without a check set, any custom data passes. A refusal returns before the issuer is asked,
    // so it hides whether the name exists.
    const qResult iChecked = m_customDataCheck ? m_customDataCheck(strUserName, hCustomData) : QResult::Success;
    if (iChecked < 0)
        return Result(iChecked, __FILE__, __LINE__);
    return Login(strUserName, pidPrincipal, oEncryptedAnswer, oConnectionData, strReturnMsg);
}

Result TicketGrantingServer::RequestTicket(qUnsignedInt32 idSource, qUnsignedInt32 idTarget, Buffer* oEncryptedAnswer)
{
    // The issuer's code goes back unchanged, whether success or error.
    return Result(m_issuer.RequestTicket(idSource, idTarget, oEncryptedAnswer), __FILE__, __LINE__);
}

} // namespace gmloopback
