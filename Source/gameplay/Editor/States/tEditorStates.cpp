/*
 * Owns the table of editor states, one object per slot, and holds helpers for the editor's
 * controls and for text entry. createEditorStates fills the table and deleteEditorStates empties
 * it. The editor's constructor reads the menu state from it, so the table has to be filled first.
 */
#include "Source/gameplay/Editor/States/tEditorState.h"

#include "Source/gameplay/Editor/States/tEditorStateMain.h"
#include "Source/gameplay/Editor/States/tEditorStateMenu.h"
#include "Source/gameplay/Editor/States/tEditorStateObjectProperties.h"
#include "Source/gameplay/Editor/States/tEditorStateObjectSelector.h"
#include "Source/gameplay/Editor/States/tEditorStateTestDrive.h"
#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/tGameBase.h"

EditorState* editorStates[EditorState::kTypeCount] = {};

void createEditorStates()
{
    // The main slot stands for the whole table: once it is filled, a second call creates nothing,
    // so no state is overwritten and lost.
    if (editorStates[EditorState::TypeMain] != nullptr)
        return;
    editorStates[EditorState::TypeMain] = new EditorStateMain();
    editorStates[EditorState::TypeObjectSelector] = new EditorStateObjectSelector();
    editorStates[EditorState::TypeObjectProperties] = new EditorStateObjectProperties();
    editorStates[EditorState::TypeMenu] = new EditorStateMenu();
    editorStates[EditorState::TypeTestDrive] = new EditorStateTestDrive();
}

void deleteEditorStates()
{
    for (EditorState*& state : editorStates) {
        delete state;
        // The loop variable is a reference, so this empties the slot itself and createEditorStates
        // can fill the table again.
        state = nullptr;
    }
}

namespace editor_states {

void registerEditorControls()
{
    GameBase* game = GameBase::getInstance();
    const Editor* editor = Editor::current();
    if (game == nullptr)
        return;
    game->registerPadControls();
    if (editor != nullptr && editor->isKeyboardMouse())
        game->registerKeyboardControls();
}

void unregisterEditorControls()
{
    GameBase* game = GameBase::getInstance();
    const Editor* editor = Editor::current();
    if (game == nullptr)
        return;
    game->unregisterPadControls();
    // The device is asked again here, so it must be the same as at registration for the keyboard
    // controls to be taken off.
    if (editor != nullptr && editor->isKeyboardMouse())
        game->unregisterKeyboardControls();
}

void completeTextEntry()
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pVirtualKeyboard != nullptr)
        game->m_pVirtualKeyboard->complete();
}

void sendKeyboardResult(bool accepted)
{
    GameBase* game = GameBase::getInstance();
    const TextEntryRequest* entry = game != nullptr ? game->m_pVirtualKeyboard : nullptr;
    // A refused entry, or none at all, sends an empty text. The local string keeps the characters
    // alive while the next call reads them.
    const kz::String text = accepted && entry != nullptr ? entry->getText() : kz::String();
    FlashCallBacks::sendVirtualKeyboardInputResult(accepted, text.getData());
}

} // namespace editor_states
