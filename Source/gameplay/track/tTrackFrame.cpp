// The track's share of the frame on the main thread.
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/managers/tBuildingSeedManager.h"

// [call site] The track renderer's frame preparation. Without a renderer nothing is prepared.
// The buildings' baked meshes enter and leave the scene here, while no row runs.
void Track::prepareFrame()
{
    if (m_buildingSeeds != nullptr)
        m_buildingSeeds->applyBakeChanges();
}

// [call site] The track renderer's share of the race tick's preparation, with the argument.
void Track::prepareRaceFrame(int32_t frameArgument)
{
    (void)frameArgument;
}

// [call site] The track renderer's second frame step.
void Track::finishFrame() {}
