#include "Source/UserInterface/tFlashCallbacks.h"

#include "kz/base/kzLogSink.h"

// [call site] Game-to-menu lists, images and overlays: the menus' "MenuManager.execute.updateObjectPickerObjects"
// with the picked objects.
void FlashCallBacks::updateObjectPickerObjects(const ObjectGroup& picked)
{
    (void)picked;
}

// [call site] Game-to-menu lists, images and overlays: the menus' "MenuManager.execute.showMiniMap"
// with the position and the direction.
void FlashCallBacks::showMiniMap(const kz::Vector3<float>& position, const kz::Vector3<float>& direction)
{
    KZ_LOG_DEBUG("showMiniMap %.2f %.2f %.2f towards %.2f %.2f %.2f\n", static_cast<double>(position.x),
                 static_cast<double>(position.y), static_cast<double>(position.z), static_cast<double>(direction.x),
                 static_cast<double>(direction.y), static_cast<double>(direction.z));
}

// [call site] Game-to-menu lists, images and overlays: user-track lists, details and leaderboards,
// images from the game, editor sheets, world labels and race overlays: the menus' help bar with
// the editor's shown entries.
void FlashCallBacks::setButtonInfo(const Editor& editor)
{
    (void)editor;
}
