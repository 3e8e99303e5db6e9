#pragma once

#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/track/tTrackLoadListener.h"

// Free camera, placing, selecting and transforming objects. It listens to the track's loads to
// reset the editor after each one. Its frame runs the editor's fixed work (prepareTick) and
// upkeep (tick) while the editor's input is not suspended; its input and actions come with the
// main editing state, until then its other operations do nothing.
class EditorStateMain : public EditorState, public ITrackLoadListener {
public:
    int32_t getType() const override { return TypeMain; }
    void reset() override {}
    void onEnter() override {}
    void prepareTick() override;
    void tick() override;
    void onExit() override {}

    void notifyPreTrackLoad() override {}
    void notifyPostTrackLoad() override {}
    void notifyTrackLoadResult(int32_t, bool) override {}
    void notifyTrackSaveResult(int32_t) override {}
};
