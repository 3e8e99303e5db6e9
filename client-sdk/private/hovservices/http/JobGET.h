#pragma once

#include "client-sdk/private/hovservices/http/JobHttpRequest.h"

namespace hs {

// One GET of the web services.
class JobGET : public JobHttpRequest {
public:
    JobGET(const AsyncResult<HttpResponse>& result, Facade* pFacade, const Vexmar::String& url);

    void sendRequestGET();
    void reportOutcome();
};

} // namespace hs
