// The distance data source's driving-line measure for parts of a bike, and the old records that
// name a part of the first local bike.
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/logic/tDataSourceDistance.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"

#include <gtest/gtest.h>

namespace data_source_bike_window_test {

using TriggerSystem::DataSourceDistance;
using V3 = kz::Vector3<float>;

class DataSourceBikeWindow : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below use m_game and m_track. The manager
        // has to exist before movedTo() is called, which goes through it.
        BikeTrackFixture::SetUp();
        GameUtils::initObjectKeys();
        m_game->game->m_pTriggerSystemManager = new TriggerSystemManager(*m_track);
    }
    void TearDown() override
    {
        // Undone in reverse: the manager was built on the track, so it goes before the base
        // tear-down, and the pointer is cleared so that nothing there can reach a deleted manager.
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = nullptr;
        BikeTrackFixture::TearDown();
    }
    // Where the object stands this tick, as an event would have moved it.
    void movedTo(kz::BaseObject* object, const V3& position)
    {
        m_game->game->m_pTriggerSystemManager->modifyObject(
            object, [&](ObjectModification& record) { record.setPosition(position); });
    }
};

// The line runs along +x with samples 0.4 apart from x = -20: x = 50 lies near sample 175.
TEST_F(DataSourceBikeWindow, APartOfTheBikeIsSoughtNearTheBikeUntilItsFlagIsSet)
{
    Bike& bike = localBike(0, 1);
    kz::BaseObject* part = bike.findPart("BikeBody");
    ASSERT_NE(part, nullptr);
    ASSERT_NE(GameUtils::classifyObjectChain(part), 0);
    // The bike is put near index 10 while its part is placed at x = 50, index (50 + 20) / 0.4 =
    // 175. With the flag clear the search stays around the bike and does not get that far; with it
    // set, the part's own place on the line is found.
    BikeTestAccess::setLinePosition(bike, 10, 10.0f);
    bike.clearFlags(1);
    movedTo(part, V3(50, 0, 0));
    EXPECT_LE(DataSourceDistance::drivingLineIndex(part), 31.0f);
    bike.addFlags(1);
    EXPECT_NEAR(DataSourceDistance::drivingLineIndex(part), 175.0f, 2.0f);
}

TEST_F(DataSourceBikeWindow, AVersion5RecordNamesAPartOfTheFirstLocalBike)
{
    Bike& bike = localBike(0, 1);
    kz::BaseObject* part = bike.findPart("BikeBody");
    ASSERT_NE(part, nullptr);
    auto* gate = new kz::graphics::engine::DummyObject();
    gate->setGameData(new TrackObjectData());
    m_gates.push_back(gate);
    DataSourceDistance distance(gate);
    triggertest::TableReferences refs;
    refs.table = {gate};
    // The first index, 0, picks the gate from the table. The second, -2, is no table index; the
    // hash of a part name follows it, and loading resolves that name to the part of the first
    // local bike.
    const triggertest::Bytes body = triggertest::written([](kz::ByteWriter& out) {
        out.u8(3).i16(0).i16(-2).u32(kz::hashString("BikeBody"));
    });
    kz::ByteReader in(body.data(), static_cast<int>(body.size()));
    EXPECT_EQ(distance.load(in, refs, 5), TriggerSystem::ChunkReferences::kOk);
    EXPECT_EQ(distance.getSource(0), gate);
    EXPECT_EQ(distance.getSource(1), part);
}

} // namespace data_source_bike_window_test
