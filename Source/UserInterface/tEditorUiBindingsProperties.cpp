// The editor's property sheet from its menus: the selection's widgets, a changed widget applied
// through the setter of its kind or bound to a data source, closing the sheet, and the colour
// picker, object picker and object mover that hand the 3-D view back to the player for a while.
#include "Source/UserInterface/tEditorUiBindings.h"

#include "Source/GameUtils/tObjectColors.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tMenuRecords.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupSelection.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/swf/fn_call.h"

#include <iterator>
#include <string>

namespace editor_ui_properties {

// Editor modes the sheet hands over to.
constexpr int32_t kModeMover = 2;
// Passed to setMode. Entering a picker remembers the current mode first, so that leaving it can
// return there.
constexpr int32_t kModePicker = 3;
constexpr int32_t kModeColorPicker = 4;
// Picker kinds.
constexpr int32_t kPickerSheet = 0;
// The menus pass the kind on entering and again on leaving. It decides which property is picked
// for, which editor flag is set and cleared, and which state follows.
constexpr int32_t kPickerVariable = 1;
constexpr int32_t kPickerCameraTarget = 2;
constexpr int32_t kPickerEventTarget = 3;
// Turns a colour byte into the range 0 to 1, being 1/255: 255 becomes 1.0 and 51 becomes 0.2.
constexpr float kByteToUnit = 0.003921569f;
// setColors stops before a third colour, since it writes to the record's slots by index.
constexpr uint32_t kSlotsPerRecord = 2;

GameBase* propertiesGame()
{
    return GameBase::getInstance();
}

Editor* propertiesEditor()
{
    GameBase* game = propertiesGame();
    return game != nullptr ? game->m_pEditor : nullptr;
}

// For members the menus send as text, such as ids and types. Members sent as numbers are read with
// menuInteger instead.
int32_t parsedMember(const gameswf::as_value& object, const char* name)
{
    return kz::parseInt(menuMember(object, name).to_string().c_str());
}

// The object a menu reference names: only through the track's handle table, so a text that names
// no live object is skipped (logged) and never taken for an address.
kz::BaseObject* resolveReference(const gameswf::as_value& reference)
{
    // Without a game or track no reference resolves. Callers must handle null; the list builders
    // simply leave such an object out.
    GameBase* game = propertiesGame();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    const std::string text = reference.to_string();
    kz::BaseObject* object = track != nullptr ? track->getObjectHandles().resolveText(text.c_str()) : nullptr;
    // The text comes from the menus and can be of any length, so the log gets its first 40
    // characters at most.
    if (object == nullptr)
        KZ_LOG_WARNING("Object reference \"%s\" names no object of the track; skipped\n", text.substr(0, 40).c_str());
    return object;
}

// The sheet sends whole numbers in steps of the unit, and this is the size of one step. 1500 as a
// position becomes 1.5, 25 as a mass 2.5 and 150 as a length 1.5. Units without a case pass
// through unchanged.
float unitScale(int32_t unit)
{
    switch (unit) {
    case ObjectProperty::UnitPosition:
        return 0.001f;
    case ObjectProperty::UnitMass:
    case ObjectProperty::UnitViewDistance:
        return 0.1f;
    case ObjectProperty::UnitLength:
    case ObjectProperty::UnitPitch:
        return 0.01f;
    default:
        return 1.0f;
    }
}

// Every member's binding of the property goes; then, when the array's last element names a data
// source, every member is bound to it. True when a binding was asked for (no value is then set).
bool rebind(ObjectGroup& selection, int32_t propertyId, const gameswf::as_value& pointers)
{
    // Old bindings are removed before the new reference is even looked at. This way a plain value
    // also frees the property from its data source, which could otherwise go on driving it.
    GameBase* game = propertiesGame();
    TriggerSystemManager* triggers = game != nullptr ? game->m_pTriggerSystemManager : nullptr;
    if (triggers != nullptr)
        for (kz::BaseObject* target : selection.getMembers())
            if (TriggerSystem::DataSource* bound = triggers->findBinding(target, propertyId)) {
                // A binding is recorded twice, in the source and in the manager, so both records
                // have to go.
                bound->removeBinding(target, propertyId);
                triggers->removeBinding(target, propertyId);
            }
    gameswf::as_array* list = menuArray(pointers);
    // No list means no binding was asked for, and false tells the caller to set the widget's own
    // value.
    if (list == nullptr || list->size() == 0)
        return false;
    // Just the last element counts; with three pointers in the array the first two are ignored.
    const gameswf::as_value reference = menuMember(list->at(list->size() - 1), "objectPointer");
    // A text of "0" or a missing member stands for no data source, so the caller goes on to set
    // the value.
    if (reference.to_string() == "0" || reference.is_undefined())
        return false;
    kz::BaseObject* sourceObject = resolveReference(reference);
    TriggerSystem::DataSource* source =
        sourceObject != nullptr && triggers != nullptr ? triggers->findDataSource(sourceObject) : nullptr;
    // A source was asked for but cannot be used. The answer is still true, so the property keeps
    // its present value, although its earlier bindings are already gone.
    if (source == nullptr) {
        if (sourceObject != nullptr)
            KZ_LOG_WARNING("Property %d: the bound object is no data source; nothing bound\n", propertyId);
        return true;
    }
    // The source then pushes its own value to the new targets.
    for (kz::BaseObject* target : selection.getMembers()) {
        // Any result but 0 is a refusal. That target stays unbound while the remaining members are
        // still tried.
        if (source->addBinding(target, propertyId, true) != 0) {
            KZ_LOG_WARNING("Property %d: the binding would close a loop or make too long a chain\n", propertyId);
            continue;
        }
        // The manager records the pair after the source has accepted it, so a refused binding
        // leaves no entry here. triggers cannot be null at this point, because a source is found
        // only through it.
        triggers->setBinding(source, target, propertyId);
    }
    return true;
}

// Receives the whole widget because the number and the data source pointers are separate members
// of it. For a length, data of 250 reaches the setter as 2.5.
void setNumber(ObjectGroup& selection, int32_t propertyId, int32_t unit, const gameswf::as_value& widget)
{
    const int32_t value = menuInteger(menuMember(widget, "data"));
    if (rebind(selection, propertyId, menuMember(widget, "datasourceObjectPointer")))
        return;
    const ObjectPropertyRegistry::FloatPropertySetter setter = ObjectPropertyRegistry::findFloatSetter(propertyId);
    if (setter == nullptr) {
        KZ_LOG_WARNING("Property %d has no number setter; the widget is ignored\n", propertyId);
        return;
    }
    setter(selection, propertyId, static_cast<float>(value) * unitScale(unit));
}

// Leaves bindings alone. Tabs have called rebind before coming here, while buttons and selectors
// come directly.
void setInteger(ObjectGroup& selection, int32_t propertyId, int32_t value)
{
    const ObjectPropertyRegistry::IntPropertySetter setter = ObjectPropertyRegistry::findIntSetter(propertyId);
    if (setter == nullptr) {
        KZ_LOG_WARNING("Property %d has no choice setter; the widget is ignored\n", propertyId);
        return;
    }
    setter(selection, propertyId, value);
}

// The tab sends a position in its item list, and the property gets the id of the item there. With
// item ids 4, 7 and 9, a value of 1 sets 7.
void setTab(ObjectGroup& selection, int32_t propertyId, const gameswf::as_value& data)
{
    gameswf::as_array* items = menuArray(menuMember(data, "items"));
    if (items == nullptr || items->size() == 0)
        return;
    const int32_t index = menuInteger(menuMember(data, "value"));
    // The index comes from the menus, so it is checked before the array is read. Returning here
    // also comes before rebind, so existing bindings survive a bad index.
    if (index < 0 || index >= items->size()) {
        KZ_LOG_WARNING("Property %d: tab %d outside its %d items; ignored\n", propertyId, index, items->size());
        return;
    }
    const int32_t value = parsedMember(items->at(index), "id");
    // For tabs the data source pointers lie inside data, not beside it as they do for the numeric
    // widgets.
    if (rebind(selection, propertyId, menuMember(data, "datasourceObjectPointer")))
        return;
    setInteger(selection, propertyId, value);
}

// Flattens colour groups into one record per part. A group holds up to two colours and a list of
// part ids, and each id gets its own copy of the colours.
void setColors(ObjectGroup& selection, int32_t propertyId, const gameswf::as_value& data)
{
    const ObjectPropertyRegistry::ColorPropertySetter setter = ObjectPropertyRegistry::findColorSetter(propertyId);
    if (setter == nullptr) {
        KZ_LOG_WARNING("Property %d has no colour setter; the widget is ignored\n", propertyId);
        return;
    }
    ObjectColorList parts;
    gameswf::as_array* groups = menuArray(data);
    for (int g = 0; groups != nullptr && g < groups->size(); ++g) {
        const gameswf::as_value group = groups->at(g);
        // A new record for each group, so neither the count nor the colours of the previous group
        // carry over.
        ObjectColorRecord record;
        gameswf::as_array* slots = menuArray(menuMember(group, "partColors"));
        for (int s = 0; slots != nullptr && s < slots->size(); ++s) {
            const gameswf::as_value slot = slots->at(s);
            // Slots with status 0 are not in use and take no place in the record.
            if (menuInteger(menuMember(slot, "status")) == 0)
                continue;
            // Only slots in use count towards the limit: with statuses 1, 0, 1, 1 the first and
            // third are kept and the fourth ends the loop.
            if (record.count == kSlotsPerRecord) {
                KZ_LOG_WARNING("Property %d: a colour group with more than two colours; the rest ignored\n",
                               propertyId);
                break;
            }
            // Colours are packed from the front in the order they arrive, while slotIndex keeps
            // the colorId each belongs to. The position in the record therefore says nothing about
            // the slot.
            ColorSlot& colour = record.slots[record.count++];
            colour.slotIndex = static_cast<uint8_t>(menuInteger(menuMember(slot, "colorId")));
            colour.r = static_cast<float>(menuInteger(menuMember(slot, "r"))) * kByteToUnit;
            colour.g = static_cast<float>(menuInteger(menuMember(slot, "g"))) * kByteToUnit;
            colour.b = static_cast<float>(menuInteger(menuMember(slot, "b"))) * kByteToUnit;
            // The alpha is fixed at opaque here; none is read from the menus.
            colour.a = 1.0f;
        }
        gameswf::as_array* partIds = menuArray(menuMember(group, "partIds"));
        // Part ids 3 and 4 give two records that differ only in partNumber. A group without part
        // ids adds nothing, whatever its colours.
        for (int p = 0; partIds != nullptr && p < partIds->size(); ++p) {
            record.partNumber = static_cast<uint32_t>(kz::parseInt(partIds->at(p).to_string().c_str()));
            parts.pushBack(record);
        }
    }
    setter(selection, propertyId, parts);
}

// References that do not resolve are dropped, and the rest keep their order. The setter also runs
// when the list ends up empty, so clearing the widget reaches the property.
void setObjectList(ObjectGroup& selection, int32_t propertyId, const gameswf::as_value& data)
{
    const ObjectPropertyRegistry::ObjectListPropertySetter setter =
        ObjectPropertyRegistry::findObjectListSetter(propertyId);
    if (setter == nullptr) {
        KZ_LOG_WARNING("Property %d has no object-list setter; the widget is ignored\n", propertyId);
        return;
    }
    kz::DynamicArray<kz::BaseObject*> objects;
    gameswf::as_array* list = menuArray(menuMember(data, "objects"));
    for (int i = 0; list != nullptr && i < list->size(); ++i)
        if (kz::BaseObject* object = resolveReference(menuMember(list->at(i), "objectPointer")))
            objects.pushBack(object);
    setter(selection, propertyId, objects);
}

// ---- Direct function ----

void getCurrentObjectProperties(const gameswf::fn_call& call)
{
    Editor* editor = propertiesEditor();
    gameswf::as_array* result = newMenuArray();
    if (result == nullptr)
        return;
    // Holds a reference to the array while the widgets are exported into it; without an editor it
    // goes back empty.
    const gameswf::as_value held(result);
    if (editor != nullptr)
        for (const ObjectProperty* widget : editor->getSelection().buildPropertySheet())
            result->push(widget->exportToFlash());
    *call.result = held;
}

// ---- Delayed functions ----

void setObjectProperties(const MenuCallArguments& call)
{
    // Entry point for one changed widget. It reads the common members and passes the rest to the
    // setter for the widget's kind. No undo step is made here; that waits for
    // applyObjectProperties.
    Editor* editor = propertiesEditor();
    if (editor == nullptr || call.count == 0)
        return;
    ObjectGroupSelection& selection = editor->getSelection();
    // Pending member transforms are committed before a setter runs, so the property change is
    // applied on top of them.
    selection.commitMemberTransforms(false);
    const gameswf::as_value widget = call.get(0);
    const int32_t propertyId = parsedMember(widget, "id");
    const int32_t kind = parsedMember(widget, "type");
    const int32_t unit = menuInteger(menuMember(widget, "unit"));
    const gameswf::as_value data = menuMember(widget, "data");
    switch (kind) {
    case ObjectProperty::KindToggle:
    case ObjectProperty::KindSlider:
    case ObjectProperty::KindTicks:
    case ObjectProperty::KindValueScroller:
        // These four kinds carry a number in data and scale it by the unit, so one setter serves
        // them all.
        setNumber(selection, propertyId, unit, widget);
        break;
    case ObjectProperty::KindTab:
        setTab(selection, propertyId, data);
        break;
    case ObjectProperty::KindColor:
        setColors(selection, propertyId, data);
        break;
    case ObjectProperty::KindObjectPicker:
        setObjectList(selection, propertyId, data);
        break;
    case ObjectProperty::KindButton:
    case ObjectProperty::KindSelector:
        // Here data is the value itself and not an object with members.
        setInteger(selection, propertyId, menuInteger(data));
        break;
    default:
        break;
    }
}

// The editor returns to its main state whatever the argument says. A true first argument also
// finishes the transform and makes one undo step, which then covers the whole visit to the sheet
// and not each widget.
void applyObjectProperties(const MenuCallArguments& call)
{
    Editor* editor = propertiesEditor();
    if (editor == nullptr)
        return;
    editor->setState(editorStates[EditorState::TypeMain]);
    if (call.count > 0 && call.get(0).to_bool()) {
        editor->getSelection().finishTransform();
        editor->createUndo();
    }
}

void enterColorPicker(const MenuCallArguments&)
{
    Editor* editor = propertiesEditor();
    // Entering twice must not reach rememberMode again. It would store the picker's own mode, and
    // exitColorPicker would then lead back into the picker.
    if (editor == nullptr || editor->getMode() == kModeColorPicker)
        return;
    // The mode has to be remembered before it is replaced, since exitColorPicker goes back to it.
    editor->rememberMode();
    editor->setMode(kModeColorPicker);
}

void exitColorPicker(const MenuCallArguments&)
{
    if (Editor* editor = propertiesEditor())
        editor->setMode(editor->getPreviousMode());
}

// Pops the property id, the object list and the kind, the reverse of the order in which the menus
// pass them.
void enterObjectPicker(const MenuCallArguments& call)
{
    Editor* editor = propertiesEditor();
    if (editor == nullptr)
        return;
    MenuArgumentStack arguments(call);
    const std::string idText = arguments.pop().to_string();
    const gameswf::as_value objects = arguments.pop();
    const int32_t kind = menuInteger(arguments.pop());
    editor->setState(editorStates[EditorState::TypeMain]);
    editor->rememberMode();
    // These two flags stay set until exitObjectPicker is called with the same kind, which clears
    // them again.
    if (kind == kPickerCameraTarget)
        editor->setPickingSnapObject(true);
    if (kind == kPickerEventTarget)
        editor->setPickingCharacter(true);
    editor->setMode(kModePicker);
    // The id sent by the menus counts for the sheet's own picker. The three kinds below replace it
    // with the property they always pick for.
    int32_t propertyId = kz::parseInt(idText.c_str());
    if (kind == kPickerEventTarget)
        propertyId = OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS;
    else if (kind == kPickerCameraTarget)
        propertyId = OBJECT_PROPERTY_ID_CAMERA_OBJECT_TARGET_OBJECT;
    else if (kind == kPickerVariable)
        propertyId = OBJECT_PROPERTY_ID_VARIABLE_VALUE;
    // Objects already chosen are handed to the picker as its starting set, without those whose
    // references no longer resolve.
    kz::DynamicArray<kz::BaseObject*> picked;
    gameswf::as_array* list = menuArray(objects);
    for (int i = 0; list != nullptr && i < list->size(); ++i)
        if (kz::BaseObject* object = resolveReference(menuMember(list->at(i), "objectPointer")))
            picked.pushBack(object);
    editor->startObjectPicking(picked, propertyId);
}

// The kind must be the one given on entering, as it selects the flag to clear. An unknown kind
// changes neither state nor mode.
void exitObjectPicker(const MenuCallArguments& call)
{
    Editor* editor = propertiesEditor();
    if (editor == nullptr || call.count == 0)
        return;
    const int32_t kind = menuInteger(call.get(0));
    switch (kind) {
    // The sheet's picker goes back to the property state and asks the menus to show the sheet
    // again. The other kinds fall through to the menu state below.
    case kPickerSheet:
        editor->setState(editorStates[EditorState::TypeObjectProperties]);
        editor->setMode(editor->getPreviousMode());
        FlashCallBacks::showObjectProperties();
        return;
    case kPickerCameraTarget:
        editor->setPickingSnapObject(false);
        break;
    case kPickerEventTarget:
        editor->setPickingCharacter(false);
        break;
    case kPickerVariable:
        break;
    default:
        return;
    }
    editor->setState(editorStates[EditorState::TypeMenu]);
    editor->setMode(editor->getPreviousMode());
}

// Serves two properties: moving a building and checking a camera's view. For other ids it returns
// before the editor is touched.
void enterObjectMover(const MenuCallArguments& call)
{
    Editor* editor = propertiesEditor();
    if (editor == nullptr || call.count == 0)
        return;
    const int32_t propertyId = kz::parseInt(call.get(0).to_string().c_str());
    if (propertyId == OBJECT_PROPERTY_ID_MOVE_BUILDING) {
        editor->setState(editorStates[EditorState::TypeMain]);
        // Pending transforms are committed before the selection switches to moving the building
        // seed, so they are not mixed with that move.
        editor->getSelection().commitMemberTransforms(false);
        editor->getSelection().setBuildingSeedMoveMode(true);
    } else if (propertyId == OBJECT_PROPERTY_ID_CAMERA_OBJECT_CHECK_CAMERA_VIEW) {
        editor->setState(editorStates[EditorState::TypeMain]);
        editor->startCameraViewCheck(true);
    } else {
        return;
    }
    editor->setObjectMoverActive(true);
    editor->setMode(kModeMover);
}

void exitObjectMover(const MenuCallArguments& call)
{
    Editor* editor = propertiesEditor();
    if (editor == nullptr || call.count == 0)
        return;
    const int32_t propertyId = kz::parseInt(call.get(0).to_string().c_str());
    // A missing second argument counts as false, so the move is undone unless the menus ask to
    // keep it.
    const bool keep = call.count > 1 && call.get(1).to_bool();
    if (keep)
        editor->getSelection().finishTransform();
    else
        editor->getSelection().revertTransform();
    // Turns off the mode that enterObjectMover turned on for this property, so the menus must send
    // the same id both times.
    if (propertyId == OBJECT_PROPERTY_ID_MOVE_BUILDING)
        editor->getSelection().setBuildingSeedMoveMode(false);
    else if (propertyId == OBJECT_PROPERTY_ID_CAMERA_OBJECT_CHECK_CAMERA_VIEW)
        editor->startCameraViewCheck(false);
    else
        return;
    editor->setObjectMoverActive(false);
    editor->setState(editorStates[EditorState::TypeObjectProperties]);
    editor->setMode(kModeMover);
}

} // namespace editor_ui_properties

namespace eup = editor_ui_properties;

// The name is what the menus call by. The function answers through call.result, unlike the delayed
// ones below.
const MenuNativeBinding kEditorPropertyNatives[] = {
    {"getCurrentObjectProperties", eup::getCurrentObjectProperties},
};
const uint32_t kEditorPropertyNativeCount = static_cast<uint32_t>(std::size(kEditorPropertyNatives));

// Enter and exit functions come in pairs that share editor state, such as the remembered mode and
// the picking flags, so a change to one usually needs a matching change to the other.
const MenuDelayedBinding kEditorPropertyDelayed[] = {
    {"setObjectProperties", eup::setObjectProperties}, {"applyObjectProperties", eup::applyObjectProperties},
    {"enterColorPicker", eup::enterColorPicker},       {"exitColorPicker", eup::exitColorPicker},
    {"enterObjectPicker", eup::enterObjectPicker},     {"exitObjectPicker", eup::exitObjectPicker},
    {"enterObjectMover", eup::enterObjectMover},       {"exitObjectMover", eup::exitObjectMover},
};
// Derived from the table, so it stays right when rows are added or removed.
const uint32_t kEditorPropertyDelayedCount = static_cast<uint32_t>(std::size(kEditorPropertyDelayed));
