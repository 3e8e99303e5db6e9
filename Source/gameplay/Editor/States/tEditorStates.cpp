#include "Source/gameplay/Editor/States/tEditorState.h"

#include "Source/gameplay/Editor/States/tEditorStateMain.h"
#include "Source/gameplay/Editor/States/tEditorStateMenu.h"
#include "Source/gameplay/Editor/States/tEditorStateObjectProperties.h"
#include "Source/gameplay/Editor/States/tEditorStateObjectSelector.h"
#include "Source/gameplay/Editor/States/tEditorStateTestDrive.h"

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
