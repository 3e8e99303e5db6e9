#pragma once

#include "client-sdk/private/hovservices/http/JobHttpRequest.h"

namespace hs {

// One POST of a JSON body to the web services.
class JobPOST : public JobHttpRequest {
public:
    JobPOST(const AsyncResult<HttpResponse>& result, Facade* pFacade, const Vexmar::String& url, const Vexmar::String& body);

    void sendRequestPOST();
    void reportOutcome();
};

} // namespace hs
