#pragma once

#include "client-sdk/private/hovservices/core/JobSequence.h"
#include "client-sdk/private/hovservices/http/HttpResponse.h"

#include "ViroriDeze/HTTP/HTTPResult.h"
#include "ViroriDeze/HTTP/HTTPStringWriter.h"
#include "ViroriDeze/HTTP/HTTPURL.h"

#include <memory>
#include <vector>

namespace hs {

class Facade;
class MaskedJsonBody;

// What JobGET and JobPOST share: the URL, the header lines, the inner result the online SDK's
// client runs on, the status and the body it fills, the sending and the reading of the outcome.
class JobHttpRequest : public JobSequence<HttpResponse> {
public:
    const std::vector<Vexmar::String>& headerLines() const { return m_headers; }

    // The texts that differ between the two methods.
    struct MethodTexts {
        const Vexmar::qChar* m_szRefusalCategory;
        const Vexmar::qChar* m_szRefused;
        const Vexmar::qChar* m_szFailedTrace;
        const Vexmar::qChar* m_szFailed;
        const Vexmar::qChar* m_szUnexpectedSuccess;
    };

protected:
    // A null body makes a GET.
    JobHttpRequest(const AsyncResult<HttpResponse>& result, Facade* pFacade, const Vexmar::String& url,
                   const Vexmar::String* pBody);
    ~JobHttpRequest() override;

    void sendRequest(const MethodTexts& texts, const Step& reportStep);
    void reportOutcome(const MethodTexts& texts);

private:
    Facade* m_pFacade;
    Vexmar::HTTPURL m_url;
    std::unique_ptr<MaskedJsonBody> m_pBody;
    AsyncResult<void*> m_inner;
    Vexmar::HTTPResult m_status;
    std::vector<Vexmar::String> m_headers;
    Vexmar::HTTPStringWriter m_sink;
};

} // namespace hs
