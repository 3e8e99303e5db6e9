/*
 * Spaces datagrams out by the time the ones before them occupy the line.
 */
#include "ViroriDeze/Transport/UDP/VirtualModem.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/EmulationDevice.h"

namespace Vexmar {

VirtualModem::VirtualModem(EmulationDevice* pDevice, Time tNow) : m_pDevice(pDevice), m_tLineFree(tNow)
{
    VX_SYSTEMCHECK(pDevice != NULL);
}

void VirtualModem::Push(const TimedEntry& oEntry, Time tNow)
{
    // An idle line saves up no credit: the next datagram starts now, not in the past.
    if (tNow > m_tLineFree)
        m_tLineFree = tNow;
    TimedEntry oTimed(oEntry);
    oTimed.SetReleaseTime(m_tLineFree);
    Insert(oTimed);
    const qUnsignedInt32 uiBandwidth = m_pDevice != nullptr ? m_pDevice->m_uiBandwidth : EmulationDevice::kUnlimitedBandwidth;
    // A rate of 0 would never free the line: it is refused and the line stays unlimited.
    VX_SYSTEMCHECK_TEXT(uiBandwidth != 0, "m_uiBandwidth != 0");
    if (uiBandwidth == EmulationDevice::kUnlimitedBandwidth || uiBandwidth == 0)
        return;
    const qUnsignedInt64 uiBits = qUnsignedInt64(oEntry.GetBuffer()->GetContentSize()) * 8000;
    // The datagram's own duration delays the next one, not itself: 1000 bytes at bandwidth 64000
    // give 8000000 / 64000, so the line is busy for 125 more.
    m_tLineFree = m_tLineFree + qInt64(uiBits / uiBandwidth);
}

} // namespace Vexmar
