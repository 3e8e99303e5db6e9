/*
 * Scans the mode list against the configured size, then, if nothing fits, against the desktop
 * size, and derives the display size from the outcome.
 */
#include "Source/tDisplayModeChoice.h"

namespace {

int32_t lastModeWithin(DisplayModeChoice::Size limit, const DisplayModeChoice::Size* modes, int32_t count)
{
    int32_t kept = -1;
    // Runs to the end, so order decides, not size: with limit 1280x720, the list 1280x720, 800x600
    // gives index 1.
    for (int32_t i = 0; i < count; ++i)
        if (modes[i].m_width <= limit.m_width && modes[i].m_height <= limit.m_height)
            kept = i;
    return kept;
}

} // namespace

DisplayModeChoice DisplayModeChoice::choose(Size configured, bool fullscreen, const Size* modes, int32_t modeCount,
                                            Size desktop)
{
    // A null list counts as empty, so neither scan reads through it.
    if (modes == nullptr)
        modeCount = 0;
    DisplayModeChoice choice;
    choice.m_fullscreen = fullscreen;
    choice.m_modeIndex = lastModeWithin(configured, modes, modeCount);
    if (choice.m_modeIndex < 0) {
        // Asking again with the same desktop size cannot find more, so one retry ends the search.
        choice.m_fullscreen = true;
        choice.m_modeIndex = lastModeWithin(desktop, modes, modeCount);
    }
    if (choice.m_fullscreen || choice.m_modeIndex < 0)
        choice.m_displaySize = desktop;
    else
        choice.m_displaySize = modes[choice.m_modeIndex];
    return choice;
}
