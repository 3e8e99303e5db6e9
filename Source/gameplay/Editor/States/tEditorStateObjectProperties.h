#pragma once

#include "Source/GameStates/tTextInputListener.h"
#include "Source/gameplay/Editor/States/tEditorState.h"

// The property sheet of the selection. The editor's fixed work and upkeep run behind the menu
// each frame; a lone camera is looked through, and a selection of sounds silences the music.
class EditorStateObjectProperties : public EditorState, public ITextInputListener {
public:
    int32_t getType() const override { return TypeObjectProperties; }
    void reset() override {}
    void onEnter() override;
    void prepareTick() override;
    void tick() override;
    void onExit() override;

    // The favourite's name: a non-empty text saves the selection under it.
    void onTextEntered() override;
    void onTextCancelled() override {}
};
