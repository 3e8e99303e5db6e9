#pragma once
// The online SDK started with the transport's process-wide set-up, single-threaded on a
// hand-driven clock.

#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportModule.h"

#include "tests/support/SdkSession.h"

namespace vxtransporttest {

template <typename Session>
class TransportSessionTest : public Session {
protected:
    TransportSessionTest() { Vexmar::TransportModule::Install(); }
    // Every stream type back to its defaults, so that tests do not see each other's settings.
    ~TransportSessionTest() override
    {
        for (Vexmar::qUnsignedInt32 type = 0; type <= Vexmar::LastStreamType; ++type)
            Vexmar::StreamSettings::GetInstance(type) = Vexmar::StreamSettings();
    }
};

using TransportTest = TransportSessionTest<zvtest::SingleThreadedSdkTest>;
// Threaded: the transport serves on its own thread, on the real clock.
using ThreadedTransportTest = TransportSessionTest<zvtest::ThreadedSdkTest>;

} // namespace vxtransporttest
