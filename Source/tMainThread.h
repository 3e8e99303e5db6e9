#pragma once

#include "Source/tCommandLine.h"

#include <cstdint>
#include <string>

// The process's start: the entry function hands everything to the main thread, which owns the
// whole life of the game (Program's init, main loop and shutdown).
namespace MainThread {

// The main thread's stack.
constexpr uint32_t kStackSize = 0x80000;

// Creates the main thread and parks the calling thread at the lowest priority until the main
// thread has finished. offlineMode is handed to Program::init, the ignored command-line arguments
// to the program, which logs them. False when the thread could not be created (logged).
bool startMainThread(uint8_t* offlineMode, const std::string& ignoredArguments = std::string());

// The automated online race the command line asks for, handed to the program before its init;
// before startMainThread.
void setOnlineRace(const CommandLine::OnlineRace& race);
// The shared track's run the command line asks for, likewise.
void setSharedTrack(const CommandLine::SharedTrack& shared);
void setLANAddresses(const CommandLine::LANAddresses& lan);

// The program's start-up time stamp: engine-clock milliseconds when the main thread began (0
// before it did).
uint32_t getInitStartTime();

// The status the program asked the process to end with (0 unless it set one); read once the main
// thread has finished.
int32_t getExitStatus();

// Whether the main thread has not yet finished.
bool isRunning();

// The crash reports' folder, "Halvorn/Zorvan Quellion Brimmel Edition/CrashReport" under the
// user's documents folder, made when missing (an existing one is used as it is); empty when there
// is no documents folder, the folder cannot be made or its name does not fit.
void prepareCrashReportFolder(char* out, uint32_t room);

} // namespace MainThread
