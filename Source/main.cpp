// The game's entry point: reads the one command-line option, keeps the service registry for the
// life of the process and hands everything to the main thread.

#include "Source/tCommandLine.h"
#include "Source/tMainThread.h"
#include "platform/os/osSignal.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdint>

namespace {

uint8_t s_offlineMode = 0;

} // namespace

int main(int argc, char** argv)
{
    s_offlineMode = CommandLine::hasOfflineModeOption(argc, argv) ? 1 : 0;

    kz::ServiceRegistry registry;

    platform::os::installStopHandlers();
    char crashReport[1024];
    MainThread::prepareCrashReportPath(crashReport, sizeof(crashReport));
    if (crashReport[0] != 0)
        platform::os::installCrashHandler(crashReport);

    // Without a main thread nothing ran: that is not a success.
    if (!MainThread::startMainThread(&s_offlineMode))
        return 1;
    return MainThread::getExitStatus();
}
