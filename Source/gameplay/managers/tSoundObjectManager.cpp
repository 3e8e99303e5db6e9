/*
 * Keeps a record for each sound object of the track and drives the engine's sound object through
 * it, for the editor and for track files. A record pairs a definition from the audio collection
 * with the engine object found in its object's tree. Choosing a sound loads its event and resets
 * its parameters, so stored or copied parameter values have to be applied afterwards. The volume,
 * pitch and parameter setters end in a preview, which makes a silent sound play while its object
 * is selected in the editor's properties state. The chunk holds records without ids, so writing
 * and reading rely on the same record order.
 */
#include "Source/gameplay/managers/tSoundObjectManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/UserInterface/tOverlayTexts.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/soundsystem/kzSoundObject.h"

#include <algorithm>

namespace {

// The time step for updates a record triggers itself, outside the normal frame.
constexpr float kFrameStep = 1.0f / 60.0f;
// The sound object's volume factor per unit of the editor's volume.
constexpr float kVolumeFactor = 0.5f;
// The event parameter a key-off sound is released through.
constexpr const char* kKeyOffParameter = "function";
// Old sound ids and the parameter counts their records carry (version 1).
constexpr uint32_t kRenamedSound = 0xC710622Cu;
constexpr uint32_t kRenamedSoundNew = 0xC86FAE55u;
constexpr uint32_t kSingleParameterSound = 0x217861B6u;
// The editor's object-properties state.
constexpr int32_t kPropertiesState = 2;

bool isSoundType(uint32_t type)
{
    return type == librarytypes::kLoopingSound || type == librarytypes::kOneShotSound;
}

} // namespace

// ---- Record ----

SoundObjectRecord::SoundObjectRecord(SoundObjectManager& manager, kz::BaseObject* object)
    : m_manager(manager), m_object(object)
{
    findSoundObject();
}

// Takes the first sound object in the tree. m_sound stays null when there is none, so its users
// have to check it. Has to run again whenever the tree changes, as convertType does.
void SoundObjectRecord::findSoundObject()
{
    m_sound = nullptr;
    objectkinds::forEachInTree(m_object, [this](kz::BaseObject* o) {
        if (m_sound == nullptr && objectkinds::isGraphicsKind(o, kz::OBJECT_TYPE_SOUND))
            m_sound = dynamic_cast<SoundObject*>(o);
    });
}

// Makes the sound always active for the duration of the step and then restores the previous
// setting, so the user's static choice survives. Without a sound object the step is not run at
// all, which is why the lambdas passed in use m_sound unchecked.
template <typename Step>
void SoundObjectRecord::withStatic(Step step)
{
    if (m_sound == nullptr)
        return;
    const bool wasStatic = m_sound->isAlwaysActive();
    m_sound->setAlwaysActive(true);
    step();
    m_sound->setAlwaysActive(wasStatic);
}

// Needs a sound object; called only from inside withStatic, which ensures it.
void SoundObjectRecord::stepOnce()
{
    m_sound->update(kFrameStep);
}

// The sound comes first because it sets the definition that isLooping and the parameters are read
// from.
void SoundObjectRecord::initDefault()
{
    const bool loopingType = TrackLoader::typeIdOf(m_object) == librarytypes::kLoopingSound;
    setSound(loopingType ? SoundObjectManager::kDefaultLoopingSound : SoundObjectManager::kDefaultOneShotSound, false);
    setVolume(1.0f);
    setPitch(0.0f);
    // A looping sound starts enabled, while a one-shot sound stays hidden until it is played.
    setEnabled(isLooping(), true);
    setStatic(false);
    resetParameters();
}

// Setting the same sound id gives both records the same parameter list, so the values can be
// copied by index. It has to come first, since it resets the parameters.
void SoundObjectRecord::initCopy(const SoundObjectRecord& source)
{
    setSound(source.getSoundId(), false);
    setVolume(source.getVolume());
    setPitch(source.getPitch());
    setEnabled(source.isEnabled(), true);
    setStatic(source.isStatic());
    for (int32_t i = 0; i < getParameterCount(); ++i)
        if (!getParameterEventName(i).isEmpty())
            setParameter(i, source.getParameter(i));
}

// An unknown id falls back to the default looping sound, so the record may end up with another id
// than the one asked for. The definition is set even without a sound object. keepSilent only
// leaves out the play call at the end.
void SoundObjectRecord::setSound(uint32_t id, bool keepSilent)
{
    m_definition = m_manager.findPlayableSound(id);
    m_keyOff = AudioCollection::hasKeyOff(m_definition);
    if (m_sound == nullptr)
        return;
    // Without a definition the event path stays empty and the object plays nothing.
    m_sound->setEventName(m_manager.buildEventPath(m_definition).getData());
    // Loads the new event at once, whatever the listener's distance.
    withStatic([this] { stepOnce(); });
    // Comes after the step above, because a parameter without a default in the collection takes
    // its value from the loaded event.
    resetParameters();
    if (!keepSilent)
        play();
}

void SoundObjectRecord::resetParameters()
{
    for (int32_t i = 0; i < getParameterCount(); ++i) {
        const kz::String name = getParameterEventName(i);
        if (name.isEmpty())
            continue;
        // The collection's default wins, then the value the sound object reports, then 0.
        float value = 0.0f;
        if (!getParameterDefault(i, value))
            value = m_sound != nullptr ? m_sound->getParameter(name.getData()) : 0.0f;
        setParameter(i, value);
    }
}

// Releasing the sources makes the sound begin anew, and the forced step starts it at once, even
// when the listener is far away.
void SoundObjectRecord::play()
{
    withStatic([this] {
        m_sound->removeFlag(kz::OBJECT_FLAG_HIDE);
        m_sound->releaseSources();
        stepOnce();
    });
}

// Unlike play, leaves the actual start to the next regular update and does not override the active
// state.
void SoundObjectRecord::start()
{
    if (m_sound == nullptr)
        return;
    m_sound->removeFlag(kz::OBJECT_FLAG_HIDE);
    m_sound->releaseSources();
}

// A key-off sound is released through its event parameter and its hide flag is left alone. Any
// other sound is silenced by hiding it, which play, start and setEnabled(true) undo.
void SoundObjectRecord::stop()
{
    if (m_sound == nullptr)
        return;
    if (m_keyOff)
        m_sound->keyOffParameter(kKeyOffParameter);
    else
        m_sound->addFlag(kz::OBJECT_FLAG_HIDE);
}

bool SoundObjectRecord::isPlaying() const
{
    return m_sound != nullptr && m_sound->isPlaying();
}

// m_enabled is the setting that gets saved. It is kept apart from the hide flag because play and
// stop change the flag without changing the setting.
void SoundObjectRecord::setEnabled(bool enabled, bool restart)
{
    m_enabled = enabled;
    if (m_sound == nullptr)
        return;
    if (enabled)
        m_sound->removeFlag(kz::OBJECT_FLAG_HIDE);
    else
        m_sound->addFlag(kz::OBJECT_FLAG_HIDE);
    if (restart)
        m_sound->releaseSources();
}

float SoundObjectRecord::getVolume() const
{
    // Undoes the factor applied by setVolume: an editor volume of 1 is 0.5 in the sound object and
    // reads back as 1.
    return m_sound != nullptr ? m_sound->getVolume() / kVolumeFactor : 0.0f;
}

void SoundObjectRecord::setVolume(float volume)
{
    if (m_sound != nullptr)
        m_sound->setVolume(volume * kVolumeFactor);
    preview();
}

float SoundObjectRecord::getPitch() const
{
    return m_sound != nullptr ? m_sound->getPitchOffset() : 0.0f;
}

void SoundObjectRecord::setPitch(float pitch)
{
    if (m_sound != nullptr)
        m_sound->setPitchOffset(pitch);
    preview();
}

// The setting lives only in the sound object's active flag, so withStatic must put the flag back.
bool SoundObjectRecord::isStatic() const
{
    return m_sound != nullptr && m_sound->isAlwaysActive();
}

void SoundObjectRecord::setStatic(bool on)
{
    if (m_sound != nullptr)
        m_sound->setAlwaysActive(on);
}

bool SoundObjectRecord::isLooping() const
{
    return AudioCollection::isLooping(m_definition);
}

// Gives the id of the definition in use; after a fallback that is the default sound, and it is
// also what gets saved.
uint32_t SoundObjectRecord::getSoundId() const
{
    return AudioCollection::soundId(m_definition);
}

uint32_t SoundObjectRecord::getCategoryId() const
{
    return AudioCollection::categoryId(m_definition);
}

void SoundObjectRecord::setCategory(uint32_t categoryId, bool looping)
{
    // A category without a sound of the kind leaves the sound as it is.
    kz::DynamicArray<AudioCollection::Listed> sounds;
    m_manager.listSounds(categoryId, looping, sounds);
    if (sounds.getCount() > 0)
        setSound(sounds[0].id, false);
}

uint32_t SoundObjectRecord::getCategoryDefaultSound() const
{
    kz::DynamicArray<AudioCollection::Listed> sounds;
    const kz::DBValue* loop = AudioCollection::value(m_definition, "loop");
    // A definition without a "loop" value counts as not looping. The result is 0 when the category
    // has no sound of that kind.
    m_manager.listSounds(getCategoryId(), loop != nullptr && loop->getUInt() == 1, sounds);
    return sounds.getCount() > 0 ? sounds[0].id : 0u;
}

int32_t SoundObjectRecord::getParameterCount() const
{
    return AudioCollection::parameterCount(m_definition);
}

kz::String SoundObjectRecord::getParameterLabel(int32_t index) const
{
    return AudioCollection::text(AudioCollection::parameter(m_definition, index), "name");
}

// The name the event knows the parameter by, as opposed to the label. An empty one means there is
// nothing to set: getParameter then gives 0 and setParameter passes nothing on.
kz::String SoundObjectRecord::getParameterEventName(int32_t index) const
{
    return AudioCollection::text(AudioCollection::parameter(m_definition, index), "value");
}

float SoundObjectRecord::getParameterMin(int32_t index) const
{
    const kz::DBValue* value = AudioCollection::value(AudioCollection::parameter(m_definition, index), "rangemin");
    return value != nullptr ? value->getFloat() : 0.0f;
}

float SoundObjectRecord::getParameterMax(int32_t index) const
{
    const kz::DBValue* value = AudioCollection::value(AudioCollection::parameter(m_definition, index), "rangemax");
    return value != nullptr ? value->getFloat() : 0.0f;
}

// Leaves value untouched when there is no default, so the caller can tell the cases apart by the
// result.
bool SoundObjectRecord::getParameterDefault(int32_t index, float& value) const
{
    const kz::DBValue* found =
        AudioCollection::value(AudioCollection::parameter(m_definition, index), "defaultValue");
    if (found != nullptr)
        value = found->getFloat();
    return found != nullptr;
}

void SoundObjectRecord::setParameter(int32_t index, float value)
{
    const kz::String name = getParameterEventName(index);
    if (!name.isEmpty() && m_sound != nullptr)
        m_sound->setParameter(name.getData(), value);
    preview();
}

float SoundObjectRecord::getParameter(int32_t index) const
{
    const kz::String name = getParameterEventName(index);
    return !name.isEmpty() && m_sound != nullptr ? m_sound->getParameter(name.getData()) : 0.0f;
}

void SoundObjectRecord::preview()
{
    // The isPlaying test keeps a running sound from starting over with each change of a slider.
    // The check is made on the root track object.
    if (m_sound != nullptr && !isPlaying() && m_manager.isPreviewed(GameUtils::getTrackObjectRoot(m_object)))
        play();
}

void SoundObjectRecord::write(kz::ByteWriter& out) const
{
    // The count is one byte: a sound with more user parameters stores the first 255.
    const int32_t count = std::min(getParameterCount(), 255);
    // This is the layout read expects from version 3 on. The volume is in editor units, and the id
    // goes through a signed integer that read casts back without loss.
    out.i32(static_cast<int32_t>(getSoundId())).f32(getVolume()).f32(getPitch()).boolean(m_enabled).boolean(isStatic());
    out.u8(static_cast<uint8_t>(count));
    // A parameter without an event name still writes a 0, so the values keep their positions.
    for (int32_t i = 0; i < count; ++i)
        out.f32(getParameter(i));
}

// Consumes every value the record announces, so the next record starts at the right place. Stops
// at the first failed read without applying it.
void SoundObjectRecord::readValues(kz::ByteReader& in, int32_t count)
{
    for (int32_t i = 0; i < count && in.ok(); ++i) {
        const float value = in.f32();
        if (in.ok())
            setParameter(i, value);
    }
}

// Version 0 holds id, volume and pitch. Version 1 adds the enabled flag and parameter values
// without a count, version 2 a count byte before them, and version 3 the static flag ahead of the
// count.
void SoundObjectRecord::read(kz::ByteReader& in, int32_t version)
{
    uint32_t id = static_cast<uint32_t>(in.i32());
    int32_t count = 0;
    // The number of values has to be worked out from the id here. The lookup avoids
    // findPlayableSound, whose fallback would give an unknown id the parameter count of the
    // default sound.
    if (version == 1) {
        if (id == kRenamedSound) {
            id = kRenamedSoundNew;
            count = 2;
        } else {
            // An id the collection does not hold carries no values.
            count = id == kSingleParameterSound ? 1 : AudioCollection::childCount(m_manager.findSoundDefinition(id));
        }
    }
    if (!in.ok())
        return;
    // Has to precede setSound: a type change replaces the sound object the record points to, and
    // the event must go to the new one.
    if (version <= 1)
        m_manager.convertType(*this, m_manager.findPlayableSound(id));
    // Loading a track must not start each sound as its record is read. The values below follow
    // because setSound resets the parameters.
    setSound(id, true);
    const float volume = in.f32();
    const float pitch = in.f32();
    if (!in.ok())
        return;
    setVolume(volume);
    setPitch(pitch);
    if (version == 0)
        return;
    const bool enabled = in.boolean();
    if (!in.ok())
        return;
    setEnabled(enabled, true);
    if (version >= 3) {
        const bool isStaticSound = in.boolean();
        if (in.ok())
            setStatic(isStaticSound);
    }
    // Version 1 keeps the count worked out above.
    if (version >= 2)
        count = in.u8();
    if (in.ok())
        readValues(in, count);
}

// The editor's label with the localised "name" of the sound at the sound object, size 3.5, as the
// object's first label.
void SoundObjectRecord::drawName()
{
    constexpr float kNameSize = 3.5f;
    const kz::String name = AudioCollection::text(m_definition, "name");
    if (m_object == nullptr || name.getLength() == 0)
        return;
    addOverlayText(getObjectWorldPosition(m_object, false), kNameSize, overlayLabelId(m_object, 0), name.getData());
}

// ---- Manager ----

SoundObjectManager::SoundObjectManager(Track& track) : m_track(track), m_collection(AudioCollection::load())
{
}

SoundObjectManager::~SoundObjectManager() = default;

// Objects of other types get no record and give null. A source without a record of its own is
// treated like no source, and the new record starts from the defaults. The collection takes over
// the record.
SoundObjectRecord* SoundObjectManager::addObject(kz::BaseObject* object, kz::BaseObject* source)
{
    if (object == nullptr || !isSoundType(TrackLoader::typeIdOf(object)))
        return nullptr;
    auto* record = new SoundObjectRecord(*this, object);
    if (const SoundObjectRecord* original = source != nullptr ? findSound(source) : nullptr)
        record->initCopy(*original);
    else
        record->initDefault();
    return m_records.store(object, record);
}

void SoundObjectManager::removeObject(kz::BaseObject* object)
{
    m_records.remove(object);
}

SoundObjectRecord* SoundObjectManager::findSound(kz::BaseObject* object) const
{
    return m_records.find(object);
}

// Nothing in the chunk tells which object a record belongs to. readChunk has to walk the same
// objects in the same order.
void SoundObjectManager::writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    for (const SoundObjectRecord* record : m_records)
        if (objects.isSaved(record->getObject()))
            record->write(out);
}

void SoundObjectManager::readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    if (version < 0)
        return;
    for (SoundObjectRecord* record : m_records) {
        // After a failed read the position in the chunk is lost, so the remaining records keep
        // what they have.
        if (!in.ok())
            return;
        // A skipped object consumes nothing, just as an unsaved one wrote nothing.
        if (objects.isLoaded(record->getObject()))
            record->read(in, version);
    }
}

void SoundObjectManager::drawNames()
{
    for (SoundObjectRecord* record : m_records)
        record->drawName();
}

// Null only when the default looping sound is missing from the collection as well.
const kz::DBNode* SoundObjectManager::findPlayableSound(uint32_t id) const
{
    const kz::DBNode* sound = m_collection.findSound(id);
    return sound != nullptr ? sound : m_collection.findSound(kDefaultLoopingSound);
}

// Brings the object's library type in line with the kind of its sound: a looping sound on a
// one-shot object turns it into a looping one. Does nothing when they already agree.
void SoundObjectManager::convertType(SoundObjectRecord& record, const kz::DBNode* sound)
{
    // Without a sound the kind is not known, and the object keeps the type the file gave it.
    if (sound == nullptr)
        return;
    kz::BaseObject* object = record.getObject();
    const uint32_t wanted =
        AudioCollection::isLooping(sound) ? librarytypes::kLoopingSound : librarytypes::kOneShotSound;
    if (TrackLoader::typeIdOf(object) == wanted)
        return;
    // The icon of the old type goes first.
    if (Editor* editor = Editor::current())
        editor->unlinkEditorIcon(object);
    m_track.changeObjectType(object, wanted, 1, false);
    // The old pointer must not be used after the type change, so the sound object is looked up
    // again.
    record.findSoundObject();
    m_track.createEditorIcons(object);
}

bool SoundObjectManager::isPreviewed(kz::BaseObject* object) const
{
    Editor* editor = Editor::current();
    // The null checks come first because the state type and the selection are read through the
    // editor.
    return m_track.isEditorGameState() && editor != nullptr && editor->getState() != nullptr &&
           editor->getStateType() == kPropertiesState && editor->getSelection().contains(object);
}
