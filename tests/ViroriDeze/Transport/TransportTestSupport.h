#pragma once
// The online SDK started with the transport's process-wide set-up, single-threaded on a
// hand-driven clock.

#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportModule.h"

#include "tests/support/SdkSession.h"

namespace vxtransporttest {

class TransportTest : public zvtest::SingleThreadedSdkTest {
protected:
    TransportTest() { Vexmar::TransportModule::Install(); }
    // Every stream type back to its defaults, so that tests do not see each other's settings.
    ~TransportTest() override
    {
        for (Vexmar::qUnsignedInt32 type = 0; type <= Vexmar::LastStreamType; ++type)
            Vexmar::StreamSettings::GetInstance(type) = Vexmar::StreamSettings();
    }
};

} // namespace vxtransporttest
