/*
 * Turns matchmaking calls into requests on two protocol clients, returning false without sending
 * when a local check fails. Construction joins the process-wide prototype adapter and destruction
 * leaves it. Registering a gathering first looks up its type in that adapter, while registering
 * URLs first builds copies stamped with the current connection id, so credentials should be bound
 * beforehand.
 */
#include "Galdermoot/Services/MatchMaking/src/Client/MatchMakingClient.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Common/SystemLock.h"
#include "Galdermoot/Services/MatchMaking/src/Common/AnyGatheringAdapter.h"
#include "Galdermoot/Services/MatchMaking/src/Common/DynamicGathering.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

namespace {

constexpr qUnsignedInt32 kNoGathering = 0;

// The text is passed through "%s", so a percent sign in it prints as it stands.
void LogError(const qChar* szText)
{
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error, "%s", szText);
}

// Shared by both URL registration methods; unlike the zero tests in the other methods, it logs the
// refusal.
bool GatheringToRegisterWith(qUnsignedInt32 idGathering)
{
    if (idGathering != kNoGathering)
        return true;
    LogError("Invalid Gathering ID to register");
    return false;
}

} // namespace

MatchMakingClient::MatchMakingClient()
    : ServiceClient(kKind), m_pProtocol(new MatchMakingProtocolClient(MatchMakingProtocolClient::kProtocolID)),
      m_pProtocolExt(new MatchMakingExtProtocolClient(MatchMakingExtProtocolClient::kProtocolID))
{
    RegisterMatchMakingDDLDeclarations();
    // From here GetInstance() answers an adapter, at least until the matching RemoveClient in the
    // destructor.
    AnyGatheringAdapter::AddClient();
}

MatchMakingClient::~MatchMakingClient()
{
    AnyGatheringAdapter::RemoveClient();
    m_pProtocol->Release();
    m_pProtocolExt->Release();
}

void MatchMakingClient::SetProtocolCredentials(Credentials* pCredentials)
{
    // Both protocols need the same credentials, since GetParticipants may go through either one.
    m_pProtocol->SetCredentials(pCredentials);
    m_pProtocolExt->SetCredentials(pCredentials);
}

bool MatchMakingClient::RegisterPrototype(Gathering* pPrototype)
{
    AnyGatheringAdapter* pAdapter = AnyGatheringAdapter::GetInstance();
    // Null is ruled out here because the adapter reads the prototype's type name at once. On false
    // the caller still owns the prototype.
    return pAdapter != nullptr && pPrototype != nullptr && pAdapter->RegisterPrototype(pPrototype);
}

bool MatchMakingClient::RegisterGathering(ProtocolCallContext* pContext, const GatheringHolder& hGathering)
{
    Gathering* pGathering = hGathering.Get();
    AnyGatheringAdapter* pAdapter = AnyGatheringAdapter::GetInstance();
    if (pGathering == nullptr || pAdapter == nullptr)
        return false;
    const String strType = pGathering->GetDataType();
    // The lookup uses the type name the gathering reports, while IsA on a DynamicGathering
    // compares its class name. One renamed to "Foo" with no "Foo" prototype is therefore logged
    // and still sent; a gathering that answers no to IsA is refused without a log line.
    if (pAdapter->FindPrototype(strType) == nullptr) {
        if (!pGathering->IsA(String(DynamicGathering::kTypeName)))
            return false;
        if (EventLog::Admits(EventLog::Always))
            EventLog::GetInstance()->Printf(EventLog::Always,
                                            "RegisterGathering: prototype is missing for %s; you must call RegisterPrototype.",
                                            strType.IsNull() ? "" : strType.CStr());
    }
    // The protocol gets a pointer into the held gathering for the new id, so that gathering must
    // stay alive until the call has finished.
    return m_pProtocol->RegisterGathering(pContext, hGathering, &pGathering->m_idMyself);
}

bool MatchMakingClient::Participate(ProtocolCallContext* pContext, qUnsignedInt32 idGathering,
                                    const String& strMessage)
{
    return idGathering != kNoGathering && m_pProtocol->Participate(pContext, idGathering, strMessage, nullptr);
}

bool MatchMakingClient::GetParticipants(ProtocolCallContext* pContext, qUnsignedInt32 idGathering,
                                        std::list<qUnsignedInt32>* plstParticipants, bool bOnlyActive)
{
    if (idGathering == kNoGathering)
        return false;
    if (bOnlyActive)
        return m_pProtocol->GetParticipants(pContext, idGathering, plstParticipants);
    // The active-only case has already returned, hence the literal false for the flag.
    return m_pProtocolExt->GetParticipants(pContext, idGathering, false, plstParticipants);
}

bool MatchMakingClient::GetParticipantsURLs(ProtocolCallContext* pContext, qUnsignedInt32 idGathering,
                                            std::list<StationURL>* plstURLs)
{
    return idGathering != kNoGathering && m_pProtocol->GetParticipantsURLs(pContext, idGathering, plstURLs);
}

bool MatchMakingClient::FindBySQLQuery(ProtocolCallContext* pContext, const String& strQuery,
                                       const ResultRange& resultRange, std::list<GatheringHolder>* plstGatherings)
{
    return m_pProtocol->FindBySQLQuery(pContext, strQuery, resultRange, plstGatherings);
}

bool MatchMakingClient::SetState(ProtocolCallContext* pContext, qUnsignedInt32 idGathering, qUnsignedInt32 uiNewState)
{
    return idGathering != kNoGathering && m_pProtocol->SetState(pContext, idGathering, uiNewState, nullptr);
}

// oURL is taken by value, so stamping it changes this method's copy alone. *pCopy is written only
// on success.
bool MatchMakingClient::LocalURLFor(StationURL oURL, StationURL* pCopy) const
{
    if (!oURL.IsValid()) {
        LogError("Can't register invalid URL");
        return false;
    }
    const Credentials* pCredentials = GetCredentials();
    // Missing credentials are reported but do not refuse the URL: the id falls back to 0 and the
    // copy goes out without the parameter.
    VX_SYSTEMCHECK_TEXT(pCredentials != nullptr, "GetCredentials() != NULL");
    // A connection id of 0 removes the parameter.
    oURL.SetGVCID(pCredentials != nullptr ? static_cast<qInt32>(pCredentials->GetConnectionID()) : 0);
    *pCopy = oURL;
    return true;
}

bool MatchMakingClient::RegisterLocalURL(ProtocolCallContext* pContext, qUnsignedInt32 idGathering,
                                         const StationURL& oURL)
{
    StationURL oCopy;
    // The operands run left to right: a zero id is refused before the URL is looked at, and
    // LocalURLFor fills oCopy before its text is read.
    return GatheringToRegisterWith(idGathering) && LocalURLFor(oURL, &oCopy) && m_pProtocol->RegisterLocalURL(pContext, idGathering, oCopy.GetText());
}

bool MatchMakingClient::RegisterLocalURLs(ProtocolCallContext* pContext, qUnsignedInt32 idGathering,
                                          const std::list<StationURL>& lstURLs)
{
    if (!GatheringToRegisterWith(idGathering))
        return false;
    // Copies are collected first and sent in one request, so one invalid URL refuses the whole
    // list. With three URLs of which the second is invalid, the first copy is dropped and nothing
    // is sent. An empty list passes the loop and is handed on empty.
    std::list<StationURL> lstCopies;
    for (const StationURL& oURL : lstURLs) {
        StationURL oCopy;
        if (!LocalURLFor(oURL, &oCopy))
            return false;
        lstCopies.push_back(oCopy);
    }
    return m_pProtocol->RegisterLocalURLs(pContext, idGathering, lstCopies);
}

bool MatchMakingClient::UpdateSessionHost(ProtocolCallContext* pContext, qUnsignedInt32 idGathering)
{
    return m_pProtocol->UpdateSessionHost(pContext, idGathering);
}

bool MatchMakingClient::GetSessionURLs(ProtocolCallContext* pContext, qUnsignedInt32 idGathering,
                                       std::list<StationURL>* plstURLs)
{
    return m_pProtocol->GetSessionURLs(pContext, idGathering, plstURLs);
}

} // namespace Vexmar
