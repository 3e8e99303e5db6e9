#pragma once

#include "Source/gameplay/Editor/States/tEditorState.h"

#include <atomic>
#include <cstdint>
#include <functional>

class Track;

// Riding the edited track without leaving the editor game state: while it is current the editor
// game state runs the race processor instead of the editor's track update, the riding controls are
// mapped and the player's input is recorded. Leaving it puts the track back into editing at the
// checkpoint the bike reached. With the editor's debug keys on (unless the ride is a full run) the
// tester jumps between checkpoints, switches driving lines and, in supercross, the camera.
class EditorStateTestDrive : public EditorState {
public:
    // Game controls read for the active player, each on its press.
    static constexpr uint32_t kControlPreviousCheckpoint = 10;
    static constexpr uint32_t kControlNextCheckpoint = 11;
    static constexpr uint32_t kControlNextDrivingLine = 14;
    static constexpr uint32_t kControlNextCamera = 15;
    // The race has not advanced 60 ticks in this long: the ride is warned of low performance.
    static constexpr uint32_t kLowPerformanceSpan = 6000000;
    static constexpr uint32_t kProgressTicks = 60;
    static constexpr float kLowPerformanceWarningSeconds = 3.0f;
    // A debug jump to another checkpoint: a fast checkpoint reset that counts no fault.
    static constexpr uint32_t kCheckpointJumpReset = 0x401;
    // The reset that moves a ride that is not a full run to its start checkpoint.
    static constexpr uint32_t kStartCheckpointReset = 0x409;
    // Lanes a supercross full run draws its lane from.
    static constexpr uint32_t kSupercrossLanes = 4;

    int32_t getType() const override { return TypeTestDrive; }
    void reset() override;
    void onEnter() override;
    void prepareTick() override;
    void tick() override;
    void onExit() override;

    // The menus' request to drive the whole track as in the game rather than from the test-drive
    // checkpoint, without the debug keys and the debug icons.
    void setFullRun(bool fullRun) { m_fullRun = fullRun; }
    bool isFullRun() const { return m_fullRun; }
    // Whether the low-performance warning was shown during this ride (the menus ask after it).
    bool wasLowPerformance() const { return m_wasLowPerformance; }
    // Whether the race lags in this frame.
    bool isLowPerformance() const { return m_lowPerformance; }
    // Which of the track's two default cameras a supercross ride uses.
    int32_t getCameraIndex() const { return m_cameraIndex; }
    // The program's frame time in microseconds; by default the main loop's frame start, the engine
    // clock without a program.
    void setFrameTimeSource(std::function<uint32_t()> source) { m_frameTimeSource = std::move(source); }

    // The index clamped to the checkpoints a ride may start from: all but the last (the finish).
    static int32_t clampToStartCheckpoints(int32_t index, int32_t count);

private:
    uint32_t frameTime() const;
    bool controlPressed(uint32_t control) const;
    void selectDefaultCamera(Track& track) const;
    void checkPerformance(Track& track);
    static bool raceRunning(const Track& track);

    bool m_fullRun = false;
    int32_t m_cameraIndex = 0;
    uint32_t m_progressTime = 0;
    bool m_lowPerformance = false;
    // Read by the menus on the Menu thread.
    std::atomic<bool> m_wasLowPerformance{false};
    // Entered and not left since: an exit of a state that is not riding changes nothing.
    bool m_riding = false;
    std::function<uint32_t()> m_frameTimeSource;
};
