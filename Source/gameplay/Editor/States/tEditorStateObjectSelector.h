#pragma once

#include "Source/GameStates/tTextInputListener.h"
#include "Source/gameplay/Editor/States/tEditorState.h"

// Browsing the object library for a new object: the preview spins by itself until the player
// turns it with the stick or drags it with the pointer inside the preview area.
class EditorStateObjectSelector : public EditorState, public ITextInputListener {
public:
    int32_t getType() const override { return TypeObjectSelector; }
    void reset() override;
    void onEnter() override;
    void prepareTick() override;
    void tick() override;
    void onExit() override;

    void onTextEntered() override;
    void onTextCancelled() override;

    // The preview area in the menus' 1280 x 720 space, both ends included, scaled to the display.
    static bool isInPreviewArea(int32_t x, int32_t y, float displayWidth, float displayHeight);
    bool isRotating() const { return m_rotating; }
    bool isDragArmed() const { return m_dragArmed; }
    bool isDragging() const { return m_dragging; }

private:
    bool m_rotating = false;
    bool m_dragArmed = false;
    bool m_dragging = false;
    int32_t m_previousPointer[2] = {0, 0};
    int32_t m_pointer[2] = {0, 0};
};
