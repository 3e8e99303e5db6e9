#pragma once

#include "Source/GameStates/tTextInputListener.h"
#include "Source/gameplay/Editor/States/tEditorState.h"

// Browsing the object library for a new object. The editor's fixed work and upkeep run behind
// the browser each frame; the rest of its behaviour comes with the browser states, until then its
// other operations do nothing.
class EditorStateObjectSelector : public EditorState, public ITextInputListener {
public:
    int32_t getType() const override { return TypeObjectSelector; }
    void reset() override {}
    void onEnter() override {}
    void prepareTick() override;
    void tick() override;
    void onExit() override {}

    void onTextEntered() override {}
    void onTextCancelled() override {}
};
