/*
 * Drives a Track against a scripted sound service and checks how gameplay sounds start, follow
 * objects, hold each other back and end. Sources are numbered from 1 in the order they are made,
 * and the service logs each call with that number, so "1 delete" means that the first source was
 * deleted. Placed sounds carry the auto-release flag and are deleted here by the test, while
 * sounds attached to an object belong to the track. The track deletes an attached source when its
 * event has stopped, when another object sound replaces it, or when the track itself goes.
 */
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/soundsystem/kzSoundObject.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/SoundDoubles.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace track_sounds_test {

using kz::Vector3;
using kz::graphics::engine::DummyObject;
using kz::soundsystem::Source;
using zvtest::ScriptedSoundSystem;

// A source's event hash is taken from the whole string, "Zone/" included, so an id for
// startSoundEvent is made by hashing the full name.
constexpr const char* kHorn = "Zone/Horn";
constexpr const char* kOther = "Zone/Bell";

// Service 36 holds a scripted sound service that knows two events; the track is destroyed before
// the service.
class TrackSounds : public ::testing::Test {
protected:
    TrackSounds()
    {
        sound.addEvent(kHorn);
        sound.addEvent(kOther);
        // Members are initialised before this body runs, so the track has already been constructed
        // when the service is registered.
        kz::registerService(&sound, kz::ServiceSoundSystem);
    }
    ~TrackSounds() override
    {
        // Deleting the track deletes its attached sources. Left to member destruction, that would
        // happen only after the service had been unregistered.
        track.reset();
        kz::unregisterService(kz::ServiceSoundSystem);
    }

    // The caller owns the one reference the new object starts with and has to release it.
    DummyObject* objectAt(const Vector3<float>& position)
    {
        auto* object = new DummyObject();
        object->setPosition(position);
        object->updateTransformMatrix();
        return object;
    }
    // A source the sound service would delete itself once stopped (the double leaves it to us).
    static void releaseAutoSource(Source* source)
    {
        // On failure this returns from the helper alone. The calling test goes on, but the lines
        // below never touch a null source.
        ASSERT_NE(source, nullptr);
        EXPECT_NE(source->getFlags() & Source::FlagAutoRelease, 0u);
        delete source;
    }

    kz::ServiceRegistry registry;
    ScriptedSoundSystem sound;
    std::unique_ptr<Track> track = std::make_unique<Track>();
};

TEST_F(TrackSounds, StartedEventsPlayAtTheirPlaceWithTheirVolumeAndReleaseThemselves)
{
    const Vector3<float> place(1.0f, 2.0f, 3.0f);
    // The 0.5 given here is the volume that must come back in the log as a parameter of source 1.
    Source* source = track->playSoundAt("Zone", kz::HashKey(kHorn, true), place, 50.0f, 0.5f, 1);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getState(), Source::StatePlaying);
    EXPECT_EQ(source->getEventHash(), static_cast<int32_t>(kz::hashString(kHorn)));
    EXPECT_EQ(source->getPosition().x, 1.0f);
    EXPECT_EQ(source->getPosition().z, 3.0f);
    // Parameters are logged under the hash of their name, not the name itself.
    EXPECT_EQ(sound.log().count("1 setParameter " + std::to_string(kz::hashString("Volume")) + " 0.5"), 1);
    releaseAutoSource(source);

    // Event id -1 and unknown names start nothing, and make no source.
    EXPECT_EQ(track->startSoundEvent(-1, place, 50.0f, 1.0f, 1), nullptr);
    EXPECT_EQ(track->playSoundAt("Zone", kz::HashKey("Zone/Nothing", true), place, 50.0f, 1.0f, 1), nullptr);
    EXPECT_EQ(sound.createdSources(), 1);
}

TEST_F(TrackSounds, WithoutAnActiveSoundServiceNothingStarts)
{
    DummyObject* object = objectAt(Vector3<float>());
    // Tries the four ways of starting a sound; the label tells in a failure message which of the
    // two setups was active.
    const auto expectNothingStarts = [&](const char* how) {
        const int32_t id = static_cast<int32_t>(kz::hashString(kHorn));
        EXPECT_EQ(track->startSoundEvent(id, Vector3<float>(), 50.0f, 1.0f, 1), nullptr) << how;
        EXPECT_EQ(track->playSoundAt("Zone", kz::HashKey(kHorn, true), Vector3<float>(), 50.0f, 1.0f, 1), nullptr)
            << how;
        EXPECT_EQ(track->playObjectSound("Zone", kz::HashKey(kHorn, true), object, 50.0f, 1.0f, 0), nullptr) << how;
        // This call asks for a mute of 60 frames. As no sound starts, the mute count read below
        // has to stay 0.
        EXPECT_EQ(track->playObjectSoundEvent("Zone", kHorn, object, 50.0f, 1.0f, 0, 60), nullptr) << how;
        EXPECT_EQ(track->getAttachedSoundCount(), 0) << how;
        // A start that gave nothing does not mute the next one.
        EXPECT_EQ(track->getObjectSoundsMuted(), 0) << how;
    };
    // Two separate conditions are covered: a service that is registered but not initialised, and
    // no registered service.
    sound.setInitialised(false);
    expectNothingStarts("silent service");
    sound.setInitialised(true);
    kz::unregisterService(kz::ServiceSoundSystem);
    expectNothingStarts("no service");
    EXPECT_EQ(sound.createdSources(), 0);
    // The count is the test's own reference, so the failed starts have left none behind on the
    // object.
    EXPECT_EQ(object->getReferenceCount(), 1);
    object->release();
}

TEST_F(TrackSounds, AttachedSoundFollowsItsObjectUntilItStopsAndOnlyTheTrackDeletesIt)
{
    DummyObject* object = objectAt(Vector3<float>(5.0f, 0.0f, 0.0f));
    Source* source = track->playObjectSound("Zone", kz::HashKey(kHorn, true), object, 50.0f, 1.0f, 0);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getFlags() & Source::FlagAutoRelease, 0u);
    EXPECT_TRUE(track->hasAttachedSound(object));
    // One reference is the test's, the other was taken by the attached sound.
    EXPECT_EQ(object->getReferenceCount(), 2);
    // The caller lets go of the object; the sound's reference keeps it alive.
    object->release();

    for (int step = 1; step <= 3; ++step) {
        object->setPosition(Vector3<float>(5.0f, static_cast<float>(step), 0.0f));
        track->updateAttachedSounds();
        // The source follows only when updateAttachedSounds runs; y reads 1, 2 and 3 in turn.
        EXPECT_EQ(source->getPosition().y, static_cast<float>(step));
    }
    EXPECT_EQ(sound.log().count("1 delete"), 0);

    // The event ended: the next world step drops the sound, its source and the last reference.
    source->stop();
    // The source and the object are both gone after this call, so the checks below go through the
    // track and the service instead of the old pointers.
    track->updateAttachedSounds();
    EXPECT_EQ(sound.log().count("1 delete"), 1);
    EXPECT_EQ(track->getAttachedSoundCount(), 0);
    EXPECT_EQ(sound.source(1), nullptr);
}

TEST_F(TrackSounds, TeardownDeletesAttachedSourcesAndReleasesTheirObjects)
{
    DummyObject* object = objectAt(Vector3<float>());
    ASSERT_NE(track->playObjectSound("Zone", kz::HashKey(kHorn, true), object, 50.0f, 1.0f, 0), nullptr);
    // The test keeps its own reference, which lets it read the object's count after the track has
    // gone. The fixture's later reset finds an empty pointer.
    track.reset();
    EXPECT_EQ(sound.log().count("1 delete"), 1);
    EXPECT_EQ(object->getReferenceCount(), 1);
    object->release();
}

TEST_F(TrackSounds, ASecondObjectSoundStopsTheFirst)
{
    DummyObject* first = objectAt(Vector3<float>());
    DummyObject* second = objectAt(Vector3<float>(0.0f, 0.0f, 9.0f));
    // The last argument is a mute of 0 frames. A positive count would refuse the second start and
    // leave the first sound playing.
    ASSERT_NE(track->playObjectSoundEvent("Zone", kHorn, first, 50.0f, 1.0f, 0, 0), nullptr);
    ASSERT_NE(track->playObjectSoundEvent("Zone", kOther, second, 50.0f, 1.0f, 0, 0), nullptr);
    EXPECT_EQ(sound.log().count("1 stop"), 1);
    EXPECT_EQ(sound.log().count("1 delete"), 1);
    EXPECT_FALSE(track->hasAttachedSound(first));
    EXPECT_TRUE(track->hasAttachedSound(second));
    EXPECT_EQ(track->getAttachedSoundCount(), 1);
    EXPECT_EQ(first->getReferenceCount(), 1);
    first->release();
    second->release();
}

// Each digit in the name is replaced by the set number plus 2. Set 0 turns "Engine21" into
// "Engine22" and set 1 turns it into "Engine33", both digits changing; a name without digits is
// played as written.
TEST_F(TrackSounds, EveryDigitOfTheNameNamesTheDrawnSoundSet)
{
    struct Case {
        int32_t set;
        const char* written;
        const char* played;
    };
    const Case cases[] = {
        {0, "Bike1/Engine21_Gear0", "Bike2/Engine22_Gear2"},
        {1, "Bike1/Engine21_Gear0", "Bike3/Engine33_Gear3"},
        {1, "Bike2/Crash", "Bike3/Crash"},
        {1, "Rider/Crash", "Rider/Crash"},
    };
    DummyObject* object = objectAt(Vector3<float>());
    for (const Case& c : cases) {
        // Just the replaced name is made known to the service, so a non-null source already shows
        // that the replacement took place.
        sound.addEvent(c.played);
        TrackTestAccess::setRandomSoundSet(*track, c.set);
        // Cleared for each case so that the loadEvent count covers this start alone.
        sound.log().clear();
        Source* source = track->playObjectSoundEvent("Zone", c.written, object, 50.0f, 1.0f, 0, 0);
        ASSERT_NE(source, nullptr) << c.written;
        EXPECT_EQ(sound.log().count(std::string("loadEvent ") + c.played), 1) << c.written;
        EXPECT_EQ(source->getEventHash(), static_cast<int32_t>(kz::hashString(c.played)));
    }
    object->release();
}

TEST_F(TrackSounds, MuteHoldsOtherObjectSoundsBackForItsFrames)
{
    DummyObject* object = objectAt(Vector3<float>());
    ASSERT_NE(track->playObjectSoundEvent("Zone", kHorn, object, 50.0f, 1.0f, 0, 3), nullptr);
    EXPECT_EQ(track->getObjectSoundsMuted(), 3);
    // The count is 3, 2 and 1 at the three refused starts, and reaches 0 after the last countdown.
    for (int frame = 0; frame < 3; ++frame) {
        // Held back without touching the sound that plays.
        EXPECT_EQ(track->playObjectSoundEvent("Zone", kOther, object, 50.0f, 1.0f, 0, 0), nullptr) << frame;
        EXPECT_EQ(sound.log().count("1 stop"), 0);
        track->countDownObjectSoundMute();
    }
    // At 0 the sound starts and sets a new mute of 60, which refuses the next call until
    // unmuteObjectSounds lifts it without any countdown.
    ASSERT_NE(track->playObjectSoundEvent("Zone", kOther, object, 50.0f, 1.0f, 0, 60), nullptr);
    EXPECT_EQ(track->playObjectSoundEvent("Zone", kHorn, object, 50.0f, 1.0f, 0, 0), nullptr);
    track->unmuteObjectSounds();
    EXPECT_NE(track->playObjectSoundEvent("Zone", kHorn, object, 50.0f, 1.0f, 0, 0), nullptr);
    // The count rests at 0.
    track->countDownObjectSoundMute();
    EXPECT_EQ(track->getObjectSoundsMuted(), 0);
    object->release();
}

TEST_F(TrackSounds, SessionResetStopsTheDefaultCategoryAndTheSoundObjectsSources)
{
    auto* soundObject = new kz::graphics::engine::SoundObject();
    soundObject->setEventName(kOther);
    // One update is enough for the sound object to create its source, which the reset then has to
    // remove.
    soundObject->update(1.0f / 60.0f);
    ASSERT_EQ(soundObject->getSourceCount(), 1);
    track->registerObject(soundObject, true, false);
    ASSERT_TRUE(track->getSoundObjects().contains(soundObject));

    track->resetSoundsForSession();
    EXPECT_EQ(sound.log().count("stopCategory Default"), 1);
    EXPECT_EQ(sound.log().count("stopAllSources 1"), 1);
    EXPECT_EQ(soundObject->getSourceCount(), 0);
    EXPECT_EQ(sound.log().count("1 delete"), 1);
    // Unregistered while the test still holds its reference, so the object is alive during the
    // call.
    track->unregisterObject(soundObject);
    soundObject->release();
}

} // namespace track_sounds_test
