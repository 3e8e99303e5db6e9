#include "Source/gameplay/Editor/Properties/tBasicPropertyRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/tGlueGroup.h"
#include "Source/gameplay/tBike.h"
#include "Source/gameplay/tGlueGroupManager.h"
#include "Source/gameplay/tTrack.h"
#include "Source/gameplay/tTrackObjectData.h"
#include "Source/tGameBase.h"

namespace basic_property_rows_detail {

using PropertyProtocol::ToggleRow;

bool hasInstanceFlag(const kz::BaseObject* object, uint16_t mask)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && (data->flags & mask) != 0;
}

// The glue group whose glue object the object is, or null.
GlueGroup* glueGroupOfBody(kz::BaseObject* object)
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
    return glue != nullptr ? glue->findGroup(object) : nullptr;
}

// The instance flag on the object and, for a glue object, on each of its glued objects.
template <uint16_t Mask>
void writeFlagWithGlued(kz::BaseObject* object, bool value)
{
    PropertyProtocol::changeInstanceFlags(object, Mask, value);
    GlueGroup* group = glueGroupOfBody(object);
    for (int32_t i = 0; group != nullptr && i < group->getMemberCount(); ++i)
        PropertyProtocol::changeInstanceFlags(group->getMember(i), Mask, value);
}

template <uint16_t Mask>
bool readFlag(const kz::BaseObject* object)
{
    return hasInstanceFlag(object, Mask);
}

// Both flag words directly: the animation runs without going through the track.
void writeAnimation(kz::BaseObject* object, bool value)
{
    TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr)
        return;
    GameUtils::setFlag16(data->flags, value, TrackObjectData::FlagActive);
    GameUtils::setFlag16(data->animationFlags, value, TrackObjectData::AnimationPlaying);
}

bool readVisible(const kz::BaseObject* object)
{
    return !hasInstanceFlag(object, TrackObjectData::FlagGhosted);
}

// Hides or shows the object, then the glue group that holds it (as its glue object, through its
// marker or as a glued child) rebuilds its body.
void writeVisible(kz::BaseObject* object, bool visible)
{
    // [call site] Editor selection operations, object picking and area selection, and object
    // highlighting: Editor::removeHighlight (object, no queued modification) before the change.
    PropertyProtocol::changeInstanceFlags(object, TrackObjectData::FlagGhosted, !visible);
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
    GlueGroup* group = glue != nullptr ? glue->findGroupOfObjectOrParent(object) : nullptr;
    if (group == nullptr)
        return;
    const bool glued = group->getBody() != object && group->getHandle() != object;
    group->recomputeCentreOfMass(glued ? object : nullptr, false);
}

bool readPlaceholderVisible(const Bike& bike, PropertyProtocol::Placeholder which)
{
    return which == PropertyProtocol::Placeholder::Bike ? !bike.isBikeHidden() : !bike.isRiderHidden();
}

void writePlaceholderVisible(Bike& bike, PropertyProtocol::Placeholder which, bool visible)
{
    constexpr int32_t kHideMode = 1;
    if (which == PropertyProtocol::Placeholder::Bike)
        bike.setBikeHidden(!visible, kHideMode);
    else
        bike.setRiderHidden(!visible, kHideMode);
    // [call site] Editor selection operations, object picking and area selection, and object
    // highlighting: Editor::removeHighlight of the placeholder.
}

using PropertyProtocol::ResolveGlueChildren;
using PropertyProtocol::ResolveItself;
using PropertyProtocol::ResolveMarker;
using PropertyProtocol::ResolvePlaceholder;

const ToggleRow kToggleRows[] = {
    {OBJECT_PROPERTY_ID_VISIBILITY, 0, true, true, ResolveMarker | ResolvePlaceholder | ResolveGlueChildren,
     readVisible, writeVisible, readPlaceholderVisible, writePlaceholderVisible, false},
    {OBJECT_PROPERTY_ID_PHYSICS, 0, true, false, ResolveMarker, readFlag<TrackObjectData::FlagDynamic>,
     writeFlagWithGlued<TrackObjectData::FlagDynamic>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_DRIVINGLINE, 0, true, false, ResolveMarker, readFlag<TrackObjectData::FlagFollowLine>,
     writeFlagWithGlued<TrackObjectData::FlagFollowLine>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_ANIMATION, 0, true, true, ResolveItself, readFlag<TrackObjectData::FlagActive>,
     writeAnimation, nullptr, nullptr, false},
};

ObjectProperty* buildBasicToggle(ObjectGroup& group, int32_t propertyId)
{
    const ToggleRow* row = BasicPropertyRows::findToggleRow(propertyId);
    return row != nullptr ? PropertyProtocol::buildToggle(group, *row) : nullptr;
}

void applyBasicToggle(ObjectGroup& group, int32_t propertyId, float value)
{
    if (const ToggleRow* row = BasicPropertyRows::findToggleRow(propertyId))
        PropertyProtocol::applyToggle(group, *row, value);
}

} // namespace basic_property_rows_detail
using namespace basic_property_rows_detail;

const PropertyProtocol::ToggleRow* BasicPropertyRows::findToggleRow(int32_t propertyId)
{
    for (const ToggleRow& row : kToggleRows)
        if (row.id == propertyId)
            return &row;
    return nullptr;
}

void BasicPropertyRows::registerRows()
{
    for (const ToggleRow& row : kToggleRows)
        ObjectPropertyRegistry::registerBuilder(row.id, buildBasicToggle);
}

void ObjectGroup::setVisibility(int32_t propertyId, float value)
{
    applyBasicToggle(*this, propertyId, value);
}

void ObjectGroup::setPhysics(int32_t propertyId, float value)
{
    applyBasicToggle(*this, propertyId, value);
}

void ObjectGroup::setDrivingLine(int32_t propertyId, float value)
{
    applyBasicToggle(*this, propertyId, value);
}

void ObjectGroup::setAnimation(int32_t propertyId, float value)
{
    applyBasicToggle(*this, propertyId, value);
}
