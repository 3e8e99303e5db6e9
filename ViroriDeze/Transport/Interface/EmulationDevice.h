#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <atomic>

namespace Vexmar {

// The parameters of one direction's network emulation. Disabled, the direction's datagrams go
// straight through. The transport's thread reads the parameters once it sees the device enabled:
// set them before enabling it.
class EmulationDevice {
public:
    static constexpr qUnsignedInt32 kUnlimitedBandwidth = 0xFFFFFFFFu;

    virtual ~EmulationDevice() = default;
    virtual void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    bool IsEnabled() const { return m_bEnabled; }
    // The probability in [0, 1] that a datagram is dropped.
    void SetLoss(qReal fLoss) { m_fLoss = fLoss; }

    std::atomic<bool> m_bEnabled{false};
    // Bits per second; 0 is not a rate.
    qUnsignedInt32 m_uiBandwidth = kUnlimitedBandwidth;
    // Milliseconds added to every datagram.
    qUnsignedInt32 m_uiLatency = 0;
    // Exclusive bound of a random extra delay in milliseconds; 0 for none.
    qUnsignedInt32 m_uiJitter = 0;
    qReal m_fLoss = 0.0f;
};

} // namespace Vexmar
