/*
 * Starts title storage calls and keeps track of running downloads. Browsing goes straight to the
 * protocol client. DownloadContent ties a job to the caller's context in m_oDownloads and queues
 * it, and CompletionCallback takes it out again when that context completes. The destructor
 * cancels what is left before it deletes the HTTP client the jobs use.
 */
#include "Galdermoot/Services/TitleStorage/src/Client/TitleStorageClient.h"

#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/SystemLock.h"
#include "Galdermoot/Services/TitleStorage/src/Client/JobTitleStorageDownload.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/HTTP/HTTPClient.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

TitleStorageClient::TitleStorageClient(bool bUseThreadedEngine) : ServiceClient(kServiceNumber)
{
    RegisterTitleStorageDDLDeclarations();
    // Browse answers hold title contents; an application registers its own derived records.
    if (AnyDataAdapter* pAdapter = AnyDataAdapter::GetInstance()) {
        TitleContent oPrototype;
        // Registers the plain record only if its type has no prototype yet, so a second client or
        // an application's earlier registration is left as it is.
        if (pAdapter->FindPrototype(oPrototype.GetDataType()) == nullptr)
            pAdapter->RegisterPrototype(oPrototype.Clone());
    }
    // Called for its effect, as the engine lookup below needs the module; the destructor's
    // ReleaseInstance is the counterpart.
    HTTPModule::GetInstance();
    const qInt32 iHandle = HTTPModule::GetEngineIdOfType(bUseThreadedEngine ? HTTPModule::HTTP_ENGINE_THREAD
                                                                            : HTTPModule::HTTP_ENGINE_GV);
    VX_SYSTEMCHECK_TEXT(iHandle != -1, "handle != INVALID_HTTP_HANDLE");
    m_pHTTPClient = new HTTPClient(iHandle);
}

TitleStorageClient::~TitleStorageClient()
{
    {
        // The system lock is taken before the jobs lock; keep this order when adding code that
        // needs both.
        ScopedOptionalCS system(CurrentSystemLock());
        ScopedCS lock(m_csJobs);
        m_oDownloads.CancelCallerCalls();
    }
    delete m_pHTTPClient;
    HTTPModule::ReleaseInstance();
}

void TitleStorageClient::SetProtocolCredentials(Credentials* pCredentials) { m_oProtocol.SetCredentials(pCredentials); }

bool TitleStorageClient::BrowseContentsByType(ProtocolCallContext* pContext, const String& strContentType,
                                              std::list<AnyObjectHolder>* plstContents)
{
    return m_oProtocol.BrowseContentsByType(pContext, strContentType, kAllFlags, kMaskType, kAllFlags, kMaskType,
                                            plstContents);
}

bool TitleStorageClient::DownloadContent(CallContext* pContext, const TitleContent& oContent, HTTPWriter* pWriter)
{
    // Fails when the context already carries a call; no job has been made by then, so there is
    // nothing to undo.
    if (!ServiceJobMap::StartCallerCall(pContext, &TitleStorageClient::CompletionCallback, this))
        return false;
    auto* pJob = new JobTitleStorageDownload(m_pHTTPClient, &m_oProtocol, pContext->GetCallId(), oContent, pWriter);
    // The job enters the map before it is queued, so that a completion following at once finds its
    // entry.
    m_oDownloads.Add(pContext, pJob);
    Scheduler::GetInstance()->Queue(pJob);
    return true;
}

void TitleStorageClient::CompletionCallback(CallContext* pContext, std::uintptr_t* pUserContext)
{
    auto* pClient = ServiceJobMap::ClientOfCallback<TitleStorageClient>(pContext, pUserContext);
    // Nothing is left to do when the client is gone or the map knew the context; only an unknown
    // context reaches the log line.
    if (pClient == nullptr || pClient->m_oDownloads.OnCallCompleted(pContext))
        return;
    if (EventLog::Admits(EventLog::Debug))
        EventLog::GetInstance()->Printf(EventLog::Debug,
                                        "TitleStorageClient::CompletionCallback: context not found in active jobs");
}

} // namespace Vexmar
