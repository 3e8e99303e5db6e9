#pragma once

#include <cstdint>

// The starting display mode: the last mode of the list no larger than the configured size; when
// none is, full screen at the desktop size and the last mode no larger than the desktop; when still
// none (an empty list, or a desktop smaller than every mode), the desktop size without a mode.
struct DisplayModeChoice {
    struct Size {
        uint32_t m_width;
        uint32_t m_height;
    };

    // Index into the list, -1 when no mode qualified.
    int32_t m_modeIndex = -1;
    bool m_fullscreen = false;
    // The size the display is created with: the desktop's in full screen, else the mode's.
    Size m_displaySize = {0, 0};

    static DisplayModeChoice choose(Size configured, bool fullscreen, const Size* modes, int32_t modeCount, Size desktop);
};
