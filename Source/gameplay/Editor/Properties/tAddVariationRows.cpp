/*
 * Turns ten consecutive property ids into switches over bits of the members' variation words.
 * Registration hands one builder and one setter to the whole id range, and both derive the bit
 * mask from the group's first member through referenceMask. The builder tests that mask in the
 * members' words; the setter changes it and has the track replace the object.
 */
#include "Source/gameplay/Editor/Properties/tAddVariationRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"

#include <vector>

namespace add_variation_rows_detail {

using PropertyProtocol::ToggleRow;

// The page the add-on variations link opens.
constexpr int32_t kAddVariationPage = 2;
constexpr int32_t kFirstId = OBJECT_PROPERTY_ID_ADDVARIATION0;
// The ids from ADDVARIATION0 to ADDVARIATION9 have to stay consecutive, because isSwitch,
// referenceMask and registerRows all count from the first.
constexpr int32_t kSwitchCount = OBJECT_PROPERTY_ID_ADDVARIATION9 - OBJECT_PROPERTY_ID_ADDVARIATION0 + 1;

// Every switch shares the row; only its id differs.
ToggleRow switchRow(int32_t propertyId)
{
    ToggleRow row;
    row.id = propertyId;
    row.page = kAddVariationPage;
    row.bindable = true;
    row.defaultValue = false;
    row.resolve = PropertyProtocol::ResolveItself;
    return row;
}

bool isSwitch(int32_t propertyId)
{
    return propertyId >= kFirstId && propertyId < kFirstId + kSwitchCount;
}

ObjectProperty* buildSwitch(ObjectGroup& group, int32_t propertyId)
{
    if (!isSwitch(propertyId))
        return nullptr;
    const uint32_t mask = AddVariationRows::referenceMask(group.getFirstMember(), propertyId);
    // The mask is captured by value. A mask of 0, when the first member lists no such variation,
    // makes the switch read off.
    return PropertyProtocol::buildToggle(group, switchRow(propertyId), [mask](const kz::BaseObject* object) {
        return (object->getVariation() & mask) != 0;
    });
}

// Every member is replaced with its word, changed or not.
void applySwitch(ObjectGroup& group, int32_t propertyId, float value)
{
    Track* track = PropertyProtocol::currentTrack();
    if (!isSwitch(propertyId) || track == nullptr)
        return;
    const uint32_t mask = AddVariationRows::referenceMask(group.getFirstMember(), propertyId);
    PropertyProtocol::applyToggle(group, switchRow(propertyId), value, [&](kz::BaseObject* object, bool on) {
        if (TrackObjectData::of(object) == nullptr)
            return;
        // The flag is changed in a copy, so the other bits survive: word 0x5 with mask 0x2
        // switched on becomes 0x7.
        uint32_t word = object->getVariation();
        GameUtils::setFlag32(word, on, mask);
        track->changeObjectType(object, GameUtils::definitionTypeOf(object), word, false);
    });
}

} // namespace add_variation_rows_detail
using namespace add_variation_rows_detail;

uint32_t AddVariationRows::referenceMask(const kz::BaseObject* reference, int32_t propertyId)
{
    if (reference == nullptr || !isSwitch(propertyId))
        return 0;
    std::vector<ObjectProperty::AdditiveVariation> variations;
    ObjectProperty::getAdditiveVariations(reference, variations);
    const auto index = static_cast<size_t>(propertyId - kFirstId);
    // The id's offset indexes the list: ADDVARIATION3 takes entry 3, and a list of three entries
    // gives it 0.
    return index < variations.size() ? variations[index].value : 0;
}

void AddVariationRows::registerRows()
{
    for (int32_t id = kFirstId; id < kFirstId + kSwitchCount; ++id) {
        ObjectPropertyRegistry::registerBuilder(id, buildSwitch);
        ObjectPropertyRegistry::registerFloatSetter(id, applySwitch);
    }
}
