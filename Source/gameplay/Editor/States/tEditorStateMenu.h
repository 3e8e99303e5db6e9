#pragma once

#include "Source/GameStates/tTextInputListener.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/track/tTrackLoadListener.h"

// The editor's load and save menu, where the editor starts. Its behaviour comes with the menu
// state; until then every operation does nothing.
class EditorStateMenu : public EditorState, public ITextInputListener, public ITrackLoadListener {
public:
    int32_t getType() const override { return TypeMenu; }
    void reset() override {}
    void onEnter() override {}
    void prepareTick() override {}
    void tick() override {}
    void onExit() override {}

    void onTextEntered() override {}
    void onTextCancelled() override {}

    void notifyPreTrackLoad() override {}
    void notifyPostTrackLoad() override {}
    void notifyTrackLoadResult(int32_t, bool) override {}
    void notifyTrackSaveResult(int32_t) override {}
};
