/*
 * Moves, clamps and centres a cursor in display pixels; a move adds its step before clamping, and
 * the near margin is applied last, so it wins on a display under 40 pixels.
 */
#include "Source/gameplay/Editor/tEditorCursor.h"

#include <algorithm>

void EditorCursor::clampTo(float displayWidth, float displayHeight)
{
    x = std::max(kEdgeMargin, std::min(x, displayWidth - kEdgeMargin));
    y = std::max(kEdgeMargin, std::min(y, displayHeight - kEdgeMargin));
}

void EditorCursor::move(float dx, float dy, float displayWidth, float displayHeight)
{
    x += dx;
    y += dy;
    clampTo(displayWidth, displayHeight);
}

void EditorCursor::centre(float displayWidth, float displayHeight)
{
    x = (displayWidth - kEdgeMargin - kEdgeMargin) * 0.5f;
    y = (displayHeight - kEdgeMargin - kEdgeMargin) * 0.5f;
}
