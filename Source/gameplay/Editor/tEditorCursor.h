#pragma once

#include <cstdint>

// The on-screen editor cursor: pixels from the display's top-left corner and the cursor kind
// the menus draw.
struct EditorCursor {
    // The cursor stays at least this far inside every display edge.
    static constexpr float kEdgeMargin = 20.0f;

    float x = 0.0f;
    float y = 0.0f;
    int32_t kind = 1;

    void clampTo(float displayWidth, float displayHeight);
};
