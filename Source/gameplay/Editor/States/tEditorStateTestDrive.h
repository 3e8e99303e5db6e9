#pragma once

#include "Source/gameplay/Editor/States/tEditorState.h"

// Driving the edited track; while it is current the frame and the logic go to the race
// processor. Its behaviour comes with the test-drive state; until then every operation does
// nothing.
class EditorStateTestDrive : public EditorState {
public:
    int32_t getType() const override { return TypeTestDrive; }
    void reset() override {}
    void onEnter() override {}
    void prepareTick() override {}
    void tick() override {}
    void onExit() override {}

    // The menus' request to drive the whole track rather than from the test-drive checkpoint.
    void setFullRun(bool fullRun) { m_fullRun = fullRun; }
    bool isFullRun() const { return m_fullRun; }
    bool wasLowPerformance() const { return m_lowPerformance; }

private:
    bool m_fullRun = false;
    bool m_lowPerformance = false;
};
