/*
 * Tests the records that the track's sound object manager keeps for looping and one-shot sound
 * objects. A test makes an object through the track fixture, asks the manager for its record,
 * changes the record and then checks both the record and the engine's sound object under it.
 * Playback starts in the sound object's update, so tests that expect a playing sound run one step
 * first. The chunk tests list objects, write or read their records as bytes, and compare these
 * with bodies built field by field. The services must be registered before objects are made and
 * stay registered until the test is over.
 */
#include "Source/gameplay/managers/tSoundObjectManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/soundsystem/kzSoundObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/ListedRecordObjects.h"
#include "tests/Source/gameplay/SoundServicesFixture.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/Source/gameplay/TypedObjectsTrack.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundDoubles.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace sound_objects_test {

using kz::BaseObject;
using kz::graphics::engine::SoundObject;
using Bytes = std::vector<unsigned char>;
using Manager = SoundObjectManager;
using Record = SoundObjectRecord;
using soundtest::kCollection;
using soundtest::SoundServices;

constexpr uint32_t kWind = Manager::kDefaultLoopingSound;
constexpr uint32_t kSplash = Manager::kDefaultOneShotSound;
constexpr uint32_t kRenamedOld = 0xC710622Cu;
constexpr uint32_t kRenamed = 0xC86FAE55u;
constexpr uint32_t kSingle = 0x217861B6u;
constexpr uint32_t kThree = 0x33u;
constexpr float kStep = 1.0f / 60.0f;

// Reads the whole file in binary mode, so line ends arrive unchanged. A file that can't be opened
// gives an empty string and no error, so a wrong path shows up later, as failed lookups in the
// tests that use the text.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Joins the sound services with the track fixture. The order of the bases matters: SoundServices
// is built before the track fixture and destroyed after it, so what it holds outlives the track
// and its objects.
class SoundObjectsBase : public SoundServices, public zvtest::TypedObjectsTrack {
protected:
    // The services go into the track fixture's registry, which exists from here on.
    explicit SoundObjectsBase(const std::string& collection) : SoundServices(collection)
    {
        GameUtils::initObjectKeys();
        kz::registerService(&m_sound, kz::ServiceSoundSystem);
        kz::registerService(&m_library, kz::ServiceObjectCollection);
    }
    ~SoundObjectsBase() override
    {
        // This body runs before either base is destroyed, so the services leave the registry while
        // it and they still exist. They go in the reverse order of their registration.
        kz::unregisterService(kz::ServiceObjectCollection);
        kz::unregisterService(kz::ServiceSoundSystem);
    }

    Manager& manager() { return *m_track->getSoundObjectManager(); }
    // A sound object of the type with its sound object child.
    BaseObject* object(uint32_t type, BaseObject* source = nullptr)
    {
        // The call must name the base class: this method hides the base's method of the same name,
        // so an unqualified call with four arguments would not compile.
        return TypedObjectsTrack::object(type, kz::Vector3<float>(), source, new SoundObject());
    }
    // The object must have a record, because the result is dereferenced. ASSERT_NE can't be used
    // here, as it needs a function returning void. Where no record is expected, tests ask
    // findSound directly.
    Record& record(BaseObject* made)
    {
        Record* found = manager().findSound(made);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    SoundObject& sound(BaseObject* made) { return *record(made).getSoundObject(); }
    // The hide flag is how a switched-off sound shows in the engine's object; the tests check it
    // beside the record's isEnabled().
    static bool hidden(const SoundObject& sound) { return (sound.getFlags() & kz::OBJECT_FLAG_HIDE) != 0; }

    // Gives the bytes writeChunk produces for the listed objects. The byte order has to match the
    // one in readBack and Body, or the comparisons and round trips fail.
    Bytes written(const zvtest::ListedRecordObjects& objects)
    {
        kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
        {
            kz::ByteWriter out(stream, kz::ByteOrder::Swapped);
            manager().writeChunk(out, objects);
            // Must come before the stream's data and size are read, so that anything the writer
            // still holds is included.
            out.sync();
        }
        // Copies the bytes out, because the stream ends with this function.
        return Bytes(stream.getData(), stream.getData() + stream.getSize());
    }
    // Reads the body; true when every byte was used.
    bool readBack(const Bytes& bytes, const zvtest::ListedRecordObjects& objects, int32_t version)
    {
        // The body carries no version number, so the caller passes the version beside the bytes.
        kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()), kz::ByteOrder::Swapped);
        manager().readChunk(in, objects, version);
        // Both checks are needed: ok() catches a read past the end, and remaining() catches a
        // field the reader left behind.
        return in.ok() && in.remaining() == 0;
    }
};

// The body of records as the file holds them.
class Body {
public:
    Body() : m_out(m_stream, kz::ByteOrder::Swapped) {}
    kz::ByteWriter& out() { return m_out; }
    Bytes bytes()
    {
        // Without the sync the copy could lack the last fields written.
        m_out.sync();
        return Bytes(m_stream.getData(), m_stream.getData() + m_stream.getSize());
    }

private:
    // Must stay declared before m_out: members are built in the order of declaration, and the
    // writer's constructor takes this stream.
    kz::MemoryStream m_stream{kz::BaseStream::FLAG_BINARY};
    kz::ByteWriter m_out;
};

// The labels, ids, ranges and event paths expected in the tests on this fixture belong to
// soundtest::kCollection, so a change there has to be matched here.
class SoundObjects : public SoundObjectsBase {
protected:
    SoundObjects() : SoundObjectsBase(kCollection) {}
};

TEST_F(SoundObjects, ANewLoopingObjectPlaysItsDefaultSoundAndANewOneShotStaysSilent)
{
    BaseObject* looping = object(librarytypes::kLoopingSound);
    const Record& loop = record(looping);
    EXPECT_EQ(loop.getSoundId(), kWind);
    EXPECT_TRUE(loop.isEnabled());
    EXPECT_TRUE(loop.hasKeyOff());
    EXPECT_FALSE(hidden(sound(looping)));
    // The sources were released: the sound starts with the next frame.
    sound(looping).update(kStep);
    EXPECT_TRUE(loop.isPlaying());
    EXPECT_EQ(std::string(sound(looping).getEventName().getName().getData()), "Z/Loops/Wind");
    // The record holds the volume on the editor's scale and the sound object gets half of it: 1.0
    // becomes 0.5 here, and 1.6 becomes 0.8 in the tests below.
    EXPECT_FLOAT_EQ(sound(looping).getVolume(), 0.5f);
    EXPECT_FLOAT_EQ(loop.getVolume(), 1.0f);
    EXPECT_FALSE(loop.isStatic());
    // Parameter A starts at its default; B, without one, at the event's current value.
    EXPECT_FLOAT_EQ(loop.getParameter(0), 2.0f);
    EXPECT_FLOAT_EQ(loop.getParameter(1), 0.0f);

    BaseObject* oneShot = object(librarytypes::kOneShotSound);
    const Record& shot = record(oneShot);
    EXPECT_EQ(shot.getSoundId(), kSplash);
    EXPECT_FALSE(shot.isEnabled());
    EXPECT_TRUE(hidden(sound(oneShot)));
    // Even after a frame the hidden one-shot must not play, though its event is already chosen, as
    // the event name below shows.
    sound(oneShot).update(kStep);
    EXPECT_FALSE(shot.isPlaying());
    EXPECT_EQ(std::string(sound(oneShot).getEventName().getName().getData()), "Z/Shots/Splash");

    // Only the two sound types get records.
    BaseObject* other = TypedObjectsTrack::object(0x12345678u, kz::Vector3<float>(), nullptr, new SoundObject());
    EXPECT_EQ(manager().findSound(other), nullptr);
}

TEST_F(SoundObjects, ACopyTakesTheSourcesSoundAndSettingsAndRemovalDropsTheRecord)
{
    BaseObject* original = object(librarytypes::kOneShotSound);
    Record& source = record(original);
    // The sound, volume, static and enabled settings move away from what a new one-shot has, so a
    // setting the copy fails to take over can't pass by being the default.
    source.setSound(kThree, true);
    source.setVolume(1.6f);
    source.setPitch(-0.25f);
    source.setStatic(true);
    source.setEnabled(true, false);
    source.setParameter(1, 0.75f);

    BaseObject* copy = object(librarytypes::kOneShotSound, original);
    const Record& copied = record(copy);
    EXPECT_EQ(copied.getSoundId(), kThree);
    EXPECT_FLOAT_EQ(copied.getVolume(), 1.6f);
    EXPECT_FLOAT_EQ(sound(copy).getVolume(), 0.8f);
    EXPECT_FLOAT_EQ(copied.getPitch(), -0.25f);
    EXPECT_TRUE(copied.isStatic());
    EXPECT_TRUE(copied.isEnabled());
    EXPECT_FLOAT_EQ(copied.getParameter(1), 0.75f);

    // Ends the life of the original's record, so the reference "source" must not be used from here
    // on. The one record left in the count below is the copy's.
    remove(original);
    EXPECT_EQ(manager().findSound(original), nullptr);
    EXPECT_EQ(manager().getRecords().getCount(), 1);
}

TEST_F(SoundObjects, UserParametersSkipTheReservedNamesAndOutOfRangeIndicesAnswerNothing)
{
    const Record& wind = record(object(librarytypes::kLoopingSound));
    ASSERT_EQ(wind.getParameterCount(), 2);
    EXPECT_STREQ(wind.getParameterLabel(0).getData(), "PARAM_A");
    EXPECT_STREQ(wind.getParameterEventName(0).getData(), "a");
    EXPECT_STREQ(wind.getParameterLabel(1).getData(), "PARAM_B");
    EXPECT_STREQ(wind.getParameterEventName(1).getData(), "b");
    EXPECT_FLOAT_EQ(wind.getParameterMin(1), -1.0f);
    EXPECT_FLOAT_EQ(wind.getParameterMax(1), 1.0f);
    // Starts at a value that is not the default, so the 2.0 below must have been written by the
    // call. Parameter 1 has no default, and only the false result tells so.
    float value = -5.0f;
    EXPECT_TRUE(wind.getParameterDefault(0, value));
    EXPECT_FLOAT_EQ(value, 2.0f);
    EXPECT_FALSE(wind.getParameterDefault(1, value));
    // With two parameters the valid indices are 0 and 1: -1 lies just below them, 2 just past them
    // and 9 well outside.
    for (const int32_t index : {-1, 2, 9}) {
        EXPECT_TRUE(wind.getParameterLabel(index).isEmpty()) << index;
        EXPECT_TRUE(wind.getParameterEventName(index).isEmpty()) << index;
        EXPECT_EQ(wind.getParameterMin(index), 0.0f) << index;
        EXPECT_EQ(wind.getParameterMax(index), 0.0f) << index;
        EXPECT_FALSE(wind.getParameterDefault(index, value)) << index;
        EXPECT_EQ(wind.getParameter(index), 0.0f) << index;
    }
}

TEST_F(SoundObjects, StoppingAKeyOffSoundSendsTheKeyOffAndStoppingAnyOtherHidesIt)
{
    const std::string keyOff = " keyOff " + std::to_string(kz::HashKey("function").getHash());
    // Counts the log lines that end in the key-off text for the hash of "function". The line must
    // be longer than that text, so something has to stand in front of it.
    const auto keyOffs = [&] {
        int count = 0;
        for (const std::string& line : m_sound.log().m_lines)
            count += line.size() > keyOff.size() && line.compare(line.size() - keyOff.size(), keyOff.size(), keyOff) == 0;
        return count;
    };
    BaseObject* looping = object(librarytypes::kLoopingSound);
    sound(looping).update(kStep);
    // Drops the lines logged while the sound was made and started, so that the count covers what
    // comes after.
    m_sound.log().clear();
    record(looping).stop();
    EXPECT_EQ(keyOffs(), 1) << ::testing::PrintToString(m_sound.log().m_lines);
    // A key-off sound is not hidden by stop(), in contrast to the one-shot below.
    EXPECT_FALSE(hidden(sound(looping)));

    BaseObject* oneShot = object(librarytypes::kOneShotSound);
    Record& shot = record(oneShot);
    // A new one-shot is hidden; start() shows it, and the update after it makes it play.
    shot.start();
    EXPECT_FALSE(hidden(sound(oneShot)));
    sound(oneShot).update(kStep);
    EXPECT_TRUE(shot.isPlaying());
    shot.stop();
    EXPECT_TRUE(hidden(sound(oneShot)));
    // Still the one key-off of the looping sound, since the log was not cleared in between:
    // stopping the one-shot added none.
    EXPECT_EQ(keyOffs(), 1);
}

TEST_F(SoundObjects, TheCollectionListsCategoriesAndSoundsByKindAndFindsOnlySoundsOfCategoriesWithAPath)
{
    const Manager& sounds = manager();
    kz::DynamicArray<AudioCollection::Listed> categories;
    // The flag picks the kind: false lists categories with one-shot sounds, true those with
    // looping ones.
    sounds.listCategories(false, categories);
    ASSERT_EQ(categories.getCount(), 1);
    EXPECT_STREQ(categories[0].label.getData(), "CAT_SHOTS");
    EXPECT_EQ(categories[0].id, 2u);
    // Emptied by hand, so the counts below hold whether or not a listing call clears its output
    // first.
    categories.clear();
    sounds.listCategories(true, categories);
    ASSERT_EQ(categories.getCount(), 2);
    EXPECT_EQ(categories[0].id, 1u);
    EXPECT_EQ(categories[1].id, 3u);

    kz::DynamicArray<AudioCollection::Listed> listed;
    sounds.listSounds(2, false, listed);
    ASSERT_EQ(listed.getCount(), 3);
    EXPECT_EQ(listed[1].id, kSingle);
    EXPECT_STREQ(listed[2].label.getData(), "THREE");
    listed.clear();
    sounds.listSounds(2, true, listed);
    EXPECT_EQ(listed.getCount(), 0);
    // A sound without "name" is labelled by its id, beside its id.
    sounds.listSounds(3, true, listed);
    ASSERT_EQ(listed.getCount(), 1);
    EXPECT_EQ(listed[0].id, 0x44u);
    // The label is the id in decimal: 0x44 is 4 * 16 + 4 = 68.
    EXPECT_STREQ(listed[0].label.getData(), "68");

    // The same sound was listed just above, yet it can't be found for playing, because its
    // category has no path.
    EXPECT_EQ(sounds.findSoundDefinition(0x44u), nullptr);
    EXPECT_STREQ(sounds.buildEventPath(sounds.findSoundDefinition(kSingle)).getData(), "Z/Shots/Single");

    // Choosing a category plays its first sound of the kind.
    Record& shot = record(object(librarytypes::kOneShotSound));
    // The object is of the one-shot type, but category 1 still gives it the looping sound kWind:
    // the object's type does not limit the choice.
    shot.setCategory(1, true);
    EXPECT_EQ(shot.getSoundId(), kWind);
    EXPECT_EQ(shot.getCategoryId(), 1u);
    EXPECT_EQ(shot.getCategoryDefaultSound(), kWind);
}

// A "name" that is present but reads as no text (raw bytes, "%xx" in the file, or a text that
// starts with a zero byte) lists like none: a sound by its id, a category not at all, so that no
// line of the editor's lists is blank.
TEST(AudioCollectionLabels, ANameWithoutTextCountsAsNone)
{
    // Category 1 holds a sound with a proper name and the right kind, so it can be left out of the
    // list only for its own name. The two sounds of category 2 cover both forms of a name without
    // text.
    std::string text = R"xml(<audiocollection path="Z">
  <category id="1" name="%41%42" path="A"><sound id="5" name="X" path="S" loop="0"/></category>
  <category id="2" name="CAT" path="B"><sound id="6" name="%41" path="S" loop="0"/>
    <sound id="7" name="%00" path="T" loop="0"/></category>
</audiocollection>)xml";
    // The stream works on the string's own buffer and does not own it, so "text" has to outlive
    // the loading.
    kz::MemoryStream in(reinterpret_cast<uint8_t*>(text.data()), static_cast<int>(text.size()),
                        kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    // The collection takes over the loaded tree through the unique_ptr.
    const AudioCollection collection{std::unique_ptr<kz::DBNode>(loader.load(&in))};
    kz::DynamicArray<AudioCollection::Listed> categories;
    collection.listCategories(false, categories);
    ASSERT_EQ(categories.getCount(), 1);
    EXPECT_EQ(categories[0].id, 2u);
    kz::DynamicArray<AudioCollection::Listed> sounds;
    collection.listSounds(2, false, sounds);
    ASSERT_EQ(sounds.getCount(), 2);
    EXPECT_STREQ(sounds[0].label.getData(), "6");
    // Tells a label made from the id apart from a real name that happens to be a number.
    EXPECT_FALSE(sounds[0].named);
    EXPECT_STREQ(sounds[1].label.getData(), "7");
    EXPECT_FALSE(sounds[1].named);
}

TEST_F(SoundObjects, TheChunkStoresTheEditorVolumeAndReadsBackEveryFieldOfVersion3)
{
    BaseObject* looping = object(librarytypes::kLoopingSound);
    // Has a record in the manager but is not in the list given to the writer. The expected bytes
    // hold one record, so a writer that went through all records would fail.
    BaseObject* unsaved = object(librarytypes::kLoopingSound);
    Record& wind = record(looping);
    wind.setVolume(1.6f);
    EXPECT_FLOAT_EQ(sound(looping).getVolume(), 0.8f);
    wind.setPitch(0.5f);
    wind.setStatic(true);
    wind.setEnabled(false, false);
    wind.setParameter(0, 4.0f);
    wind.setParameter(1, -0.5f);
    zvtest::ListedRecordObjects objects;
    objects.objects = {looping};
    const Bytes bytes = written(objects);

    Body expected;
    // The version 3 layout in order: sound id, volume, pitch, enabled, static, a byte with the
    // number of user parameters, then their values. The volume is the editor's 1.6, not the 0.8
    // that the sound object has.
    expected.out().i32(static_cast<int32_t>(kWind)).f32(1.6f).f32(0.5f).boolean(false).boolean(true).u8(2).f32(4.0f).f32(-0.5f);
    EXPECT_EQ(bytes, expected.bytes());
    (void)unsaved;

    // A new object starts with volume 1.0, enabled, not static, and parameters 2.0 and 0.0. The
    // stored values differ from all of these, so they can only come from the read; the sound id
    // alone equals the default.
    BaseObject* loaded = object(librarytypes::kLoopingSound);
    objects.objects = {loaded};
    ASSERT_TRUE(readBack(bytes, objects, Manager::kChunkVersion));
    const Record& read = record(loaded);
    EXPECT_EQ(read.getSoundId(), kWind);
    EXPECT_FLOAT_EQ(read.getVolume(), 1.6f);
    EXPECT_FLOAT_EQ(read.getPitch(), 0.5f);
    EXPECT_TRUE(read.isStatic());
    EXPECT_FALSE(read.isEnabled());
    EXPECT_TRUE(hidden(sound(loaded)));
    EXPECT_FLOAT_EQ(read.getParameter(0), 4.0f);
    EXPECT_FLOAT_EQ(read.getParameter(1), -0.5f);
}

TEST_F(SoundObjects, EveryVersionReadsItsFieldsAndUnknownSoundsFallBack)
{
    struct Case {
        const char* fixture;
        int32_t version;
        // The id expected after the read, which for an unknown sound is the fallback and not the
        // id in the file.
        uint32_t soundId;
        float volume;
        bool enabled;
        bool isStatic;
        float firstValue; // the first user parameter after the read
    };
    // Each row is read into a new looping object, so what a version does not store keeps its
    // starting value. That is why the rows that end on kWind expect 2.0, the default of its first
    // parameter.
    const Case cases[] = {
        // Version 0: an unknown id plays the fallback; nothing after the pitch, so enabled stays
        // as the new looping object had it.
        {"sound_v0", 0, kWind, 1.5f, true, false, 2.0f},
        {"sound_v1_renamed", 1, kRenamed, 0.5f, false, false, 0.25f},
        {"sound_v1_single", 1, kSingle, 1.0f, true, false, 0.5f},
        // A missing sound counts no values.
        {"sound_v1_missing", 1, kWind, 1.0f, true, false, 2.0f},
        // Version 2 leaves static off.
        {"sound_v2", 2, kThree, 1.0f, true, false, 0.25f},
        {"sound_v3", 3, kThree, 1.6f, false, true, 0.25f},
    };
    for (const Case& c : cases) {
        BaseObject* loaded = object(librarytypes::kLoopingSound);
        zvtest::ListedRecordObjects objects;
        objects.objects = {loaded};
        // A failed row is reported under its fixture name and the loop goes on to the remaining
        // rows.
        EXPECT_TRUE(readBack(triggertest::fixture(c.fixture), objects, c.version)) << c.fixture;
        const Record& read = record(loaded);
        EXPECT_EQ(read.getSoundId(), c.soundId) << c.fixture;
        EXPECT_FLOAT_EQ(read.getVolume(), c.volume) << c.fixture;
        EXPECT_EQ(read.isEnabled(), c.enabled) << c.fixture;
        EXPECT_EQ(read.isStatic(), c.isStatic) << c.fixture;
        EXPECT_FLOAT_EQ(read.getParameter(0), c.firstValue) << c.fixture;
    }
}

TEST_F(SoundObjects, Versions0And1GiveTheObjectTheTypeOfItsSoundsKind)
{
    for (const int32_t version : {0, 1}) {
        // Both objects get the type opposite to the sound they will read, so the change is tested
        // in both directions.
        BaseObject* oneShotHoldingLoop = object(librarytypes::kOneShotSound);
        BaseObject* loopHoldingShot = object(librarytypes::kLoopingSound);
        Body body;
        for (const uint32_t id : {kWind, kSplash}) {
            body.out().i32(static_cast<int32_t>(id)).f32(1.0f).f32(0.0f);
            if (version == 1)
                body.out().boolean(true);
            // In version 1 the values follow with no count in front, so the reader has to know
            // their number from the sound. kWind has four here, two more than its user parameters,
            // and kSplash has none; a wrong number would make readBack fail.
            for (int32_t i = 0; version == 1 && id == kWind && i < 4; ++i)
                body.out().f32(0.0f);
        }
        zvtest::ListedRecordObjects objects;
        // The order must match that of the ids above: the first object reads kWind, the second
        // kSplash.
        objects.objects = {oneShotHoldingLoop, loopHoldingShot};
        EXPECT_TRUE(readBack(body.bytes(), objects, version)) << version;
        // The type changes on the same object, and its record must still be found through the same
        // pointer afterwards.
        EXPECT_EQ(TrackLoader::typeIdOf(oneShotHoldingLoop), librarytypes::kLoopingSound) << version;
        EXPECT_EQ(TrackLoader::typeIdOf(loopHoldingShot), librarytypes::kOneShotSound) << version;
        EXPECT_EQ(record(oneShotHoldingLoop).getSoundId(), kWind) << version;
        EXPECT_EQ(record(loopHoldingShot).getSoundId(), kSplash) << version;
    }
}

// Without "audiocollection.xml".
class SoundObjectsWithoutCollection : public SoundObjectsBase {
protected:
    SoundObjectsWithoutCollection() : SoundObjectsBase("") {}
};

TEST_F(SoundObjectsWithoutCollection, EveryLookupFindsNothingAndARecordPlaysNothingAndWritesId0)
{
    EXPECT_EQ(manager().findSoundDefinition(kWind), nullptr);
    kz::DynamicArray<AudioCollection::Listed> listed;
    manager().listCategories(true, listed);
    manager().listSounds(1, true, listed);
    // Both listing calls used this one array, so a zero count covers categories and sounds
    // together.
    EXPECT_EQ(listed.getCount(), 0);

    BaseObject* looping = object(librarytypes::kLoopingSound);
    const Record& silent = record(looping);
    EXPECT_EQ(silent.getDefinition(), nullptr);
    EXPECT_EQ(silent.getParameterCount(), 0);
    EXPECT_FALSE(silent.isPlaying());
    // With a collection a new looping object starts enabled; without a sound to play it does not.
    EXPECT_FALSE(silent.isEnabled());
    zvtest::ListedRecordObjects objects;
    objects.objects = {looping};
    Body expected;
    // Id 0, the starting volume and pitch, both flags off, and a parameter count of 0 with no
    // values after it.
    expected.out().i32(0).f32(1.0f).f32(0.0f).boolean(false).boolean(false).u8(0);
    EXPECT_EQ(written(objects), expected.bytes());
    // An old record keeps its object's type when the kind of its sound is unknown.
    Body old;
    old.out().i32(static_cast<int32_t>(kSplash)).f32(1.0f).f32(0.0f);
    EXPECT_TRUE(readBack(old.bytes(), objects, 0));
    EXPECT_EQ(TrackLoader::typeIdOf(looping), librarytypes::kLoopingSound);
}

// The game's own collection.
class SampleAudioCollection : public SoundObjectsBase {
protected:
    // Reads the real data file from the source tree, so the tests on this fixture fail when its
    // default sounds are renamed or moved.
    SampleAudioCollection() : SoundObjectsBase(fileText(ZV_SOURCE_DIR "/data/audiocollection.xml")) {}
};

TEST_F(SampleAudioCollection, HoldsTheDefaultSoundsOfBothKindsInTheSoundProject)
{
    const Manager& sounds = manager();
    const kz::DBNode* wind = sounds.findSoundDefinition(kWind);
    const kz::DBNode* splash = sounds.findSoundDefinition(kSplash);
    // Stops the test here, since the checks below use both definitions.
    ASSERT_NE(wind, nullptr);
    ASSERT_NE(splash, nullptr);
    EXPECT_STREQ(sounds.buildEventPath(wind).getData(), "ZorvanKVQ/Rider/WindWhistle");
    EXPECT_STREQ(sounds.buildEventPath(splash).getData(), "ZorvanKVQ/EnvironmentCollisions/Water_Splash");
    EXPECT_TRUE(AudioCollection::isLooping(wind));
    EXPECT_TRUE(AudioCollection::hasKeyOff(wind));
    EXPECT_FALSE(AudioCollection::isLooping(splash));
    EXPECT_EQ(AudioCollection::parameterCount(wind), 1);
    // One child more than the parameter count: not every child of a sound counts as a user
    // parameter.
    EXPECT_EQ(AudioCollection::childCount(wind), 2);
    // The event names of the collection are events of the game's sound project.
    const std::string project = fileText(ZV_SOURCE_DIR "/data/sound/zorvankvq.xml");
    // A plain text search, not a parse: quotes, spacing and "name" as the first attribute of an
    // event must stay as written here. An unreadable project file gives empty text and fails all
    // three searches.
    for (const char* event : {"<event name=\"WindWhistle\"", "<event name=\"Water_Splash\"", "name=\"speed\""})
        EXPECT_NE(project.find(event), std::string::npos) << event;
}

} // namespace sound_objects_test
