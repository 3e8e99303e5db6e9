/*
 * Builds the property sheet rows for sound objects and writes edited values back into their sound
 * records. Tables pair a read function with a write function for tabs, sliders and switches, while
 * separate builders cover the defaults and parameter ranges that depend on the group's first
 * member. Both directions go through soundOf, which asks the current track's manager on each call,
 * so no record pointer is kept between calls. Readers fall back to a fixed value when an object
 * has no record, and writers then do nothing.
 */
#include "Source/gameplay/Editor/Properties/tSoundObjectRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/track/tTrack.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace sound_object_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;
using SoundObjectRows::soundOf;

constexpr int32_t kParameterPage = 9;
// Semitones at pitch 1. The 4800 in readPitch and in the pitch slider's limits is this value in
// hundredths, so they must change together.
constexpr int32_t kPitchRange = 48;
// The category a new tab shows as its default, by loop kind.
constexpr int32_t kDefaultOneShotCategory = 1;
constexpr int32_t kDefaultLoopingCategory = 0;

// Null without a current track; looked up anew on each call, so a change of track is followed.
const SoundObjectManager* soundManager()
{
    Track* track = PropertyProtocol::currentTrack();
    return track != nullptr ? track->getSoundObjectManager() : nullptr;
}

// The first member stands for the whole group wherever a row needs one category, label or range.
// The result is null for an empty group and for a first member without a sound record, and callers
// must test for it.
const SoundObjectRecord* referenceSound(const ObjectGroup& group)
{
    return group.getCount() > 0 ? soundOf(group.getFirstMember()) : nullptr;
}

bool isLoopingRow(int32_t propertyId)
{
    return propertyId == OBJECT_PROPERTY_ID_SOUND_OBJECT_CATEGORY_LOOPING ||
           propertyId == OBJECT_PROPERTY_ID_SOUND_OBJECT_ID_LOOPING;
}

// The text of a sound listed by its id: one per id, kept for the process.
const kz::String* idLabel(const kz::String& text)
{
    // Tab items hold plain pointers to their text, so the texts must outlive the sheet. A deque is
    // used because appending to it leaves references to earlier elements valid; in a vector,
    // growth would break the pointers kept in the map.
    static std::mutex lock;
    static std::deque<kz::String> texts;
    static std::map<std::string, const kz::String*> byText;
    const std::lock_guard<std::mutex> guard(lock);
    const std::string key(text.getData());
    const auto found = byText.find(key);
    if (found != byText.end())
        return found->second;
    texts.emplace_back(text);
    byText[key] = &texts.back();
    return &texts.back();
}

void addListedItems(const kz::DynamicArray<AudioCollection::Listed>& listed, std::vector<PropertyTabItem>& items)
{
    for (const AudioCollection::Listed& entry : listed)
        items.push_back({static_cast<int32_t>(entry.id), entry.named ? ObjectProperty::localizedText(entry.label.getData())
                                                                      : idLabel(entry.label)});
}

// One function serves both category tabs, with the loop kind fixed at compile time. Without a
// track the list stays empty.
template <bool Looping>
void categoryItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    kz::DynamicArray<AudioCollection::Listed> categories;
    if (const SoundObjectManager* sounds = soundManager())
        sounds->listCategories(Looping, categories);
    addListedItems(categories, items);
}

// The sounds of the reference member's category of the kind.
template <bool Looping>
void soundItems(const ObjectGroup& group, std::vector<PropertyTabItem>& items)
{
    // The kind comes from the row and the category from the first member, so the same group can
    // give different lists in the two sound tabs.
    const SoundObjectManager* sounds = soundManager();
    const SoundObjectRecord* reference = referenceSound(group);
    if (sounds == nullptr || reference == nullptr)
        return;
    kz::DynamicArray<AudioCollection::Listed> listed;
    sounds->listSounds(reference->getCategoryId(), Looping, listed);
    addListedItems(listed, items);
}

int32_t readCategory(const kz::BaseObject* object)
{
    const SoundObjectRecord* record = soundOf(object);
    return record != nullptr ? static_cast<int32_t>(record->getCategoryId()) : 0;
}

// A category without a sound of the kind leaves the member's sound as it is.
template <bool Looping>
void writeCategory(kz::BaseObject* object, int32_t categoryId)
{
    if (SoundObjectRecord* record = soundOf(object))
        record->setCategory(static_cast<uint32_t>(categoryId), Looping);
}

int32_t readSoundId(const kz::BaseObject* object)
{
    // The unsigned id is cast to signed for the tab, and writeSoundId casts it back before it
    // reaches the record.
    const SoundObjectRecord* record = soundOf(object);
    return record != nullptr ? static_cast<int32_t>(record->getSoundId()) : 0;
}

// The new sound is heard at once.
void writeSoundId(kz::BaseObject* object, int32_t soundId)
{
    if (SoundObjectRecord* record = soundOf(object))
        record->setSound(static_cast<uint32_t>(soundId), false);
}

// The volume in hundredths (0 to 2 shown as 0 to 200).
int32_t readVolume(const kz::BaseObject* object)
{
    // An object without a record reads as volume 1, shown as 100, the same figure as the slider's
    // default. A volume of 1.5 is shown as 150, and writeVolume turns 150 back into 1.5.
    const SoundObjectRecord* record = soundOf(object);
    return GameUtils::roundToInt((record != nullptr ? record->getVolume() : 1.0f) * 100.0f);
}

void writeVolume(kz::BaseObject* object, float hundredths)
{
    if (SoundObjectRecord* record = soundOf(object))
        record->setVolume(hundredths * 0.01f);
}

// The pitch (-1 to 1) shown in hundredths of a semitone over four octaves.
int32_t readPitch(const kz::BaseObject* object)
{
    // Pitch 0.25 gives 0.25 * 4800 = 1200 hundredths, which is 12 semitones. writePitch takes
    // those 12 and stores 12 / 48 = 0.25.
    const SoundObjectRecord* record = soundOf(object);
    return GameUtils::roundToInt((record != nullptr ? record->getPitch() : 0.0f) * 4800.0f);
}

// The setter gets semitones (the unit's hundredths divided out).
void writePitch(kz::BaseObject* object, float semitones)
{
    if (SoundObjectRecord* record = soundOf(object))
        record->setPitch(semitones / static_cast<float>(kPitchRange));
}

bool readEnabled(const kz::BaseObject* object)
{
    const SoundObjectRecord* record = soundOf(object);
    return record != nullptr && record->isEnabled();
}

void writeEnabled(kz::BaseObject* object, bool on)
{
    if (SoundObjectRecord* record = soundOf(object))
        record->setEnabled(on, true);
}

bool readStatic(const kz::BaseObject* object)
{
    const SoundObjectRecord* record = soundOf(object);
    return record != nullptr && record->isStatic();
}

void writeStatic(kz::BaseObject* object, bool on)
{
    if (SoundObjectRecord* record = soundOf(object))
        record->setStatic(on);
}

// A new category or sound brings new parameters: the sheet is sent again.
const TabRow kSoundTabs[] = {
    {OBJECT_PROPERTY_ID_SOUND_OBJECT_CATEGORY, 0, false, false, ResolveItself, categoryItems<false>,
     TriggerNodeRows::itemOf<readCategory>, kDefaultOneShotCategory, writeCategory<false>, true, nullptr},
    {OBJECT_PROPERTY_ID_SOUND_OBJECT_CATEGORY_LOOPING, 0, false, false, ResolveItself, categoryItems<true>,
     TriggerNodeRows::itemOf<readCategory>, kDefaultLoopingCategory, writeCategory<true>, true, nullptr},
    {OBJECT_PROPERTY_ID_SOUND_OBJECT_ID, 0, false, false, ResolveItself, soundItems<false>,
     TriggerNodeRows::itemOf<readSoundId>, 0, writeSoundId, true, nullptr},
    {OBJECT_PROPERTY_ID_SOUND_OBJECT_ID_LOOPING, 0, false, false, ResolveItself, soundItems<true>,
     TriggerNodeRows::itemOf<readSoundId>, 0, writeSoundId, true, nullptr},
};

const SliderRow kSoundSliders[] = {
    {OBJECT_PROPERTY_ID_SOUND_OBJECT_VOLUME, 0, false, true, ResolveItself, 0, 200, 1, 100,
     ObjectProperty::UnitPercent, readVolume, SetterForm::Clamped, writeVolume, false},
    {OBJECT_PROPERTY_ID_SOUND_OBJECT_PITCH, 0, false, true, ResolveItself, -4800, 4800, 1, 0,
     ObjectProperty::UnitPitch, readPitch, SetterForm::Clamped, writePitch, false},
};

const ToggleRow kSoundSwitches[] = {
    {OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED, 0, true, false, ResolveItself, readEnabled, writeEnabled, nullptr,
     nullptr, false},
    {OBJECT_PROPERTY_ID_SOUND_OBJECT_STATIC, 0, true, false, ResolveItself, readStatic, writeStatic, nullptr, nullptr,
     false},
};

// The sound tabs default to the first sound of the reference member's category of its own kind.
ObjectProperty* buildSoundTab(ObjectGroup& group, int32_t propertyId)
{
    const TabRow* row = PropertyProtocol::findRowOf(kSoundTabs, propertyId);
    if (row == nullptr)
        return nullptr;
    // The items must be built first, because the default below is looked up among them. Without a
    // reference record the table's default stays.
    ObjectProperty* built = PropertyProtocol::buildTab(group, *row);
    const SoundObjectRecord* reference = referenceSound(group);
    if (auto* tab = dynamic_cast<ObjectPropertyTab*>(built); tab != nullptr && reference != nullptr)
        tab->defaultValue =
            ObjectProperty::findTabItemIndex(tab->items, static_cast<int32_t>(reference->getCategoryDefaultSound()));
    return built;
}

// Enabled defaults to on for a looping sound.
ObjectProperty* buildEnabled(ObjectGroup& group, int32_t propertyId)
{
    // A one-shot reference gives a default of off; the value shown is not touched here, only the
    // default.
    ObjectProperty* built = TriggerNodeRows::buildTableRow<kSoundSwitches>(group, propertyId);
    const SoundObjectRecord* reference = referenceSound(group);
    if (auto* toggle = dynamic_cast<ObjectPropertyToggle*>(built); toggle != nullptr && reference != nullptr)
        toggle->defaultValue = reference->isLooping();
    return built;
}

// Turns a property id into a zero-based parameter index, so the PARAM ids must stay consecutive:
// the id two after PARAM0 gives index 2.
int32_t parameterIndexOf(int32_t propertyId)
{
    return propertyId - OBJECT_PROPERTY_ID_SOUND_OBJECT_PARAM0;
}

// Parameter n of the reference member: its range in hundredths, named by its label.
ObjectProperty* buildParameter(ObjectGroup& group, int32_t propertyId)
{
    const int32_t index = parameterIndexOf(propertyId);
    const SoundObjectRecord* reference = referenceSound(group);
    // Members are read as whole hundredths, so 0.501 and 0.502 both give 50. A member without a
    // record contributes 0.
    const auto common = PropertyProtocol::findCommonValue<int32_t>(
        group, propertyId, ResolveItself, true, [index](const kz::BaseObject* object, PropertyProtocol::Placeholder) {
            const SoundObjectRecord* record = soundOf(object);
            return GameUtils::roundToInt((record != nullptr ? record->getParameter(index) : 0.0f) * 100.0f);
        });
    const kz::String* name = reference != nullptr
                                 ? ObjectProperty::localizedText(reference->getParameterLabel(index).getData())
                                 : ObjectProperty::nameText(propertyId);
    auto* slider = new ObjectPropertySlider<int32_t>(propertyId, kParameterPage, name,
                                                     ObjectProperty::descText(propertyId), common.status, propertyId);
    slider->value = common.value;
    slider->datasource = true;
    slider->dataSourceBinding = common.binding;
    // The range comes from the first member alone, although the shown value is taken over the
    // group. A range of 0 to 0.5 becomes 0 to 50; with no reference both ends are 0, and the
    // default follows the minimum.
    slider->min = reference != nullptr ? GameUtils::roundToInt(reference->getParameterMin(index) * 100.0f) : 0;
    slider->max = reference != nullptr ? GameUtils::roundToInt(reference->getParameterMax(index) * 100.0f) : 0;
    slider->step = 1;
    slider->defaultValue = slider->min;
    slider->unit = ObjectProperty::UnitPlain;
    return slider;
}

// Each member limits the value by its own range, so that no member's range reaches another's.
void applyParameter(ObjectGroup& group, int32_t propertyId, float hundredths)
{
    const int32_t index = parameterIndexOf(propertyId);
    for (kz::BaseObject* member : group.getMembers()) {
        SoundObjectRecord* record = soundOf(member);
        if (record == nullptr)
            continue;
        // The limits stay unrounded here, unlike the slider's. With a member range of 0 to 0.5, an
        // input of 80 is held at 50 and stored as 0.5, while a member whose range is 0 to 1 stores
        // 0.8.
        const float limited = PropertyProtocol::clampToRange(hundredths, record->getParameterMin(index) * 100.0f,
                                                             record->getParameterMax(index) * 100.0f);
        record->setParameter(index, limited * 0.01f);
    }
}

// Every member plays its own sound; the value is not used.
void playMembers(ObjectGroup& group, int32_t, int32_t)
{
    for (kz::BaseObject* member : group.getMembers())
        if (SoundObjectRecord* record = soundOf(member))
            record->play();
}

} // namespace sound_object_rows

// Takes a const object so that read functions can use it, yet returns a writable record for the
// write functions; the cast only removes const for the lookup.
SoundObjectRecord* SoundObjectRows::soundOf(const kz::BaseObject* object)
{
    const SoundObjectManager* sounds = sound_object_rows::soundManager();
    return sounds != nullptr ? sounds->findSound(const_cast<kz::BaseObject*>(object)) : nullptr;
}

void SoundObjectRows::registerRows()
{
    using namespace sound_object_rows;
    // The tables go first. The sound id tabs and the enabled switch are then registered again with
    // builders that take the default from the first member, which relies on a later registration
    // replacing the earlier one.
    TriggerNodeRows::registerIntRows<kSoundTabs>();
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_SOUND_OBJECT_ID, buildSoundTab);
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_SOUND_OBJECT_ID_LOOPING, buildSoundTab);
    TriggerNodeRows::registerFloatRows<kSoundSliders>();
    TriggerNodeRows::registerFloatRows<kSoundSwitches>();
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED, buildEnabled);
    for (int32_t id = OBJECT_PROPERTY_ID_SOUND_OBJECT_PARAM0; id <= OBJECT_PROPERTY_ID_SOUND_OBJECT_PARAM3; ++id) {
        ObjectPropertyRegistry::registerBuilder(id, buildParameter);
        ObjectPropertyRegistry::registerFloatSetter(id, applyParameter);
    }
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_SOUND_OBJECT_PLAY, playMembers);
}
