#pragma once

#include "Galdermoot/Core/Common/SecretCopy.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingMachineInfo.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Common/TrackingProtocol3DDL.h"

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/Time.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

namespace Vexmar {

class BackEndServices;
class CallContext;
class Credentials;
class JobTrackingMonitor;
class TrackingClient;
class TrackingClientProxy;

// The usage-tracking client: tags (an event name and attribute text) are queued from any thread
// and sent in small batches by a periodic monitor job that logs in with its own credentials, finds
// the tracking service in the online configuration, identifies the machine, fetches the accepted
// tag names and introduces each controller's player.
class Tracking {
public:
    enum State : qUnsignedInt32 {
        STATE_NOT_INITIALIZED = 0,
        STATE_INIT = 1,
        STATE_LOGGING_IN = 2,
        STATE_MACHINE_INFO = 3,
        STATE_CREATE_CLIENT = 4,
        STATE_GETTING_CONFIGURATION = 5,
        STATE_READY = 6,
        STATE_LOGOUT = 7,
        STATE_LOGGING_OUT = 8,
    };
    static constexpr std::size_t kQueueCapacity = 100;
    static constexpr std::size_t kMaxTagLength = 100;
    static constexpr std::size_t kMaxAttributesLength = 1000;
    static constexpr std::size_t kBatchSize = 5;
    static constexpr std::size_t kTagsToStartBatch = 1;
    static constexpr qInt32 kWorkPeriodMs = 250;
    static constexpr qInt32 kIdlePeriodMs = 60000;
    static constexpr qUnsignedInt32 kLoginDeadlineMs = 40000;
    static constexpr std::size_t kMaxProxies = 8;
    static constexpr qResult kTrackingUnknown = qResult(0x800D0001u);
    static constexpr qResult kTrackingStop = qResult(0x800D0002u);
    static constexpr qResult kTrackingFinalized = qResult(0x800D0003u);
    static constexpr qResult kConversionError = qResult(0x80040009u);
    static constexpr const qChar* kConfigKey = "TrackingSandboxURL";

    static Tracking* GetInstance();
    static void Destroy();

    bool Initialize(const qChar* szUserName, const qChar* szPassword);
    bool SendTag(ProtocolCallContext* pContext, const qChar* szTag, const qChar* szAttributes, qInt32 iControllerIndex);
    bool SendTag(const qChar* szTag, const qChar* szAttributes, qInt32 iControllerIndex);
    static void SetMasterSessionIndex(qInt32 iIndex);
    static qInt32 GetMasterSessionIndex();
    qUnsignedInt32 GetPendingTagCount() const;

    // One step of the state machine (the monitor job's body).
    void Monitor();
    TrackingClientProxy* GetOrCreateControllerProxy(qInt32 iControllerIndex);
    static void QueuedTagCompletionCallback(CallContext* pContext, std::uintptr_t* pArgument);
    // Completes every tag with kTrackingFinalized, stops the monitor and logs out, blocking.
    void Finalize();
    void MonitorCleanup();

    State GetState() const { return m_eState; }
    bool IsDisabled() const { return m_bDisabled; }
    qInt32 GetMonitorPeriod() const;
    std::size_t GetQueueSize() const;
    std::size_t GetBatchSize() const;
    std::size_t GetProxyCount() const;
    TrackingClientProxy* FindProxy(qInt32 iControllerIndex) const;
    TrackingMachineInfo& GetMachineInfo() { return m_oMachine; }
    BackEndServices* GetBackEndServices() const { return m_pServices; }

private:
    Tracking();
    ~Tracking();

    void SetState(State eState) { m_eState = eState; }
    void SetPeriod(qInt32 iPeriodMs);
    bool ReadConfiguration();
    void HandleStateInit();
    void HandleStateLoggingIn();
    void HandleStateMachineInfo();
    void HandleStateCreateClient();
    void HandleStateGettingConfiguration();
    void HandleStateReady();
    void HandleStateLogout();
    void HandleStateLoggingOut();
    void Disable();
    void FormBatch();
    void SendTagList();
    void HandleQueuedTagCompletion(CallContext* pContext);
    void CompleteTag(TrackingTagData& oTag, CallContext::State eState, qResult iOutcome);
    void DeleteProxies();
    void Logout();

    // Written by the monitor job on the scheduler's thread, read by the callers' threads.
    std::atomic<State> m_eState{STATE_NOT_INITIALIZED};
    State m_eLoggedState = STATE_NOT_INITIALIZED;
    String m_strUserName;
    SecretCopy m_oPassword;
    String m_strAddress;
    qUnsignedInt16 m_uiPort = 0;
    Time m_tStart;
    BackEndServices* m_pServices = nullptr;
    Credentials* m_pCredentials = nullptr;
    ProtocolCallContext* m_pLoginContext = nullptr;
    ProtocolCallContext* m_pSendTagsContext = nullptr;
    JobTrackingMonitor* m_pJob = nullptr;
    TrackingClient* m_pClient = nullptr;
    std::map<qInt32, TrackingClientProxy*> m_mapProxies;
    std::list<TrackingTagData*> m_lstQueue;
    std::list<TrackingTagData*> m_lstBatch;
    std::set<std::string> m_setConfigured;
    std::list<String> m_lstConfigResult;
    TrackingMachineInfo m_oMachine;
    qResult m_iLastOutcome = qResult(0x00010001);
    bool m_bSuspended = false;
    bool m_bDisabled = false;
    qUnsignedInt32 m_uiPendingTags = 0;
    mutable CriticalSection m_csTracking;
};

// The game's entry point: applies the access key and initialises the tracking with the user
// "Tracking" and the password set by SetTrackingPassword. Without a password it logs an Error line
// and starts nothing.
bool CreateTracking(const qChar* szAccessKey);
// The tracking service's fixed password (configuration); null or empty unsets it. True.
bool SetTrackingPassword(const qChar* szPassword);

} // namespace Vexmar
