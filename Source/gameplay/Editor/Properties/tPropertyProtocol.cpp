#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/TriggerSystem/tTriggerSystemManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertySupport.h"
#include "Source/gameplay/tGlueGroup.h"
#include "Source/gameplay/tGlueGroupManager.h"
#include "Source/gameplay/tTrack.h"
#include "Source/gameplay/tTrackObjectData.h"
#include "Source/tGameBase.h"
#include "kz/base/kzMathDefs.h"

namespace property_protocol_detail {

// Library type of the marker each glue group keeps beside its glue object.
constexpr uint32_t kTypeGlueGroupMarker = 0x4F988A74u;

int32_t g_sheetResends = 0;

Track* protocolTrack()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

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

// Calls visit(object, bound, which) for what stands for the member under the row's rule: the
// placeholder itself (which names it), or each glued object of a glue object that supports the
// id, or the (marker-resolved) object. bound is the object whose binding counts. False when a
// visit returned false (the walk ends).
template <typename Visit>
bool visitMember(kz::BaseObject* member, int32_t propertyId, uint8_t how, Visit&& visit)
{
    using namespace PropertyProtocol;
    const Placeholder which = (how & ResolvePlaceholder) != 0 ? placeholderOf(member) : Placeholder::None;
    if (which != Placeholder::None)
        return visit(member, member, which);
    kz::BaseObject* object = resolveMarker(member, how);
    GlueGroupManager* glue = (how & ResolveGlueChildren) != 0 ? protocolGlue() : nullptr;
    GlueGroup* group = glue != nullptr ? glue->findGroup(object) : nullptr;
    if (group == nullptr)
        return visit(object, object, which);
    for (int32_t i = 0; i < group->getMemberCount(); ++i) {
        kz::BaseObject* child = group->getMember(i);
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
    if ((how & ResolveMarker) == 0 || protocolTypeOf(member) != kTypeGlueGroupMarker)
        return member;
    GlueGroupManager* glue = protocolGlue();
    GlueGroup* group = glue != nullptr ? glue->findGroupByHandle(member) : nullptr;
    return group != nullptr && group->getBody() != nullptr ? group->getBody() : member;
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
    if (editor == nullptr || editor->getStateType() != EditorState::TypeObjectProperties)
        return;
    ++g_sheetResends;
    // [call site] Game-to-menu lists, images and overlays: FlashCallBacks::showObjectProperties
    // sends the selection's sheet to the menu.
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
    uint16_t flags = data->flags;
    GameUtils::setFlag16(flags, set, mask);
    if (flags == data->flags)
        return;
    auto* record = new ObjectModification(object);
    record->setObjectFlags(flags);
    track->modifyObject(object, record, false, true);
    delete record;
}

ObjectProperty* buildToggle(ObjectGroup& group, const ToggleRow& row)
{
    int32_t status = ObjectProperty::kStatusCommon;
    bool value = row.defaultValue;
    TriggerSystem::DataSource* binding = nullptr;
    bool first = true;
    const auto take = [&](kz::BaseObject* object, kz::BaseObject* bound, Placeholder which) {
        bool memberValue = row.defaultValue;
        if (which == Placeholder::None)
            memberValue = row.read(object);
        else if (const Bike* bike = playerBike())
            memberValue = row.readBike(*bike, which);
        TriggerSystem::DataSource* memberBinding = row.bindable ? bindingOf(bound, row.id) : nullptr;
        if (first) {
            first = false;
            value = memberValue;
            binding = memberBinding;
            return true;
        }
        if (memberValue == value && memberBinding == binding)
            return true;
        status = ObjectProperty::kStatusMixed;
        return false;
    };
    for (int32_t i = 0; i < group.getCount(); ++i)
        if (!visitMember(group.getMember(i), row.id, row.resolve, take))
            break;
    return new ObjectPropertyToggle(row.id, row.page, ObjectProperty::nameText(row.id),
                                    ObjectProperty::descText(row.id), status, value, row.bindable, binding,
                                    row.defaultValue, row.id);
}

void applyToggle(ObjectGroup& group, const ToggleRow& row, float value)
{
    const bool on = toBool(value);
    const auto apply = [&](kz::BaseObject* object, kz::BaseObject*, Placeholder which) {
        if (which == Placeholder::None)
            row.write(object, on);
        else if (Bike* bike = playerBike())
            row.writeBike(*bike, which, on);
        return true;
    };
    for (int32_t i = 0; i < group.getCount(); ++i)
        visitMember(group.getMember(i), row.id, row.resolve, apply);
    if (row.resendsSheet)
        resendSheet();
}

} // namespace PropertyProtocol
