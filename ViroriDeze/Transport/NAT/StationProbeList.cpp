/*
 * Groups candidate URLs into stations by connection id, polls the stations together and summarises
 * their smallest pings. Build fills the list, UpdateAll refreshes each station from the engine,
 * and GetStatistics and IsAnyFinished read what the last update left behind. ResetAll drops the
 * results but keeps the stations and their URLs.
 */
#include "ViroriDeze/Transport/NAT/StationProbeList.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <algorithm>
#include <vector>

namespace Vexmar {

void StationProbeList::Build(StationURLList& lstURLs)
{
    m_lstStations.clear();
    for (StationURL& oURL : lstURLs) {
        const qUnsignedInt32 idConnection = static_cast<qUnsignedInt32>(oURL.GetGVCID());
        VX_SYSTEMCHECK_TEXT(idConnection != 0, "idConnection != INVALID_CONNECTIONID");
        // Id 0 skips the lookup, so such a URL gets a station of its own instead of joining
        // another.
        if (StationProbe* pStation = idConnection != 0 ? Find(idConnection) : nullptr)
            pStation->AddURL(oURL);
        else
            AddStation().AddURL(oURL);
    }
}

StationProbe* StationProbeList::Find(qUnsignedInt32 idConnection)
{
    VX_SYSTEMCHECK_TEXT(idConnection != 0, "idConnection != INVALID_CONNECTIONID");
    for (StationProbe& oStation : m_lstStations)
        if (oStation.GetConnectionID() == idConnection)
            return &oStation;
    return nullptr;
}

StationProbe& StationProbeList::AddStation()
{
    m_lstStations.emplace_back();
    return m_lstStations.back();
}

void StationProbeList::GetStatistics(Statistics& oStatistics) const
{
    oStatistics = Statistics();
    if (m_lstStations.empty())
        return;
    std::vector<qUnsignedInt32> vPings;
    for (const StationProbe& oStation : m_lstStations)
        vPings.push_back(oStation.GetMinimumPing());
    std::sort(vPings.begin(), vPings.end());
    const std::size_t uiCount = vPings.size();
    oStatistics.m_uiMinimum = vPings.front();
    oStatistics.m_uiMaximum = vPings.back();
    // Sorting puts kNoPing last, so a single silent station turns the average into kNoPing rather
    // than distorting a mean.
    if (oStatistics.m_uiMaximum == StationProbe::kNoPing) {
        oStatistics.m_uiAverage = StationProbe::kNoPing;
    } else {
        // The sum is 64-bit because several large 32-bit pings could overflow a narrower one.
        qUnsignedInt64 uiSum = 0;
        for (qUnsignedInt32 uiPing : vPings)
            uiSum += uiPing;
        oStatistics.m_uiAverage = static_cast<qUnsignedInt32>(uiSum / uiCount);
    }
    // For an even count this is the upper of the two middle values: pings 10, 20, 40, 50 give 40
    // here and a median of (40 + 20) >> 1 = 30.
    const qUnsignedInt32 uiUpper = vPings[uiCount / 2];
    if (uiCount % 2 == 1)
        oStatistics.m_uiMedian = uiUpper;
    else if (uiUpper == StationProbe::kNoPing)
        oStatistics.m_uiMedian = StationProbe::kNoPing;
    else
        oStatistics.m_uiMedian =
            static_cast<qUnsignedInt32>((static_cast<qUnsignedInt64>(uiUpper) + vPings[uiCount / 2 - 1]) >> 1);
}

bool StationProbeList::IsAnyFinished() const
{
    return std::any_of(m_lstStations.begin(), m_lstStations.end(),
                       [](const StationProbe& oStation) { return oStation.IsFinished(); });
}

void StationProbeList::ResetAll()
{
    for (StationProbe& oStation : m_lstStations)
        oStation.Reset();
}

void StationProbeList::UpdateAll(NATTraversalEngine& oEngine)
{
    for (StationProbe& oStation : m_lstStations)
        oStation.Update(oEngine);
}

} // namespace Vexmar
