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
        state = nullptr;
    }
}

// ---- The editor's frame and upkeep, run by the states the menus do not cover ----

namespace editor_states {

// The editor's fixed work of a frame (main thread) and its upkeep of a tick (logic thread); the
// main state passes false while a dialog suspends the editor's input.
void runEditorFrame(bool takingInput)
{
    Editor* editor = Editor::current();
    if (editor != nullptr && takingInput)
        editor->prepareTick();
}

void runEditorUpkeep(bool takingInput)
{
    Editor* editor = Editor::current();
    if (editor != nullptr && takingInput)
        editor->tick();
}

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
    const kz::String text = accepted && entry != nullptr ? entry->getText() : kz::String();
    FlashCallBacks::sendVirtualKeyboardInputResult(accepted, text.getData());
}

bool editorTakesInput()
{
    const Editor* editor = Editor::current();
    return editor != nullptr && !editor->isInputSuspended();
}

} // namespace editor_states

// [call site] The main editing state: input plumbing, the per-frame work, editing actions and UI
// commands: before the editor's frame the state copies the frame's UI commands (the frame empties
// them), after it the sticks, the mouse and the mode's handler run; after the upkeep the mode's
// pick, cursor and camera, the highlights and the group commit.
void EditorStateMain::prepareTick()
{
    editor_states::runEditorFrame(editor_states::editorTakesInput());
}

void EditorStateMain::tick()
{
    editor_states::runEditorUpkeep(editor_states::editorTakesInput());
}
