#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

class ObjectGroup;

// The editor's notices to the menu movies. Each is one call of the movie's function of that
// name, queued for the Menu row; until the editor's menu functions are part of the game nothing
// is sent.
class FlashCallBacks {
public:
    // Toolbar kinds.
    static constexpr int32_t kToolbarNewTrack = 1;
    static constexpr int32_t kToolbarDrivingLine = 2;
    static constexpr int32_t kToolbarEditing = 3;
    static constexpr int32_t kToolbarScreenshot = 4;

    static void setupEditorToolbar(int32_t kind);
    static void updateObjectPickerObjects(const ObjectGroup& picked);
    static void showTutorialInfo(int32_t index, const kz::String& text);
};
