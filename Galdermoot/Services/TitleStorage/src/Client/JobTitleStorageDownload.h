#pragma once

#include "Galdermoot/Core/Client/ServiceCallJob.h"
#include "Galdermoot/Services/TitleStorage/src/Common/TitleStorageProtocolDDL.h"

#include "ViroriDeze/HTTP/HTTPResult.h"

namespace Vexmar {

class HTTPClient;
class HTTPWriter;

// Downloads one title content: DownloadContent answers where its body lies (protocol, host and
// path, joined as sent), then an HTTP GET writes the body into the caller's writer.
class JobTitleStorageDownload : public ServiceCallJob {
public:
    JobTitleStorageDownload(HTTPClient* pHTTPClient, TitleStorageProtocolClient* pProtocol, qUnsignedInt32 uiCallerCallId,
                            const TitleContent& oContent, HTTPWriter* pWriter);
    ~JobTitleStorageDownload() override;

private:
    void StepGetUrl();
    void StepWaitForUrl();
    void StepProcessRequest();
    void StepWaitForCompletion();

    HTTPClient* m_pHTTPClient;
    TitleStorageProtocolClient* m_pProtocol;
    qUnsignedInt32 m_uiContentID;
    HTTPWriter* m_pWriter;
    String m_strProto;
    String m_strHost;
    String m_strPath;
    ProtocolCallContext* m_pUrlCall;
    HTTPResult m_oResponse;
};

} // namespace Vexmar
