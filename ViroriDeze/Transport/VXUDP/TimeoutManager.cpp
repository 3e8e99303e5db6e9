/*
 * Holds waiting packets in a map sorted by due time and fires them when Service runs. Schedule
 * stamps a due time and inserts, the two unschedule calls remove, and Service passes what it takes
 * out to the end point's OnTimeout. A packet's m_bScheduled flag mirrors its presence in the map,
 * and the map owns one reference for each entry.
 */
#include "ViroriDeze/Transport/VXUDP/TimeoutManager.h"

#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPEndPoint.h"

#include <vector>

namespace Vexmar {

TimeoutManager::~TimeoutManager()
{
    NetworkLock oLock;
    while (!m_mapDue.empty()) {
        PacketOut* pPacket = m_mapDue.begin()->second;
        Take(pPacket);
        pPacket->Release();
    }
}

bool TimeoutManager::IsScheduled(const PacketOut* pPacket) const { return pPacket != nullptr && pPacket->m_bScheduled; }

// Several packets can share a due time, so the entry is found by its pointer among those with the
// key m_tTimeout. That field must stay unchanged while the packet waits, or the search misses it.
void TimeoutManager::Take(PacketOut* pPacket)
{
    auto range = m_mapDue.equal_range(pPacket->m_tTimeout);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == pPacket) {
            m_mapDue.erase(it);
            break;
        }
    }
    pPacket->m_bScheduled = false;
}

void TimeoutManager::Schedule(PacketOut* pPacket)
{
    NetworkLock oLock;
    VX_SYSTEMCHECK_TEXT(pPacket != NULL, "pPacket!=NULL");
    if (pPacket == nullptr)
        return;
    if (pPacket->m_bScheduled) {
        if (pPacket->GetType() != Packet::TYPE_DISCONNECT) {
            if (TraceLog::Admits(TRACE_ALWAYS)) {
                StringStream line;
                line << "Rescheduling a packet of type " << static_cast<qUnsignedInt32>(pPacket->GetType())
                     << " in the TimeoutManager.";
                TraceLine(line);
            }
            VX_SYSTEMCHECK_TEXT(false, "pPacket->GetType() == TYPE_DISCONNECT");
        }
        // Take searches by the old m_tTimeout, so it has to run before the new due time is
        // written. The caller needs a reference of its own, since this Release could otherwise be
        // the last one.
        Take(pPacket);
        pPacket->Release();
    }
    // At time 1000 with an interval of 250 the key is 1250; Service compares strictly, so the
    // packet is due from 1251 on.
    pPacket->m_tTimeout = Time::GetTime() + static_cast<qInt64>(pPacket->m_uiInterval);
    pPacket->AddRef();
    pPacket->m_bScheduled = true;
    m_mapDue.emplace(pPacket->m_tTimeout, pPacket);
}

void TimeoutManager::Unschedule(PacketOut* pPacket)
{
    NetworkLock oLock;
    if (pPacket == nullptr || !pPacket->m_bScheduled)
        return;
    Take(pPacket);
    pPacket->Release();
}

void TimeoutManager::UnscheduleEndPoint(const VXUDPEndPoint* pEndPoint)
{
    NetworkLock oLock;
    for (auto it = m_mapDue.begin(); it != m_mapDue.end();) {
        PacketOut* pPacket = it->second;
        if (pPacket->m_pEndPoint != pEndPoint) {
            ++it;
            continue;
        }
        it = m_mapDue.erase(it);
        pPacket->m_bScheduled = false;
        pPacket->Release();
    }
}

void TimeoutManager::Service()
{
    NetworkLock oLock;
    const Time tNow = Time::GetTime();
    // Taken first, then fired: a packet's end point may schedule packets again while it handles one.
    std::vector<PacketOut*, MemAllocator<PacketOut*>> vFired;
    for (auto it = m_mapDue.begin(); it != m_mapDue.end();) {
        PacketOut* pPacket = it->second;
        const bool bDue = pPacket->m_tTimeout < tNow;
        const bool bExpired = pPacket->m_tExpiry != Time() && pPacket->m_tExpiry < tNow;
        if (!bDue && !bExpired)
            break;
        it = m_mapDue.erase(it);
        pPacket->m_bScheduled = false;
        // The map's reference passes to vFired and is given up after OnTimeout has returned.
        vFired.push_back(pPacket);
    }
    for (PacketOut* pPacket : vFired) {
        if (pPacket->m_pEndPoint != nullptr)
            pPacket->m_pEndPoint->OnTimeout(pPacket);
        pPacket->Release();
    }
}

} // namespace Vexmar
