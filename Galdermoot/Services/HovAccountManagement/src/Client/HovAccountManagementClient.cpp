/*
 * Guards the four account look-ups before they reach the protocol client. Each public method
 * passes its context, key list and map through one shared check, and only if that succeeds does it
 * forward them to the protocol, whose result it returns. A false result can therefore come from a
 * refused argument, which leaves an Error line, or from the protocol itself.
 */
#include "Galdermoot/Services/HovAccountManagement/src/Client/HovAccountManagementClient.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

namespace {

// Shared by both look-ups that involve pids, whichever of the two is the key; the text below
// serves the two username look-ups likewise.
const qChar* const kPidMapTail = ": you must allocate room for the map of pid/hovaccountId";
const qChar* const kUsernameMapTail = ": you must allocate room for the map of username/hovaccountId";

void LogRefusal(const qChar* szOperation, const qChar* szTail)
{
    // The tail brings its own colon, so the parts join without a separator: "LookupPrincipalIds"
    // and ": context cannot be null" give "HovAccountManagementClient::LookupPrincipalIds: context
    // cannot be null".
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error, "HovAccountManagementClient::%s%s", szOperation, szTail);
}

// The checks every look-up makes, in their order; false after logging the first that fails.
bool ArgumentsHold(const qChar* szOperation, const ProtocolCallContext* pContext, bool bKeysEmpty,
                   const qChar* szEmptyTail, bool bMapNull, const qChar* szMapTail)
{
    // The check reports the operation's name, while the test after it is what ends the look-up if
    // execution continues.
    VX_SYSTEMCHECK_TEXT(pContext != nullptr, szOperation);
    if (pContext == nullptr) {
        LogRefusal(szOperation, ": context cannot be null");
        return false;
    }
    // Only the list as a whole is tested. A list holding one empty string passes and is left to
    // the protocol.
    if (bKeysEmpty) {
        LogRefusal(szOperation, szEmptyTail);
        return false;
    }
    if (bMapNull) {
        LogRefusal(szOperation, szMapTail);
        return false;
    }
    return true;
}

} // namespace

// The protocol client is created with the fixed protocol ID and kept for the object's lifetime, so
// the look-ups use m_pProtocol without a null test.
HovAccountManagementClient::HovAccountManagementClient()
    : ServiceClient(kKind), m_pProtocol(new HovAccountManagementProtocolClient(HovAccountManagementProtocolClient::kProtocolID))
{
    RegisterHovAccountManagementDDLDeclarations();
}

// Gives up this object's reference through Release instead of deleting the protocol client
// directly.
HovAccountManagementClient::~HovAccountManagementClient() { m_pProtocol->Release(); }

void HovAccountManagementClient::SetProtocolCredentials(Credentials* pCredentials)
{
    m_pProtocol->SetCredentials(pCredentials);
}

bool HovAccountManagementClient::LookupPrincipalIds(ProtocolCallContext* pContext, std::list<String> lstHovAccountIDs,
                                                    DDLMap<String, qUnsignedInt32>* pMap)
{
    // The && keeps the protocol from being called after a refusal. The keys are a copy, as the
    // list is taken by value, but the map is passed on as a pointer and filled by the reply, so it
    // must live until the call is finished.
    return ArgumentsHold("LookupPrincipalIds", pContext, lstHovAccountIDs.empty(), ": received empty list ",
                         pMap == nullptr, kPidMapTail) &&
           m_pProtocol->LookupPrincipalIds(pContext, lstHovAccountIDs, pMap);
}

bool HovAccountManagementClient::LookupHovAccountIDsByPids(ProtocolCallContext* pContext,
                                                           std::list<qUnsignedInt32> lstPids,
                                                           DDLMap<qUnsignedInt32, String>* pMap)
{
    // The map's direction follows the keys: pids go in, and the map leads from pid to account ID.
    return ArgumentsHold("LookupHovAccountIDsByPids", pContext, lstPids.empty(), ": received empty list",
                         pMap == nullptr, kPidMapTail) &&
           m_pProtocol->LookupHovAccountIDsByPids(pContext, lstPids, pMap);
}

bool HovAccountManagementClient::LookupHovAccountIDsByUsernames(ProtocolCallContext* pContext,
                                                                std::list<String> lstUsernames,
                                                                DDLMap<String, String>* pMap)
{
    // An empty list is refused before the map is looked at, so a call with both faults logs just
    // the empty list.
    return ArgumentsHold("LookupHovAccountIDsByUsernames", pContext, lstUsernames.empty(), ": received empty list ",
                         pMap == nullptr, kUsernameMapTail) &&
           m_pProtocol->LookupHovAccountIDsByUsernames(pContext, lstUsernames, pMap);
}

bool HovAccountManagementClient::LookupUsernamesByHovAccountIDs(ProtocolCallContext* pContext,
                                                                std::list<String> lstHovAccountIDs,
                                                                DDLMap<String, String>* pMap)
{
    // The reverse of the look-up above. Both maps are string to string, so the compiler does not
    // notice if the two are mixed up.
    return ArgumentsHold("LookupUsernamesByHovAccountIDs", pContext, lstHovAccountIDs.empty(),
                         ": received empty list", pMap == nullptr, kUsernameMapTail) &&
           m_pProtocol->LookupUsernamesByHovAccountIDs(pContext, lstHovAccountIDs, pMap);
}

} // namespace Vexmar
