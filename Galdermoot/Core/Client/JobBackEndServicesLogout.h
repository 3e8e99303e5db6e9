#pragma once

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/StepSequenceJob.h"

namespace Vexmar {

class BackEndServices;
class Credentials;
class StreamManager;

// The log-out of a log-in's credentials: the secure server disconnected, the secure connection
// client unbound, the log-in's connection id taken off the station's own URLs, the stream manager
// terminated and deleted with its end points (after at most ten waits of 50 ms), the credentials
// released. It always succeeds.
class JobBackEndServicesLogout : public StepSequenceJob {
public:
    static constexpr qUnsignedInt32 kTraceCategory = 0x1000;
    static constexpr qUnsignedInt32 kMaxWaits = 10;
    static constexpr qUnsignedInt32 kWaitMs = 50;

    JobBackEndServicesLogout(qUnsignedInt32 uiCallID, BackEndServices* pBackEndServices, Credentials* pCredentials);
    ~JobBackEndServicesLogout() override;

    qUnsignedInt32 GetWaitCount() const { return m_uiRetries; }

private:
    void DisconnectFromSecureConnectionService();
    void ProcessSecConnDisconnectionResult();
    void MarkCredentialsInvalid();
    void TerminateStreamManager();
    void WaitForStreamManagerTermination();
    void CompleteLogout();

    void RemoveConnectionFromURLs();

    qUnsignedInt32 m_uiRetries = 0;
    qUnsignedInt32 m_uiAssociatedCallID;
    BackEndServices* m_pBackEndServices;
    Credentials* m_pCredentials;
    StreamManager* m_pStreamManager = nullptr;
    CallContext m_oConnection;
};

} // namespace Vexmar
