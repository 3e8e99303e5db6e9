/*
 * Swaps the platform's pad source for a scripted one; a non-null m_pad marks the swap for the
 * methods here.
 */
#include "Source/tPadStandIn.h"

PadStandIn::~PadStandIn()
{
    // This runs before m_pad's own destruction, so the platform lets go of the scripted source
    // while it still exists.
    if (m_pad != nullptr)
        platform::pad::setPadSource(m_previous);
}

bool PadStandIn::installWhenMissing()
{
    if (m_pad != nullptr)
        return true;
    platform::pad::PadState state;
    if (platform::pad::getPadSource().getState(0, state))
        return false;
    m_pad = std::make_unique<platform::pad::ScriptedPadSource>();
    m_pad->setState(0, platform::pad::PadState());
    m_pad->signalDeviceChange();
    m_previous = platform::pad::setPadSource(m_pad.get());
    return true;
}

void PadStandIn::setState(const platform::pad::PadState& state)
{
    if (m_pad == nullptr)
        return;
    m_pad->setState(0, state);
}
