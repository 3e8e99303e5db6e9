#pragma once

#include "Galdermoot/Core/Client/ServiceCallJob.h"
#include "Galdermoot/Services/UserStorage/src/Common/UserStorageProtocolDDL.h"

#include "ViroriDeze/HTTP/HTTPResult.h"

#include <vector>

namespace Vexmar {

class HTTPClient;
class HTTPReader;
class UserStorageClient;

// Stores a content: SaveContentAndGetUploadInfo gives the URL, headers and pending id, an HTTP PUT
// sends the source's bytes there, and UploadEnd tells the back end how the transfer went and
// answers the content's key.
class JobUserStorageUpload : public ServiceCallJob {
public:
    JobUserStorageUpload(HTTPClient* pHTTPClient, UserStorageProtocolClient* pProtocol, qUnsignedInt32 uiCallerCallId,
                         UserContent* pContent, HTTPReader* pSource, UserStorageClient* pOwner);
    ~JobUserStorageUpload() override;

private:
    void StepGetUploadInfo();
    void StepWaitForUploadInfo();
    void StepProcessUpload();
    void StepWaitForUpload();
    void StepUploadEnd();
    void StepWaitForCompletion();
    // The transfer did not succeed: the back end hears of it while the client is connected.
    void TransferFailed();
    static bool HasLineBreak(const String& strHeader);

    HTTPClient* m_pHTTPClient;
    HTTPResult m_oResponse;
    HTTPReader* m_pSource;
    UserContent* m_pContent;
    UserContentURL m_oUploadInfo;
    std::vector<String> m_vHeaders;
    qUnsignedInt64 m_uiPendingID = 0;
    UserContentKey m_oAnsweredKey;
    ProtocolCallContext* m_pUploadInfoCall;
    ProtocolCallContext* m_pUploadEndCall;
    UserStorageProtocolClient* m_pProtocol;
    UserStorageClient* m_pOwner;
    bool m_bTransferSucceeded = false;
};

} // namespace Vexmar
