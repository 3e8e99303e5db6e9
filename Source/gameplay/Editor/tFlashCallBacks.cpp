#include "Source/gameplay/Editor/tFlashCallBacks.h"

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
