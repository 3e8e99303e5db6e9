#pragma once

#include "ViroriDeze/Transport/UDP/VirtualInternet.h"
#include "ViroriDeze/Transport/UDP/VirtualModem.h"

namespace Vexmar {

// One direction of an emulated network: the line, then the far side, over one device.
class NetworkEmulator {
public:
    NetworkEmulator(EmulationDevice* pDevice, Time tNow);

    void Push(Buffer* pBuffer, const SocketAddress& oAddress);
    // The due datagram, with a reference for the caller, once the line has passed what is due to
    // the far side; false when none is due. The caller pops it after use.
    bool Poll(Buffer*& pBuffer, SocketAddress& oAddress);
    void Pop(Buffer* pBuffer);

private:
    VirtualModem m_oModem;
    VirtualInternet m_oInternet;
};

} // namespace Vexmar
