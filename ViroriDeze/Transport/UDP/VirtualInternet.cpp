/*
 * Decides whether a pushed datagram is lost and, if it is kept, inserts a copy stamped with the
 * push time plus latency and jitter.
 */
#include "ViroriDeze/Transport/UDP/VirtualInternet.h"

#include "ViroriDeze/Platform/Core/RandomNumberGenerator.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/EmulationDevice.h"

namespace Vexmar {

namespace {
constexpr qUnsignedInt32 kLossSteps = 65536;
}

VirtualInternet::VirtualInternet(EmulationDevice* pDevice) : m_pDevice(pDevice) { VX_SYSTEMCHECK(pDevice != NULL); }

void VirtualInternet::Push(const TimedEntry& oEntry, Time tTime)
{
    if (m_pDevice == nullptr)
        return;
    const qReal fDraw = qReal(GetRandomNumber(kLossSteps)) / qReal(kLossSteps);
    if (fDraw < m_pDevice->m_fLoss)
        return;
    qInt64 iDelay = m_pDevice->m_uiLatency;
    // Drawn anew for each datagram, so one pushed later can get an earlier release time than its
    // predecessor.
    if (m_pDevice->m_uiJitter != 0)
        iDelay += GetRandomNumber(m_pDevice->m_uiJitter);
    TimedEntry oTimed(oEntry);
    oTimed.SetReleaseTime(tTime + iDelay);
    Insert(oTimed);
}

} // namespace Vexmar
