#include "Source/gameplay/track/tWorldContext.h"

#include "Source/DelayedOperation/tDelayedOperation.h"

WorldContext& WorldContext::absent()
{
    static WorldContext context;
    return context;
}

uint32_t WorldContext::gameStateKind() const
{
    return kNoGameState;
}

void WorldContext::setPlayReplayMode(bool) {}

std::unique_ptr<DelayedOperation> WorldContext::playStateSwitch(uint32_t, int32_t, uint32_t)
{
    return nullptr;
}
