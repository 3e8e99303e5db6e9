#include "Source/stats/tStatsHandler.h"

uint64_t StatsHandler::s_comparisonFriend = 0;

StatsHandler::StatsHandler() = default;

StatsHandler::~StatsHandler() = default;

Track* StatsHandler::runningTrack() const
{
    return nullptr;
}

IGameMode* StatsHandler::currentGameMode() const
{
    return nullptr;
}

EnduranceState* StatsHandler::activeEndurance() const
{
    return nullptr;
}

bool StatsHandler::activeProfileOnline() const
{
    return false;
}

StatsHandler::TrackInfoEntry StatsHandler::runningTrackInfo() const
{
    return {};
}

int32_t StatsHandler::gameType() const
{
    return 0;
}

void StatsHandler::sessionReset() {}

void StatsHandler::sessionStart() {}

void StatsHandler::sessionEnd() {}

bool StatsHandler::sessionStarted() const
{
    return false;
}

bool StatsHandler::sessionStartPending() const
{
    return false;
}

void StatsHandler::startScoreLoad() {}
