#pragma once

#include "ViroriDeze/HTTP/HTTPEngineConfiguration.h"

namespace Vexmar {

// The scheduler-driven engine's options: the base ones and the job period (option 4).
class HTTPEngineGVConfiguration : public HTTPEngineConfiguration {
public:
    bool SetOption(qInt32 iOption, const void* pValue) override;
    void Trace(qUnsignedInt32 uiMask) const override;
    HTTPEngineConfiguration* Clone() const override { return new HTTPEngineGVConfiguration(*this); }

    qInt32 GetJobPeriod() const { return m_iJobPeriod; }

private:
    qInt32 m_iJobPeriod = 100;
};

} // namespace Vexmar
