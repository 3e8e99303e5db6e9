#pragma once

#include "ViroriDeze/Transport/UDP/TimedQueue.h"

namespace Vexmar {

class EmulationDevice;

// The line of an emulated network: a datagram leaves when the line is free and keeps it busy for
// its transmission time at the device's bandwidth.
class VirtualModem : public TimedQueue {
public:
    VirtualModem(EmulationDevice* pDevice, Time tNow);
    void Push(const TimedEntry& oEntry, Time tNow) override;

private:
    EmulationDevice* m_pDevice;
    Time m_tLineFree;
};

} // namespace Vexmar
