#include "Source/DelayedOperation/tDOUserTrackSaveFinished.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/tGameBase.h"

// A new save first answers the download waiting for it (the sharing code's state is the rows'
// own, never the worker's); then the editor hears the result, and the menus end their saving
// screen after it.
void DOUserTrackSaveFinished::run()
{
    if (m_kind == KindSaveNew) {
        GameBase* game = GameBase::getInstance();
        if (game != nullptr && game->m_pSharingManager != nullptr)
            game->m_pSharingManager->trackSaved(m_runningId, m_result);
    }
    if (Editor* editor = Editor::current())
        editor->onTrackSaveFinished(m_kind == KindSaveNew, m_result, m_runningId);
    FlashCallBacks::endEditorSaving();
}
