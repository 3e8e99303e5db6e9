#pragma once

#include "ViroriDeze/Platform/Stack/Core/SocketDriver.h"

namespace Vexmar {

// The socket driver over the system's own sockets.
class BerkeleySocketDriver : public SocketDriver {
public:
    static constexpr qUnsignedInt32 FD_SETSIZE_LIMIT = 64;

    DriverSocket* CreateSocket() override;
    void DestroySocket(DriverSocket* pSocket) override;
    bool Poll(PollInfo* pPollInfo, qUnsignedInt32 uiPollInfoSize, qUnsignedInt32 uiTimeoutMs) override;
};

} // namespace Vexmar
