#pragma once

#include <cstdint>

// The on-screen editor cursor: pixels from the display's top-left corner and the cursor kind
// the menus draw. The display's size is given at each use. The kind is set through the editor
// (Editor::setCursorKind), which tells the menus.
struct EditorCursor {
    // The cursor stays at least this far inside every display edge.
    static constexpr float kEdgeMargin = 20.0f;

    float x = 0.0f;
    float y = 0.0f;
    int32_t kind = 1;

    void clampTo(float displayWidth, float displayHeight);
    // Moved by the step and kept inside the margins.
    void move(float dx, float dy, float displayWidth, float displayHeight);
    // Half of the display inside the margins (the kind is the editor's to set).
    void centre(float displayWidth, float displayHeight);
};
