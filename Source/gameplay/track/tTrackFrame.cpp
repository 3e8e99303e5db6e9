// The track's share of the frame on the main thread.
#include "Source/gameplay/track/tTrack.h"

// The track renderer's frame is prepared by the game state's tick (GameProcessor::prepareTick,
// GameStateEditor::runTrackFrame) and finished by GameBase::endDeferredFrame; the ghosts and the
// effects move in the world step. The track's own frame steps have nothing left to do.
void Track::prepareFrame() {}

void Track::prepareRaceFrame(int32_t frameArgument)
{
    (void)frameArgument;
}

void Track::finishFrame() {}
