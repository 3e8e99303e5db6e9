#pragma once

#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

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
    // A localised warning shown for the seconds; forced replaces one already shown.
    static void editorWarningMessage(const kz::String& text, float seconds, bool forced);
    // The minimap around the camera position, turned to its viewing direction.
    static void showMiniMap(const kz::Vector3<float>& position, const kz::Vector3<float>& direction);
    // Tool, space, pivot, glue state and object-group state.
    static void refreshEditorToolbar(const int32_t words[5]);
    // The localised name of the area under the camera.
    static void showWorldLocationName(const kz::String& name);
};
