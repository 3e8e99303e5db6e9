#pragma once

#include "client-sdk/private/hovservices/http/ServerFault.h"

namespace hs {

// The faults of the friends requests.
class FriendsServerFault : public ServerFault {
public:
    explicit FriendsServerFault(const AsyncResult<HttpResponse>& result);

protected:
    void fillErrorMap() override;
};

} // namespace hs
