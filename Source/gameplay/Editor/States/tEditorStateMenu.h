#pragma once

#include "Source/GameStates/tTextInputListener.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/track/tTrackLoadListener.h"

// The editor's load and save menu, where the editor starts and where it stands whenever work
// begins on a track. While current it is the track's load listener: it turns load and save
// results into the next step and into the menus' messages.
class EditorStateMenu : public EditorState, public ITextInputListener, public ITrackLoadListener {
public:
    int32_t getType() const override { return TypeMenu; }
    void reset() override {}
    void onEnter() override;
    void prepareTick() override {}
    void tick() override;
    void onExit() override;

    void onTextEntered() override;
    void onTextCancelled() override;

    void notifyPreTrackLoad() override;
    void notifyPostTrackLoad() override {}
    void notifyTrackLoadResult(int32_t result, bool contentRead) override;
    void notifyTrackSaveResult(int32_t result) override;

    // The menus' title and text ids for a save result.
    struct SaveMessage {
        const char* title;
        const char* text;
    };
    static SaveMessage saveMessage(int32_t result);
};
