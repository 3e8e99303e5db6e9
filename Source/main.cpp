// The game's entry point: reads the command line, checks that the data is there and whole, keeps the
// service registry for the life of the process and hands everything to the main thread.

#include "Source/tCommandLine.h"
#include "Source/tMainThread.h"
#include "Source/tProgram.h"
#include "platform/os/osSignal.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFilePack.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

uint8_t s_offlineMode = 0;

// The data pack the game cannot start without, as the path the user should look at.
bool findGameData(std::string& shownPath)
{
    std::error_code error;
    const std::filesystem::path pack(Program::kDataPack);
    std::filesystem::path absolute = std::filesystem::absolute(pack, error);
    shownPath = (error ? pack : absolute.lexically_normal()).string();
    return std::filesystem::is_regular_file(pack, error);
}

// Whether the data pack is whole: a pack whose index and every entry match the sums its writer
// stored. A pack cut short, flipped or without sums would otherwise run on wrong or missing files.
bool checkGameData(std::string& problem)
{
    kz::file::FilePack pack;
    if (!pack.open(kz::String(Program::kDataPack))) {
        problem = "its index cannot be read";
        return false;
    }
    const kz::file::FilePack::Contents contents = pack.checkContents(problem);
    pack.close();
    return contents == kz::file::FilePack::Contents::Whole;
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine::Reading reading = CommandLine::read(argc, argv);
    if (reading.m_request == CommandLine::Request::Help) {
        std::fputs(CommandLine::usage(), stdout);
        return 0;
    }
    if (reading.m_request == CommandLine::Request::Refuse) {
        std::fputs(reading.m_refusal.c_str(), stderr);
        return 2;
    }
    std::string dataPath;
    if (!findGameData(dataPath)) {
        std::fprintf(stderr, "zorvan: data not found at %s: build it with ./run.sh, which then starts the game from game/\n",
                     dataPath.c_str());
        return 1;
    }
    std::string damage;
    if (!checkGameData(damage)) {
        std::fprintf(stderr, "zorvan: %s: %s\n", dataPath.c_str(), damage.c_str());
        std::fprintf(stderr, "zorvan: data damaged: %s, reinstall or rebuild\n", dataPath.c_str());
        return 1;
    }
    s_offlineMode = reading.m_offlineMode ? 1 : 0;
    MainThread::setOnlineRace(reading.m_online);
    MainThread::setSharedTrack(reading.m_shared);
    MainThread::setLANAddresses(reading.m_lan);

    kz::ServiceRegistry registry;

    platform::os::installStopHandlers();
    // A crash writes its report into the user's crash-report folder.
    char crashReports[1024];
    MainThread::prepareCrashReportFolder(crashReports, sizeof(crashReports));
    if (crashReports[0] != 0)
        platform::os::installCrashHandler(crashReports);

    // Without a main thread nothing ran: that is not a success.
    if (!MainThread::startMainThread(&s_offlineMode, reading.m_ignored))
        return 1;
    return MainThread::getExitStatus();
}
