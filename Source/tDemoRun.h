#pragma once

#include "Source/tPadStandIn.h"
#include "kz/base/kzString.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class GameBase;
class Program;
class UserInputRecorder;
namespace kz::file {
class FileManager;
} // namespace kz::file

// The game's automated run while there is no menu host: once the game has started into the menus,
// it plays a recorded run of one track as the menus would start a replay, waits for the race to
// finish and reports the result of the real race objects, then stops the program. It adds no game
// logic of its own. Main thread, between frames.
class DemoRun {
public:
    // Race ticks a replay may run past its recorded length before the run is given up.
    static constexpr uint32_t kFinishGraceTicks = 1800;
    // Files above this size are refused before they are read.
    static constexpr uint32_t kMaxRecordFileSize = 65536;

    DemoRun(uint32_t trackId, const char* recordPath);
    ~DemoRun();

    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;

    // Called by the program at the end of every frame.
    void onFrameEnd(Program& program);

    // Whether the game has started into the menus: the start-up job done, the menus' state on.
    static bool hasReachedMenus(const GameBase& game);

    // Reads a recorded run's file into the recorder's compressed buffer and decodes it, as the
    // automated run starts its replay; false with the reason written into `reason`.
    static bool readRecord(kz::file::FileManager& files, const kz::String& path, UserInputRecorder& recorder,
                           char* reason, size_t reasonSize);

private:
    enum class Phase { WaitingForMenus, Racing, Done };

    // Reads the record into the input recorder and queues the start; false with the reason set.
    bool start(GameBase& game);
    bool loadRecord(GameBase& game);
    // Checks the race once per frame; ends the run when it is over one way or the other.
    void watch(GameBase& game, Program& program);
    void succeed(GameBase& game, Program& program);
    void fail(Program& program, const char* reason);

    uint32_t m_trackId;
    kz::String m_recordPath;
    Phase m_phase = Phase::WaitingForMenus;
    uint32_t m_tickLimit = 0;
    PadStandIn m_pad;
    char m_reason[160] = {};
};
