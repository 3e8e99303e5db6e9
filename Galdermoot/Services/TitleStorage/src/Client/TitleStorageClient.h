#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"
#include "Galdermoot/Core/Client/ServiceJobMap.h"
#include "Galdermoot/Services/TitleStorage/src/Common/TitleStorageProtocolDDL.h"

#include "ViroriDeze/Platform/Core/CriticalSection.h"

namespace Vexmar {

class CallContext;
class HTTPClient;
class HTTPWriter;

// The client of the back end's title storage: lists the publisher's contents of a type, and
// downloads a content's body (its URL from the back end, then an HTTP GET) as a job that completes
// the caller's call context once the whole body is in the caller's writer.
class TitleStorageClient : public ServiceClient {
public:
    static constexpr qInt32 kServiceNumber = 30;
    static constexpr qResult kDownloadFailed = qResult(0x80150005u);
    static constexpr qResult kDownloadCancelled = qResult(0x80150006u);
    static constexpr qResult kGetUrlFailed = qResult(0x80150007u);
    // The flag masks a browse always sends, with mask type 1.
    static constexpr qUnsignedInt32 kAllFlags = 0xFFFFFFFFu;
    static constexpr qByte kMaskType = 1;

    // The threaded engine runs the transfers on an HTTP thread of its own, the other on the
    // scheduler.
    explicit TitleStorageClient(bool bUseThreadedEngine);
    // Cancels the callers' calls of the downloads still running.
    ~TitleStorageClient() override;

    // Every content of the type; each holder holds a TitleContent (or a record derived from it).
    bool BrowseContentsByType(ProtocolCallContext* pContext, const String& strContentType,
                              std::list<AnyObjectHolder>* plstContents);
    // The content's body into the writer. True unless the context carries a call already.
    bool DownloadContent(CallContext* pContext, const TitleContent& oContent, HTTPWriter* pWriter);

    TitleStorageProtocolClient* GetProtocol() { return &m_oProtocol; }
    std::size_t GetNbActiveDownloads() const { return m_oDownloads.GetSize(); }
    const ServiceJobMap& GetDownloads() const { return m_oDownloads; }

    // Runs when a caller's download call completes: the job leaves the client, and a cancelled
    // call stops its transfer and takes the job off the scheduler.
    static void CompletionCallback(CallContext* pContext, std::uintptr_t* pUserContext);

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:
    TitleStorageProtocolClient m_oProtocol;
    HTTPClient* m_pHTTPClient = nullptr;
    mutable CriticalSection m_csJobs;
    ServiceJobMap m_oDownloads{m_csJobs};
};

} // namespace Vexmar
