#include "Source/tCommandLine.h"

#include <cstring>

namespace CommandLine {

bool hasOfflineModeOption(int argc, const char* const* argv)
{
    if (argv == nullptr)
        return false;
    for (int i = 0; i < argc; ++i)
        if (argv[i] != nullptr && std::strcmp(argv[i], kOfflineModeOption) == 0)
            return true;
    return false;
}

Reading read(int argc, const char* const* argv)
{
    Reading reading;
    reading.m_offlineMode = hasOfflineModeOption(argc, argv);
    if (argv == nullptr)
        return reading;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg != nullptr && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            reading.m_request = Request::Help;
            return reading;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr || std::strcmp(arg, kOfflineModeOption) == 0)
            continue;
        if (std::strncmp(arg, "--", 2) == 0) {
            reading.m_request = Request::Refuse;
            reading.m_refusal = std::string("zorvan: unknown option '") + arg + "' (zorvan --help lists the options)\n";
            reading.m_ignored.clear();
            return reading;
        }
        if (!reading.m_ignored.empty())
            reading.m_ignored += ' ';
        reading.m_ignored += std::string("'") + arg + "'";
    }
    return reading;
}

const char* usage()
{
    return "Usage: zorvan [--help] [-velby_offline_mode]\n"
           "Runs the game. It runs from the folder game/ of the source tree and reads its data from\n"
           "../build/data/; ./run.sh builds that data and starts the game there.\n"
           "\n"
           "Options:\n"
           "  --help, -h            print this text and exit\n"
           "  -velby_offline_mode   start the platform client in offline mode\n"
           "Other arguments starting with \"--\" are refused; any other argument is ignored (and logged).\n"
           "\n"
           "Standard output shows the race results; the log goes to its file, whose path is printed at\n"
           "start; warnings and errors also go to standard error.\n"
           "\n"
           "Environment:\n"
           "  ZORVAN_DOCUMENTS=folder      the documents folder for settings, saves, logs and screenshots\n"
           "                               (else XDG_DOCUMENTS_DIR, else HOME/Documents); when it cannot\n"
           "                               be written the game says so and runs with saving off\n"
           "  ZORVAN_MAX_FRAMES=n          stop by itself after n frames (60 a second), status 0\n"
           "  ZORVAN_MENU_ROBOT=1|0        1: a robot plays the menus and prints the race result;\n"
           "                               0: never; unset: only without an X display\n"
           "  ZORVAN_LOG_STDOUT=1          every log line on standard output too\n"
           "  DISPLAY                      the X display; without one the game runs without a window\n"
           "  ZORVAN_HEADLESS_SIZE=WxH     the screen size assumed without a display (1280x720)\n"
           "  ZORVAN_FRAME_DUMP=folder     write every 60th shown frame there as frame_NNNNNN.png\n"
           "  ZORVAN_FRAME_DUMP_EVERY=n    every n-th shown frame instead\n"
           "  ZORVAN_GFX=gl|record         the graphics device; record draws nothing\n"
           "  ZORVAN_GFX_FAIL=hardware,warp,reference   make those graphics drivers fail (for tests)\n"
           "  ZORVAN_GFX_VIDEO_MEMORY_MIB=n             the video memory the device reports\n"
           "  ZORVAN_GFX_CHECK=1           check every graphics call for errors\n";
}

} // namespace CommandLine
