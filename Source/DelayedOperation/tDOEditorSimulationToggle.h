#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"

// The menus' simulation switch, carried to the main thread: the editor's simulation on or off
// (the whole-track form, no move kept).
class DOEditorSimulationToggle : public DelayedOperation {
public:
    explicit DOEditorSimulationToggle(bool on) : m_on(on) {}

    void run() override;

    bool m_on;
};
