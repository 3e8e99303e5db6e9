#pragma once

#include "kz/online/hovservice/kzHovServiceLinkSteamIdToVelbyIdTask.h"

namespace kz::online {

// The end of a Steam session of the web services; reported like a link.
class HovServiceLogoutWithSteamTask : public HovServiceLinkSteamIdToVelbyIdTask {
public:
    HovServiceLogoutWithSteamTask(kzHovServiceTaskLinkSteamIdToVelbyIdCallback* callback,
                                  const hs::AsyncResult<hs::HttpResponse>& result)
        : HovServiceLinkSteamIdToVelbyIdTask("HovServiceLogoutWithSteamTask", callback, result)
    {
    }
};

} // namespace kz::online
