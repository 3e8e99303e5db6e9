/*
 * Carries out a queued change to one bike, chosen by its kind, once a track exists and still lists
 * that bike. Without a track the operation is dropped silently.
 */
#include "Source/DelayedOperation/tDOBikeModify.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

// The kind stays at its default, KindPartChange, and m_detach tells this form from the one with a
// value.
DOBikeModify::DOBikeModify(Bike* bike, kz::BaseObject* part) : m_pBike(bike), m_pPart(part), m_detach(true)
{
}

DOBikeModify::DOBikeModify(Bike* bike, kz::BaseObject* part, float value)
    : m_pBike(bike), m_pPart(part), m_partValue(value)
{
}

// Argument order alone separates this constructor from the checkpoint one.
DOBikeModify::DOBikeModify(int32_t kind, Bike* bike) : m_pBike(bike), m_kind(kind)
{
}

DOBikeModify::DOBikeModify(Bike* bike, int32_t checkpointNumber)
    : m_pBike(bike), m_kind(KindMoveToCheckpoint), m_checkpointNumber(checkpointNumber)
{
}

DOBikeModify::~DOBikeModify() = default;

void DOBikeModify::run()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return;
    // Comes before any use of the bike, because m_pBike does not keep it alive.
    if (!track->isTrackBike(m_pBike)) {
        KZ_LOG_WARNING("Bike modification %d for a bike that left the track\n", m_kind);
        return;
    }
    switch (m_kind) {
    case KindResetToCheckpoint:
        m_pBike->resetToCheckpoint(false);
        break;
    case KindRespawn:
        // Acts through the track; this bike supplies only the velocity.
        track->respawnBikes(m_pBike->getVelocity());
        break;
    case KindVanish:
        m_pBike->freezeAll();
        GameUtils::setObjectTransparency(m_pBike->getModel(), true, 1.0f);
        break;
    case KindMoveToCheckpoint:
        m_pBike->placeAtLinePoint(m_checkpointNumber);
        break;
    default:
        // The value form has no bike field to write: no component queues it.
        if (m_detach)
            m_pBike->detachPart(m_pPart.get());
        break;
    }
}
