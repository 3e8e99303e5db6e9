#pragma once

#include "ViroriDeze/Transport/UDP/TimedQueue.h"

namespace Vexmar {

class EmulationDevice;

// The far side of an emulated line: every datagram is delayed by the device's latency and a
// random jitter, or lost with its loss probability.
class VirtualInternet : public TimedQueue {
public:
    explicit VirtualInternet(EmulationDevice* pDevice);
    void Push(const TimedEntry& oEntry, Time tTime) override;

private:
    EmulationDevice* m_pDevice;
};

} // namespace Vexmar
