#include "Source/gameplay/Editor/tEditorCursor.h"

#include <algorithm>

void EditorCursor::clampTo(float displayWidth, float displayHeight)
{
    x = std::max(kEdgeMargin, std::min(x, displayWidth - kEdgeMargin));
    y = std::max(kEdgeMargin, std::min(y, displayHeight - kEdgeMargin));
}
