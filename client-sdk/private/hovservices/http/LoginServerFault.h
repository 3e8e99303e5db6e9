#pragma once

#include "client-sdk/private/hovservices/http/ServerFault.h"

namespace hs {

// The faults of the log-in request.
class LoginServerFault : public ServerFault {
public:
    explicit LoginServerFault(const AsyncResult<HttpResponse>& result);

protected:
    void fillErrorMap() override;
};

} // namespace hs
