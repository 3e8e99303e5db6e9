/*
 * Answers and changes that concern local and remote bikes alike go through one visitor, which
 * skips empty slots so that its callbacks can take a reference.
 */
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"

#include <algorithm>

namespace {

// Calls visit with every bike of the track, local bikes first.
template <typename Visit>
void forEachSessionBike(const Track& track, Visit visit)
{
    for (uint32_t i = 0; i < track.getLocalBikeCount(); ++i)
        if (Bike* bike = track.getLocalBike(i))
            visit(*bike);
    for (uint32_t i = 0; i < track.getRemoteBikeCount(); ++i)
        if (Bike* bike = track.getRemoteBike(i))
            visit(*bike);
}

} // namespace

uint32_t Track::countRacingBikes() const
{
    uint32_t racing = 0;
    forEachSessionBike(*this, [&](const Bike& bike) { racing += bike.isRacing() ? 1u : 0u; });
    return racing;
}

bool Track::allBikesOutUnderBailout() const
{
    uint32_t bikes = 0;
    bool allOut = true;
    forEachSessionBike(*this, [&](const Bike& bike) {
        ++bikes;
        allOut = allOut && bike.isOutUnderBailout();
    });
    // The count is needed because allOut stays true when no bike was visited.
    return bikes != 0 && allOut;
}

void Track::rotateDrivingLines(uint32_t members)
{
    uint32_t lines = members;
    forEachSessionBike(*this, [&](const Bike& bike) {
        lines = std::max(lines, static_cast<uint32_t>(std::max(bike.getDrivingLine(), 0)) + 1u);
    });
    if (lines == 0)
        return;
    forEachSessionBike(*this, [&](Bike& bike) { bike.rotateDrivingLine(lines); });
}

void Track::clearRaceFlags()
{
    m_menuRequestSent = 0;
    m_heatInfoHidden = 0;
}
