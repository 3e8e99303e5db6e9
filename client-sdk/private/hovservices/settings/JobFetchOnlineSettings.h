#pragma once

#include "client-sdk/private/hovservices/core/JobSequence.h"

namespace Vexmar {
class OnlineConfigClient;
}

namespace hs {

class Facade;

// Makes sure the online configuration is fetched, then reads the web services' keys from it into
// the instance's settings and recomputes the kill switches.
class JobFetchOnlineSettings : public JobSequence<void*> {
public:
    JobFetchOnlineSettings(const AsyncResult<void*>& result, Facade* pFacade, Vexmar::OnlineConfigClient* pConfigClient);

    void init();
    void processRequest();

private:
    Facade* m_pFacade;
    AsyncResult<void*> m_inner;
    Vexmar::OnlineConfigClient* m_pConfigClient;
};

} // namespace hs
