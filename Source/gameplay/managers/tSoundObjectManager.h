#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/managers/tAudioCollection.h"
#include "Source/gameplay/managers/tObjectRecordList.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>

class CameraRecordObjects;
class SoundObjectManager;
class Track;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
class DBNode;
namespace graphics::engine {
class SoundObject;
}
} // namespace kz

// One placed sound object: the sound of the collection it plays, whether it is enabled, and the
// sound object under the track object that plays it. Volume, pitch, the static flag and the
// parameter values live in the sound object; a disabled record keeps its sound object hidden.
class SoundObjectRecord {
public:
    using SoundObject = kz::graphics::engine::SoundObject;

    SoundObjectRecord(SoundObjectManager& manager, kz::BaseObject* object);

    kz::BaseObject* getObject() const { return m_object; }
    SoundObject* getSoundObject() const { return m_sound; }
    const kz::DBNode* getDefinition() const { return m_definition; }
    // The first sound object under the track object (again, after the object was rebuilt).
    void findSoundObject();

    // A new object: its kind's default sound at editor volume 1 and pitch 0, enabled when the
    // sound loops, not static, the parameters at their defaults.
    void initDefault();
    // An object copied from another: the source's sound and settings.
    void initCopy(const SoundObjectRecord& source);

    // The sound of the id (the fallback sound when the id is unknown) with its parameters at their
    // defaults; unless keepSilent, the sound starts at once.
    void setSound(uint32_t id, bool keepSilent);
    void play();
    void start();
    // A key-off sound plays out its release; any other is hidden.
    void stop();
    bool isPlaying() const;
    void setEnabled(bool enabled, bool restart);
    bool isEnabled() const { return m_enabled; }
    bool hasKeyOff() const { return m_keyOff; }

    // The editor's volume: the sound object's factor is half of it.
    float getVolume() const;
    void setVolume(float volume);
    float getPitch() const;
    void setPitch(float pitch);
    bool isStatic() const;
    void setStatic(bool on);
    bool isLooping() const;
    uint32_t getSoundId() const;
    uint32_t getCategoryId() const;
    void setCategory(uint32_t categoryId, bool looping);
    uint32_t getCategoryDefaultSound() const;

    // User parameters of the sound; out-of-range indices give empty names, 0 and no default.
    int32_t getParameterCount() const;
    kz::String getParameterLabel(int32_t index) const;
    kz::String getParameterEventName(int32_t index) const;
    float getParameterMin(int32_t index) const;
    float getParameterMax(int32_t index) const;
    bool getParameterDefault(int32_t index, float& value) const;
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index) const;

    void write(kz::ByteWriter& out) const;
    // The fields of the chunk version; versions 0 and 1 convert the object's type to the kind of
    // the sound.
    void read(kz::ByteReader& in, int32_t version);

    // The sound's localised name at the sound object, for the editor's debug pass.
    void drawName();

private:
    // Runs the step with the static flag forced on, then restores it.
    template <typename Step>
    void withStatic(Step step);
    // The sound object's update of one frame.
    void stepOnce();
    // Plays when the editor shows this object's properties and it is silent.
    void preview();
    // Each user parameter with an event name at its default, or its current value.
    void resetParameters();
    void readValues(kz::ByteReader& in, int32_t count);

    SoundObjectManager& m_manager;
    kz::BaseObject* m_object;
    SoundObject* m_sound = nullptr;
    const kz::DBNode* m_definition = nullptr;
    bool m_enabled = false;
    bool m_keyOff = false;
};

// The track's sound objects (looping and one-shot) and the audio collection they play from.
class SoundObjectManager {
public:
    static constexpr uint32_t kDefaultLoopingSound = 0x9BDA0FCEu;
    static constexpr uint32_t kDefaultOneShotSound = 0xA47B2392u;
    // The highest chunk version written.
    static constexpr int32_t kChunkVersion = 3;

    // Reads the audio collection.
    explicit SoundObjectManager(Track& track);
    ~SoundObjectManager();
    SoundObjectManager(const SoundObjectManager&) = delete;
    SoundObjectManager& operator=(const SoundObjectManager&) = delete;

    // A sound object gets a record: a copy of the source's when it has one, else the defaults.
    SoundObjectRecord* addObject(kz::BaseObject* object, kz::BaseObject* source);
    void removeObject(kz::BaseObject* object);
    SoundObjectRecord* findSound(kz::BaseObject* object) const;
    const kz::List<SoundObjectRecord*>& getRecords() const { return m_records.list(); }

    const AudioCollection& getCollection() const { return m_collection; }
    const kz::DBNode* findSoundDefinition(uint32_t id) const { return m_collection.findSound(id); }
    kz::String buildEventPath(const kz::DBNode* sound) const { return m_collection.buildEventPath(sound); }
    void listCategories(bool looping, kz::DynamicArray<AudioCollection::Listed>& categories) const
    {
        m_collection.listCategories(looping, categories);
    }
    void listSounds(uint32_t categoryId, bool looping, kz::DynamicArray<AudioCollection::Listed>& sounds) const
    {
        m_collection.listSounds(categoryId, looping, sounds);
    }

    // One record per record whose object the save stores, in list order.
    void writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    // The records of the objects this load created, in list order.
    void readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

    // Editor debug pass: every record's name.
    void drawNames();

    // The sound of the id, else the fallback sound; null when the collection has neither.
    const kz::DBNode* findPlayableSound(uint32_t id) const;
    // The old files' sound objects take the type of their sound's kind (looping or one-shot).
    void convertType(SoundObjectRecord& record, const kz::DBNode* sound);
    // Whether the editor shows the properties of the object in its selection.
    bool isPreviewed(kz::BaseObject* object) const;

private:

    Track& m_track;
    AudioCollection m_collection;
    ObjectRecordList<SoundObjectRecord> m_records;
};
