/*
 * Carries a remote call from request to completed context. A stub gets a request with its header
 * from BeginCall, appends its parameters and hands it to EndCall, which sends it to an end point
 * or passes it to a server protocol in the same process. The response comes back through
 * ProcessResponse, which finds the waiting context by call id and sets it to success or failure.
 * The context ties the two halves together: the protocol and method ids stored in BeginCall are
 * what the response is checked against.
 */
#include "Galdermoot/Core/Common/ClientProtocol.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/GVClientCore.h"
#include "Galdermoot/Core/Client/ProtocolRegistry.h"
#include "Galdermoot/Core/Common/ProtocolRequestBrokerInterface.h"

#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"

namespace Vexmar {

namespace {

const qChar* const kClientProtocolClassName = "ClientProtocol";

} // namespace

// Drops the reference taken by SetCredentials. In a destructor the virtual call runs this class's
// version, not an override.
ClientProtocol::~ClientProtocol() { SetCredentials(nullptr); }

const qChar* ClientProtocol::GetClassName() const { return kClientProtocolClassName; }

bool ClientProtocol::IsAKindOf(const qChar* szClassName) const
{
    return String::AreEqual(szClassName, kClientProtocolClassName) || Protocol::IsAKindOf(szClassName);
}

void ClientProtocol::SetCredentials(Credentials* pCredentials)
{
    // The new reference is taken before the old one is dropped, so that setting the same
    // credentials again cannot release their last reference in between.
    if (pCredentials != nullptr)
        pCredentials->AddRef();
    if (m_pCredentials != nullptr)
        m_pCredentials->Release();
    m_pCredentials = pCredentials;
}

void ClientProtocol::RegisterFreshInstance()
{
    GVClientCore* pCore = GVClientCore::GetCurrent();
    if (pCore == nullptr) {
        if (EventLog::Admits(EventLog::Warning))
            EventLog::GetInstance()->Printf(EventLog::Warning,
                                            "Protocol %u made without a client core: its responses have no receiver",
                                            qUnsignedInt32(GetProtocolID()));
        return;
    }
    // The registry gets a second object, not this one. CreateInstance gives it id 0, so the id has
    // to be set before Register.
    ClientProtocol* pFresh = CreateInstance();
    pFresh->SetProtocolID(GetProtocolID());
    pCore->GetProtocolRegistry().Register(pFresh);
}

// Writes the header in the order protocol id, call id, method id; the parameters follow it. The
// caller must pass the message to EndCall, which deletes it.
Message* ClientProtocol::BeginCall(ProtocolCallContext* pContext, qUnsignedInt32 uiMethodID)
{
    VX_SYSTEMCHECK_TEXT(pContext != nullptr, "pCallContext!=NULL");
    if (pContext == nullptr || !pContext->InitiateCall())
        return nullptr;
    // ProcessResponse and ReadResponseMethod compare the response with these ids, so they must be
    // stored before the request leaves.
    pContext->SetCalledMethod(GetProtocolID(), uiMethodID);
    Message* pMsg = new Message();
    ProtocolRequestBrokerInterface::WriteProtocolID(pMsg, GetProtocolID(), true);
    DDL::Add(pMsg, pContext->GetCallId());
    DDL::Add(pMsg, uiMethodID);
    return pMsg;
}

// The message is deleted whether or not the send worked, so the stub must not touch it afterwards.
bool ClientProtocol::EndCall(ProtocolCallContext* pContext, Message* pMsg)
{
    const bool bSent = CallMethod(pContext, pMsg);
    delete pMsg;
    return bSent;
}

// The call's own credentials come first, then the protocol's end point, then the protocol's
// credentials. When the call has credentials their answer is final: a null from them fails the
// call and the other two are not tried.
EndPoint* ClientProtocol::ChooseEndPoint(const ProtocolCallContext* pContext) const
{
    if (const Credentials* pCredentials = pContext->GetCredentials())
        return pCredentials->GetEndPointForProtocol(GetProtocolID());
    if (GetEndPoint() != nullptr)
        return GetEndPoint();
    return m_pCredentials != nullptr ? m_pCredentials->GetEndPointForProtocol(GetProtocolID()) : nullptr;
}

bool ClientProtocol::CallMethod(ProtocolCallContext* pContext, Message* pMsg)
{
    VX_SYSTEMCHECK_TEXT(pContext != nullptr, "pContext!=NULL");
    if (pContext == nullptr)
        return false;
    // Decided before the scoped lock below is taken: that lock would add another hold, and the
    // single Leave in CallLocallyWithoutLock would not undo it.
    if (IsLocal() && HasFlags(LocalReleasesLock))
        return CallLocallyWithoutLock(pContext, pMsg);
    ScopedOptionalCS lock(CurrentSystemLock());
    if (IsLocal())
        return CallLocally(pContext, pMsg);
    EndPoint* pEndPoint = ChooseEndPoint(pContext);
    if (pEndPoint == nullptr) {
        pContext->SetFailure(QResult::Unknown, __FILE__, __LINE__);
        return false;
    }
    const Result rSent = pEndPoint->Send(pMsg->GetBuffer(), EndPoint::kSendReliable);
    if (!rSent.IsSuccess()) {
        pContext->SetFailure(rSent.GetReturnCode(), rSent.GetFile(), rSent.GetLine());
        return false;
    }
    // Stored only after a successful send, so a call that failed above is not tied to a
    // connection.
    pContext->SetDependentConnection(pEndPoint, pEndPoint->GetConnectionID());
    return true;
}

bool ClientProtocol::CallLocallyWithoutLock(ProtocolCallContext* pContext, Message* pMsg)
{
    // The stub's hold on the lock is given up while the server protocol serves the request, and
    // taken back for the stub to release.
    CriticalSection* pLock = CurrentSystemLock();
    // Leave is called only when this thread owns the lock, and bHeld remembers it so that Enter
    // matches exactly one Leave.
    const bool bHeld = pLock != nullptr && pLock->ValidateOwnership(true) && pLock->GetRecursionCount() > 0;
    if (bHeld)
        pLock->Leave();
    const bool bProcessed = CallLocally(pContext, pMsg);
    if (bHeld)
        pLock->Enter();
    return bProcessed;
}

// Finds the server protocol with this id through the request broker and lets that protocol's own
// broker process the message before returning. The context must already be in progress, which
// BeginCall sees to.
bool ClientProtocol::CallLocally(ProtocolCallContext* pContext, Message* pMsg)
{
    ProtocolRequestBrokerInterface* pBroker = GetRequestBroker();
    Protocol* pServer = pBroker != nullptr ? pBroker->FindProtocol(GetProtocolID(), ServerSide) : nullptr;
    if (pServer == nullptr) {
        pContext->SetFailure(QResult::NotImplemented, __FILE__, __LINE__);
        return false;
    }
    ProtocolRequestBrokerInterface* pServerBroker = pServer->GetRequestBroker();
    VX_SYSTEMCHECK_TEXT(pContext->GetState() == CallContext::CallInProgress,
                        "pContext->GetState()==CallContext::CallInProgress");
    const Result rProcessed = pServerBroker != nullptr ? pServerBroker->ProcessLocalMessage(pMsg)
                                                       : Result(QResult::NotImplemented, __FILE__, __LINE__);
    if (rProcessed.IsSuccess())
        return true;
    // The response may already have completed the call; only a call still waiting fails here.
    if (pContext->GetState() == CallContext::CallInProgress)
        pContext->SetFailure(rProcessed.GetReturnCode(), rProcessed.GetFile(), rProcessed.GetLine());
    return false;
}

// For a call to method 5 the response must carry 5 | 0x8000 = 0x8005; any other id answers false.
bool ClientProtocol::ReadResponseMethod(Message* pMsg, ProtocolCallContext* pContext, qUnsignedInt32* puiMethodID)
{
    if (!DDL::Extract(pMsg, puiMethodID))
        return false;
    // The pointers on the context were pushed for the method called: any other method's values
    // would land in objects of other types.
    return *puiMethodID == (pContext->GetCalledMethodID() | kResponseBit);
}

void ClientProtocol::LogCorruptResult(qByte byResult) const
{
    if (EventLog::Admits(EventLog::Error)) {
        StringStream line;
        line << "Error! byResult = " << qUnsignedInt32(byResult) << " m_cidCaller: " << GetCallerConnectionID()
             << " m_pidCaller: " << GetCallerPrincipalID()
             << "  => Possible stream corruption or client with invalid version used !";
        EventLog::GetInstance()->Printf(EventLog::Error, "%s", line.CStr());
    }
    if (TraceLog::Admits(TRACE_ALWAYS))
        TraceLog::GetInstance()->Printf("%s", "Possible stream corruption or client with invalid version used");
}

// Reads the result header, then the call id, and leaves the method id and return values to
// DispatchResponse. A response whose call is unknown or no longer in progress is dropped without a
// trace on any context.
void ClientProtocol::ProcessResponse(Message* pMsg, EndPoint* pEndPoint)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    Dump(TRACE_DOPROTOCOL, false);
    // A local response without an end point keeps the caller as it is.
    if (!IsLocal() || pEndPoint != nullptr)
        SetCaller(pEndPoint);

    Result rResult;
    qByte byResult = 0;
    const ProtocolRequestBrokerInterface::ResultHeader eHeader =
        ProtocolRequestBrokerInterface::ReadResult(pMsg, &rResult, &byResult);
    // Reading goes on after a corrupt header: if the call id can still be read, the waiting call
    // fails below instead of staying in progress.
    if (eHeader == ProtocolRequestBrokerInterface::HeaderCorrupt)
        LogCorruptResult(byResult);

    qUnsignedInt32 uiCallID = 0;
    if (!DDL::Extract(pMsg, &uiCallID))
        return;
    Core* pCore = Core::_GetInstance();
    VX_SYSTEMCHECK_TEXT(pCore != nullptr, "pCore != NULL");
    if (pCore == nullptr)
        return;
    // Call ids of other kinds of calls share the register: only a remote call of this protocol
    // is completed here.
    auto* pContext = dynamic_cast<ProtocolCallContext*>(pCore->GetCallContextRegister()->GetCallContext(uiCallID));
    if (pContext == nullptr || pContext->GetState() != CallContext::CallInProgress)
        return;
    // The call id matches a waiting call, but one made by another protocol, whose return pointers
    // do not fit this dispatcher. That call is failed rather than decoded.
    if (pContext->GetCalledProtocolID() != GetProtocolID()) {
        LogCorruptResult(byResult);
        pContext->SetFailure(QResult::Unknown, __FILE__, __LINE__);
        return;
    }
    if (eHeader != ProtocolRequestBrokerInterface::HeaderSuccess) {
        const Result rFailure = eHeader == ProtocolRequestBrokerInterface::HeaderError
                                    ? rResult
                                    : Result(QResult::Unknown, __FILE__, __LINE__);
        pContext->SetFailure(rFailure.GetReturnCode(), rFailure.GetFile(), rFailure.GetLine());
        return;
    }
    const qResult iDispatched = DispatchResponse(pMsg, pContext);
    // The stream's error state is tested first because ExtractReturnValue ignores what its Extract
    // calls answer, so a response that ends too early shows up here. An unknown method's
    // 0x80010002 has the top bit set and is caught by the negative test.
    if (pMsg->HasError())
        pContext->SetFailure(QResult::Unknown, __FILE__, __LINE__);
    else if (iDispatched < 0)
        pContext->SetFailure(iDispatched, __FILE__, __LINE__);
    else
        pContext->SetSuccess(QResult::Success, __FILE__, __LINE__);
}

} // namespace Vexmar
