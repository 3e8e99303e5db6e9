#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "Source/gameplay/track/tTrackReference.h"

#include <cstdint>

// The start of a game carried to the main thread between frames (row 0): the track to play, the
// play value handed to the play state, the bike id each controller's player rides (m_controllers,
// one byte per controller index; an id the bike catalogue cannot build rides the free bike,
// see Track::giveBikeSettings) and the reset flags of the play state (4 makes it a replay). Its
// run asks the running track to start the game, which queues the state switch on row 0 so that
// it follows in the same pass.
class DOStartGame : public DelayedOperation {
public:
    static constexpr int32_t kMaxControllers = 4;

    // Copies the first controllerCount bytes of controllers, at most four; the others stay 0.
    DOStartGame(const TrackReference& track, int32_t playValue, const uint8_t* controllers, int32_t controllerCount,
                uint32_t resetFlags);

    // Above one controller each keeps its own byte; otherwise the first byte serves all four.
    void run() override;

    uint8_t m_userTrack;
    uint16_t m_trackId;
    int32_t m_playValue;
    uint8_t m_controllers[kMaxControllers] = {};
    int32_t m_controllerCount;
    uint32_t m_resetFlags;
};
