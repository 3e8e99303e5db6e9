/*
 * Runs the whole game on a thread of its own while the entry thread waits for it to end. The
 * setters and startMainThread fill plain statics, so they must be called before the thread is
 * created, which then passes them to the program ahead of its init. The exit status and the
 * running flag are atomics and carry the outcome back. Preparing the crash report folder uses none
 * of this state.
 */
#include "Source/tMainThread.h"

#include "platform/os/osSignal.h"
#include "Source/tProgram.h"
#include "Source/GameUtils/tGameUtils.h"
#include "kz/base/kzTime.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManagerImpl.h"
#include "kz/thread/kzThreadLife.h"
#include "platform/os/osFile.h"
#include "platform/os/osThread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace MainThread {

namespace {

// Starts at 1, so isRunning answers true even before the thread exists.
std::atomic<uint8_t> s_running{1};
std::atomic<int32_t> s_exitStatus{0};
// Only the pointer is kept; the caller's byte has to live until the thread ends, which it does if
// the caller holds it across startMainThread.
uint8_t* s_offlineMode = nullptr;
std::string s_ignoredArguments;
CommandLine::OnlineRace s_onlineRace;
CommandLine::SharedTrack s_sharedTrack;
CommandLine::LANAddresses s_lanAddresses;
uint32_t s_initStartTime = 0;
Program* s_program = nullptr;

uint32_t mainThread(void*)
{
    platform::os::ThreadSignalStack signalStack;
    GameUtils::registerThreadRole(GameUtils::ThreadRoleMain);
    kz::time::initClock();
    s_initStartTime = static_cast<uint32_t>(kz::time::getMilliseconds());

    s_program = kz::Singleton<Program>::createInstance();
    // Ends the process from this thread, so startMainThread does not return in this case.
    if (s_program == nullptr)
        std::exit(-1);
    s_program->setMaxFrames(Program::parseMaxFrames(std::getenv("ZORVAN_MAX_FRAMES")));
    s_program->setIgnoredArguments(s_ignoredArguments);
    s_program->setOnlineRace(s_onlineRace);
    s_program->setSharedTrack(s_sharedTrack);
    s_program->setLANAddresses(s_lanAddresses);
    // A start-up that cannot go on (no graphics device) still shuts down in order.
    if (s_program->init(s_offlineMode)) {
        // Both times are cut to 32 bits, and the unsigned subtraction stays right across a wrap:
        // from 4294967290 to 10 gives 16.
        KZ_LOG_INFO("Init time %i ms\r\n",
                    static_cast<int>(static_cast<uint32_t>(kz::time::getMilliseconds()) - s_initStartTime));
        s_program->run();
    }
    // Read before the shutdown, since the program may be destroyed right after it. The release
    // store to s_running below makes the status visible to a thread that sees isRunning turn
    // false.
    s_exitStatus.store(s_program->getExitStatus(), std::memory_order_relaxed);
    // A worker row still busy keeps the program and its services for the rest of the process.
    if (s_program->shutdown())
        kz::Singleton<Program>::destroyInstance();
    else
        kz::thread::ThreadLife::keepAlive(s_program);
    s_program = nullptr;

    s_running.store(0, std::memory_order_release);
    return 0;
}

} // namespace

void setOnlineRace(const CommandLine::OnlineRace& race)
{
    s_onlineRace = race;
}

void setSharedTrack(const CommandLine::SharedTrack& shared)
{
    s_sharedTrack = shared;
}

void setLANAddresses(const CommandLine::LANAddresses& lan)
{
    s_lanAddresses = lan;
}

bool startMainThread(uint8_t* offlineMode, const std::string& ignoredArguments)
{
    s_offlineMode = offlineMode;
    s_ignoredArguments = ignoredArguments;
    platform::os::ThreadHandle* thread = platform::os::createThread(mainThread, nullptr, kStackSize);
    if (thread == nullptr) {
        KZ_LOG_FATAL("Could not start the main thread\n");
        return false;
    }
    platform::os::setThreadPriority(platform::os::kThreadPriorityLowest);
    // The entry thread is parked in the join rather than waking once a second to read the flag;
    // it returns as soon as the main thread has cleared it and ended.
    platform::os::joinThread(thread);
    platform::os::closeThread(thread);
    return true;
}

uint32_t getInitStartTime()
{
    return s_initStartTime;
}

int32_t getExitStatus()
{
    return s_exitStatus.load(std::memory_order_relaxed);
}

bool isRunning()
{
    return s_running.load(std::memory_order_acquire) != 0;
}

// Leaves an empty string in out when the folder cannot be had or its path does not fit; a null out
// or zero room is left untouched.
void prepareCrashReportFolder(char* out, uint32_t room)
{
    if (out == nullptr || room == 0)
        return;
    out[0] = 0;
    kz::String path = kz::file::FileManagerImpl::getDocumentsFolder();
    if (path.isEmpty())
        return;
    for (const char* part : {"/Halvorn", "/Zorvan Quellion Brimmel Edition", "/CrashReport"}) {
        // The path grows one part at a time so that each parent is requested before its child.
        // Results are not checked here; opening the finished path decides.
        path.append(part);
        platform::os::createDirectory(path.getData());
    }
    platform::os::DirectoryReader folder;
    if (!folder.open(path.getData(), true))
        return;
    // The strict comparison reserves a byte for the terminator: with a room of 260, a length of
    // 259 is copied whole and 260 is refused rather than cut short.
    if (static_cast<uint32_t>(path.getLength()) < room)
        std::memcpy(out, path.getData(), path.getLength() + 1u);
}

} // namespace MainThread
