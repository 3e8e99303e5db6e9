/*
 * Follows an object's rumble settings from its record in the track's manager to the motor speeds
 * asked of each controller, and through the saved chunk and back. The fixture puts typed objects
 * on a track, the manager keeps a record for those of the vibration type, and the tests alter
 * records, run an update and read the request for a pad from the track. Chunk tests write to
 * memory and compare with bytes built by hand. The choice of controller is tested apart from any
 * track, as a function of index, active controller and local players.
 */
#include "Source/gameplay/managers/tVibrationObjectManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/ListedRecordObjects.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/gameplay/TypedObjectsTrack.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace vibration_objects_test {

using kz::BaseObject;
using Record = VibrationObjectRecord;

// A record's speed runs from 0 to 1 and is scaled by this for the request, so a speed of 0.5 is
// expected as 32767.5.
constexpr float kFull = 65535.0f;
// The tests need only that this differs from the vibration type.
constexpr uint32_t kOtherType = 0x12345678u;

using ListedObjects = zvtest::ListedRecordObjects;

using Bytes = std::vector<unsigned char>;

Bytes written(const VibrationObjectManager& manager, const CameraRecordObjects& objects)
{
    // The sync comes before the bytes are copied and the writer has ended by then, so the copy is
    // of a finished stream. With nothing written the range is empty and so is the result.
    kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
    {
        kz::ByteWriter out(stream, kz::ByteOrder::Swapped);
        manager.writeChunk(out, objects);
        out.sync();
    }
    return Bytes(stream.getData(), stream.getData() + stream.getSize());
}

// One VIB record as the file holds it.
Bytes recordBytes(bool enabled, float left, float right, int32_t controller)
{
    kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
    {
        kz::ByteWriter out(stream, kz::ByteOrder::Swapped);
        // The order enabled, left, right, controller and the swapped byte order have to match the
        // manager's chunk, since the two are compared byte for byte. No object is named in a
        // record.
        out.boolean(enabled).f32(left).f32(right).i32(controller);
        out.sync();
    }
    return Bytes(stream.getData(), stream.getData() + stream.getSize());
}

// Vibration objects and others, on a track of typed dummy objects.
class VibrationObjects : public zvtest::TypedObjectsTrack {
protected:
    // Runs once the base fixture is built and before a test body adds its first object.
    VibrationObjects() { GameUtils::initObjectKeys(); }

    VibrationObjectManager& manager() { return *m_track->getVibrationObjectManager(); }

    BaseObject* object(uint32_t type = librarytypes::kVibration, BaseObject* source = nullptr)
    {
        return TypedObjectsTrack::object(type, kz::Vector3<float>(), source);
    }
    Record& record(BaseObject* made)
    {
        // Looked up anew on each call, so after a second addObject for the same object this gives
        // the record now in the list, which a reference taken earlier may not be.
        Record* found = manager().findVibration(made);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // The x part is the left motor and the y part the right one.
    kz::Vector2<float> requested(int32_t pad) const { return TrackTestAccess::requestedVibration(*m_track, pad); }

    void readBack(const Bytes& bytes, const ListedObjects& objects, int32_t version)
    {
        kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()), kz::ByteOrder::Swapped);
        manager().readChunk(in, objects, version);
    }
};

TEST_F(VibrationObjects, ANewObjectRumblesBothMotorsAtHalfSpeedOnTheActiveControllerInTheRaceStep)
{
    BaseObject* made = object();
    const Record& fresh = record(made);
    EXPECT_TRUE(fresh.isEnabled());
    EXPECT_EQ(fresh.getControllerIndex(), 0);

    m_track->setState(Track::StateStarted);
    // The manager is reached through the track's own step here, not by a direct update, so the
    // race state has to be set first.
    m_track->updateWorld();
    EXPECT_EQ(requested(0), kz::Vector2<float>(0.5f * kFull, 0.5f * kFull));
    for (int32_t pad = 1; pad < 4; ++pad)
        EXPECT_EQ(requested(pad), kz::Vector2<float>(0.0f, 0.0f)) << pad;

    // Outside the racing states the objects are left alone.
    m_track->stopVibration(false);
    m_track->setState(Track::StateLoaded);
    // The request was cleared just before, so a zero after this step means that nothing was asked
    // for again.
    m_track->updateWorld();
    EXPECT_EQ(requested(0), kz::Vector2<float>(0.0f, 0.0f));
}

TEST_F(VibrationObjects, OnlyVibrationObjectsGetRecordsCopiesTakeTheSourceSettingsAndRemovalEndsTheRumble)
{
    BaseObject* other = object(kOtherType);
    EXPECT_EQ(manager().findVibration(other), nullptr);

    BaseObject* original = object();
    Record& source = record(original);
    // All four settings are moved away from what a new record holds (enabled, 0.5, 0.5, 0), so a
    // copy that merely started fresh would fail each check below.
    source.setEnabled(false);
    source.setMotorSpeed(Record::kMotorLeft, 0.25f);
    source.setMotorSpeed(Record::kMotorRight, 0.75f);
    source.setControllerIndex(2);
    BaseObject* copy = object(librarytypes::kVibration, original);
    const Record& copied = record(copy);
    EXPECT_FALSE(copied.isEnabled());
    EXPECT_EQ(copied.getMotorSpeed(Record::kMotorLeft), 0.25f);
    EXPECT_EQ(copied.getMotorSpeed(Record::kMotorRight), 0.75f);
    EXPECT_EQ(copied.getControllerIndex(), 2);

    // A second record for an object takes the first one's place in the list.
    ASSERT_NE(manager().addObject(original, nullptr), nullptr);
    // Two, not three: the original's replaced record and the copy's.
    ASSERT_EQ(manager().getRecords().getCount(), 2);
    // With no source given the new record starts from the defaults, so the original, disabled
    // above, is enabled again.
    EXPECT_TRUE(record(original).isEnabled());
    EXPECT_EQ(*manager().getRecords().begin(), &record(original));

    remove(original);
    EXPECT_EQ(manager().findVibration(original), nullptr);
    EXPECT_EQ(manager().getRecords().getCount(), 1);
    manager().update();
    EXPECT_EQ(requested(0), kz::Vector2<float>(0.0f, 0.0f)) << "the remaining copy is disabled";

    // Clearing the track removes its objects, and their records with them.
    {
        zvtest::LogCapture quiet;
        m_track->clearTrack();
    }
    EXPECT_EQ(manager().getRecords().getCount(), 0);
    for (BaseObject* made : m_kept)
        made->release();
    // Emptied along with the releases, so that no pointer to a released object stays in the list.
    m_kept.clear();
}

TEST_F(VibrationObjects, SettersClampToTheirRanges)
{
    Record& made = record(object());
    // The setters hold speeds to 0..1 and the index to 0..3. Reading a chunk does not go through
    // this limit: an index of 9 in a file stays 9 in the record.
    made.setMotorSpeed(Record::kMotorLeft, 1.5f);
    made.setMotorSpeed(Record::kMotorRight, -0.5f);
    EXPECT_EQ(made.getMotorSpeed(Record::kMotorLeft), 1.0f);
    EXPECT_EQ(made.getMotorSpeed(Record::kMotorRight), 0.0f);
    made.setControllerIndex(7);
    EXPECT_EQ(made.getControllerIndex(), 3);
    made.setControllerIndex(-2);
    EXPECT_EQ(made.getControllerIndex(), 0);
}

TEST_F(VibrationObjects, EnabledObjectsOnOneControllerAddUpForTheFrame)
{
    record(object()).setMotorSpeed(Record::kMotorLeft, 0.5f);
    Record& second = record(object());
    second.setMotorSpeed(Record::kMotorLeft, 0.75f);
    second.setMotorSpeed(Record::kMotorRight, 0.0f);
    record(object()).setEnabled(false);
    // Left is 0.5 + 0.75 = 1.25 and right is 0.5 + 0 = 0.5; the disabled third adds nothing. The
    // sum is passed on above full speed, not cut to 1.
    manager().update();
    EXPECT_FLOAT_EQ(requested(0).x, 1.25f * kFull);
    EXPECT_FLOAT_EQ(requested(0).y, 0.5f * kFull);
}

TEST_F(VibrationObjects, VibrationSwitchedOffInTheOptionsRumblesNothing)
{
    zvtest::StartedGame game(*m_track);
    ProfileStore store;
    PlayerProfileData profile;
    profile.m_options = new OptionsHandler(store);
    // Loaded before the option is set, as a load coming afterwards could put another value over
    // it.
    profile.m_options->ensureLoaded();
    profile.m_options->m_vibration = 0;
    game.game->m_pProfile = &profile;
    object();
    manager().update();
    EXPECT_EQ(requested(0), kz::Vector2<float>(0.0f, 0.0f));
    // The same object with the option on.
    profile.m_options->m_vibration = 1;
    // The option is read at the update, so the existing record rumbles again without being
    // touched.
    manager().update();
    EXPECT_EQ(requested(0), kz::Vector2<float>(0.5f * kFull, 0.5f * kFull));
    // The profile was declared after the game and is destroyed before it, so the game must let go
    // of the pointer first.
    game.game->m_pProfile = nullptr;
}

TEST(VibrationObjectControllers, IndicesPickTheOtherLocalPlayersInAscendingOrder)
{
    // Index 0 is the active controller, even with no players listed; index n is the nth of the
    // others in ascending order, or controller 0 if there is none. With active 1 and players 3, 1,
    // 2 the others are 2 and 3, so index 2 gives 3 and index 3 gives 0.
    struct Case {
        int32_t index;
        int32_t active;
        std::vector<int32_t> players;
        int32_t controller;
    };
    const Case cases[] = {
        {0, 0, {}, 0},
        {0, 2, {2, 1}, 2},
        // Index 2 with one other local player: controller 0.
        {2, 0, {0, 1}, 0},
        {1, 0, {0, 1}, 1},
        // Sorted by controller number, the active user's left out.
        {1, 1, {3, 1, 2}, 2},
        {2, 1, {3, 1, 2}, 3},
        {3, 1, {3, 1, 2}, 0},
        {1, 0, {3, 0, 2}, 2},
        {3, 0, {3, 0, 2, 1}, 3},
        // Outside 0..3 (only a file holds such an index): controller 0.
        {4, 1, {3, 1, 2, 0}, 0},
        {-1, 1, {3, 1, 2, 0}, 0},
        {1000, 2, {3, 1, 2, 0}, 0},
    };
    for (const Case& c : cases) {
        kz::DynamicArray<int32_t> players;
        for (int32_t controller : c.players)
            players.pushBack(controller);
        EXPECT_EQ(VibrationObjectManager::controllerOf(c.index, c.active, players), c.controller)
            << "index " << c.index << " active " << c.active;
    }
}

TEST_F(VibrationObjects, TheChunkHoldsTheSavedRecordsInListOrderAndReadsBackTheLoadedOnes)
{
    BaseObject* first = object();
    BaseObject* unsaved = object();
    BaseObject* third = object();
    record(first).setMotorSpeed(Record::kMotorRight, 0.125f);
    record(first).setControllerIndex(1);
    record(unsaved).setEnabled(false);
    record(third).setEnabled(false);
    record(third).setMotorSpeed(Record::kMotorLeft, 1.0f);
    ListedObjects saved;
    // Named in the reverse of the order they were added, yet the expected bytes begin with the
    // first object: the manager's list sets the order. Since records carry no object name, reading
    // relies on that same order.
    saved.objects = {third, first};
    const Bytes bytes = written(manager(), saved);
    Bytes expected = recordBytes(true, 0.5f, 0.125f, 1);
    const Bytes thirdBytes = recordBytes(false, 1.0f, 0.5f, 0);
    expected.insert(expected.end(), thirdBytes.begin(), thirdBytes.end());
    EXPECT_EQ(bytes, expected);

    ListedObjects none;
    EXPECT_TRUE(written(manager(), none).empty()) << "an empty body leaves the chunk out";

    // Read over fresh records of the same objects: only the loaded ones take the fields.
    for (BaseObject* made : {first, unsaved, third})
        manager().addObject(made, nullptr);
    readBack(bytes, saved, 1);
    EXPECT_TRUE(record(third).isEnabled()) << "later versions read nothing";
    readBack(bytes, saved, 0);
    EXPECT_EQ(record(first).getMotorSpeed(Record::kMotorRight), 0.125f);
    EXPECT_EQ(record(first).getControllerIndex(), 1);
    // This object was disabled before the write and then given a fresh record, so being enabled
    // shows that the read passed it over.
    EXPECT_TRUE(record(unsaved).isEnabled());
    EXPECT_FALSE(record(third).isEnabled());
    EXPECT_EQ(record(third).getMotorSpeed(Record::kMotorLeft), 1.0f);
}

TEST_F(VibrationObjects, AFileControllerIndexOutsideTheFourDrivesControllerZeroAndACutRecordChangesNothing)
{
    BaseObject* made = object();
    ListedObjects loaded;
    loaded.objects = {made};
    readBack(recordBytes(true, 0.25f, 1.0f, 9), loaded, 0);
    EXPECT_EQ(record(made).getControllerIndex(), 9) << "kept as the file has it";
    // The index 9 is resolved only here: it lies outside 0..3, so the speeds go to controller 0.
    manager().update();
    EXPECT_EQ(requested(0), kz::Vector2<float>(0.25f * kFull, kFull));

    Bytes cut = recordBytes(false, 0.0f, 0.0f, 2);
    // Two bytes short cuts into the last field, the four-byte index. The flag and speeds before it
    // are whole, yet they must not be applied either.
    cut.resize(cut.size() - 2);
    readBack(cut, loaded, 0);
    EXPECT_TRUE(record(made).isEnabled());
    EXPECT_EQ(record(made).getMotorSpeed(Record::kMotorLeft), 0.25f);
    EXPECT_EQ(record(made).getControllerIndex(), 9);
}

} // namespace vibration_objects_test
