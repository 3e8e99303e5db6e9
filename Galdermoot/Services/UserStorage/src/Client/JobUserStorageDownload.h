#pragma once

#include "Galdermoot/Core/Client/ServiceCallJob.h"
#include "Galdermoot/Services/UserStorage/src/Common/UserStorageProtocolDDL.h"

#include "ViroriDeze/HTTP/HTTPResult.h"

namespace Vexmar {

class HTTPClient;
class HTTPWriter;

// Fetches a content's data: GetContentURL gives the URL, an HTTP GET writes the body into the
// caller's sink.
class JobUserStorageDownload : public ServiceCallJob {
public:
    JobUserStorageDownload(HTTPClient* pHTTPClient, UserStorageProtocolClient* pProtocol, qUnsignedInt32 uiCallerCallId,
                           const UserContentKey& oKey, HTTPWriter* pSink);
    ~JobUserStorageDownload() override;

private:
    void StepGetDownloadInfo();
    void StepWaitForDownloadInfo();
    void StepProcessDownload();
    void StepWaitForCompletion();

    HTTPClient* m_pHTTPClient;
    HTTPResult m_oResponse;
    HTTPWriter* m_pSink;
    UserContentKey m_oKey;
    UserContentURL m_oDownloadInfo;
    ProtocolCallContext* m_pDownloadInfoCall;
    UserStorageProtocolClient* m_pProtocol;
};

} // namespace Vexmar
