/*
 * Takes a log-in's credentials apart in a chain of job steps that carries on even when the
 * disconnect fails. If there is a secure end point it is disconnected and its client unbound;
 * otherwise the chain goes straight to MarkCredentialsInvalid. There the stream manager passes
 * from the credentials to the job, which terminates it, polls it and deletes it. Only after that
 * are the credentials released and the caller's context completed.
 */
#include "Galdermoot/Core/Client/JobBackEndServicesLogout.h"

#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/SecureConnectionClient.h"
#include "Galdermoot/Core/Common/StreamManager.h"

#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/ConnectionManager.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

namespace Vexmar {

namespace {

constexpr qInt32 kBackEndLogoutJobKind = 0;
// A station URL's "type" bit of the external URL the log-in added.
constexpr qInt32 kLoggedOutExternalTypeBit = 2;

} // namespace

#define VX_LOGOUT_JOB_STEP(name) VX_STEP(JobBackEndServicesLogout::name)

JobBackEndServicesLogout::JobBackEndServicesLogout(qUnsignedInt32 uiCallID, BackEndServices* pBackEndServices,
                                                   Credentials* pCredentials)
    : StepSequenceJob(kBackEndLogoutJobKind, "JobBackEndServicesLogout"), m_uiAssociatedCallID(uiCallID),
      m_pBackEndServices(pBackEndServices), m_pCredentials(pCredentials)
{
    VX_SYSTEMCHECK_TEXT(m_pCredentials != NULL, "m_pCredentials!=NULL");
    SetTraceMask(kTraceCategory);
    SetStep(VX_LOGOUT_JOB_STEP(DisconnectFromSecureConnectionService));
}

JobBackEndServicesLogout::~JobBackEndServicesLogout()
{
    // A job discarded before its last steps still lets the stream manager go.
    delete m_pStreamManager;
}

void JobBackEndServicesLogout::DisconnectFromSecureConnectionService()
{
    EndPoint* pSecure = m_pCredentials->GetSecureEndPoint();
    if (pSecure == nullptr) {
        SetStep(VX_LOGOUT_JOB_STEP(MarkCredentialsInvalid));
        return;
    }
    StreamManager* pStreamManager = m_pCredentials->GetStreamManager();
    ConnectionManager* pManager = pStreamManager != nullptr ? pStreamManager->GetConnectionManager() : nullptr;
    // A disconnect that cannot start leads to the same step as one that has ended, because the
    // unbinding and clearing done there are needed either way.
    if (pManager == nullptr || !pManager->Disconnect(&m_oConnection, pSecure)) {
        SetStep(VX_LOGOUT_JOB_STEP(ProcessSecConnDisconnectionResult));
        return;
    }
    ContinueAfterCall(&m_oConnection, VX_LOGOUT_JOB_STEP(ProcessSecConnDisconnectionResult));
}

void JobBackEndServicesLogout::ProcessSecConnDisconnectionResult()
{
    if (SecureConnectionClient* pClient = m_pBackEndServices->GetSecureConnectionClient())
        pClient->Unbind();
    m_pCredentials->SetSecureEndPoint(nullptr);
    m_pBackEndServices->OnLogout();
    m_pBackEndServices->SetExternalURL(StationURL());
    SetStep(VX_LOGOUT_JOB_STEP(MarkCredentialsInvalid));
}

void JobBackEndServicesLogout::RemoveConnectionFromURLs()
{
    Network* pNetwork = Network::GetInstance();
    if (pNetwork == nullptr)
        return;
    const auto iConnection = static_cast<qInt32>(m_pCredentials->GetConnectionID());
    pNetwork->EditStationURLs([iConnection](StationURLList& lstURLs) {
        for (auto it = lstURLs.begin(); it != lstURLs.end();) {
            // With connection id 7, a URL with GVCID 7 and type=3 is erased (3 & 2 = 2), one with
            // GVCID 7 and type=1 stays with its GVCID set to 0, and one with GVCID 9 is left as it
            // is. erase returns the next element, so that branch does not advance the iterator.
            if (it->GetIntParameter("GVCID", 0) != iConnection) {
                ++it;
            } else if ((it->GetIntParameter("type", 0) & kLoggedOutExternalTypeBit) != 0) {
                it = lstURLs.erase(it);
            } else {
                it->SetIntParameter("GVCID", 0);
                ++it;
            }
        }
    });
}

void JobBackEndServicesLogout::MarkCredentialsInvalid()
{
    // A URL without a GVCID reads as 0, so running the removal for id 0 would match URLs that
    // belong to no connection and erase the external ones.
    if (m_pCredentials->GetConnectionID() != 0)
        RemoveConnectionFromURLs();
    if (m_pCredentials->GetStreamManager() != nullptr) {
        VX_SYSTEMCHECK_TEXT(m_pStreamManager == NULL, "m_pStreamManager==NULL");
        // The job now owns the stream manager, and the credentials no longer lead to a connection
        // manager.
        m_pStreamManager = m_pCredentials->TakeStreamManager();
        VX_SYSTEMCHECK_TEXT(m_pCredentials->GetStreamManager() == NULL, "m_pCredentials->GetStreamManager()==NULL");
    }
    SetStep(VX_LOGOUT_JOB_STEP(TerminateStreamManager));
}

void JobBackEndServicesLogout::TerminateStreamManager()
{
    if (m_pStreamManager != nullptr)
        m_pStreamManager->Terminate();
    SetStep(VX_LOGOUT_JOB_STEP(WaitForStreamManagerTermination));
}

void JobBackEndServicesLogout::WaitForStreamManagerTermination()
{
    if (m_pStreamManager != nullptr && !m_pStreamManager->IsTerminated()) {
        // The step runs again after each wait: ten waits of 50 ms make 500 ms, and the eleventh
        // unfinished look falls through to the deletion.
        if (m_uiRetries < kMaxWaits) {
            ++m_uiRetries;
            SetWaiting(kWaitMs);
            return;
        }
        TraceLine(kTraceCategory, "EndPoint(s) remain(s) unclosed after waiting 500ms.");
        TraceLine(kTraceCategory, "The Stream Manager will now be deleted with all EndPoints.");
        m_pStreamManager->Dump(kTraceCategory);
    }
    delete m_pStreamManager;
    // Cleared so that the destructor does not delete it again.
    m_pStreamManager = nullptr;
    SetStep(VX_LOGOUT_JOB_STEP(CompleteLogout));
}

void JobBackEndServicesLogout::CompleteLogout()
{
    // Comes before the completion because the log-in and terminate jobs check, once this call has
    // ended, that the credentials are gone.
    m_pBackEndServices->ReleaseCurrentCredentials();
    SetComplete();
    CompleteRegisteredCall(m_uiAssociatedCallID, CallContext::CallSuccess, QResult::Success);
}

#undef VX_LOGOUT_JOB_STEP

} // namespace Vexmar
