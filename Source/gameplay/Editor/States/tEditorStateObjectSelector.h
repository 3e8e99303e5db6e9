#pragma once

#include "Source/GameStates/tTextInputListener.h"
#include "Source/gameplay/Editor/States/tEditorState.h"

// Browsing the object library for a new object. Its behaviour comes with the browser states;
// until then every operation does nothing.
class EditorStateObjectSelector : public EditorState, public ITextInputListener {
public:
    int32_t getType() const override { return TypeObjectSelector; }
    void reset() override {}
    void onEnter() override {}
    void prepareTick() override {}
    void tick() override {}
    void onExit() override {}

    void onTextEntered() override {}
    void onTextCancelled() override {}
};
