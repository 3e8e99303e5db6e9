#pragma once

#include "ViroriDeze/Core/PeriodicJob.h"

namespace Vexmar {

class HTTPEngine;

// Drives a scheduler-driven engine: one update per period while it has requests pending.
class HTTPEngineGVJob : public PeriodicJob {
public:
    explicit HTTPEngineGVJob(HTTPEngine* pEngine);

    void Run() override;

private:
    HTTPEngine* m_pEngine;
};

} // namespace Vexmar
