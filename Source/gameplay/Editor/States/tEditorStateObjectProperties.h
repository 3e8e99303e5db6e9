#pragma once

#include "Source/GameStates/tTextInputListener.h"
#include "Source/gameplay/Editor/States/tEditorState.h"

// The object-properties menu of the selection. Its behaviour comes with the browser states;
// until then every operation does nothing.
class EditorStateObjectProperties : public EditorState, public ITextInputListener {
public:
    int32_t getType() const override { return TypeObjectProperties; }
    void reset() override {}
    void onEnter() override {}
    void prepareTick() override {}
    void tick() override {}
    void onExit() override {}

    void onTextEntered() override {}
    void onTextCancelled() override {}
};
