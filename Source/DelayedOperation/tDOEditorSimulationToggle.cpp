/*
 * Passes the stored switch to whichever editor is current when the operation runs.
 */
#include "Source/DelayedOperation/tDOEditorSimulationToggle.h"

#include "Source/gameplay/Editor/tEditor.h"

// Nothing without an editor.
void DOEditorSimulationToggle::run()
{
    if (Editor* editor = Editor::current())
        editor->setSimulation(m_on, false, false);
}
