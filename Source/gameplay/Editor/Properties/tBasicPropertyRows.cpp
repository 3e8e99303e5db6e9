/*
 * Describes the basic object properties as table rows and connects them to the property registry.
 * A build or apply function looks up the row by id and hands it to PropertyProtocol together with
 * the group; the row's callbacks then read or write single objects. The state lives elsewhere: in
 * the instance flags of TrackObjectData, the particle records, the object's variation word and the
 * bike. Managers are reached through the current track at each call, and a missing track or
 * manager ends in a default value or no change.
 */
#include "Source/gameplay/Editor/Properties/tBasicPropertyRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectGroupSelection.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"

namespace basic_property_rows_detail {

using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;

// An object without track data counts as having none of the flags. With several bits in the mask,
// one set bit is enough.
bool hasInstanceFlag(const kz::BaseObject* object, uint16_t mask)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && (data->flags & mask) != 0;
}

// The glue group whose glue object the object is, or null.
GlueGroup* glueGroupOfBody(kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
    return glue != nullptr ? glue->findGroup(object) : nullptr;
}

// The instance flag on the object and, for a glue object, on each of its glued objects.
template <uint16_t Mask>
void writeFlagWithGlued(kz::BaseObject* object, bool value)
{
    // The object itself is changed first and whether or not it belongs to a glue group; without a
    // group the loop below does not run.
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
    // The two words are kept in step here, but the animation row reads back FlagActive alone, so a
    // change to just one of them would let the sheet and the playing state differ.
    GameUtils::setFlag16(data->flags, value, TrackObjectData::FlagActive);
    GameUtils::setFlag16(data->animationFlags, value, TrackObjectData::AnimationPlaying);
}

// The flag means hidden, so the answer is inverted; an object without track data therefore reads
// as visible.
bool readVisible(const kz::BaseObject* object)
{
    return !hasInstanceFlag(object, TrackObjectData::FlagGhosted);
}

// Hides or shows the object, then the glue group that holds it (as its glue object, through its
// marker or as a glued child) rebuilds its body.
void writeVisible(kz::BaseObject* object, bool visible)
{
    if (Editor* editor = Editor::current())
        editor->removeHighlight(object, false);
    // The flag changes before the glue group is recomputed, so that the rebuild meets the object
    // in its new state.
    PropertyProtocol::changeInstanceFlags(object, TrackObjectData::FlagGhosted, !visible);
    Track* track = PropertyProtocol::currentTrack();
    GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
    GlueGroup* group = glue != nullptr ? glue->findGroupOfObjectOrParent(object) : nullptr;
    if (group == nullptr)
        return;
    // True just for a glued child. The glue object and its marker stand for the whole group, and
    // for them the recompute gets null instead of a particular child.
    const bool glued = group->getBody() != object && group->getHandle() != object;
    group->recomputeCentreOfMass(glued ? object : nullptr, false);
}

// The bike stores hidden states while the row shows visibility, hence the negation here and again
// in writePlaceholderVisible.
bool readPlaceholderVisible(const Bike& bike, PropertyProtocol::Placeholder which)
{
    return which == PropertyProtocol::Placeholder::Bike ? !bike.isBikeHidden() : !bike.isRiderHidden();
}

void writePlaceholderVisible(Bike& bike, PropertyProtocol::Placeholder which, bool visible)
{
    constexpr int32_t kHideMode = 1;
    // Any placeholder other than Bike is handled as the rider, matching readPlaceholderVisible.
    if (which == PropertyProtocol::Placeholder::Bike)
        bike.setBikeHidden(!visible, kHideMode);
    else
        bike.setRiderHidden(!visible, kHideMode);
    // The placeholders' meshes are the bike model's.
    if (Editor* editor = Editor::current())
        editor->removeHighlight(bike.getModel(), false);
}

// ---- Particle records of effect objects ----

bool readParticleSound(const kz::BaseObject* object)
{
    const ParticleEffectRecord* record = BasicPropertyRows::particleRecordOf(object);
    // An object without a record shows the switch as on; writeParticleSound then changes nothing.
    return record == nullptr || record->isSoundEnabled();
}

void writeParticleSound(kz::BaseObject* object, bool enabled)
{
    if (ParticleEffectRecord* record = BasicPropertyRows::particleRecordOf(object))
        record->setSoundEnabled(enabled);
}

int32_t readParticleAlpha(const kz::BaseObject* object)
{
    const ParticleEffectRecord* record = BasicPropertyRows::particleRecordOf(object);
    // The record holds a fraction and the slider shows percent: 0.35 shows as 35, and a missing
    // record shows as 100.
    return GameUtils::roundToInt((record != nullptr ? record->getAlpha() : 1.0f) * 100.0f);
}

void writeParticleAlpha(kz::BaseObject* object, float percent)
{
    // Undoes the factor of readParticleAlpha, so 35 is stored as about 0.35.
    if (ParticleEffectRecord* record = BasicPropertyRows::particleRecordOf(object))
        record->setAlpha(percent * 0.01f);
}

// ---- Variation ----

// One item per variation of the reference member, labelled by its place; the item id is the
// variation's flag.
void variationItems(const ObjectGroup& group, std::vector<PropertyTabItem>& items)
{
    std::vector<uint32_t> variations;
    // An empty group has no reference member and so yields no items. In a mixed group the items
    // come from the first member alone, even if others have different variations.
    if (const kz::BaseObject* reference = group.getFirstMember())
        BasicPropertyRows::variationsOf(reference, variations);
    // Place and flag differ: flags 1, 2 and 4 are numbered 0, 1 and 2, but the item ids remain 1,
    // 2 and 4, which is what writeVariation receives.
    for (size_t i = 0; i < variations.size(); ++i)
        items.push_back({static_cast<int32_t>(variations[i]), PropertyProtocol::numberLabel(static_cast<int32_t>(i))});
}

// The first item whose flag the object's variation word has; 0 when none.
int32_t readVariation(const ObjectGroup&, const kz::BaseObject* object, const std::vector<PropertyTabItem>& items)
{
    // Returns a place in the list, not an item id. With items 1, 2 and 4, a word of 0x14 shares
    // bit 4 with the third item and gives 2. Since 0 also stands for no match, such an object
    // looks the same as one on the first item.
    const uint32_t word = object->getVariation();
    for (size_t i = 0; i < items.size(); ++i)
        if ((word & static_cast<uint32_t>(items[i].id)) != 0)
            return static_cast<int32_t>(i);
    return 0;
}

// The object's own variation flags make way for the chosen one; its other bits stay.
void writeVariation(kz::BaseObject* object, int32_t flags)
{
    Track* track = PropertyProtocol::currentTrack();
    if (track == nullptr || TrackObjectData::of(object) == nullptr)
        return;
    // The word is worked out before the change because it is built from the object's present
    // variation.
    const uint32_t word = BasicPropertyRows::variationWordFor(object, static_cast<uint32_t>(flags));
    // The object keeps its own definition type; the type change is used here to apply the new
    // variation word.
    track->changeObjectType(object, GameUtils::definitionTypeOf(object), word, false);
}

// A lone area selector: the selection's gizmo follows the editor's axis again, and the editor
// leaves its area-selector mode when the selector is back to its first variation.
void afterVariation(ObjectGroup& group, int32_t)
{
    // Groups of several members, and empty ones, leave the gizmo and the editor's mode alone.
    kz::BaseObject* member = group.getCount() == 1 ? group.getFirstMember() : nullptr;
    if (member == nullptr || GameUtils::definitionTypeOf(member) != librarytypes::kAreaSelector)
        return;
    GameBase* game = GameBase::getInstance();
    Editor* editor = game != nullptr ? game->m_pEditor : nullptr;
    if (editor == nullptr)
        return;
    editor->getSelection().setGizmoAxis(editor->getActiveAxis());
    // Reads the member's stored word, so this has to run after writeVariation. The whole word is
    // compared: 0x11 has the first flag too, but does not leave the mode.
    if (member->getVariation() == 1)
        editor->setAreaSelectorMode(false);
}

using PropertyProtocol::ResolveGlueChildren;
using PropertyProtocol::ResolveItself;
using PropertyProtocol::ResolveMarker;
using PropertyProtocol::ResolvePlaceholder;

// The page the particle-settings link opens.
constexpr int32_t kParticlePage = 25;

// Visibility is the one row that also accepts the bike and rider placeholders, so it alone fills
// the two placeholder callbacks. Physics and driving line reach glued objects through their write
// function instead of through ResolveGlueChildren.
const ToggleRow kToggleRows[] = {
    {OBJECT_PROPERTY_ID_VISIBILITY, 0, true, true, ResolveMarker | ResolvePlaceholder | ResolveGlueChildren,
     readVisible, writeVisible, readPlaceholderVisible, writePlaceholderVisible, false},
    {OBJECT_PROPERTY_ID_PHYSICS, 0, true, false, ResolveMarker, readFlag<TrackObjectData::FlagDynamic>,
     writeFlagWithGlued<TrackObjectData::FlagDynamic>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_DRIVINGLINE, 0, true, false, ResolveMarker, readFlag<TrackObjectData::FlagFollowLine>,
     writeFlagWithGlued<TrackObjectData::FlagFollowLine>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_ANIMATION, 0, true, true, ResolveItself, readFlag<TrackObjectData::FlagActive>,
     writeAnimation, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_PARTICLE_SOUND_ENABLED, kParticlePage, true, true, ResolveItself, readParticleSound,
     writeParticleSound, nullptr, nullptr, false},
};

// readVariation needs the item list to turn flags into a place, and afterVariation goes in last as
// the follow-up for the whole group.
const TabRow kTabRows[] = {
    {OBJECT_PROPERTY_ID_VARIATION, 0, false, false, ResolveItself, variationItems, readVariation, 0, writeVariation,
     true, afterVariation},
};

const SliderRow kSliderRows[] = {
    {OBJECT_PROPERTY_ID_ALPHA_PARTICLES, kParticlePage, false, true, ResolveItself, 0, 100, 1, 100,
     ObjectProperty::UnitPlain, readParticleAlpha, PropertyProtocol::SetterForm::Clamped, writeParticleAlpha, false},
};

// An id outside kToggleRows gives null, so no widget is made for it. The tab and slider builders
// below follow the same rule.
ObjectProperty* buildBasicToggle(ObjectGroup& group, int32_t propertyId)
{
    const ToggleRow* row = BasicPropertyRows::findToggleRow(propertyId);
    return row != nullptr ? PropertyProtocol::buildToggle(group, *row) : nullptr;
}

// The id alone picks the row, so the registry and the ObjectGroup setters at the end can share
// this function. An unknown id is ignored.
void applyBasicToggle(ObjectGroup& group, int32_t propertyId, float value)
{
    if (const ToggleRow* row = BasicPropertyRows::findToggleRow(propertyId))
        PropertyProtocol::applyToggle(group, *row, value);
}

ObjectProperty* buildBasicTab(ObjectGroup& group, int32_t propertyId)
{
    const TabRow* row = BasicPropertyRows::findTabRow(propertyId);
    return row != nullptr ? PropertyProtocol::buildTab(group, *row) : nullptr;
}

void applyBasicTab(ObjectGroup& group, int32_t propertyId, int32_t itemId)
{
    if (const TabRow* row = BasicPropertyRows::findTabRow(propertyId))
        PropertyProtocol::applyTab(group, *row, itemId);
}

ObjectProperty* buildBasicSlider(ObjectGroup& group, int32_t propertyId)
{
    const SliderRow* row = BasicPropertyRows::findSliderRow(propertyId);
    return row != nullptr ? PropertyProtocol::buildSlider(group, *row) : nullptr;
}

void applyBasicSlider(ObjectGroup& group, int32_t propertyId, float value)
{
    if (const SliderRow* row = BasicPropertyRows::findSliderRow(propertyId))
        PropertyProtocol::applySlider(group, *row, value);
}

} // namespace basic_property_rows_detail
using namespace basic_property_rows_detail;

// The lookups hand out pointers into the constant tables, which live as long as the program;
// callers must not free them.
const PropertyProtocol::ToggleRow* BasicPropertyRows::findToggleRow(int32_t propertyId)
{
    return PropertyProtocol::findRowOf(kToggleRows, propertyId);
}

const PropertyProtocol::TabRow* BasicPropertyRows::findTabRow(int32_t propertyId)
{
    return PropertyProtocol::findRowOf(kTabRows, propertyId);
}

const PropertyProtocol::SliderRow* BasicPropertyRows::findSliderRow(int32_t propertyId)
{
    return PropertyProtocol::findRowOf(kSliderRows, propertyId);
}

ParticleEffectRecord* BasicPropertyRows::particleRecordOf(const kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    ParticleEffectManager* effects = track != nullptr ? track->getParticleEffectManager() : nullptr;
    // The manager's lookup takes a non-const pointer, hence the cast; this function itself does
    // not modify the object.
    return effects != nullptr ? effects->findParticleEffect(const_cast<kz::BaseObject*>(object)) : nullptr;
}

void BasicPropertyRows::variationsOf(const kz::BaseObject* object, std::vector<uint32_t>& variations)
{
    Track* track = PropertyProtocol::currentTrack();
    BuildingSeedManager* seeds = track != nullptr ? track->getBuildingSeedManager() : nullptr;
    // Without a track or seed manager the object counts as outside any building seed.
    const bool inSeed = seeds != nullptr && seeds->findSeedOfObject(const_cast<kz::BaseObject*>(object)) != nullptr;
    ObjectProperty::getObjectVariations(object, variations, inSeed);
}

// With own flags 1, 2 and 4 and a word of 0x12, choosing 4 first clears the word to 0x10 and then
// gives 0x14. The given flags are not checked against the object's own, and passing 0 just removes
// the own ones.
uint32_t BasicPropertyRows::variationWordFor(const kz::BaseObject* object, uint32_t flags)
{
    std::vector<uint32_t> own;
    variationsOf(object, own);
    uint32_t word = object->getVariation();
    for (uint32_t flag : own)
        word &= ~flag;
    return word | flags;
}

// Tabs and sliders get a builder and a setter. Toggles get a builder in the loop, and just the
// particle sound gets its setter here; the other four have ObjectGroup methods that forward to
// applyBasicToggle.
void BasicPropertyRows::registerRows()
{
    for (const ToggleRow& row : kToggleRows)
        ObjectPropertyRegistry::registerBuilder(row.id, buildBasicToggle);
    for (const TabRow& row : kTabRows) {
        ObjectPropertyRegistry::registerBuilder(row.id, buildBasicTab);
        ObjectPropertyRegistry::registerIntSetter(row.id, applyBasicTab);
    }
    for (const SliderRow& row : kSliderRows) {
        ObjectPropertyRegistry::registerBuilder(row.id, buildBasicSlider);
        ObjectPropertyRegistry::registerFloatSetter(row.id, applyBasicSlider);
    }
    ObjectPropertyRegistry::registerFloatSetter(OBJECT_PROPERTY_ID_PARTICLE_SOUND_ENABLED, applyBasicToggle);
}

// The id passed in selects the row, not the method's name. The same holds for the three setters
// after it, so a caller has to pass the matching id.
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
