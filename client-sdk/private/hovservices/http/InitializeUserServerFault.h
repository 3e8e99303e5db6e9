#pragma once

#include "client-sdk/private/hovservices/http/ServerFault.h"

namespace hs {

// The faults of the user-initialisation request.
class InitializeUserServerFault : public ServerFault {
public:
    explicit InitializeUserServerFault(const AsyncResult<HttpResponse>& result);

protected:
    void fillErrorMap() override;
};

} // namespace hs
