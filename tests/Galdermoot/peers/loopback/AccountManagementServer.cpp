/*
 * Answers account creation calls by reading the request, checking the caller, adding the account
 * through the ticket issuer and writing the reply body. DispatchRequest drives the rest:
 * CallerIsGuest decides who may go on, Create changes the issuer and the accounts file, and Refuse
 * puts an error on the current operation. A refused call still returns Success from
 * DispatchRequest, because the error travels with the operation; Unknown is returned for a request
 * that cannot be read.
 */
#include "tests/Galdermoot/peers/loopback/AccountManagementServer.h"

#include "tests/Galdermoot/peers/loopback/TicketIssuer.h"

#include "Galdermoot/Core/Client/AccountManagementProtocolDDL.h"
#include "Galdermoot/Core/Common/AnyObjectHolder.h"
#include "Galdermoot/Core/Common/CallProtocolMethodOperation.h"
#include "Galdermoot/Core/Common/DDL.h"

#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"

namespace gmloopback {

using namespace Vexmar;

namespace {

constexpr qUnsignedInt32 kCreateAccount = 1;
constexpr qUnsignedInt32 kCustomCreateAccount = 26;
// Set on the method id in a reply: 1 goes back as 0x8001 and 26 as 0x801A.
constexpr qUnsignedInt32 kResponseBit = 0x8000;

std::string TextOf(const String& strText) { return strText.CStr() != nullptr ? strText.CStr() : ""; }

} // namespace

// The issuer is held by reference, so it must outlive this server.
AccountManagementServer::AccountManagementServer(TicketIssuer& issuer, std::string strAccounts)
    : ServerProtocol(External), m_issuer(issuer), m_strAccounts(std::move(strAccounts))
{
    SetProtocolID(AccountManagementProtocolClient::kProtocolID);
}

// The guest is looked up by name on each call, so a changed guest name counts from the next
// request. A missing caller or an unknown guest account gives false.
bool AccountManagementServer::CallerIsGuest()
{
    EndPoint* pCaller = GetCallerEndPoint();
    const TicketIssuer::Account* pGuest = m_issuer.FindByName(m_strGuestName);
    return pCaller != nullptr && pGuest != nullptr && pCaller->GetPrincipalID() == pGuest->m_pid;
}

void AccountManagementServer::Refuse(qResult iCode)
{
    if (CallProtocolMethodOperation* pOperation = GetCurrentOperation())
        pOperation->SetError(Result(iCode, __FILE__, __LINE__));
}

// Writes *ppid on success only; on a refusal the caller's value stays.
qResult AccountManagementServer::Create(const std::string& strName, const std::string& strKeyText, qUnsignedInt32* ppid)
{
    // Accounts made by other processes of the back end count.
    m_issuer.Load(m_strAccounts);
    if (m_issuer.FindByName(strName) != nullptr)
        return kUsernameAlreadyExists;
    ByteArray::Bytes baseKey;
    const qUnsignedInt32 pid = m_issuer.NextFreePrincipal();
    // Evaluated left to right: key text that is not valid hex stops here, before an account is
    // added or the file written.
    if (!FromHex(strKeyText.c_str(), &baseKey) || !m_issuer.AddAccountFromBaseKey(strName, pid, baseKey) ||
        !m_issuer.Save(m_strAccounts))
        return QResult::InvalidArgument;
    *ppid = pid;
    return QResult::Success;
}

qResult AccountManagementServer::DispatchRequest(ByteStream* pRequest, ByteStream* pBody)
{
    const Buffer* pBuffer = pRequest->GetBuffer();
    const qUnsignedInt32 uiStart = pRequest->GetReadPosition();
    // Runs before anything is extracted, so the watcher also sees requests that are refused or
    // malformed.
    if (m_watcher && uiStart <= pBuffer->GetContentSize())
        m_watcher(std::vector<qByte>(pBuffer->GetData() + uiStart, pBuffer->GetData() + pBuffer->GetContentSize()));
    qUnsignedInt32 uiMethodID = 0;
    String strName;
    String strKey;
    qUnsignedInt32 uiGroups = 0;
    String strEmail;
    if (!DDL::Extract(pRequest, &uiMethodID))
        return QResult::Unknown;
    if (uiMethodID != kCreateAccount && uiMethodID != kCustomCreateAccount) {
        Refuse(kNotAuthenticated);
        return QResult::Success;
    }
    // The fields are read in wire order without checking each; the single HasError test below
    // catches a short request before an account is made.
    DDL::Extract(pRequest, &strName);
    DDL::Extract(pRequest, &strKey);
    DDL::Extract(pRequest, &uiGroups);
    DDL::Extract(pRequest, &strEmail);
    AnyObjectHolder hAuthData;
    if (uiMethodID == kCustomCreateAccount)
        DDL::Extract(pRequest, &hAuthData);
    if (pRequest->HasError())
        return QResult::Unknown;
    if (!CallerIsGuest()) {
        Refuse(kNotAuthenticated);
        return QResult::Success;
    }
    qUnsignedInt32 pid = 0;
    const qResult iCreated = Create(TextOf(strName), TextOf(strKey), &pid);
    // Codes with the top bit set are negative. CreateAccount skips this branch, since its failure
    // travels in the reply as the return value.
    if (uiMethodID == kCustomCreateAccount && iCreated < 0) {
        Refuse(iCreated);
        return QResult::Success;
    }
    DDL::Add(pBody, uiMethodID | kResponseBit);
    if (uiMethodID == kCreateAccount)
        DDL::Add(pBody, Result(iCreated, __FILE__, __LINE__));
    else
        DDL::Add(pBody, pid);
    return QResult::Success;
}

} // namespace gmloopback
