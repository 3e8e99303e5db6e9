/*
 * Runs content searches through the protocol client and moves content data as upload and download
 * jobs on the scheduler. A transfer first starts the caller's call with CompletionCallback
 * attached, then enters its job in a map under the caller's context, and only then queues it. When
 * the call completes, the callback finds the client again and lets the map that knows the context
 * drop the job. Both maps share m_csJobs, which the callback, the progress query and the
 * destructor take as well.
 */
#include "Galdermoot/Services/UserStorage/src/Client/UserStorageClient.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Common/SystemLock.h"
#include "Galdermoot/Services/UserStorage/src/Client/JobUserStorageDownload.h"
#include "Galdermoot/Services/UserStorage/src/Client/JobUserStorageUpload.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/HTTP/HTTPClient.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

UserStorageClient::UserStorageClient(bool bUseThreadedEngine) : ServiceClient(kServiceNumber)
{
    RegisterUserStorageDDLDeclarations();
    // The module instance taken here is given back by ReleaseInstance in the destructor, and the
    // engine lookup and the HTTPClient below come between the two.
    HTTPModule::GetInstance();
    const qInt32 iHandle = HTTPModule::GetEngineIdOfType(bUseThreadedEngine ? HTTPModule::HTTP_ENGINE_THREAD
                                                                            : HTTPModule::HTTP_ENGINE_GV);
    VX_SYSTEMCHECK_TEXT(iHandle != -1, "handle != INVALID_HTTP_HANDLE");
    m_pHTTPClient = new HTTPClient(iHandle);
}

UserStorageClient::~UserStorageClient()
{
    {
        // The system lock is taken before the jobs lock, and the inner scope releases both before
        // the HTTP client is deleted. The callers' calls are cancelled first because the jobs were
        // given m_pHTTPClient and m_oProtocol as plain pointers.
        ScopedOptionalCS system(CurrentSystemLock());
        ScopedCS lock(m_csJobs);
        m_oUploads.CancelCallerCalls();
        m_oDownloads.CancelCallerCalls();
    }
    delete m_pHTTPClient;
    HTTPModule::ReleaseInstance();
}

void UserStorageClient::SetProtocolCredentials(Credentials* pCredentials) { m_oProtocol.SetCredentials(pCredentials); }

bool UserStorageClient::SearchContentsWithTotal(ProtocolCallContext* pContext, const UserStorageQuery& oQuery,
                                                std::list<UserContent>* plstResults, qUnsignedInt32* puiTotal)
{
    return m_oProtocol.SearchContentsWithTotal(pContext, oQuery, plstResults, puiTotal);
}

bool UserStorageClient::UploadContent(CallContext* pContext, UserContent* pContent, HTTPReader* pSource)
{
    // A refusal returns before the content is changed or a job is allocated, so there is nothing
    // to undo.
    if (!ServiceJobMap::StartCallerCall(pContext, &UserStorageClient::CompletionCallback, this))
        return false;
    // Without credentials the content keeps the owner id it came with.
    if (Credentials* pCredentials = GetCredentials())
        pContent->m_pid = pCredentials->GetPrincipalID();
    // The job keeps pContent as a plain pointer, so the content must outlive the call.
    auto* pJob = new JobUserStorageUpload(m_pHTTPClient, &m_oProtocol, pContext->GetCallId(), pContent, pSource, this);
    // The map's reference first: a job queued may run, and finish, at once on the scheduler thread.
    m_oUploads.Add(pContext, pJob);
    Scheduler::GetInstance()->Queue(pJob);
    return true;
}

bool UserStorageClient::DownloadContent(CallContext* pContext, UserContent* pContent, HTTPWriter* pSink)
{
    if (!ServiceJobMap::StartCallerCall(pContext, &UserStorageClient::CompletionCallback, this))
        return false;
    // Only the key goes to this job, whereas an upload passes the whole content because its key is
    // replaced at the end.
    auto* pJob = new JobUserStorageDownload(m_pHTTPClient, &m_oProtocol, pContext->GetCallId(), pContent->m_key, pSink);
    m_oDownloads.Add(pContext, pJob);
    Scheduler::GetInstance()->Queue(pJob);
    return true;
}

bool UserStorageClient::GeDownloadProgress(CallContext* pContext, qUnsignedInt64* puiReceived,
                                           qUnsignedInt64* puiExpected)
{
    // The lock is held until the counters are read, since CompletionCallback removes jobs under
    // the same lock and pJob could otherwise go away in between. Only downloads are searched, so
    // the context of a running upload answers false.
    ScopedCS lock(m_csJobs);
    ServiceCallJob* pJob = m_oDownloads.Find(pContext);
    if (pJob == nullptr) {
        if (EventLog::Admits(EventLog::Debug))
            EventLog::GetInstance()->Printf(EventLog::Debug,
                                            "UserStorageClient::GeDownloadProgress: context not found in active jobs");
        return false;
    }
    qUnsignedInt64 uiReceived = 0;
    qUnsignedInt64 uiExpected = 0;
    m_pHTTPClient->GetDownloadProgress(*pJob->GetTransferCall(), &uiReceived, &uiExpected);
    *puiReceived = uiReceived;
    *puiExpected = uiExpected;
    return true;
}

void UserStorageClient::CompletionCallback(CallContext* pContext, std::uintptr_t* pUserContext)
{
    auto* pClient = ServiceJobMap::ClientOfCallback<UserStorageClient>(pContext, pUserContext);
    // This test has to precede the lock, which is a member of the client.
    if (pClient == nullptr)
        return;
    ScopedCS lock(pClient->m_csJobs);
    // The downloads are asked only when the uploads do not know the context.
    if (pClient->m_oUploads.OnCallCompleted(pContext) || pClient->m_oDownloads.OnCallCompleted(pContext))
        return;
    if (EventLog::Admits(EventLog::Debug))
        EventLog::GetInstance()->Printf(EventLog::Debug,
                                        "UserStorageClient::CompletionCallback: context not found in active jobs");
}

} // namespace Vexmar
