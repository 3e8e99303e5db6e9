/*
 * Turns rows of a property table into editor widgets for a group of objects, and writes changed
 * widget values back to those objects. Building and applying share one walk, visitMembers, which
 * swaps a member for what stands for it: a glue body, its glued children, or a placeholder.
 * Builders read through that walk and stop at the first member that differs, which makes the
 * widget mixed. Setters convert the incoming number once, write it to each visited object, and
 * send the sheet again afterwards if the row asks. The game, track and glue manager are looked up
 * on each use and may be null; the only state kept here is the resend counter and the number
 * labels.
 */
#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertySupport.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzMathDefs.h"

#include <deque>
#include <mutex>
#include <string>

namespace property_protocol_detail {

// Library type of the marker each glue group keeps beside its glue object.

int32_t g_sheetResends = 0;

Track* protocolTrack()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

// Gives 0 when the object has no track data or no library entry, so callers can compare the result
// with a library type without a null check.
uint32_t protocolTypeOf(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0;
}

GlueGroupManager* protocolGlue()
{
    Track* track = protocolTrack();
    return track != nullptr ? track->getGlueGroupManager() : nullptr;
}

// Builders and setters run on one thread at a time, but the labels outlive every widget.
std::mutex g_labelLock;
// A deque because growth at its end leaves existing elements where they are. numberLabel hands out
// pointers into it, and a vector would invalidate them when it reallocates.
std::deque<kz::String> g_numberLabels;

// Resolution runs in a fixed order: placeholder first, then marker to glue body, then glue body to
// children. A marker can therefore reach the glued children when both bits are set, because the
// group lookup uses the already resolved object.
bool visitOneMember(kz::BaseObject* member, int32_t propertyId, uint8_t how, const PropertyProtocol::MemberVisit& visit)
{
    using namespace PropertyProtocol;
    const Placeholder which = (how & ResolvePlaceholder) != 0 ? placeholderOf(member) : Placeholder::None;
    // A placeholder ends the resolution here and is passed on as itself; the visitor uses which to
    // turn to the player bike instead of reading the object.
    if (which != Placeholder::None)
        return visit(member, member, which);
    kz::BaseObject* object = resolveMarker(member, how);
    GlueGroupManager* glue = (how & ResolveGlueChildren) != 0 ? protocolGlue() : nullptr;
    GlueGroup* group = glue != nullptr ? glue->findGroup(object) : nullptr;
    if (group == nullptr)
        return visit(object, object, which);
    for (int32_t i = 0; i < group->getMemberCount(); ++i) {
        kz::BaseObject* child = group->getMember(i);
        // Children that don't support the property are skipped. If none does, no visit happens and
        // the walk still goes on, so a builder may finish without having read a value. The glue
        // object, not the child, is passed as bound, so bindings are looked up on the glue object.
        if (ObjectPropertySupport::getPropertySupport(child, propertyId) == ObjectPropertySupport::Supported &&
            !visit(child, object, which))
            return false;
    }
    return true;
}

} // namespace property_protocol_detail
using namespace property_protocol_detail;

namespace PropertyProtocol {

bool toBool(float value)
{
    return value != 0.0f;
}

float clampToRange(float value, float minimum, float maximum)
{
    // The negated test is what catches NaN: each comparison with NaN is false, so writing value >=
    // maximum instead would let NaN fall through and be returned. In the range 0 to 10, 12 and NaN
    // give 10, -3 gives 0 and 4 stays 4.
    if (!(value < maximum))
        return maximum;
    return value < minimum ? minimum : value;
}

int32_t roundInRange(float value, float minimum, float maximum)
{
    return GameUtils::roundToInt(clampToRange(value, minimum, maximum));
}

int32_t truncateInRange(float value, float minimum, float maximum)
{
    // Clamping first keeps the conversion within the row's limits: in 0 to 10, 7.9 gives 7 and
    // 1e20 gives 10.
    return kz::truncateToInt32(clampToRange(value, minimum, maximum));
}

Placeholder placeholderOf(const kz::BaseObject* object)
{
    if (ObjectProperty::isBikePlaceholder(object))
        return Placeholder::Bike;
    return ObjectProperty::isRiderPlaceholder(object) ? Placeholder::Rider : Placeholder::None;
}

kz::BaseObject* resolveMarker(kz::BaseObject* member, uint8_t how)
{
    if ((how & ResolveMarker) == 0 || protocolTypeOf(member) != librarytypes::kGlueHandle)
        return member;
    GlueGroupManager* glue = protocolGlue();
    GlueGroup* group = glue != nullptr ? glue->findGroupByHandle(member) : nullptr;
    // A group that has no body yet counts like no group: the marker itself is returned, so the
    // result is null only if the member was.
    return group != nullptr && group->getBody() != nullptr ? group->getBody() : member;
}

Track* currentTrack()
{
    return protocolTrack();
}

Bike* playerBike()
{
    Track* track = protocolTrack();
    return track != nullptr ? track->getPlayerBike() : nullptr;
}

TriggerSystem::DataSource* bindingOf(kz::BaseObject* object, int32_t propertyId)
{
    GameBase* game = GameBase::getInstance();
    TriggerSystemManager* triggers = game != nullptr ? game->m_pTriggerSystemManager : nullptr;
    return triggers != nullptr ? triggers->findBinding(object, propertyId) : nullptr;
}

void resendSheet()
{
    GameBase* game = GameBase::getInstance();
    const Editor* editor = game != nullptr ? game->m_pEditor : nullptr;
    // With no editor, or in another editor state, nothing is sent and the counter stays as it is.
    if (editor == nullptr || editor->getStateType() != EditorState::TypeObjectProperties)
        return;
    ++g_sheetResends;
    FlashCallBacks::showObjectProperties();
}

int32_t getSheetResendCount()
{
    return g_sheetResends;
}

void changeInstanceFlags(kz::BaseObject* object, uint16_t mask, bool set)
{
    TrackObjectData* data = TrackObjectData::of(object);
    Track* track = protocolTrack();
    if (data == nullptr || track == nullptr)
        return;
    // The bits are changed in a copy, so the object's own flags remain untouched until the track
    // applies the record.
    uint16_t flags = data->flags;
    GameUtils::setFlag16(flags, set, mask);
    // An unchanged result creates no record. With flags 0x6 and mask 0x2, setting gives 0x6 again
    // and returns here, while clearing gives 0x4 and goes on.
    if (flags == data->flags)
        return;
    auto* record = new ObjectModification(object);
    record->setObjectFlags(flags);
    track->modifyObject(object, record, false, true);
    // The record stays owned by this function, which frees it once the track's call has returned.
    delete record;
}

// No case may return 0, since convertSliderValue divides by the result.
float unitScale(int32_t unit)
{
    switch (unit) {
    case ObjectProperty::UnitPosition:
        return 1000.0f;
    case ObjectProperty::UnitMass:
    case ObjectProperty::UnitViewDistance:
        return 10.0f;
    case ObjectProperty::UnitLength:
    case ObjectProperty::UnitPitch:
        return 100.0f;
    default:
        return 1.0f;
    }
}

const kz::String* numberLabel(int32_t index)
{
    if (index < 0)
        index = 0;
    const std::lock_guard<std::mutex> lock(g_labelLock);
    // Fills the gap up to the index, so position n holds the text n + 1. Asking for index 2 first
    // adds "1", "2" and "3"; asking for index 1 later adds nothing.
    while (static_cast<int32_t>(g_numberLabels.size()) <= index)
        g_numberLabels.emplace_back(std::to_string(g_numberLabels.size() + 1).c_str());
    return &g_numberLabels[static_cast<size_t>(index)];
}

// An empty group makes no visit and returns true, the same result as a completed walk.
bool visitMembers(ObjectGroup& group, int32_t propertyId, uint8_t how, const MemberVisit& visit)
{
    for (int32_t i = 0; i < group.getCount(); ++i)
        if (!visitOneMember(group.getMember(i), propertyId, how, visit))
            return false;
    return true;
}

ObjectProperty* buildToggle(ObjectGroup& group, const ToggleRow& row)
{
    return buildToggle(group, row, row.read);
}

ObjectProperty* buildToggle(ObjectGroup& group, const ToggleRow& row, const ToggleRead& read)
{
    const auto common = findCommonValue<bool>(group, row.id, row.resolve, row.bindable,
                                              [&](const kz::BaseObject* object, Placeholder which) {
                                                  if (which == Placeholder::None)
                                                      return read(object);
                                                  const Bike* bike = playerBike();
                                                  return bike != nullptr ? row.readBike(*bike, which) : row.defaultValue;
                                              });
    // The default shows when nothing was read, as with an empty group or a glue object without a
    // supporting child. The status is then still uniform.
    const bool value = common.found ? common.value : row.defaultValue;
    return new ObjectPropertyToggle(row.id, row.page, ObjectProperty::nameText(row.id),
                                    ObjectProperty::descText(row.id), common.status, value, row.bindable,
                                    common.binding, row.defaultValue, row.id);
}

void applyToggle(ObjectGroup& group, const ToggleRow& row, float value)
{
    applyToggle(group, row, value, row.write);
}

void applyToggle(ObjectGroup& group, const ToggleRow& row, float value, const ToggleWrite& write)
{
    const bool on = toBool(value);
    visitMembers(group, row.id, row.resolve, [&](kz::BaseObject* object, kz::BaseObject*, Placeholder which) {
        if (which == Placeholder::None)
            write(object, on);
        else if (Bike* bike = playerBike())
            row.writeBike(*bike, which, on);
        // Setter visits return true so that the walk reaches the remaining members; false would
        // leave them with their old value.
        return true;
    });
    // Sent after the walk, so that the sheet is asked for when the members already hold the new
    // value.
    if (row.resendsSheet)
        resendSheet();
}

ObjectProperty* buildTab(ObjectGroup& group, const TabRow& row)
{
    std::vector<PropertyTabItem> items;
    // The items must exist before the walk, because the row's reader translates an object's state
    // into an index in this list.
    row.items(group, items);
    const auto common = findCommonValue<int32_t>(
        group, row.id, row.resolve, row.comparesBindings,
        [&](const kz::BaseObject* object, Placeholder) { return row.read(group, object, items); });
    // The row names its default by item id, the widget wants an index: with ids 4, 7 and 9, a
    // default id of 7 becomes index 1.
    const int32_t defaultIndex = ObjectProperty::findTabItemIndex(items, row.defaultItemId);
    // The walk collects a binding only if the row compares bindings, so a bindable row that
    // doesn't compare them passes null here. A row that compares them without being bindable can
    // still turn mixed over a binding it doesn't show.
    return new ObjectPropertyTab(row.id, row.page, ObjectProperty::nameText(row.id), ObjectProperty::descText(row.id),
                                 common.status, items, common.value, row.bindable,
                                 row.bindable ? common.binding : nullptr, defaultIndex, row.id);
}

void applyTab(ObjectGroup& group, const TabRow& row, int32_t itemId)
{
    visitMembers(group, row.id, row.resolve, [&](kz::BaseObject* object, kz::BaseObject*, Placeholder) {
        row.write(object, itemId);
        return true;
    });
    if (row.resendsSheet)
        resendSheet();
    if (row.afterWalk != nullptr)
        row.afterWalk(group, itemId);
}

// The fields sliders and value scrollers share.
template <typename Widget>
Widget* fillNumberWidget(Widget* widget, const SliderRow& row, const CommonValue<int32_t>& common)
{
    // Value, limits and default all go in as the row's whole numbers, without scaling; only the
    // way back, in convertSliderValue, divides by the unit's scale.
    widget->value = common.value;
    widget->datasource = row.bindable;
    widget->dataSourceBinding = row.bindable ? common.binding : nullptr;
    widget->min = row.min;
    widget->max = row.max;
    widget->defaultValue = row.defaultValue;
    widget->unit = row.unit;
    return widget;
}

ObjectProperty* buildSlider(ObjectGroup& group, const SliderRow& row)
{
    const auto common = findCommonValue<int32_t>(group, row.id, row.resolve, row.bindable,
                                                 [&](const kz::BaseObject* object, Placeholder) { return row.read(object); });
    const kz::String* name = ObjectProperty::nameText(row.id);
    const kz::String* desc = ObjectProperty::descText(row.id);
    if (row.scroller)
        return fillNumberWidget(
            new ObjectPropertyValueScroller<int32_t>(row.id, row.page, name, desc, common.status, row.id), row, common);
    // The helper returns the concrete widget type, which lets the slider's step be set afterwards.
    auto* slider = fillNumberWidget(new ObjectPropertySlider<int32_t>(row.id, row.page, name, desc, common.status, row.id),
                                    row, common);
    slider->step = row.step;
    return slider;
}

float convertSliderValue(const SliderRow& row, float value)
{
    const float scale = unitScale(row.unit);
    const float minimum = static_cast<float>(row.min) / scale;
    const float maximum = static_cast<float>(row.max) / scale;
    switch (row.form) {
    case SetterForm::Rounded:
        return static_cast<float>(roundInRange(value, minimum, maximum));
    case SetterForm::Truncated:
        return static_cast<float>(truncateInRange(value, minimum, maximum));
    case SetterForm::TruncatedUnclamped:
        return static_cast<float>(kz::truncateToInt32(value));
    case SetterForm::Clamped:
        break;
    }
    return clampToRange(value, minimum, maximum);
}

void applySlider(ObjectGroup& group, const SliderRow& row, float value)
{
    const float converted = convertSliderValue(row, value);
    visitMembers(group, row.id, row.resolve, [&](kz::BaseObject* object, kz::BaseObject*, Placeholder) {
        row.write(object, converted);
        return true;
    });
    if (row.resendsSheet)
        resendSheet();
}

ObjectProperty* buildColor(ObjectGroup& group, const ColorRow& row)
{
    std::vector<ColorSet> sets;
    int32_t status = ObjectProperty::kStatusCommon;
    bool first = true;
    // This walk doesn't use findCommonValue because members are merged rather than compared for
    // equality: the first fills the sets, and each later one may change them before the widget
    // gets them.
    visitMembers(group, row.id, row.resolve, [&](kz::BaseObject* object, kz::BaseObject*, Placeholder) {
        if (first) {
            first = false;
            row.readReference(object, sets);
            return true;
        }
        if (row.mergeMember(object, sets))
            return true;
        status = ObjectProperty::kStatusMixed;
        return false;
    });
    return new ObjectPropertyColor(row.id, row.page, ObjectProperty::nameText(row.id), ObjectProperty::descText(row.id),
                                   status, sets, row.id);
}

void applyColor(ObjectGroup& group, const ColorRow& row, const ObjectColorList& colors)
{
    visitMembers(group, row.id, row.resolve, [&](kz::BaseObject* object, kz::BaseObject*, Placeholder) {
        row.write(object, colors);
        return true;
    });
}

ObjectProperty* buildPicker(ObjectGroup& group, int32_t propertyId, int32_t page, uint8_t how, const TargetRead& read)
{
    using Targets = std::vector<kz::BaseObject*>;
    // Lists are compared as vectors of pointers, so the same two targets in the opposite order
    // count as different.
    const auto common = findCommonValue<Targets>(group, propertyId, how, false, [&](kz::BaseObject* object, Placeholder) {
        Targets targets;
        read(object, targets);
        return targets;
    });
    return new ObjectPropertyObjectPicker(propertyId, page, ObjectProperty::nameText(propertyId),
                                          ObjectProperty::descText(propertyId), common.status, common.value, propertyId);
}

int32_t convertTicks(const TicksRow& row, float value)
{
    const int32_t ticks = kz::truncateToInt32(value);
    // Clamping after truncation makes NaN end near the low side, unlike clampToRange. With a range
    // of 30 to 600, 90.9 gives 90, 700.5 gives 600, and NaN becomes 0 and then 30.
    return ticks < row.min ? row.min : (ticks > row.max ? row.max : ticks);
}

ObjectProperty* buildTicks(ObjectGroup& group, const TicksRow& row)
{
    // Tick rows have no resolve rule of their own: the builder and applyTicks both use the member
    // itself, so the object shown is also the one written. Both must change together.
    const auto common = findCommonValue<int32_t>(group, row.id, ResolveItself, true,
                                                 [&](const kz::BaseObject* object, Placeholder) { return row.read(object); });
    const int32_t value = common.found ? common.value : row.defaultValue;
    return new ObjectPropertyTicks(row.id, row.page, ObjectProperty::nameText(row.id), ObjectProperty::descText(row.id),
                                   common.status, value, true, common.binding, row.min, row.max, row.defaultValue,
                                   row.id);
}

void applyTicks(ObjectGroup& group, const TicksRow& row, float value)
{
    const int32_t ticks = convertTicks(row, value);
    visitMembers(group, row.id, ResolveItself, [&](kz::BaseObject* object, kz::BaseObject*, Placeholder) {
        row.write(object, ticks);
        return true;
    });
}

} // namespace PropertyProtocol
