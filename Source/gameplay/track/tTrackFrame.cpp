// The track's share of the frame on the main thread.
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/multiplayer/tMPGameProcessor.h"

// The track renderer's frame is prepared by the game state's tick (GameProcessor::prepareTick,
// GameStateEditor::runTrackFrame) and finished by GameBase::endDeferredFrame; the ghosts and the
// effects move in the world step. What is left here: the buildings' baked meshes enter and leave
// the scene, while no row runs.
void Track::prepareFrame()
{
    if (m_buildingSeeds != nullptr)
        m_buildingSeeds->applyBakeChanges();
}

// In a multiplayer race the race flow's processor adjusts what the players see of the other bikes:
// remote bikes near the local bike fade, bikes waiting for the shared respawn pulse.
void Track::prepareRaceFrame(int32_t frameArgument)
{
    (void)frameArgument;
    MPGameProcessor* processor = MPGameProcessor::getCurrent();
    if (processor == nullptr || m_gameType == GameTypeSinglePlayer)
        return;
    processor->fadeRemoteBikes();
    processor->pulseRemovedBikes();
}

void Track::finishFrame() {}
