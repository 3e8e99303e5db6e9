/*
 * Turns the outcome of a race into text. For a single race, the current game mode supplies the
 * values for one line, and a sibling line gives a reason when there is no result. For a session,
 * the ranking's entries are joined with the user names of the session's slots into a table of
 * several lines. Building text and printing it are separate steps: the formatting functions write
 * nothing out themselves.
 */
#include "Source/tRaceResultLine.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzRankingSession.h"

#include <cstdio>
#include <vector>

// Returns false and leaves line untouched when the game has no mode support or no current mode.
// Score value 1 is the time and 0 the faults.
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
    // The text goes through "%s", so a percent sign in it is printed as it stands.
    KZ_LOG_INFO("%s", line.getData());
    std::fputs(line.getData(), stdout);
    // Flushing makes the line reach a pipe or file at once instead of waiting in the buffer.
    std::fflush(stdout);
}

std::string RaceResultLine::formatTable(kz::online::GameSession& session, uint32_t trackId, const char* heading)
{
    kz::online::RankingSession& ranking = session.getRanking();
    // The ranks as the entries stand now: a time that came after the last ranking (the other
    // rider's finish, heard later) ranks again first, or a tie would show as first and second.
    std::vector<kz::online::RankingSession::Entry> standings;
    // The list is not read below; the call must precede the loop that prints m_rank.
    ranking.getStandings(standings);
    std::vector<uint32_t> members;
    // Entries may have gaps, so indices are kept: entries 0 and 2 alone give "2 players", with
    // rows for member 0 and member 2.
    for (uint32_t i = 0; i < kz::online::RankingSession::kMaxEntries; ++i)
        if (ranking.getEntry(i) != nullptr)
            members.push_back(i);
    char line[200];
    std::snprintf(line, sizeof(line), "%s result: track %u, %u players\n", heading, trackId,
                  static_cast<uint32_t>(members.size()));
    std::string table = line;
    for (uint32_t index : members) {
        const kz::online::RankingSession::Entry& entry = *ranking.getEntry(index);
        const char* name = "";
        // An entry at or past the session's member count has no slot to ask, and its name prints
        // as ''.
        if (index < session.getMemberCount())
            name = session.getSlot(static_cast<int>(index)).getUserName();
        std::snprintf(line, sizeof(line), "  member %u '%s': time %d ms, faults %d, rank %u, points %u, total %u\n",
                      index, name, static_cast<int32_t>(entry.m_time), entry.m_faults, entry.m_rank, entry.m_points,
                      entry.m_totalPoints);
        table += line;
    }
    return table;
}
