/*
 * Applies bike settings to a bike built over the packed object library and checks that the named
 * parts come with the right kinds. The fixture opens the pack and gives the track a scene object
 * table before the test makes its bike. The test then applies the same settings a second time to
 * see that the new model group takes the place of the first in that table.
 */
#include "Source/gameplay/bike/tBike.h"

#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <gtest/gtest.h>
#include <memory>

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_sample_test {

// The object library of the built data pack (ZV_DATA_PAK), over the physics services, beside a
// track with a scene.
class BikeSample : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body but still run TearDown, where m_bike
        // is then null.
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
    }
    void TearDown() override
    {
        // The bike was built on *m_track, so it goes before the track, and the pack closes after
        // both.
        m_bike.reset();
        m_track.reset();
        m_data.close();
    }

    // Declared first, so it is built before the track and the bike and destroyed after them.
    physicstest::PhysicsServices m_physics;
    zvtest::PackedSampleData m_data;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<Bike> m_bike;
};

TEST_F(BikeSample, SettingsFindEveryPartOfTheSampleBike)
{
    m_bike = std::make_unique<Bike>(*m_track, 0);
    // Capturing starts after the bike is constructed, so the count below covers setBikeSettings
    // alone.
    zvtest::LogCapture log;
    m_bike->setBikeSettings(4, BikeGear());
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "lacks the parts"), 0) << text;
    struct Case {
        const char* name;
        uint8_t type;
        uint8_t subType;
    };
    const Case parts[] = {
        {"SceneObject", kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SCENE},
        {"BikeDummy", kz::OBJECT_TYPE_GRAPHICS, 0},
        {"RiderDummy", kz::OBJECT_TYPE_GRAPHICS, 0},
        {"frontlight_spot", kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT},
    };
    for (const Case& c : parts) {
        kz::BaseObject* part = m_bike->findPart(c.name);
        ASSERT_NE(part, nullptr) << c.name;
        EXPECT_EQ(part->getType(), c.type) << c.name;
        // A subtype of 0 in the table means that the subtype is not checked.
        if (c.subType != 0) {
            EXPECT_EQ(part->getSubType(), c.subType) << c.name;
        }
    }
    for (const char* name : {"BikeBody", "Head", "Spine1", "Spine2", "FrontWheel", "BackWheel", "BackSuspension",
                             "RightHand", "LeftHand", "RightUpperArm", "LeftUpperArm"})
        EXPECT_TRUE(kz::BulletObject::isBulletObject(m_bike->findPart(name))) << name;
    EXPECT_EQ(m_bike->getModel(), m_bike->findPart("SceneObject"));
    // The child order matters: the bike is child 0 of the model and the rider child 1.
    EXPECT_EQ(m_bike->getModel()->getChild(0), m_bike->findPart("BikeDummy"));
    EXPECT_EQ(m_bike->getModel()->getChild(1), m_bike->findPart("RiderDummy"));
    EXPECT_TRUE(m_track->getSceneObjectTable()->hasObject(m_bike->getRoot()));

    m_bike->setBikeSettings(4, BikeGear());
    EXPECT_EQ(m_track->getSceneObjectTable()->getCount(), 1) << "the old group left the track";
    EXPECT_TRUE(m_track->getSceneObjectTable()->hasObject(m_bike->getRoot()));
}

} // namespace bike_sample_test
