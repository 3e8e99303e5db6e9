#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/Time.h"

#include <functional>
#include <map>

namespace Vexmar {

class PacketOut;
class VXUDPEndPoint;

// The packets of one stream that wait for a time: retransmissions, pings and give-ups, earliest
// first. A scheduled packet holds a reference. Every operation runs under the network lock.
class TimeoutManager : public RootObject {
public:
    TimeoutManager() = default;
    ~TimeoutManager();
    TimeoutManager(const TimeoutManager&) = delete;
    TimeoutManager& operator=(const TimeoutManager&) = delete;

    // Due at now + the packet's interval. Only a DISCONNECT may be scheduled again while it waits.
    void Schedule(PacketOut* pPacket);
    void Unschedule(PacketOut* pPacket);
    // Every packet of the end point, when it goes.
    void UnscheduleEndPoint(const VXUDPEndPoint* pEndPoint);
    // Hands every packet that is due, or whose expiry passed, to its end point.
    void Service();
    bool IsScheduled(const PacketOut* pPacket) const;
    qUnsignedInt32 GetNbScheduled() const { return static_cast<qUnsignedInt32>(m_mapDue.size()); }

private:
    using DueMap = std::multimap<Time, PacketOut*, std::less<Time>, MemAllocator<std::pair<const Time, PacketOut*>>>;
    // Out of the map, its reference kept for the caller.
    void Take(PacketOut* pPacket);

    DueMap m_mapDue;
};

} // namespace Vexmar
