/*
 * Collects tags and sends them in batches, driven by a state machine that a periodic job advances.
 * The states run from login through machine info and tag configuration to ready, and errors lead
 * through logout back to the start. SendTag queues a tag, FormBatch moves it to m_lstBatch,
 * SendTagList sends the batch and the completion callback ends the callers' calls. m_csTracking
 * guards queue, batch, configured tags and proxies. One context serves login, configuration and
 * logout in turn, a second one the batches. Initialize comes first and Finalize undoes it.
 */
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/Tracking.h"

#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Core/Client/OnlineConfigClient.h"
#include "Galdermoot/Core/Common/AccessKey.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Core/Common/SystemLock.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/JobTrackingMonitor.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingClient.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingClientProxy.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingLog.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace Vexmar {

namespace {

std::mutex s_instanceLock;
Tracking* s_pInstance = nullptr;
// The controller index whose proxy also takes tags sent with index -1; -1 here means that no
// master has been chosen. It is atomic because it is read and set without a common lock.
std::atomic<qInt32> s_iMasterIndex{-1};
std::mutex s_passwordLock;
// Holds the password between SetTrackingPassword and CreateTracking, guarded by the lock above.
SecretCopy s_oPassword;

void LogInfo(const StringStream& line) { TrackingLog(EventLog::Info, line); }
void LogInfo(const qChar* szText) { TrackingLog(EventLog::Info, szText); }

String Describe(const qChar* szPrefix, const Result& rOutcome)
{
    return Result::GetErrorDescription(szPrefix, qUnsignedInt32(rOutcome.GetReturnCode()));
}

} // namespace

// --- Instance -----------------------------------------------------------------------------------

Tracking* Tracking::GetInstance()
{
    std::lock_guard<std::mutex> lock(s_instanceLock);
    if (s_pInstance == nullptr)
        s_pInstance = new Tracking();
    return s_pInstance;
}

void Tracking::Destroy()
{
    Tracking* pInstance = nullptr;
    {
        // The pointer is detached under the lock but the object is deleted after it, so the long
        // Finalize in the destructor does not block GetInstance. A GetInstance call in between
        // creates a new instance.
        std::lock_guard<std::mutex> lock(s_instanceLock);
        pInstance = s_pInstance;
        s_pInstance = nullptr;
    }
    if (pInstance == nullptr)
        return;
    LogInfo("Tracking instance delete...");
    delete pInstance;
}

Tracking::Tracking() : m_tStart(Time::GetTime()) {}

// Finalize may have run before: it nulls what it releases and empties the lists, so a second run
// finds nothing to free.
Tracking::~Tracking() { Finalize(); }

bool Tracking::Initialize(const qChar* szUserName, const qChar* szPassword)
{
    VX_SYSTEMCHECK_TEXT(szUserName != nullptr, "userName!=NULL");
    VX_SYSTEMCHECK_TEXT(szPassword != nullptr, "password!=NULL");
    if (szUserName == nullptr || szPassword == nullptr)
        return false;
    LogInfo("Tracking::Initialize without address, port, service Id");
    // A second call reports success but changes nothing: the first user name and password stay in
    // use until Finalize has reset the state.
    if (m_eState != STATE_NOT_INITIALIZED) {
        LogInfo("Tracking instance is already initialized!");
        return true;
    }
    m_strUserName = szUserName;
    m_oPassword.Assign(szPassword);
    LogInfo("Creating Galdermoot");
    m_pServices = new BackEndServices();
    m_pServices->SetStoreExternalURLs(false);
    m_oMachine.SetBackEndServices(m_pServices);
    // This context is reused for login, GetConfiguration and logout, one after the other, and is
    // reset before each. Two of these calls can therefore never overlap.
    m_pLoginContext = new ProtocolCallContext();
    m_pSendTagsContext = new ProtocolCallContext();
    LogInfo("Creating Tracking monitor periodic job");
    m_pJob = new JobTrackingMonitor(this, kWorkPeriodMs);
    m_pJob->AddRef(); // ours; the scheduler takes the other
    // Set before the job is queued, since a Monitor run in the not-initialized state would do
    // nothing.
    m_eState = STATE_INIT;
    // Without a scheduler nobody takes the second reference, so it is given back at once and only
    // the one behind m_pJob remains.
    if (Scheduler* pScheduler = Scheduler::GetInstance())
        pScheduler->Queue(m_pJob);
    else
        m_pJob->Release();
    return true;
}

void Tracking::SetMasterSessionIndex(qInt32 iIndex)
{
    StringStream line;
    line << "SetMasterSessionIndex(" << iIndex << ")";
    LogInfo(line);
    s_iMasterIndex = iIndex;
}

qInt32 Tracking::GetMasterSessionIndex() { return s_iMasterIndex; }

qUnsignedInt32 Tracking::GetPendingTagCount() const
{
    ScopedCS lock(m_csTracking);
    return m_uiPendingTags;
}

qInt32 Tracking::GetMonitorPeriod() const { return m_pJob != nullptr ? m_pJob->m_iPeriod : 0; }

std::size_t Tracking::GetQueueSize() const
{
    ScopedCS lock(m_csTracking);
    return m_lstQueue.size();
}

std::size_t Tracking::GetBatchSize() const
{
    ScopedCS lock(m_csTracking);
    return m_lstBatch.size();
}

std::size_t Tracking::GetProxyCount() const
{
    ScopedCS lock(m_csTracking);
    return m_mapProxies.size();
}

TrackingClientProxy* Tracking::FindProxy(qInt32 iControllerIndex) const
{
    ScopedCS lock(m_csTracking);
    const auto it = m_mapProxies.find(iControllerIndex);
    return it != m_mapProxies.end() ? it->second : nullptr;
}

void Tracking::SetPeriod(qInt32 iPeriodMs)
{
    if (m_pJob != nullptr)
        m_pJob->m_iPeriod = iPeriodMs;
}

// --- Tags ---------------------------------------------------------------------------------------

bool Tracking::SendTag(const qChar* szTag, const qChar* szAttributes, qInt32 iControllerIndex)
{
    return SendTag(nullptr, szTag, szAttributes, iControllerIndex);
}

bool Tracking::SendTag(ProtocolCallContext* pContext, const qChar* szTag, const qChar* szAttributes,
                       qInt32 iControllerIndex)
{
    VX_SYSTEMCHECK_TEXT(szTag != nullptr && *szTag != 0, "tag!=NULL && tag[0]!=0");
    if (szTag == nullptr || *szTag == 0)
        return false;
    if (szAttributes == nullptr)
        szAttributes = "";
    // From here on the result is false only for a tag that is refused: not initialized, too long,
    // or queue full. A tag skipped because tracking is disabled or the tag is not configured gives
    // true, and its context succeeds with 0x00010001.
    if (m_eState == STATE_NOT_INITIALIZED) {
        LogInfo("Tracking is not initialized!");
        return false;
    }
    // A context finished by a refusal here is ours to end: it is never registered for a call.
    auto finish = [pContext](bool bSuccess, qResult iCode) {
        if (pContext == nullptr)
            return;
        pContext->StartCall();
        if (bSuccess)
            pContext->SetSuccess(iCode, __FILE__, __LINE__);
        else
            pContext->SetFailure(iCode, __FILE__, __LINE__);
    };
    if (m_bDisabled) {
        LogInfo("Tracking is disabled!");
        finish(true, qResult(0x00010001));
        return true;
    }
    const std::size_t uiTagLength = std::strlen(szTag);
    const std::size_t uiAttributesLength = std::strlen(szAttributes);
    // Lengths are in bytes without the terminator, and a length equal to the limit still passes.
    // If both are too long, only the tag's length is reported.
    if (uiTagLength > kMaxTagLength || uiAttributesLength > kMaxAttributesLength) {
        StringStream line;
        if (uiTagLength > kMaxTagLength)
            line << "Tag length (" << qUnsignedInt32(uiTagLength) << ") exceeds limit=" << qUnsignedInt32(kMaxTagLength);
        else
            line << "Tag attribute length (" << qUnsignedInt32(uiAttributesLength)
                 << ") exceeds limit=" << qUnsignedInt32(kMaxAttributesLength);
        TrackingLog(EventLog::Error, line);
        finish(false, qResult(0x80010001u));
        return false;
    }
    if (TraceLog::Admits(kTrackingTraceMask)) {
        StringStream line;
        line << "Tracking::SendTag(" << szTag << ", " << szAttributes << ", " << iControllerIndex << ")";
        TraceLine(line);
    }
    // The configured set is filled only once the ready state is reached. Before that a tag is
    // queued unchecked, and FormBatch makes the same test later.
    if (m_eState == STATE_READY) {
        bool bConfigured = false;
        {
            ScopedCS lock(m_csTracking);
            bConfigured = m_setConfigured.count(szTag) != 0;
        }
        if (!bConfigured) {
            StringStream line;
            line << "SendTag(" << szTag << ") not configured; not sent";
            LogInfo(line);
            finish(true, qResult(0x00010001));
            return true;
        }
    } else {
        LogInfo("Tracking is not ready;");
    }
    qUnsignedInt32 uiCallId = 0;
    if (pContext != nullptr) {
        // The system lock is released again before m_csTracking is taken below, so the two are not
        // nested here. The tag keeps the call's ID instead of the pointer, and CompleteTag looks
        // the context up again.
        ScopedOptionalCS system(CurrentSystemLock());
        pContext->InitiateCall();
        uiCallId = pContext->GetCallId();
    }
    ScopedCS lock(m_csTracking);
    // Only waiting tags count against the capacity; those already moved to the batch do not. The
    // new tag is dropped and older ones are kept. A given context has already started its call, so
    // it must be failed here.
    if (m_lstQueue.size() >= kQueueCapacity) {
        StringStream line;
        line << "Queue tag is full (limit=" << qUnsignedInt32(kQueueCapacity) << "), tag dropped";
        TrackingLog(EventLog::Warning, line);
        if (pContext != nullptr)
            pContext->SetFailure(qResult(0x80010001u), __FILE__, __LINE__);
        return false;
    }
    auto* pTag = new TrackingTagData();
    pTag->m_uiCallId = uiCallId;
    pTag->m_tag = szTag;
    pTag->m_attributes = szAttributes;
    // Counted from the creation of the Tracking instance, not from login, and cut to 32 bits.
    pTag->m_elapsedTime = static_cast<qUnsignedInt32>(Time::GetTime() - m_tStart);
    pTag->m_iControllerIndex = iControllerIndex;
    m_lstQueue.push_back(pTag);
    ++m_uiPendingTags;
    StringStream line;
    if (pContext != nullptr)
        line << "Queued Tag Context(" << static_cast<const void*>(pContext) << ") CallID=" << uiCallId << " (size=";
    else
        line << "Queued Tag (size=";
    line << qUnsignedInt32(m_lstQueue.size()) << " / limit=" << qUnsignedInt32(kQueueCapacity) << ")";
    LogInfo(line);
    return true;
}

// Ends the caller's call for a tag, if there is one. ID 0 means that the tag was sent without a
// context or has been completed before.
void Tracking::CompleteTag(TrackingTagData& oTag, CallContext::State eState, qResult iOutcome)
{
    if (oTag.m_uiCallId == 0)
        return;
    CallContext* pContext = FindRegisteredCall(oTag.m_uiCallId);
    // The lookup finds nothing when the call is no longer registered. Otherwise it hands out a
    // reference, which both branches below give back; the completion itself goes by the ID.
    if (pContext != nullptr) {
        StringStream line;
        if (pContext->GetState() == CallContext::CallInProgress) {
            line << "SignalCompletion outcome:" << qUnsignedInt32(iOutcome);
            TrackingTrace(line);
            pContext->Release();
            CompleteRegisteredCall(oTag.m_uiCallId, eState, iOutcome);
        } else {
            line << "SignalCompletion context was already in a completed state:" << qUnsignedInt32(pContext->GetState());
            TrackingTrace(line);
            pContext->Release();
        }
    }
    // Clearing the ID makes completion a one-time event. This matters for a tag that stays in the
    // batch after its caller was told of a stop, because the tag is completed again once it is
    // sent.
    oTag.m_uiCallId = 0;
}

TrackingClientProxy* Tracking::GetOrCreateControllerProxy(qInt32 iIndex)
{
    // FormBatch calls this with m_csTracking already held, so the section must allow the same
    // thread to enter twice.
    ScopedCS lock(m_csTracking);
    const qInt32 iMaster = s_iMasterIndex;
    // Tags without a controller go to the master's proxy: with master 2, index -1 becomes 2.
    if (iIndex == -1 && iMaster != -1) {
        StringStream line;
        line << "GetOrCreateControllerProxy(" << iIndex << ") switch to proxy index=" << iMaster;
        LogInfo(line);
        iIndex = iMaster;
    }
    const auto found = m_mapProxies.find(iIndex);
    if (found != m_mapProxies.end())
        return found->second;
    // The first real controller takes over the anonymous proxy instead of getting its own. With no
    // master and a proxy under -1, a tag for index 2 moves that proxy to key 2 and makes 2 the
    // master, so later tags for -1 reach it as well.
    if (iIndex != -1 && iMaster == -1) {
        const auto anonymous = m_mapProxies.find(-1);
        if (anonymous != m_mapProxies.end()) {
            TrackingClientProxy* pProxy = anonymous->second;
            m_mapProxies.erase(anonymous);
            pProxy->SetControllerIndex(iIndex);
            m_mapProxies[iIndex] = pProxy;
            SetMasterSessionIndex(iIndex);
            return pProxy;
        }
    }
    // Existing proxies are found before this limit applies, so only a new index can be turned
    // away. FormBatch then fails the tag.
    if (m_mapProxies.size() >= kMaxProxies)
        return nullptr;
    auto* pProxy = new TrackingClientProxy(iIndex, m_oMachine, m_pClient, m_tStart);
    m_mapProxies[iIndex] = pProxy;
    return pProxy;
}

void Tracking::FormBatch()
{
    ScopedCS lock(m_csTracking);
    // No batch is formed while the last one is in flight or its context has not been reset. Tags
    // left in m_lstBatch by a failed send count towards the threshold, and the loop below only
    // fills up the remaining room.
    if (m_pSendTagsContext->GetState() != CallContext::Available ||
        m_lstQueue.size() + m_lstBatch.size() < kTagsToStartBatch)
        return;
    for (auto it = m_lstQueue.begin(); it != m_lstQueue.end() && m_lstBatch.size() < kBatchSize;) {
        TrackingTagData* pTag = *it;
        if (pTag == nullptr) {
            TrackingTrace("***** tag has been deleted by other task");
            it = m_lstQueue.erase(it);
            --m_uiPendingTags;
            continue;
        }
        // Catches tags that were queued before the configuration arrived. The caller sees success,
        // as in SendTag, although nothing is sent.
        if (m_setConfigured.count(pTag->m_tag.CStr()) == 0) {
            StringStream line;
            line << "SendTag(" << pTag->m_tag << ") not configured; not sent";
            LogInfo(line);
            CompleteTag(*pTag, CallContext::CallSuccess, qResult(0x00010001));
            delete pTag;
            it = m_lstQueue.erase(it);
            --m_uiPendingTags;
            continue;
        }
        TrackingClientProxy* pProxy = GetOrCreateControllerProxy(pTag->m_iControllerIndex);
        if (pProxy == nullptr) {
            StringStream line;
            line << "Could not create a proxy for ControllerIndex=" << pTag->m_iControllerIndex
                 << ", tag will not be sent";
            TrackingLog(EventLog::Warning, line);
            CompleteTag(*pTag, CallContext::CallFailure, kTrackingUnknown);
            delete pTag;
            it = m_lstQueue.erase(it);
            --m_uiPendingTags;
            continue;
        }
        // The tag keeps its place and is tried again on a later run. Tags behind it that belong to
        // a ready proxy may overtake it.
        if (pProxy->GetState() != TrackingClientProxy::STATE_READY) {
            ++it;
            continue;
        }
        // The session is put on the tag only now, because the proxy may not have had one when the
        // tag was queued.
        pProxy->GetSessionForTag(*pTag);
        TrackingTrace(" - proxy ready, send tag");
        m_lstBatch.push_back(pTag);
        it = m_lstQueue.erase(it);
    }
}

void Tracking::SendTagList()
{
    TrackingTrace("Tracking::SendTagList()");
    VX_SYSTEMCHECK_TEXT(m_pSendTagsContext->GetState() == CallContext::Available,
                        "m_pSendTagsContext->GetState()==CallContext::Available");
    m_pSendTagsContext->RegisterCallback(&Tracking::QueuedTagCompletionCallback, reinterpret_cast<std::uintptr_t>(this));
    std::list<TrackingTagData*> lstBatch;
    {
        ScopedCS lock(m_csTracking);
        // Copies the pointers, not the tags. m_lstBatch stays the owner until the completion
        // deletes them, and the lock is not held during the send.
        lstBatch = m_lstBatch;
    }
    // The call did not start, so no completion will follow. The context is made available again by
    // hand, and the tags stay in m_lstBatch for the session after the logout.
    if (!m_pClient->SendTags(m_pSendTagsContext, lstBatch)) {
        m_pSendTagsContext->Reset();
        SetState(STATE_LOGOUT);
    }
}

void Tracking::QueuedTagCompletionCallback(CallContext* pContext, std::uintptr_t* pArgument)
{
    VX_SYSTEMCHECK_TEXT(pContext != nullptr, "pContext!=NULL");
    VX_SYSTEMCHECK_TEXT(pArgument != nullptr, "pArgument!=NULL");
    if (pContext == nullptr || pArgument == nullptr)
        return;
    StringStream line;
    line << "QueuedTagCompletionCallback(context=" << static_cast<const void*>(pContext) << ")";
    TrackingTrace(line);
    // Undoes the cast made in SendTagList, where this object was registered as the callback's
    // argument.
    reinterpret_cast<Tracking*>(*pArgument)->HandleQueuedTagCompletion(pContext);
}

void Tracking::HandleQueuedTagCompletion(CallContext* pContext)
{
    StringStream head;
    head << "HandleQueuedTagCompletion(context=" << static_cast<const void*>(pContext) << ")";
    TrackingTrace(head);
    const Result rOutcome = pContext->GetOutcome();
    const bool bSuccess = pContext->GetState() == CallContext::CallSuccess;
    std::list<TrackingTagData*> lstDone;
    {
        ScopedCS lock(m_csTracking);
        // The minimum keeps the unsigned counter from wrapping: 3 pending and a batch of 5 give 0,
        // not a huge number.
        m_uiPendingTags -= static_cast<qUnsignedInt32>(std::min<std::size_t>(m_uiPendingTags, m_lstBatch.size()));
        if (!bSuccess) {
            TrackingLog(EventLog::Warning, Describe(" Outcome: ", rOutcome).CStr());
            // Kept for HandleStateLogout, which treats kTrackingStop differently from other
            // failures.
            m_iLastOutcome = rOutcome.GetReturnCode();
        }
        // A conversion error is final like a success: the same text would fail again on each
        // retry, so the batch is logged and dropped.
        if (bSuccess || rOutcome.GetReturnCode() == kConversionError) {
            if (!bSuccess) {
                TrackingLog(EventLog::Warning, "Tracking::ConversionError. Invalid Utf8 characters found. Dumping tags list.");
                for (TrackingTagData* pTag : m_lstBatch) {
                    StringStream line;
                    line << "Tag=" << pTag->m_tag << ", Attributes=" << pTag->m_attributes;
                    TrackingLog(EventLog::Warning, line);
                }
            }
            // Taken out of the shared list here, then completed and deleted after the lock is
            // released.
            lstDone.swap(m_lstBatch);
        } else if (rOutcome.GetReturnCode() == kTrackingStop) {
            // The callers learn of the stop; the tags stay for the next session.
            for (TrackingTagData* pTag : m_lstBatch)
                CompleteTag(*pTag, CallContext::CallFailure, kTrackingStop);
            SetState(STATE_LOGOUT);
        } else {
            // The tags stay in m_lstBatch with their call IDs, so their callers keep waiting and
            // the next session sends them again.
            SetState(STATE_LOGOUT);
        }
    }
    for (TrackingTagData* pTag : lstDone) {
        CompleteTag(*pTag, bSuccess ? CallContext::CallSuccess : CallContext::CallFailure, rOutcome.GetReturnCode());
        delete pTag;
    }
    TrackingTrace("HandleQueuedTagCompletion DONE");
}

// --- Monitor ------------------------------------------------------------------------------------

void Tracking::Monitor()
{
    // Traces the state only when it differs from the last one traced; otherwise each period would
    // add a line.
    if (m_eState != m_eLoggedState) {
        StringStream line;
        line << "Tracking::Monitor: state=" << qUnsignedInt32(m_eState);
        TrackingTrace(line);
        m_eLoggedState = m_eState;
    }
    switch (m_eState) {
    case STATE_NOT_INITIALIZED:
        break;
    case STATE_INIT:
        HandleStateInit();
        break;
    case STATE_LOGGING_IN:
        HandleStateLoggingIn();
        break;
    case STATE_MACHINE_INFO:
        HandleStateMachineInfo();
        break;
    case STATE_CREATE_CLIENT:
        HandleStateCreateClient();
        break;
    case STATE_GETTING_CONFIGURATION:
        HandleStateGettingConfiguration();
        break;
    case STATE_READY:
        HandleStateReady();
        break;
    case STATE_LOGOUT:
        HandleStateLogout();
        break;
    case STATE_LOGGING_OUT:
        HandleStateLoggingOut();
        break;
    default: {
        StringStream line;
        line << "Unhandled state: " << qUnsignedInt32(m_eState);
        TrackingLog(EventLog::Error, line);
        break;
    }
    }
}

bool Tracking::ReadConfiguration()
{
    // An address found once is kept for later logins, and the online configuration is not asked
    // again.
    if (m_strAddress.GetLength() != 0 && m_uiPort != 0)
        return true;
    OnlineConfigClient* pConfig = OnlineConfigClient::GetInstance();
    if (pConfig == nullptr) {
        LogInfo("Tracking could not get handle to OnlineConfigClient...");
        return false;
    }
    if (!pConfig->IsFetched()) {
        LogInfo("OnlineConfigClient module not initialized");
        return false;
    }
    std::vector<String> vValues;
    // The tracking address comes first and the general sandbox address is the fallback. An entry
    // that exists but has no values counts as not found.
    if (pConfig->Get(kConfigKey, vValues) != OnlineConfigClient::kFound || vValues.empty()) {
        LogInfo("TrackingSandboxURL was not found");
        vValues.clear();
        if (pConfig->Get("SandboxUrl", vValues) != OnlineConfigClient::kFound || vValues.empty()) {
            LogInfo("SandboxURL parameter not found");
            return false;
        }
    }
    StringStream used;
    used << "Using sandbox URL: " << vValues.front();
    LogInfo(used);
    StationURL oURL(vValues.front());
    if (!oURL.IsValid()) {
        TrackingLog(EventLog::Error, "SandboxURL was invalid (parse error)");
        return false;
    }
    const qUnsignedInt16 uiPort = oURL.GetPort();
    if (uiPort == 0) {
        TrackingLog(EventLog::Error, "Failed to obtain the sandbox port from SandboxURl");
        return false;
    }
    const String strAddress = oURL.GetAddress();
    if (strAddress.CStr() == nullptr || strAddress.GetLength() == 0) {
        TrackingLog(EventLog::Error, "Online Config PC/Ps3: Sandbox address not found");
        return false;
    }
    // Both members are set only after every check has passed, so a bad URL leaves the test at the
    // top of the method unmet and the next run reads again.
    m_strAddress = strAddress;
    m_uiPort = uiPort;
    StringStream found;
    found << "Online Config PC/Ps3: Sandbox address found : " << m_strAddress << " port = " << qUnsignedInt32(m_uiPort);
    LogInfo(found);
    m_oMachine.SetDestination(m_strAddress);
    return true;
}

void Tracking::HandleStateInit()
{
    if (!ReadConfiguration()) {
        TrackingTrace("HandleStateInit: OnlineConfig not ready...");
        // Backs off while the configuration is missing. With an idle period of 1000, say, a period
        // of 200 grows to 400 and 800 and then stays, because 1600 is no longer below 1000.
        if (m_pJob != nullptr && m_pJob->m_iPeriod * 2 < kIdlePeriodMs)
            m_pJob->m_iPeriod *= 2;
        return;
    }
    LogInfo("Console is online and config found, Login to Galdermoot");
    LogInfo("Logging in to Galdermoot...");
    m_pLoginContext->Reset();
    m_pLoginContext->SetDeadline(kLoginDeadlineMs);
    // m_pCredentials is filled through the pointer passed here. If the call cannot start, the
    // state remains STATE_INIT and the next run, after the idle period, tries again.
    if (m_pServices->Login(m_pLoginContext, nullptr, m_strUserName, m_oPassword.CStr(), m_strAddress, m_uiPort,
                           &m_pCredentials, nullptr)) {
        SetState(STATE_LOGGING_IN);
        SetPeriod(kWorkPeriodMs);
    } else {
        SetPeriod(kIdlePeriodMs);
    }
}

void Tracking::HandleStateLoggingIn()
{
    switch (m_pLoginContext->GetState()) {
    case CallContext::CallInProgress:
        TrackingTrace("Tracking login in progress...");
        return;
    case CallContext::CallSuccess:
        LogInfo("Tracking logged-in");
        SetState(STATE_MACHINE_INFO);
        return;
    case CallContext::CallFailure:
        TrackingLog(EventLog::Warning, Describe("Tracking login failed, ", m_pLoginContext->GetOutcome()).CStr());
        break;
    case CallContext::CallCancelled:
        TrackingLog(EventLog::Warning, "Tracking login call cancelled ?!");
        break;
    default: {
        StringStream line;
        line << "Tracking login in unhandled state: " << qUnsignedInt32(m_pLoginContext->GetState());
        TrackingLog(EventLog::Error, line);
        VX_SYSTEMCHECK_TEXT(false, "Tracking login in unhandled state");
        break;
    }
    }
    // Reached by failed, cancelled and unexpected logins: wait the longer period, then start over.
    // The two cases that go on have returned above.
    SetPeriod(kIdlePeriodMs);
    SetState(STATE_INIT);
}

void Tracking::HandleStateMachineInfo()
{
    if (!m_oMachine.RetrieveMachineInfo()) {
        TrackingLog(EventLog::Error, "Tracking failed to retrieve machine info, disable tracking...");
        // Treated as permanent: tracking is disabled, not retried as after a failed login.
        Disable();
        return;
    }
    StringStream line;
    line << "IPN: " << m_oMachine.GetIPN() << " MAC: " << m_oMachine.GetMac();
    LogInfo(line);
    SetState(STATE_CREATE_CLIENT);
}

void Tracking::HandleStateCreateClient()
{
    TrackingTrace("Creating tracking client");
    delete m_pClient;
    m_pClient = new TrackingClient();
    // The client cannot call the service without the credentials that the login stored. From here
    // on failures go through logout, since there is a session to end.
    if (!m_pClient->Bind(m_pCredentials)) {
        TrackingLog(EventLog::Error, "Failed to bind TrackingClient");
        SetState(STATE_LOGOUT);
        return;
    }
    m_pLoginContext->Reset();
    // The result list is a member because the answer is written to it after this method has
    // returned. It is emptied first, so that the next state does not see old tags.
    m_lstConfigResult.clear();
    if (!m_pClient->GetConfiguration(m_pLoginContext, &m_lstConfigResult)) {
        TrackingLog(EventLog::Error, "Failed to call GetConfiguration");
        SetState(STATE_LOGOUT);
        return;
    }
    TrackingTrace("Getting tracking configuration");
    SetState(STATE_GETTING_CONFIGURATION);
}

void Tracking::HandleStateGettingConfiguration()
{
    switch (m_pLoginContext->GetState()) {
    case CallContext::CallInProgress:
        TrackingTrace("Tracking GetConfiguration in progress...");
        return;
    case CallContext::CallSuccess: {
        LogInfo("GetConfiguration successful");
        // A successful answer without tags switches tracking off, since no tag could pass the
        // configured test anyway.
        if (m_lstConfigResult.empty()) {
            LogInfo("Configuration is empty, disable Tracking");
            Disable();
            return;
        }
        StringStream count;
        count << " - Adding " << qUnsignedInt32(m_lstConfigResult.size()) << " tag(s) to config";
        TrackingTrace(count);
        ScopedCS lock(m_csTracking);
        for (const String& strTag : m_lstConfigResult) {
            StringStream line;
            line << " - Adding tag to config: " << strTag;
            TrackingTrace(line);
            m_setConfigured.insert(strTag.CStr() != nullptr ? strTag.CStr() : "");
        }
        m_lstConfigResult.clear();
        // Proxies outlive an ordinary logout, but HandleStateLogout took their client away. They
        // get the new one before the state becomes ready and they are updated again.
        for (auto& [iIndex, pProxy] : m_mapProxies)
            pProxy->SetClient(m_pClient);
        SetState(STATE_READY);
        return;
    }
    case CallContext::CallFailure:
        TrackingLog(EventLog::Warning, Describe("GetConfiguration failed, outcome: ", m_pLoginContext->GetOutcome()).CStr());
        break;
    case CallContext::CallCancelled:
        TrackingLog(EventLog::Warning, "Tracking GetConfiguration call cancelled ?!");
        break;
    default:
        TrackingLog(EventLog::Error, "Tracking GetConfiguration in unhandled state");
        VX_SYSTEMCHECK_TEXT(false, "Tracking GetConfiguration in unhandled state");
        break;
    }
    SetState(STATE_LOGOUT);
}

void Tracking::HandleStateReady()
{
    TrackingTrace("Tracking::HandleStateReady...");
    const CallContext::State eSendState = m_pSendTagsContext->GetState();
    // A finished batch leaves its context in an end state. It is made available here, on the run
    // after the completion, and FormBatch refuses to work until then.
    if (eSendState != CallContext::Available && eSendState != CallContext::CallInProgress)
        m_pSendTagsContext->Reset();
    std::vector<TrackingClientProxy*> vProxies;
    {
        // The pointers are copied so that Update, which may take a while, runs without
        // m_csTracking and does not hold up SendTag.
        ScopedCS lock(m_csTracking);
        for (auto& [iIndex, pProxy] : m_mapProxies)
            vProxies.push_back(pProxy);
    }
    for (TrackingClientProxy* pProxy : vProxies) {
        // A failed proxy requests a logout but does not end the loop, so the others are still
        // checked and updated. A stopped one disables tracking and leaves at once.
        if (pProxy->GetState() == TrackingClientProxy::STATE_FAILED) {
            StringStream line;
            line << "TrackingClientProxy(" << pProxy->GetControllerIndex() << ") failed, logout (and retry)";
            LogInfo(line);
            SetState(STATE_LOGOUT);
        } else if (pProxy->GetState() == TrackingClientProxy::STATE_STOPPED) {
            StringStream line;
            line << "TrackingClientProxy(" << pProxy->GetControllerIndex() << ") STOPPED, logout and disable";
            LogInfo(line);
            Disable();
            return;
        }
        pProxy->Update();
    }
    // Suspension stops only the sending: the proxies have been updated above, and tags go on
    // collecting in the queue up to its limit.
    if (m_bSuspended) {
        TrackingTrace("Tracking suspended, do nothing");
        return;
    }
    if (m_pSendTagsContext->GetState() != CallContext::Available)
        return;
    FormBatch();
    // The state is tested again because a failed proxy may have asked for logout above. The batch
    // just formed then waits in m_lstBatch.
    if (GetBatchSize() != 0 && m_eState == STATE_READY)
        SendTagList();
}

void Tracking::DeleteProxies()
{
    ScopedCS lock(m_csTracking);
    for (auto& [iIndex, pProxy] : m_mapProxies)
        delete pProxy;
    m_mapProxies.clear();
}

void Tracking::Logout()
{
    // Null credentials mean that no session is open, for example after an earlier logout finished,
    // so no call is made.
    if (m_pCredentials == nullptr) {
        LogInfo("Already logged out...");
        return;
    }
    LogInfo("Logging out of Galdermoot...");
    m_pLoginContext->Reset();
    if (!m_pServices->Logout(m_pLoginContext, m_pCredentials))
        TrackingLog(EventLog::Warning, "Galdermoot Logout call failed, keep going anyway");
}

void Tracking::HandleStateLogout()
{
    TrackingTrace("Tracking::HandleStateLogout()");
    if (m_pClient != nullptr) {
        // After a stop the proxies and the master index are thrown away, so the next session
        // starts with none. After other failures the proxies stay and only lose their client
        // pointer, which must happen before the client is deleted below.
        if (m_iLastOutcome == kTrackingStop) {
            LogInfo("Received Stop error from service, delete all TrackingClientProxies");
            DeleteProxies();
            s_iMasterIndex = -1;
        } else {
            ScopedCS lock(m_csTracking);
            for (auto& [iIndex, pProxy] : m_mapProxies)
                pProxy->SetClient(nullptr);
        }
        LogInfo("Delete tracking client");
        delete m_pClient;
        m_pClient = nullptr;
    }
    {
        ScopedCS lock(m_csTracking);
        // The next login fetches the configuration anew. Until then SendTag queues without
        // checking.
        m_setConfigured.clear();
    }
    Logout();
    SetState(STATE_LOGGING_OUT);
}

void Tracking::HandleStateLoggingOut()
{
    switch (m_pLoginContext->GetState()) {
    case CallContext::CallInProgress:
        TrackingTrace("Tracking logout in progress...");
        return;
    case CallContext::CallSuccess:
    // Available means that no call is running, as when the logout could not be started, and is
    // handled like a finished logout.
    case CallContext::Available:
        LogInfo("Tracking logout successful, will try to reinitialize tracking session if not disabled...");
        break;
    case CallContext::CallFailure:
        TrackingLog(EventLog::Warning, "Tracking logout failed");
        break;
    case CallContext::CallCancelled:
        TrackingLog(EventLog::Warning, "Tracking logout cancelled (unsupported operation!?");
        break;
    default: {
        StringStream line;
        line << "Tracking Logout in unhandled state=" << qUnsignedInt32(m_pLoginContext->GetState());
        TrackingLog(EventLog::Error, line);
        VX_SYSTEMCHECK_TEXT(false, "Tracking Logout in unhandled state");
        break;
    }
    }
    SetPeriod(kIdlePeriodMs);
    SetState(STATE_INIT);
    m_pCredentials = nullptr;
    // STATE_INIT by itself would log in again, as its handler does not look at m_bDisabled. The
    // period of 0 must therefore be set after the idle period, which it replaces.
    if (m_bDisabled) {
        LogInfo("HandleStateLoggingOut : Disabling tracking monitor...");
        SetPeriod(0);
    }
}

void Tracking::Disable()
{
    TrackingTrace("Disabling Tracking now...");
    // Makes SendTag answer with success from now on without queuing. Tags that are already queued
    // are not completed here; Finalize does that.
    m_bDisabled = true;
    {
        ScopedCS lock(m_csTracking);
        m_setConfigured.clear();
    }
    SetState(STATE_LOGOUT);
}

// --- End ----------------------------------------------------------------------------------------

void Tracking::Finalize()
{
    // Queue and batch are emptied before the cancel below. The completion it triggers then finds
    // an empty batch and cannot complete or delete the same tags a second time.
    std::list<TrackingTagData*> lstTags;
    {
        ScopedCS lock(m_csTracking);
        lstTags.swap(m_lstQueue);
        lstTags.splice(lstTags.end(), m_lstBatch);
        m_uiPendingTags = 0;
    }
    for (TrackingTagData* pTag : lstTags) {
        if (pTag != nullptr)
            CompleteTag(*pTag, CallContext::CallFailure, kTrackingFinalized);
        delete pTag;
    }
    // A batch the back end has not answered is cancelled while its context is still held here:
    // released in flight, the context would cancel itself in its destructor and its completion
    // would release it a second time.
    if (m_pSendTagsContext != nullptr && m_pSendTagsContext->GetState() == CallContext::CallInProgress) {
        LogInfo("Finalize: a batch in flight is cancelled");
        ScopedOptionalCS system(CurrentSystemLock());
        m_pSendTagsContext->Cancel();
    }
    if (m_pJob != nullptr) {
        StringStream line;
        line << "Finalize: JobTrackingMonitor state=" << Job::GetStateName(m_pJob->GetState());
        TrackingTrace(line);
        // A job that has completed is not in need of removal; another one is taken off the
        // scheduler before the objects it uses are destroyed.
        if (m_pJob->GetState() != Job::Complete) {
            TrackingTrace("Finalize: JobTrackingMonitor cancel");
            if (Scheduler* pScheduler = Scheduler::GetInstance())
                pScheduler->Remove(m_pJob);
        }
        // Cuts the job's link first, since its destructor would otherwise call MonitorCleanup on
        // this object, perhaps after it is gone. The cleanup is called directly instead.
        m_pJob->Forget();
        MonitorCleanup();
        m_pJob->Release();
        m_pJob = nullptr;
    } else {
        MonitorCleanup();
    }
    // While logging out, the logout call has been made already and is not repeated. In the other
    // states an open session is ended here, before the services it belongs to are deleted.
    if (m_pCredentials != nullptr && m_eState != STATE_LOGGING_OUT) {
        LogInfo("Finalize: Logging out...");
        m_pServices->Logout(m_pCredentials);
        m_pCredentials = nullptr;
    }
    if (m_pServices != nullptr) {
        LogInfo("Cleaning up Galdermoot...");
        LogInfo("Deleting Galdermoot...");
        delete m_pServices;
        m_pServices = nullptr;
    }
    m_oPassword.Assign(nullptr);
    if (m_pSendTagsContext != nullptr) {
        m_pSendTagsContext->Release();
        m_pSendTagsContext = nullptr;
    }
    if (m_pLoginContext != nullptr) {
        m_pLoginContext->Release();
        m_pLoginContext = nullptr;
    }
    // Lets a later Initialize start from the beginning with new contexts and a new job.
    m_eState = STATE_NOT_INITIALIZED;
}

void Tracking::MonitorCleanup()
{
    ScopedCS lock(m_csTracking);
    // The context may carry a login, a configuration request or a logout; whichever is running is
    // cancelled. This method can run twice, from Finalize and from the job's destructor, and then
    // finds nothing more to do.
    if (m_pLoginContext != nullptr && m_pLoginContext->GetState() == CallContext::CallInProgress) {
        LogInfo("MonitorCleanup: Call in progress, will be cancelled...");
        ScopedOptionalCS system(CurrentSystemLock());
        m_pLoginContext->Cancel();
    }
    // The proxies hold a pointer to the client, so they are deleted before it.
    for (auto& [iIndex, pProxy] : m_mapProxies) {
        StringStream line;
        line << "MonitorCleanup: Destroying tracking client proxy, controller id = " << iIndex;
        LogInfo(line);
        delete pProxy;
    }
    LogInfo("MonitorCleanup: Tracking::~Tracking() clearing tracking clients list");
    m_mapProxies.clear();
    if (m_pClient != nullptr) {
        LogInfo("MonitorCleanup: Deleting tracking client...");
        delete m_pClient;
        m_pClient = nullptr;
    }
}

// --- Entry point --------------------------------------------------------------------------------

bool SetTrackingPassword(const qChar* szPassword)
{
    // Has to be called before CreateTracking, which copies the value; a later change does not
    // reach an instance that is already initialized.
    std::lock_guard<std::mutex> lock(s_passwordLock);
    s_oPassword.Assign(szPassword);
    return true;
}

bool CreateTracking(const qChar* szAccessKey)
{
    const qChar* szKey = szAccessKey != nullptr ? szAccessKey : "";
    // The key itself is a secret: only its length is logged.
    StringStream line;
    line << "Tracking create, access key=(" << qUnsignedInt32(std::strlen(szKey)) << " bytes)";
    LogInfo(line);
    SecretCopy oPassword;
    {
        std::lock_guard<std::mutex> lock(s_passwordLock);
        // Works on its own copy, so the password lock is not held while the instance starts.
        oPassword = s_oPassword;
    }
    if (oPassword.IsEmpty()) {
        TrackingLog(EventLog::Error, "Tracking create: no tracking password is configured; tracking not started");
        return false;
    }
    // A key of exactly the maximum length is applied. A longer one is logged and left out, but
    // tracking still starts.
    if (std::strlen(szKey) <= AccessKey::kMaxLength)
        AccessKey::Set(szKey);
    else
        TrackingLog(EventLog::Error, "Tracking create: the access key is longer than 127 bytes; not applied");
    // Returns true as well when the instance was already running, in which case the password
    // passed here is not used.
    return Tracking::GetInstance()->Initialize("Tracking", oPassword.CStr());
}

} // namespace Vexmar
