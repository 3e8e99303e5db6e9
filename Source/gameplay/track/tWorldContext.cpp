/*
 * Serves a world that runs without a game around it. The default virtual methods do nothing or
 * return a neutral value, and frameStart reads the real clock. WorldContext hands out the absent
 * LogicClock, so a caller can use the clock without testing for one.
 */
#include "Source/gameplay/track/tWorldContext.h"

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzTime.h"

LogicClock& LogicClock::absent()
{
    static LogicClock clock;
    return clock;
}

bool LogicClock::isMainThread() const
{
    return true;
}

void LogicClock::restartFrameTiming() {}

void LogicClock::resetLogicTime(int32_t) {}

void LogicClock::setPacingMode(uint32_t) {}

void LogicClock::stepLogicTime(int32_t) {}

int32_t LogicClock::logicTicksBehind()
{
    return 0;
}

int64_t LogicClock::frameStart() const
{
    return static_cast<int64_t>(kz::time::getMicroseconds());
}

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

// Null means there is nothing to switch to.
std::unique_ptr<DelayedOperation> WorldContext::playStateSwitch(uint32_t, int32_t, uint32_t)
{
    return nullptr;
}

LogicClock& WorldContext::logicClock()
{
    return LogicClock::absent();
}
