#include "Source/gameplay/Editor/tFlashCallBacks.h"

#include "kz/base/kzLogSink.h"

// [call site] The menus' "MenuManager.execute.setupEditorToolbar" with the kind.
void FlashCallBacks::setupEditorToolbar(int32_t kind)
{
    (void)kind;
}

// [call site] The menus' "MenuManager.execute.updateObjectPickerObjects" with the picked objects.
void FlashCallBacks::updateObjectPickerObjects(const ObjectGroup& picked)
{
    (void)picked;
}

// [call site] The menus' "MenuManager.execute.showTutorialInfo" with the index and the text.
void FlashCallBacks::showTutorialInfo(int32_t index, const kz::String& text)
{
    (void)index;
    (void)text;
}

// The notices below are logged until they reach the movies.

// [call site] The menus' "MenuManager.execute.editorWarningMessage" with the text, the seconds and
// the forced flag.
void FlashCallBacks::editorWarningMessage(const kz::String& text, float seconds, bool forced)
{
    KZ_LOG_INFO("editorWarningMessage \"%s\" %.1f s%s\n", text.getData(), static_cast<double>(seconds),
                forced ? " forced" : "");
}

// [call site] The menus' "MenuManager.execute.showMiniMap" with the position and the direction.
void FlashCallBacks::showMiniMap(const kz::Vector3<float>& position, const kz::Vector3<float>& direction)
{
    KZ_LOG_DEBUG("showMiniMap %.2f %.2f %.2f towards %.2f %.2f %.2f\n", static_cast<double>(position.x),
                 static_cast<double>(position.y), static_cast<double>(position.z), static_cast<double>(direction.x),
                 static_cast<double>(direction.y), static_cast<double>(direction.z));
}

// [call site] The menus' "MenuManager.execute.refreshEditorToolbar" with the five numbers, queued
// on delayed-operation row 7.
void FlashCallBacks::refreshEditorToolbar(const int32_t words[5])
{
    KZ_LOG_INFO("refreshEditorToolbar 0x%x 0x%x 0x%x %d %d\n", static_cast<unsigned>(words[0]),
                static_cast<unsigned>(words[1]), static_cast<unsigned>(words[2]), words[3], words[4]);
}

// [call site] The menus' "MenuManager.execute.showWorldLocationName" with the name, queued on
// delayed-operation row 6 without delay.
void FlashCallBacks::showWorldLocationName(const kz::String& name)
{
    KZ_LOG_INFO("showWorldLocationName \"%s\"\n", name.getData());
}
