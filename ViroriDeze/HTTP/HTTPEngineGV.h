#pragma once

#include "ViroriDeze/HTTP/HTTPEngineCurlBase.h"
#include "ViroriDeze/HTTP/HTTPEngineGVConfiguration.h"

namespace Vexmar {

class HTTPEngineGVJob;

// The engine driven by a periodic job of the SDK's scheduler: its transfers and completions run on
// the scheduler's dispatching thread. The job exists only while requests are pending.
class HTTPEngineGV : public HTTPEngineCurlBase {
public:
    // Copies the configuration; the defaults without one.
    explicit HTTPEngineGV(const HTTPEngineGVConfiguration* pConfiguration = nullptr);
    ~HTTPEngineGV() override;

    bool ScheduleRequest(CallContext& context, qInt32 iRequestId, HTTPResult* pResult, HTTPClientImpl* pClient) override;
    void ReleaseRequest(qInt32 iRequestId) override;

    // The job, under the engine lock: a completion on the dispatching thread clears it.
    HTTPEngineGVJob* GetJob();

private:
    const HTTPEngineGVConfiguration& Configuration() const;

    HTTPEngineGVJob* m_pJob = nullptr;
};

} // namespace Vexmar
