/*
 * Checks zones that change a track's environment (wind, sun, fog, view distances, night) while a
 * followed point is inside their sphere. A zone starts with the track's settings; the manager then
 * goes through the zones and blends each one that applies into an environment built from those
 * settings, by a weight from distance, fade and intensity. The followed point is the camera focus,
 * the main camera or a chosen object. The last tests read the chunk in each of its versions, write
 * it back and compare the bytes.
 */
#include "Source/gameplay/managers/tAreaConditionManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "tests/Source/gameplay/ListedRecordObjects.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/Source/gameplay/TypedObjectsTrack.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace area_conditions_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;
using Bytes = std::vector<uint8_t>;
using Manager = AreaConditionManager;
using Record = AreaConditionRecord;

// Type of the objects that are not zones: the focus object and the followed target.
constexpr uint32_t kPlainType = 0x12345678u;

class AreaConditions : public zvtest::TypedObjectsTrack {
protected:
    // The keys are set up before the first object is made. The focus object starts at the origin,
    // so a zone placed there applies until a test moves one of the two.
    AreaConditions()
    {
        GameUtils::initObjectKeys();
        m_focus = TypedObjectsTrack::object(kPlainType, Vec3());
        m_track->setCameraFocus(2, m_focus);
    }

    Manager& manager() { return *m_track->getAreaConditionManager(); }
    // A zone object at the point with its sphere.
    BaseObject* zone(const Vec3& at, BaseObject* source = nullptr)
    {
        // The dummy child is the zone's sphere. Its scale is the diameter, so the default radius 5
        // shows as scale 10; a zone made without the child has radius 0.
        return TypedObjectsTrack::object(librarytypes::kAreaCondition, at, source,
                                         new kz::graphics::engine::DummyObject());
    }
    Record& record(BaseObject* made)
    {
        Record* found = manager().findAreaCondition(made);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // The manager is not told of the move; the tests expect the next applied() to work with the
    // new place.
    static void moveTo(BaseObject* object, const Vec3& at)
    {
        object->setPosition(at);
        object->updateTransformMatrix();
    }
    void focusAt(const Vec3& at) { moveTo(m_focus, at); }
    AreaEnvironment trackEnvironment() { return AreaEnvironment::ofTrack(m_track->getSettings()); }
    // The track's environment with the zones applied.
    AreaEnvironment applied()
    {
        // Starts from the track's settings on each call, so the blend of an earlier call does not
        // add up with this one.
        AreaEnvironment environment = trackEnvironment();
        manager().applyToEnvironment(environment);
        return environment;
    }
    // A zone whose wind magnitude (slider = value) and night differ from the track's.
    BaseObject* windZone(const Vec3& at, uint8_t wind, bool night)
    {
        // Everything except wind and night stays as the zone took it from the track, with radius
        // 5, fade 100 and intensity 100 unless a test changes them.
        BaseObject* made = zone(at);
        record(made).setSlider(Record::WindMagnitude, wind);
        record(made).setNight(night);
        return made;
    }

    // The list gives the objects that the records in the bytes refer to, so its order has to match
    // the one used for writing. True needs both a reader without error and no byte left over: a
    // version that reads one field too many or too few fails here.
    bool readBack(const Bytes& bytes, BaseObject* loaded, int32_t version)
    {
        zvtest::ListedRecordObjects objects;
        objects.objects = {loaded, m_focus};
        kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()), kz::ByteOrder::Swapped);
        manager().readChunk(in, objects, version);
        return in.ok() && in.remaining() == 0;
    }

    BaseObject* m_focus = nullptr;
};

TEST_F(AreaConditions, ANewZoneTakesTheTracksEnvironmentAndChangesNothingInside)
{
    TrackSettings& settings = m_track->getSettings();
    // These are set before the zone is made, since it copies the settings at that moment.
    settings.setWindMagnitude(30);
    settings.setSunPosition(120, 40);
    settings.setMaxViewDistance(4000.0f);
    settings.setDay(0);
    BaseObject* made = zone(Vec3());
    const Record& fresh = record(made);
    EXPECT_TRUE(fresh.isEnabled());
    EXPECT_EQ(fresh.getSize(), 5.0f);
    // Twice the radius: the sphere's scale is its diameter.
    EXPECT_EQ(made->getFirstChild()->getScale(), Vec3(10.0f, 10.0f, 10.0f));
    EXPECT_EQ(fresh.getSlider(Record::Fade), 100);
    EXPECT_EQ(fresh.getSlider(Record::Intensity), 100);
    EXPECT_EQ(fresh.getTargetType(), AREA_CONDITION_TARGET_FOCUS);
    EXPECT_EQ(fresh.getTarget(), nullptr);
    EXPECT_FALSE(fresh.getShowVisualizationAlways());
    EXPECT_EQ(fresh.getSlider(Record::WindMagnitude), 30);
    EXPECT_EQ(fresh.getSunLongitude(), 120);
    EXPECT_EQ(fresh.getSunAngle(), 40);
    EXPECT_TRUE(fresh.isNight());
    EXPECT_EQ(fresh.getValues().maxViewDistance, 4000.0f);

    // The focus stands at the zone's centre, so the weight is 1 and the zone counts as applied,
    // yet blending equal values must give the track's own values back.
    const AreaEnvironment inside = applied();
    const AreaEnvironment own = trackEnvironment();
    EXPECT_TRUE(inside.applied);
    EXPECT_EQ(inside.windMagnitude, own.windMagnitude);
    EXPECT_EQ(inside.maxViewDistance, own.maxViewDistance);
    // Compared with a tolerance, because the blended direction is normalised again and may differ
    // in the last digits.
    EXPECT_NEAR((inside.sunDirection - own.sunDirection).getLength(), 0.0f, 1e-5f);

    // A copy takes the settings and the radius.
    Record& original = record(made);
    // Changed before the copy is made, to values a new zone does not have (8 instead of 5, 30
    // instead of 100), so they can come only from the source.
    original.setSize(8.0f);
    original.setFade(30);
    const Record& copied = record(zone(Vec3(), made));
    EXPECT_EQ(copied.getSize(), 8.0f);
    EXPECT_EQ(copied.getSlider(Record::Fade), 30);
    EXPECT_EQ(copied.getSlider(Record::WindMagnitude), 30);
}

TEST_F(AreaConditions, TheWeightFallsWithTheSquareOfTheDistanceByTheFadeAndScalesWithTheIntensity)
{
    Record& zoneRecord = record(zone(Vec3()));
    struct Case {
        uint8_t fade;
        uint8_t intensity;
        float distance; // radius 5
        bool inside;
        float weight;
    };
    // The expected weight is intensity × (1 - fade × d² / r²), with both sliders as fractions. At
    // fade 50 and distance 2.5 of radius 5 that is 1 - 0.5 × 0.25 = 0.875; at fade 0 the weight
    // stays level up to the edge. Distance 5 is already outside, whatever the fade.
    const Case cases[] = {
        {100, 100, 0.0f, true, 1.0f},  {100, 100, 2.5f, true, 0.75f}, {100, 100, 4.999f, true, 0.0004f},
        {0, 100, 4.9f, true, 1.0f},    {0, 40, 0.0f, true, 0.4f},      {50, 100, 2.5f, true, 0.875f},
        {100, 100, 5.0f, false, 0.0f}, {0, 100, 5.0f, false, 0.0f},    {0, 100, 7.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        zoneRecord.setFade(c.fade);
        zoneRecord.setIntensity(c.intensity);
        // No weight can be negative, so an inside case that leaves the value unset fails the
        // comparison.
        float weight = -1.0f;
        EXPECT_EQ(zoneRecord.weightAt(Vec3(0.0f, c.distance, 0.0f), false, weight), c.inside) << c.distance;
        if (c.inside) {
            EXPECT_NEAR(weight, c.weight, 1e-3f) << int(c.fade) << " " << int(c.intensity) << " " << c.distance;
        }
    }

    // The blend at that weight.
    zoneRecord.setFade(100);
    zoneRecord.setIntensity(100);
    zoneRecord.setSlider(Record::WindMagnitude, 40);
    focusAt(Vec3(0.0f, 2.5f, 0.0f));
    const float own = trackEnvironment().windMagnitude;
    // At distance 2.5 with full fade the weight is 0.75: a quarter of the track's wind plus 30
    // from the zone's 40.
    EXPECT_NEAR(applied().windMagnitude, own * 0.25f + 40.0f * 0.75f, 1e-4f);
    // On the sphere: outside.
    focusAt(Vec3(0.0f, 5.0f, 0.0f));
    EXPECT_FALSE(applied().applied);
}

TEST_F(AreaConditions, IntensityZeroChangesOnlyTheNightFlag)
{
    m_track->getSettings().setSunPosition(30, 40);
    BaseObject* made = windZone(Vec3(), 77, true);
    record(made).setIntensity(0);
    AreaEnvironment environment = trackEnvironment();
    // Forced to day, so that the night found afterwards must come from the zone.
    environment.night = false;
    const AreaEnvironment before = environment;
    // A zone of weight 0 still counts as applied. Night is a switch and is taken whole, while
    // blended values keep their full share: own × 1 + 77 × 0 for the wind.
    EXPECT_TRUE(manager().applyToEnvironment(environment));
    EXPECT_TRUE(environment.night);
    EXPECT_EQ(environment.windMagnitude, before.windMagnitude);
    EXPECT_EQ(environment.fog.r, before.fog.r);
    EXPECT_NEAR((environment.sunDirection - before.sunDirection).getLength(), 0.0f, 1e-5f);
}

TEST_F(AreaConditions, OfOverlappingZonesTheLaterDominatesAndSetsTheNightAndDisabledZonesAreSkipped)
{
    windZone(Vec3(), 10, false);
    BaseObject* later = windZone(Vec3(1.0f, 0.0f, 0.0f), 90, true);
    // The focus is 1 away from this zone's centre. With the default fade its weight would be 1 -
    // 1/25 = 0.96 and the wind 10 × 0.04 + 90 × 0.96 = 86.8; without fade it replaces the first
    // zone's 10 completely.
    record(later).setFade(0);
    EXPECT_NEAR(applied().windMagnitude, 90.0f, 1e-4f);
    EXPECT_TRUE(applied().night);

    // The earlier zone was blended all along, so its wind and its day show again as soon as the
    // later one is skipped.
    record(later).setEnabled(false);
    EXPECT_NEAR(applied().windMagnitude, 10.0f, 1e-4f);
    EXPECT_FALSE(applied().night);
}

TEST_F(AreaConditions, AnObjectTargetWithoutATargetOrAfterItsRemovalFollowsTheFocusPoint)
{
    BaseObject* made = windZone(Vec3(100.0f, 0.0f, 0.0f), 50, true);
    Record& follower = record(made);
    follower.setFade(0);
    // The value 7 is read back as the object target, not kept as it is.
    follower.setTargetType(7);
    EXPECT_EQ(follower.getTargetType(), AREA_CONDITION_TARGET_OBJECT);
    // No target is set yet, so the focus decides; at distance 1 it is inside.
    focusAt(Vec3(100.0f, 1.0f, 0.0f));
    EXPECT_TRUE(applied().applied);

    // The target stands 100 units from the zone while the focus is still inside, so a zone that no
    // longer applies has switched to its target.
    BaseObject* target = TypedObjectsTrack::object(kPlainType, Vec3());
    follower.setTarget(target);
    EXPECT_FALSE(applied().applied);
    moveTo(target, Vec3(99.0f, 0.0f, 0.0f));
    // The positions are now swapped, target inside and focus far away, which shows that the focus
    // no longer counts.
    focusAt(Vec3());
    EXPECT_TRUE(applied().applied);

    // Removing the object must also clear the zone's pointer to it; from then on the zone is back
    // at the focus, which is outside until it moves.
    remove(target);
    EXPECT_EQ(follower.getTarget(), nullptr);
    EXPECT_FALSE(applied().applied);
    focusAt(Vec3(100.0f, 1.0f, 0.0f));
    EXPECT_TRUE(applied().applied);
}

// A zone that follows the camera takes the track renderer's main camera; while there is no
// renderer with graphics it follows the focus point.
TEST_F(AreaConditions, ACameraTargetFollowsTheRenderersMainCamera)
{
    Record& follower = record(windZone(Vec3(100.0f, 0.0f, 0.0f), 50, true));
    follower.setFade(0);
    follower.setTargetType(AREA_CONDITION_TARGET_CAMERA);
    focusAt(Vec3(100.0f, 1.0f, 0.0f));
    EXPECT_TRUE(applied().applied);

    // Made without graphics at first, so there is a renderer but no main camera and the zone still
    // goes by the focus.
    TrackRenderer renderer(*m_track);
    TrackTestAccess::setRenderer(*m_track, &renderer);
    EXPECT_TRUE(applied().applied) << "a renderer without graphics has no camera";
    renderer.initGraphics();
    ASSERT_NE(renderer.getMainCamera(), nullptr);
    // The main camera starts at the origin, far from the zone.
    EXPECT_FALSE(applied().applied);
    renderer.getMainCamera()->setPosition(Vec3(99.0f, 0.0f, 0.0f));
    // The focus leaves the zone as the camera enters it, so the camera alone can make it apply.
    focusAt(Vec3());
    EXPECT_TRUE(applied().applied);
    // The renderer is a local of this test and the track outlives it, so the track has to let go
    // of it before the scope ends.
    TrackTestAccess::setRenderer(*m_track, nullptr);
}

TEST_F(AreaConditions, AZoneWithoutASphereNeverApplies)
{
    // Made directly rather than through zone(), which would add the sphere.
    BaseObject* bare = TypedObjectsTrack::object(librarytypes::kAreaCondition, Vec3());
    const Record& zoneRecord = record(bare);
    EXPECT_EQ(zoneRecord.getSize(), 0.0f);
    float weight = 0.0f;
    // The point is the zone's own centre, the most favourable one; with radius 0 even distance 0
    // is not inside.
    EXPECT_FALSE(zoneRecord.weightAt(Vec3(), false, weight));
    EXPECT_FALSE(applied().applied);
}

TEST_F(AreaConditions, TheSunDirectionIsNormalisedAfterTheBlend)
{
    m_track->getSettings().setSunPosition(0, 30);
    BaseObject* made = zone(Vec3());
    Record& zoneRecord = record(made);
    zoneRecord.setFade(0);
    zoneRecord.setIntensity(50);
    // Only the longitude is turned; the zone took the sun angle 30 from the track, so both
    // directions point equally far down. At weight 0.5 their horizontal parts cancel and the
    // vertical rest is shorter than 1, so y reaches -1 only when the result is normalised after
    // the blend.
    zoneRecord.setSunLongitude(180);
    // Half way between two directions of opposite longitude: straight down, of length 1.
    const AreaEnvironment result = applied();
    EXPECT_NEAR(result.sunDirection.x, 0.0f, 1e-5f);
    EXPECT_NEAR(result.sunDirection.y, -1.0f, 1e-5f);
    EXPECT_NEAR(result.sunDirection.getLength(), 1.0f, 1e-5f);
}

TEST_F(AreaConditions, EveryVersionOfTheChunkReadsItsFieldsAndNoMore)
{
    BaseObject* loaded = zone(Vec3());
    // Taken before the loop, since reading version 1 or later overwrites the record's longitude.
    const uint16_t ownLongitude = record(loaded).getSunLongitude();
    for (int32_t version = 0; version <= Manager::kChunkVersion; ++version) {
        SCOPED_TRACE(version);
        // A fresh record with the defaults for each version.
        manager().addObject(loaded, nullptr);
        ASSERT_TRUE(readBack(triggertest::fixture("zone_v" + std::to_string(version)), loaded, version));
        const Record& read = record(loaded);
        EXPECT_FALSE(read.isEnabled());
        EXPECT_EQ(read.getSize(), 7.5f);
        EXPECT_EQ(read.getWindDirection(), -90);
        EXPECT_EQ(read.getSlider(Record::WindMagnitude), 12);
        EXPECT_EQ(read.getSlider(Record::FogExp), 15);
        // Each such line names the first version that stores the field; an older body leaves the
        // new zone's value in place. Version 1 keeps the default fade 100, version 2 reads 40.
        EXPECT_EQ(read.getSlider(Record::Fade), version >= 2 ? 40 : 100);
        EXPECT_EQ(read.getSlider(Record::Intensity), version >= 11 ? 60 : 100);
        EXPECT_EQ(read.getShowVisualizationAlways(), version >= 6);
        EXPECT_EQ(read.getTargetType(), version >= 7 ? 2 : 0);
        EXPECT_EQ(read.getSunLongitude(), version >= 1 ? 200 : ownLongitude);
        EXPECT_EQ(read.getSlider(Record::FogStartDistance), version >= 12 ? 16 : m_track->getSettings().getFogStartDistance());
        EXPECT_EQ(read.getSlider(Record::CloudShadowAlpha), version >= 10 ? 28 : m_track->getSettings().getCloudShadowAlpha());
        // The old files' view distance; later ones store theirs.
        EXPECT_EQ(read.getValues().maxViewDistance, version <= 7 ? 6000.0f : 2500.0f);
        // Below version 9 the body has no such distance, so the one the zone took from the track
        // stays.
        EXPECT_EQ(read.getValues().maxObjectViewDistance,
                  version >= 9 ? 700.0f : m_track->getSettings().getMaxObjectViewDistance());
        // Night from version 5 on; before it the track's (day).
        EXPECT_EQ(read.isNight(), version >= 5);
        // Inline colours read with alpha 0, the sky colours with 1.
        EXPECT_NEAR(read.getColour(Record::SunLightColour).r, 1.0f, 1e-6f);
        EXPECT_EQ(read.getColour(Record::SunLightColour).a, 0.0f);
        EXPECT_NEAR(read.getColour(Record::FogColour).g, 20.0f / 255.0f, 1e-6f);
        EXPECT_EQ(read.getColour(Record::FogColour).a, 0.0f);
        // Older bodies hold neither the sky colours nor the cloud brightness, so there is no
        // stored value to compare.
        if (version >= 4) {
            EXPECT_NEAR(read.getColour(Record::SkyMidColour).g, 1.0f, 1e-6f);
            EXPECT_EQ(read.getColour(Record::SkyMidColour).r, 0.0f);
            EXPECT_EQ(read.getColour(Record::SkyMidColour).a, 1.0f);
            EXPECT_EQ(read.getSlider(Record::CloudBrightness), 29);
        }
    }
}

TEST_F(AreaConditions, TheCurrentVersionWritesWhatItReadsAndSkipsUnsavedZones)
{
    BaseObject* loaded = zone(Vec3());
    // Left out of the object list below. If it were written too, the bytes would no longer equal
    // the fixture with its single zone.
    BaseObject* unsaved = zone(Vec3());
    const Bytes& fixture = triggertest::fixture("zone_v12");
    ASSERT_TRUE(readBack(fixture, loaded, 12));
    zvtest::ListedRecordObjects objects;
    // The same objects in the same order as in readBack, so that references to them come out as
    // the fixture has them.
    objects.objects = {loaded, m_focus};
    kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
    {
        kz::ByteWriter out(stream, kz::ByteOrder::Swapped);
        manager().writeChunk(out, objects);
        // Brings the writer's output into the stream before its data and size are read.
        out.sync();
    }
    EXPECT_EQ(Bytes(stream.getData(), stream.getData() + stream.getSize()), fixture);
    (void)unsaved;

    // A record cut short keeps what it had.
    Record& kept = record(loaded);
    // Differs from the 40 in the fixture, so a record that took over part of the cut body would
    // show it.
    kept.setFade(5);
    const Bytes cut(fixture.begin(), fixture.end() - 3);
    EXPECT_FALSE(readBack(cut, loaded, 12));
    EXPECT_EQ(kept.getSlider(Record::Fade), 5);

    // Clearing drops every zone.
    manager().clear();
    // Both zones must be gone, including the one that was not saved.
    EXPECT_EQ(manager().getRecords().getCount(), 0);
    EXPECT_EQ(manager().findAreaCondition(loaded), nullptr);
}

} // namespace area_conditions_test
