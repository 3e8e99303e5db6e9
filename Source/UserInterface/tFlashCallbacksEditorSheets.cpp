// The game-to-menu calls of the editor's sheets: the selection's property sheet, the object
// picker, the help bar's button infos and the mini map.
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameUtils/tGroundHeading.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/gameplay/Editor/tButtonInfo.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectGroupSelection.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <cmath>

namespace flash_editor_sheets {

constexpr float kDegreesPerRadian = 57.295776f;
constexpr int32_t kLastButtonId = 255;

// Where the value lies between the two, 0 at the first; 0 for an empty range.
float share(float value, float low, float high)
{
    const float range = high - low;
    return range != 0.0f && std::isfinite(range) ? (value - low) / range : 0.0f;
}

} // namespace flash_editor_sheets

void FlashCallBacks::showObjectProperties()
{
    GameBase* game = GameBase::getInstance();
    Editor* editor = game != nullptr ? game->m_pEditor : nullptr;
    if (editor == nullptr)
        return;
    ObjectGroupSelection& selection = editor->getSelection();
    // Built afresh: the rows that re-send it change which widgets it shows.
    const ObjectGroup::WidgetList& widgets = selection.buildPropertySheet();
    // The members' common name; one that differs makes it "MULTIPLE_OBJECTS_NAME" and ends the
    // visit. Each member visited that may not stand in a supercross track marks the selection.
    kz::String nameKey;
    bool disallowed = false;
    for (int i = 0; i < selection.getCount(); ++i) {
        kz::BaseObject* member = selection.getMember(i);
        if (!editor->isAllowedInSupercross(member))
            disallowed = true;
        const kz::String key = ObjectProperty::getObjectNameKey(member);
        if (i == 0) {
            nameKey = key;
        } else if (!(key == nameKey)) {
            nameKey = "MULTIPLE_OBJECTS_NAME";
            break;
        }
    }
    const Track* track = game->m_pTrack;
    const bool supercross = track != nullptr && track->getGameMode() == Track::kGameModeSupercross;
    // The editor's frame and the property rows call this; the queued call holds the sheet.
    const MenuHeapLock heap;
    gameswf::as_object* sheet = newMenuObject();
    gameswf::as_array* data = newMenuArray();
    if (sheet == nullptr || data == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.showObjectProperties");
        return;
    }
    const Value keep(sheet);
    sheet->set_member("multiselection", Value(selection.getCount() > 1));
    sheet->set_member("name",
                      Value(nameKey.getLength() > 0 ? GameModeRace::localize(nameKey.getData()).getData() : ""));
    if (supercross && disallowed) {
        sheet->set_member("disallowedInSupercross", Value(true));
        sheet->set_member("data", Value(data));
    } else {
        for (const ObjectProperty* widget : widgets)
            data->push(widget->exportToFlash());
        sheet->set_member("data", Value(data));
        sheet->set_member("disallowedInSupercross", Value(false));
    }
    queueMenuCall(kMenuRow, "MenuManager.execute.showObjectProperties", keep);
}

void FlashCallBacks::updateObjectPickerObjects(const ObjectGroup& picked)
{
    const MenuHeapLock heap;
    gameswf::as_array* entries = newMenuArray();
    if (entries == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.updateObjectPickerObjects");
        return;
    }
    const Value keep(entries);
    for (int i = 0; i < picked.getCount(); ++i)
        if (gameswf::as_object* entry = ObjectProperty::objectPointer(picked.getMember(i)))
            entries->push(Value(entry));
    queueMenuCall(kMenuRow, "MenuManager.execute.updateObjectPickerObjects", keep);
}

void FlashCallBacks::showMiniMap(const kz::Vector3<float>& position, const kz::Vector3<float>& direction)
{
    using namespace flash_editor_sheets;
    GameBase* game = GameBase::getInstance();
    const Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return;
    const float* low = track->getWorldBoundsMin();
    const float* high = track->getWorldBoundsMax();
    const float u = share(position.x, low[0], high[0]);
    const float v = share(position.z, low[2], high[2]);
    queueMenuCall(kMenuRow, "MenuManager.execute.showMiniMap", u, v,
                  groundHeading(direction.x, direction.z) * kDegreesPerRadian);
}

void FlashCallBacks::setButtonInfo(const Editor& editor)
{
    using namespace flash_editor_sheets;
    const MenuHeapLock heap;
    gameswf::as_array* infos = newMenuArray();
    if (infos == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.setButtonInfo");
        return;
    }
    const Value keep(infos);
    for (const ButtonInfo* info : editor.getShownButtonInfos()) {
        gameswf::as_object* entry = newMenuObject();
        gameswf::as_array* buttons = newMenuArray();
        if (info == nullptr || entry == nullptr || buttons == nullptr)
            continue;
        // The menus number the controls from the top: an 8-bit id i is 255 - i there.
        for (const int32_t id : info->controls)
            buttons->push(Value(kLastButtonId - static_cast<int32_t>(static_cast<uint8_t>(id))));
        entry->set_member("buttonIds", Value(buttons));
        entry->set_member("buttonInfo", Value(info->label.getData()));
        // With keyboard and mouse the bar names the keys and the mouse's gestures.
        if (editor.isKeyboardMouse()) {
            entry->set_member("keys", Value(info->keys.getData()));
            entry->set_member("keysInfo", Value((info->keysLabel.isEmpty() ? info->label : info->keysLabel).getData()));
        }
        infos->push(Value(entry));
    }
    queueMenuCall(kMenuRow, "MenuManager.execute.setButtonInfo", keep);
}
