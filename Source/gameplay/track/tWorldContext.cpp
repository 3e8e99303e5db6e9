#include "Source/gameplay/track/tWorldContext.h"

#include "Source/DelayedOperation/tDelayedOperation.h"

#include <atomic>

namespace {

WorldContext g_defaultWorldContext;
std::atomic<WorldContext*> g_worldContext{nullptr};

} // namespace

uint32_t WorldContext::gameStateKind() const
{
    return kNoGameState;
}

void WorldContext::setPlayReplayMode(bool) {}

std::unique_ptr<DelayedOperation> WorldContext::playStateSwitch(uint32_t, int32_t, uint32_t)
{
    return nullptr;
}

void setWorldContext(WorldContext* context)
{
    g_worldContext.store(context);
}

WorldContext& worldContext()
{
    WorldContext* context = g_worldContext.load();
    return context != nullptr ? *context : g_defaultWorldContext;
}
