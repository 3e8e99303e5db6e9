#pragma once

#include "ViroriDeze/HTTP/HTTPEngineConfiguration.h"

namespace Vexmar {

// The threaded engine's options: the base ones, the thread affinity (option 5, -1 for none) and
// the sleep period (option 6). The thread no longer pauses after each update, it waits for
// libcurl: the sleep period is now the longest wait between two updates while a transfer is
// active, which paces the inactivity check (0, the default, stands for 100 ms).
class HTTPEngineThreadConfiguration : public HTTPEngineConfiguration {
public:
    bool SetOption(qInt32 iOption, const void* pValue) override;
    void Trace(qUnsignedInt32 uiMask) const override;
    HTTPEngineConfiguration* Clone() const override { return new HTTPEngineThreadConfiguration(*this); }

    qInt32 GetThreadAffinity() const { return m_iThreadAffinity; }
    qInt32 GetThreadSleepPeriod() const { return m_iThreadSleepPeriod; }

private:
    qInt32 m_iThreadAffinity = -1;
    qInt32 m_iThreadSleepPeriod = 0;
};

} // namespace Vexmar
