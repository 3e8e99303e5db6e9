#pragma once

#include "kz/base/kzString.h"

#include <cstdint>
#include <string>

class GameBase;
namespace kz::online {
class GameSession;
}

// The line by which a headless run reports its race, on standard output and in the log:
// "Race result: track %u, time %d ms (%s), faults %d, medal %d, score 0x%016llX" for a finished
// race as the current game mode scores it, "Race result: none (<reason>)" for a run that gave none.
class RaceResultLine {
public:
    // The finished race's line; false when the game has no current game mode.
    static bool format(const GameBase& game, uint32_t trackId, kz::String& line);
    static kz::String formatNone(const char* reason);
    // A networked race's table from the session's ranking: "<heading> result: track %u, %u
    // players\n" and a line per member of the ranking, in member order:
    // "  member %u '%s': time %d ms, faults %d, rank %u, points %u, total %u\n".
    static std::string formatTable(kz::online::GameSession& session, uint32_t trackId, const char* heading);
    // Writes the line to standard output (flushed); a result line is logged too.
    static void print(const kz::String& line);
};
