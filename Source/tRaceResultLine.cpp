#include "Source/tRaceResultLine.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"

#include <cstdio>

bool RaceResultLine::format(const GameBase& game, uint32_t trackId, kz::String& line)
{
    const IGameMode* mode = game.m_pGameModeSupport != nullptr ? game.m_pGameModeSupport->getCurrentGameMode() : nullptr;
    if (mode == nullptr)
        return false;
    const int32_t time = mode->getScoreValue(1);
    const int32_t faults = mode->getScoreValue(0);
    const kz::String timeText = mode->formatValue(1, time);
    char text[256];
    std::snprintf(text, sizeof(text), "Race result: track %u, time %d ms (%s), faults %d, medal %d, score 0x%016llX\n",
                  trackId, time, timeText.getData(), faults, mode->getMedal(),
                  static_cast<unsigned long long>(mode->packScore(faults, time)));
    line = kz::String(text);
    return true;
}

kz::String RaceResultLine::formatNone(const char* reason)
{
    char text[256];
    std::snprintf(text, sizeof(text), "Race result: none (%s)\n", reason);
    return kz::String(text);
}

void RaceResultLine::print(const kz::String& line)
{
    KZ_LOG_INFO("%s", line.getData());
    std::fputs(line.getData(), stdout);
    std::fflush(stdout);
}
