#include "Source/DelayedOperation/tDOUserTrackSaveFinished.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tEditor.h"

// The editor hears the result first; the menus end their saving screen after it.
void DOUserTrackSaveFinished::run()
{
    if (Editor* editor = Editor::current())
        editor->onTrackSaveFinished(m_kind == KindSaveNew, m_result, m_runningId);
    FlashCallBacks::endEditorSaving();
}
