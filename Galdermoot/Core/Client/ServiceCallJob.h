#pragma once

#include "ViroriDeze/Core/StepSequenceJob.h"
#include "ViroriDeze/Platform/Core/Result.h"

namespace Vexmar {

class CallContext;
class HTTPClient;
class HTTPResult;
class HTTPWriter;
class String;

// A service client's job for one call of its caller: it keeps only the caller's call id, runs a
// transfer of its own on a call context it owns, and polls that transfer every kPollMs. Cancelling
// the job stops a transfer that is still in progress.
class ServiceCallJob : public StepSequenceJob {
public:
    static constexpr qUnsignedInt32 kPollMs = 100;

    ServiceCallJob(const qChar* szName, qUnsignedInt32 uiCallerCallId);
    ~ServiceCallJob() override;

    void OnCancel() override;
    // Lets a call context go that may still carry a call: the call is cancelled first, so that no
    // late answer completes it and its callbacks run while it is still alive.
    static void ReleaseCall(CallContext* pContext);

    qUnsignedInt32 GetCallerCallId() const { return m_uiCallerCallId; }
    CallContext* GetTransferCall() const { return m_pTransferCall; }

protected:
    // Completes the job, then the caller's call when it is still registered: success for a code
    // that is not negative, failure otherwise.
    void Finish(qResult iResult);
    // A GET of the URL the back end gave in three parts, joined as sent, on the transfer call;
    // false when the HTTP client refuses it.
    bool StartDownload(HTTPClient* pHTTPClient, const String& strProtocol, const String& strHost, const String& strPath,
                       HTTPResult* pResponse, HTTPWriter* pWriter);
    // One look at the transfer of StartDownload: waits while it runs; else finishes, with success
    // for a response of status 200, with iCancelled for a cancelled transfer and with iFailed
    // otherwise (a response of another status is traced under TRACE_HTTP).
    void PollDownload(const HTTPResult& oResponse, qResult iFailed, qResult iCancelled);

private:
    qUnsignedInt32 m_uiCallerCallId;
    CallContext* m_pTransferCall;
};

} // namespace Vexmar
