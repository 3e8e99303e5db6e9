// The track's remote bikes in a network race: finding one by its player and taking it out.
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "kz/base/kzLogSink.h"

Bike* Track::findRemoteBike(uint32_t playerId) const
{
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i) {
        if (m_remoteBikes[i]->getBikeNumber() == playerId)
            return m_remoteBikes[i];
    }
    return nullptr;
}

void Track::removeRemoteBike(uint32_t playerId)
{
    Bike* bike = findRemoteBike(playerId);
    if (bike == nullptr)
        return;
    KZ_LOG_INFO("Removing remote bike of player %u\n", playerId);
    bike->leaveSynchronization();
    uint32_t to = 0;
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i) {
        if (m_remoteBikes[i] != bike)
            m_remoteBikes[to++] = m_remoteBikes[i];
    }
    m_remoteBikes[--m_remoteBikeCount] = nullptr;
    bike->setRaceOver(true);
    bike->remove();
    tellRaceProcessorBikeRemoved(bike);
    // Nothing keeps the bike once the race processor has let go of it.
    delete bike;
}

// The race processor follows another bike when it followed this one.
void Track::tellRaceProcessorBikeRemoved(Bike* bike)
{
    if (GameProcessor* processor = GameProcessor::ofGame())
        processor->onBikeRemoved(*bike);
}
