#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzRef.h"

#include <cstdint>

class Bike;

namespace kz {
class BaseObject;
}

// A change of one bike carried to the main thread between frames: its reset to its checkpoint,
// the respawn of the track's queued bikes, its vanishing (frozen and see-through), a part change
// and its move to a point of its driving line. The bike is looked up among the track's bikes
// when the operation runs; a bike that left the track meanwhile is not touched.
class DOBikeModify : public DelayedOperation {
public:
    enum Kind : int32_t {
        KindResetToCheckpoint = 0,
        KindRespawn = 1,
        KindVanish = 2,
        KindPartChange = 3,
        KindMoveToCheckpoint = 4,
    };

    // Kind 3 with the part detached; the part is held.
    DOBikeModify(Bike* bike, kz::BaseObject* part);
    // Kind 3 setting the part's value.
    DOBikeModify(Bike* bike, kz::BaseObject* part, float value);
    // A kind without a part.
    DOBikeModify(int32_t kind, Bike* bike);
    // Kind 4: the bike moves to the point of its driving line.
    DOBikeModify(Bike* bike, int32_t checkpointNumber);
    ~DOBikeModify() override;

    void run() override;

    Bike* m_pBike; // view
    kz::Ref<kz::BaseObject> m_pPart;
    bool m_detach = false;
    float m_partValue = 0.0f;
    int32_t m_kind = KindPartChange;
    int32_t m_checkpointNumber = 0;
};
