#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Transport/NAT/StationProbe.h"

#include <list>

namespace Vexmar {

// The stations of one connectivity test, by connection id.
class StationProbeList {
public:
    // Minimum, maximum, average and median of the stations' minimum pings; 0xFFFFFFFF (no
    // answer) counts as the largest value.
    struct Statistics {
        qUnsignedInt32 m_uiMinimum = 0;
        qUnsignedInt32 m_uiMaximum = 0;
        qUnsignedInt32 m_uiAverage = 0;
        qUnsignedInt32 m_uiMedian = 0;
    };
    using Stations = std::list<StationProbe, MemAllocator<StationProbe>>;

    // Empties the list and groups the URLs by their GVCID, which every URL must carry.
    void Build(StationURLList& lstURLs);
    // The station of the id, or none; 0 is no id.
    StationProbe* Find(qUnsignedInt32 idConnection);
    // Appends an empty station.
    StationProbe& AddStation();
    void GetStatistics(Statistics& oStatistics) const;
    bool IsAnyFinished() const;
    void ResetAll();
    void UpdateAll(NATTraversalEngine& oEngine);

    Stations& GetStations() { return m_lstStations; }
    qUnsignedInt32 GetNbStations() const { return static_cast<qUnsignedInt32>(m_lstStations.size()); }

private:
    Stations m_lstStations;
};

} // namespace Vexmar
