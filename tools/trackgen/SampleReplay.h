#pragma once

#include <filesystem>
#include <string>

namespace trackgen {

// Rides the track file (below the output folder) with the race fixture's autopilot from a fresh
// load, records the run with the game's input recorder and writes the record in the replay-file
// form to `replayFile` below the output folder, and beside it a text file of the run's faults and
// finish time in milliseconds ("<faults> <time>\n", for tests). The data are the data folder (the
// library file's) and the output folder, as the pack will hold them. False with the error when
// the run does not finish or its record does not fit.
bool recordSampleReplay(const std::filesystem::path& output, const std::filesystem::path& libraryFile,
                        const std::string& trackFile, const std::string& replayFile, std::string& error);

} // namespace trackgen
