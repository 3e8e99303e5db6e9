#pragma once

// What the tests of races between game processes share: the loopback addresses of their games,
// the result table a game prints at the race's end and the game data packed with a configuration
// of the test's own.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zvtest {

// 127.A.B.<last>:<port>, with A.B taken from this process's id, so that a game run by hand or
// another test run on the same machine does not share the address.
inline std::string processLoopbackAddress(int last, int port)
{
    const auto id = static_cast<unsigned>(getpid());
    return "127." + std::to_string(1 + (id >> 8) % 254) + "." + std::to_string(id % 256) + "." + std::to_string(last) +
           ":" + std::to_string(port);
}

// The result table a game printed on its standard output: the "<heading> result:" line that starts
// a line (the log's copy follows a time stamp) and the member lines after it; the last such table.
inline std::string printedResultTable(const std::string& out, const std::string& heading)
{
    const std::string start = heading + " result:";
    std::istringstream lines(out);
    std::string line;
    std::string table;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line.rfind(start, 0) == 0) {
            table = line + "\n";
            inTable = true;
        } else if (inTable && line.rfind("  member ", 0) == 0) {
            table += line + "\n";
        } else {
            inTable = false;
        }
    }
    return table;
}

struct ResultTableEntry {
    std::string name;
    int time = 0;
    int faults = 0;
    int points = 0;
};

// The table's member lines, in their order.
inline std::vector<ResultTableEntry> resultTableEntries(const std::string& table)
{
    static const std::regex member(
        R"(  member \d+ '([^']*)': time (-?\d+) ms, faults (-?\d+), rank \d+, points (\d+), total \d+)");
    std::vector<ResultTableEntry> entries;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), member); it != std::sregex_iterator(); ++it)
        entries.push_back(
            {(*it)[1].str(), std::stoi((*it)[2].str()), std::stoi((*it)[3].str()), std::stoi((*it)[4].str())});
    return entries;
}

// The game's data under root/build/data, where a game process run in root takes it: the sample
// data packed by the pack tool (`packTool`) with `configuration` as its engine configuration, the
// build's other packs beside it (linked). False with `why` set when the pack tool fails.
inline bool packGameData(const std::filesystem::path& root, const std::string& configuration, const char* packTool,
                         std::string& why)
{
    namespace fs = std::filesystem;
    const fs::path built = fs::path(ZV_DATA_PAK).parent_path();
    const fs::path data = root / "build" / "data";
    const fs::path overlay = root / "overlay";
    fs::create_directories(data);
    fs::create_directories(overlay / "config");
    std::ofstream(overlay / "config" / "conf_kz.xml") << configuration;
    for (const fs::directory_entry& entry : fs::directory_iterator(built))
        if (entry.path().filename() != "data.pak" && entry.path().filename() != "generated")
            fs::create_symlink(entry.path(), data / entry.path().filename());
    const std::string command = std::string(packTool) + " '" + (data / "data.pak").string() + "' '" +
                                ZV_SOURCE_DIR "/data' '" + (built / "generated").string() + "' '" + overlay.string() +
                                "' > /dev/null";
    if (std::system(command.c_str()) != 0) {
        why = "the pack tool failed: " + command;
        return false;
    }
    return true;
}

// The bundled engine configuration, as the source tree holds it.
inline std::string bundledConfiguration()
{
    std::ifstream bundled(ZV_SOURCE_DIR "/data/config/conf_kz.xml");
    return std::string((std::istreambuf_iterator<char>(bundled)), std::istreambuf_iterator<char>());
}

} // namespace zvtest
