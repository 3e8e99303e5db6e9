/*
 * Checks a Track on its own, without a game around it: the values it starts with, the game mode it
 * shares with its settings, the ordering of bikes by progress, and the way water settings travel
 * to world objects. For the last, objects are filed with group flags, a setter on the track's
 * settings is called, and the track looks up the matching property on each object in the water
 * group and writes into the floats that the object bound.
 */
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/event/kzEvent.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

TEST(TrackTest, NewTrackStandsAloneWithItsDefaults)
{
    // No GameBase, no services, no renderer: construction and destruction touch none of them.
    auto track = std::make_unique<Track>();
    EXPECT_EQ(track->getState(), Track::StateNone);
    EXPECT_EQ(track->getGameType(), Track::GameTypeSinglePlayer);
    EXPECT_EQ(track->getGameMode(), -1);
    EXPECT_EQ(track->getTrackId(), 65535);
    EXPECT_EQ(track->getActivationMargin(), 20);
    EXPECT_EQ(track->getRaceTicks(), 0u);
    EXPECT_FALSE(track->isPaused());
    EXPECT_EQ(track->getLocalBikeCount(), 0u);
    EXPECT_EQ(track->getRemovedBikeCount(), 0u);
    EXPECT_EQ(track->getRespawnCount(), 0u);
    EXPECT_EQ(track->getRemoteBikeCount(), 0u);
    // Runs one step past both ends of the four controllers, so -1 and 4 must also answer -1 rather
    // than read outside the slots.
    for (int controller = -1; controller <= 4; ++controller)
        EXPECT_EQ(track->getControllerSlot(controller), -1) << controller;
    EXPECT_EQ(track->getSceneObjectTable(), nullptr);
    EXPECT_EQ(track->getRenderer(), nullptr);
    EXPECT_TRUE(track->getObjects().isEmpty());
    EXPECT_EQ(track->getObjects().getIndex().getCapacity(), 4);
    EXPECT_EQ(track->getDrivingLines().getLineCount(), 0);
    EXPECT_FALSE(track->onEvent(kz::event::Event(kz::event::Event::TypeSystem, nullptr)));
    track.reset();
}

TEST(TrackTest, SettingsGameModeIsTheTracksGameMode)
{
    Track track;
    for (int32_t mode : {2, 0, 3}) {
        track.getSettings().setGameMode(mode);
        EXPECT_EQ(track.getGameMode(), mode);
    }
    // Settings standing alone keep the mode to themselves.
    TrackSettings alone;
    alone.setGameMode(2);
    // The track still has 3, the last mode set through its own settings, not the 2 given to the
    // separate object.
    EXPECT_EQ(track.getGameMode(), 3);
}

TEST(TrackTest, BikesSortByProgressFurthestFirst)
{
    // These made-up addresses serve only as labels. The sort may move the pointers but must not
    // follow them.
    Bike* const a = reinterpret_cast<Bike*>(0x10);
    Bike* const b = reinterpret_cast<Bike*>(0x20);
    Bike* const c = reinterpret_cast<Bike*>(0x30);
    Track::BikeProgress bikes[] = {{a, 12.5f}, {b, 80.0f}, {c, -1.0f}};
    Track::sortByProgress(bikes, 3);
    EXPECT_EQ(bikes[0].bike, b);
    EXPECT_EQ(bikes[1].bike, a);
    EXPECT_EQ(bikes[2].bike, c);
}

}  // namespace

namespace track_water_test {

// A world object with the water material's properties, each a group of four floats.
class WaterPlane : public kz::BaseObject {
public:
    WaterPlane() : BaseObject(kz::OBJECT_TYPE_GRAPHICS, 0) {}

    // A name other than the two known ones leaves the group null, and when binding fails the
    // method returns false before touching the value count.
    bool findProperty(uint32_t nameHash, kz::graphics::engine::AnimationValueLink& link, uint32_t) override
    {
        float* group = nameHash == kz::hashString("basecolor")    ? baseColor
                       : nameHash == kz::hashString("refraction") ? refraction
                                                                  : nullptr;
        if (!kz::graphics::engine::bindFloatProperty(link, this, nameHash, group))
            return false;
        // Widens the link to all four floats of the group, so a setter can reach any component
        // through it.
        link.m_valueCount = 4;
        return true;
    }

    float baseColor[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    float refraction[4] = {0.5f, 0.6f, 0.7f, 0.8f};
};

// Compares as many components as the expected list has; the group must hold at least that many.
void expectGroup(const float* group, std::vector<float> expected)
{
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(group[i], expected[i]) << "component " << i;
}

TEST(TrackTest, WaterSettingsReachTheWaterPlanesOnly)
{
    // The planes outlive the track that names them.
    WaterPlane* water = new WaterPlane();
    WaterPlane* rock = new WaterPlane();
    {
        Track track;
        // The extra low bit shows that an object belongs to the water group by having the group's
        // flag, not by an exact match of its flags.
        track.fileWorldObject(7, water, Track::kWaterPlaneGroup | 0x1);
        track.fileWorldObject(8, rock, 0x4000);
        track.fileWorldObject(9, nullptr, Track::kWaterPlaneGroup);
        // Only the first object counts: the second lacks the flag and the third is null.
        EXPECT_EQ(track.getFlaggedWorldObjects().getCount(), 1);

        TrackSettings& settings = track.getSettings();
        settings.setWaterWaveHeight(50);
        // A height of 50 becomes 0.5 in the fourth component, and the three colour components stay
        // as they were.
        expectGroup(water->baseColor, {0.1f, 0.2f, 0.3f, 0.5f});
        const uint8_t red[3] = {0, 255, 255};
        settings.setWaterColor(red);
        // The colour replaces the first three components only, so the 0.5 from the wave height
        // must survive.
        expectGroup(water->baseColor, {1.0f, 0.0f, 0.0f, 0.5f});
        settings.setWaterReflection(20);
        // The reflection of 20 lands as 0.2 in the first refraction component; the other three
        // keep their starting values.
        expectGroup(water->refraction, {0.2f, 0.6f, 0.7f, 0.8f});
        // An object outside the water group, and a property the plane lacks, are left alone.
        settings.setWaterSubstanceFade(10);
        expectGroup(rock->baseColor, {0.1f, 0.2f, 0.3f, 0.4f});
        expectGroup(rock->refraction, {0.5f, 0.6f, 0.7f, 0.8f});
    }
    water->release();
    rock->release();
}

}  // namespace track_water_test
