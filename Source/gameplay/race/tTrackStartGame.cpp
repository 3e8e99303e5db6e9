// The start of a game: the controllers' bike ids and the switch to the play state.
#include "Source/DelayedOperation/tDelayedOperation.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackReference.h"
#include "Source/gameplay/track/tWorldContext.h"

namespace track_start_game {

// The row of the state switch: the first of the pass, so that the switch made by a start on
// row 0 still runs in the same pass, and the track load the play state queues (row 4) too.
constexpr int32_t kSwitchRow = 0;

} // namespace track_start_game

void Track::startGame(const TrackReference& track, int32_t playValue, const uint8_t bikeIds[kMaxBikes],
                      uint32_t resetFlags)
{
    int32_t ids[kMaxBikes];
    for (int i = 0; i < kMaxBikes; ++i)
        ids[i] = bikeIds[i];
    setControllerBikeIds(ids);
    std::unique_ptr<DelayedOperation> change = worldContext().playStateSwitch(track.pack(), playValue, resetFlags);
    DelayedOperationQueue* queue = gameOperationQueue();
    if (change != nullptr && queue != nullptr)
        queue->queueOperation(change.release(), track_start_game::kSwitchRow, 0);
}

void Track::startGameOneController(const TrackReference& track, int32_t playValue, uint8_t bikeId,
                                   uint32_t resetFlags)
{
    const uint8_t ids[kMaxBikes] = {bikeId, bikeId, bikeId, bikeId};
    startGame(track, playValue, ids, resetFlags);
}
