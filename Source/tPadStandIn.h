#pragma once

#include "platform/pad/padState.h"

#include <memory>

// A scripted pad 0 for a machine that has none: installed as the pad source when pad 0 is not
// there, lying still until told otherwise, and the previous source given back when the object
// goes. Where pad 0 exists nothing is installed and setState does nothing. Main thread.
class PadStandIn {
public:
    PadStandIn() = default;
    ~PadStandIn();
    PadStandIn(const PadStandIn&) = delete;
    PadStandIn& operator=(const PadStandIn&) = delete;

    // Installs the scripted pad when pad 0 is missing; true when the scripted pad is (now) in place.
    bool installWhenMissing();
    bool isInstalled() const { return m_pad != nullptr; }
    // The scripted pad's state (the source numbers the packets).
    void setState(const platform::pad::PadState& state);

private:
    std::unique_ptr<platform::pad::ScriptedPadSource> m_pad;
    platform::pad::PadSource* m_previous = nullptr;
};
