#include "Source/gameplay/Editor/tEditor.h"

// The editor's steps that other parts of the editor carry out. Until each is part of the game
// the step does what the editor needs while it is absent, as its comment says.

// The editing capabilities the selection's members share.
void Editor::collectSharedPropertyClasses(kz::DynamicArray<int32_t>& classes) const
{
    m_selection.getSharedCapabilities(classes);
}

// The cursor to the screen position of the selection's pivot.
void Editor::moveCursorToSelection()
{
    const kz::Vector2<float> at = m_selection.getScreenPosition();
    m_cursor.x = at.x;
    m_cursor.y = at.y;
}

// [call site] Editor::setSimulation: physics in the editor. It is never on yet.
void Editor::setSimulation(bool on, bool keepObjects, bool fromMenu)
{
    (void)on;
    (void)keepObjects;
    (void)fromMenu;
}

// [call site] The selection records its pivot transform as the start of the next gizmo operation.
void Editor::beginSelectionTransform() {}

// The Logic thread's commit: the staged changes travel to the main thread's first row.
void Editor::applyMemberChanges(ObjectGroup& group)
{
    group.commitChangesDeferred();
}

// [call site] The undo snapshots: with none, neither step is possible.
bool Editor::canUndo() const
{
    return false;
}

bool Editor::canRedo() const
{
    return false;
}
