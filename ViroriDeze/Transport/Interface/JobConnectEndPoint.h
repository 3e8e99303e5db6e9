#pragma once

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/StepSequenceJob.h"
#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Transport/Interface/TransportAdapter.h"

#include <list>

namespace Vexmar {

class Buffer;
class ConnectionManager;
class EndPoint;

// Connects to a station given several URLs: each enabled technique (direct, then through the
// router) tries the URLs in turn, the NAT traversal engine names the one that answered its probes
// fastest, the transport adapter resolves each before use, and a connection that fails after it
// was made is disconnected before the next URL. The caller's call context completes with
// success (the end point in the caller's slot), ConnectionFailure or OperationAborted.
class JobConnectEndPoint : public StepSequenceJob {
public:
    static constexpr qUnsignedInt32 kPollMs = 100;
    static constexpr qUnsignedInt32 kNATTimeoutMs = 5000;
    static constexpr qUnsignedInt32 kNoTimeout = 0xFFFFFFFFu;

    // Deadline 0: none.
    JobConnectEndPoint(qInt32 iJobKind, ConnectionManager* pManager, qUnsignedInt32 uiCallId, Buffer* pPayload,
                       Buffer* pReply, const StationURLList& lstURLs, EndPoint** ppEndPoint, Time tDeadline);
    ~JobConnectEndPoint() override;

    void PollWhileSuspended() override;
    void Trace(qUnsignedInt32 uiMask) const override;
    void OnCancel() override;
    void BeforeStep() override;

    qUnsignedInt32 GetConnectTimeout() const { return m_uiConnectTimeout; }
    const StationURLList& GetURLs() const { return m_lstURLs; }
    const StationURLList& GetURLsToTry() const { return m_lstURLsToTry; }
    // The job that connects the end point of a layered stream this job waits for (held until its
    // connect callback; cancelling this job cancels it too).
    void SetLayeredJob(Job* pJob);
    Job* GetLayeredJob() const { return m_pLayeredJob; }

    static void ConnectCallback(EndPoint* pEndPoint, qResult iCode, const qChar* szFile, qInt iLine, void* pArgument);
    static void DisconnectCallback(EndPoint* pEndPoint, qResult iCode, const qChar* szFile, qInt iLine,
                                   void* pArgument);

private:
    using StepList = std::list<Step, MemAllocator<Step>>;

    void SortURLs();
    void SelectConnectionTechnique();
    void TryDirectConnect();
    void TryConnectViaRouting();
    void TestCurrentURL();
    void PrepareNATTraversal();
    void GetPreferredURL();
    void ResolveCurrentURL();
    void WaitForURLResolution();
    void TryCurrentURL();
    void ProcessConnectionResult();
    void ProcessConnectionFailure();
    void CheckForUpdatedURL();
    void ConnectionSucceeded();
    void ConnectionFailed();
    void ConnectionCancelled();

    void StartTechnique(bool bRouting);
    // Drops the current URL; the first remaining one becomes current.
    void DropCurrentURL();
    void ReleaseEndPoint();
    // Ends the job's use of the manager (once).
    void ReleaseManagerUse();
    // The use of the manager ended, the caller's call completed and the job done.
    void Finish(CallContext::State eState, qResult iOutcome);
    // The current URL takes the port the NAT traversal engine learned for it; true when it changed.
    bool ApplyUpdatedPort();
    void TraceText(const qChar* szText) const;
    void TraceURLs(const qChar* szTitle, const StationURLList& lstURLs) const;

    bool m_bUseAllowed;
    EndPoint* m_pEndPoint = nullptr;
    Result m_oConnectResult;
    ConnectionManager* m_pManager;
    Time m_tDeadline;
    qUnsignedInt32 m_uiConnectTimeout = 0;
    Time m_tNATDeadline;
    StepList m_lstConnectionTechniques;
    CallContext* m_pResolve;
    qUnsignedInt32 m_uiCallId;
    Buffer* m_pPayload;
    Buffer* m_pReply;
    EndPoint** m_ppEndPoint;
    bool m_bRouting = false;
    StationURLList m_lstURLs;
    StationURLList m_lstURLsToTry;
    StationURLList::iterator m_itCurrentURL;
    bool m_bCancelled = false;
    Job* m_pLayeredJob = nullptr;
};

} // namespace Vexmar
