// The player's distance statistic, fed by the local bike once per tick.
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"

#include <cmath>

namespace {

constexpr float kTickSeconds = 1.0f / 60.0f;
// The statistic counts thousandths of a length unit.
constexpr float kStatisticUnits = 1000.0f;

// A replay adds nothing to the statistics.
bool isReplayRunning(const Track& track)
{
    return track.worldContext().gameStateKind() == WorldContext::KindReplay;
}

} // namespace

void Track::addDistanceToStatistics(Bike* bike)
{
    if (bike == nullptr || isReplayRunning(*this))
        return;
    const float distance = std::fabs(bikeBodySpeed(bike)) * kTickSeconds * kStatisticUnits;
    if (std::isfinite(distance) && distance > 0.0f)
        addDistanceStatistic(static_cast<uint64_t>(distance));
}

// The length of the velocity of the bike's body; 0 without a bike.
float Track::bikeBodySpeed(Bike* bike) const
{
    return bike != nullptr ? bike->getVelocity().getLength() : 0.0f;
}

// The profile statistics' 64-bit distance counter, not in a replay. Without a profile there is no
// statistic to add to.
void Track::addDistanceStatistic(uint64_t thousandths)
{
    ProfileStatsHandler* statistics = PlayerProfileData::gameStatistics();
    if (statistics != nullptr && ProfileStatsHandler::isCounting())
        statistics->m_distanceDriven += thousandths;
}
