// The track's share of the frame on the main thread.
#include "Source/gameplay/track/tTrack.h"

// [call site] The track renderer's frame preparation. Without a renderer nothing is prepared.
void Track::prepareFrame() {}

// [call site] The track renderer's share of the race tick's preparation, with the argument.
void Track::prepareRaceFrame(int32_t frameArgument)
{
    (void)frameArgument;
}

// [call site] The track renderer's second frame step.
void Track::finishFrame() {}
