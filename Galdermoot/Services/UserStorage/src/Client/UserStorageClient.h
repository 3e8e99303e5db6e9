#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"
#include "Galdermoot/Core/Client/ServiceJobMap.h"
#include "Galdermoot/Services/UserStorage/src/Common/UserStorageProtocolDDL.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Platform/Core/CriticalSection.h"

namespace Vexmar {

class HTTPClient;
class HTTPReader;
class HTTPWriter;

// The client of the back end's user storage: searches a player's content, and moves a content's
// data over HTTP to and from the URLs the back end hands out, as jobs that complete the caller's
// call context.
class UserStorageClient : public ServiceClient {
public:
    static constexpr qInt32 kServiceNumber = 31;
    static constexpr qResult kUploadFailed = qResult(0x8016000Bu);
    static constexpr qResult kDownloadFailed = qResult(0x8016000Cu);

    // The threaded engine runs the transfers on an HTTP thread of its own, the other on the
    // scheduler.
    explicit UserStorageClient(bool bUseThreadedEngine);
    // Cancels the callers' calls of the jobs still running.
    ~UserStorageClient() override;

    bool SearchContentsWithTotal(ProtocolCallContext* pContext, const UserStorageQuery& oQuery,
                                 std::list<UserContent>* plstResults, qUnsignedInt32* puiTotal);
    // Stores the source's bytes as the content; the content's key becomes the back end's key when
    // the upload ends. True unless the context carries a call already.
    bool UploadContent(CallContext* pContext, UserContent* pContent, HTTPReader* pSource);
    // Fetches the data of the content's key into the sink. True unless the context carries a call
    // already.
    bool DownloadContent(CallContext* pContext, UserContent* pContent, HTTPWriter* pSink);
    // The bytes received and expected of the download started on the context; false (the counters
    // untouched) when there is none.
    bool GeDownloadProgress(CallContext* pContext, qUnsignedInt64* puiReceived, qUnsignedInt64* puiExpected);

    UserStorageProtocolClient* GetProtocol() { return &m_oProtocol; }
    HTTPClient* GetHTTPClient() const { return m_pHTTPClient; }
    std::size_t GetNbActiveUploads() const { return m_oUploads.GetSize(); }
    std::size_t GetNbActiveDownloads() const { return m_oDownloads.GetSize(); }

    // Runs when a caller's upload or download call completes: the job leaves the client, and a
    // cancelled call stops its transfer and takes the job off the scheduler.
    static void CompletionCallback(CallContext* pContext, std::uintptr_t* pUserContext);

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:

    UserStorageProtocolClient m_oProtocol;
    HTTPClient* m_pHTTPClient = nullptr;
    mutable CriticalSection m_csJobs;
    ServiceJobMap m_oUploads{m_csJobs};
    ServiceJobMap m_oDownloads{m_csJobs};
};

} // namespace Vexmar
