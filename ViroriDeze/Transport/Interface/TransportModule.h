#pragma once

namespace Vexmar {

// The transport's process-wide set-up in the SDK's start-up: the packet pools with their water
// marks, the transport's settings, the statics of the sliding windows and dispatch queues, and the
// root transport's default port and drop list. Whoever starts the SDK calls it.
class TransportModule {
public:
    // Once is enough; a start-up already made runs the set-up at once.
    static void Install();
};

} // namespace Vexmar
