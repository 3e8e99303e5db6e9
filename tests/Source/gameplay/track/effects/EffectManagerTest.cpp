/*
 * Exercises the manager of a track's short-lived effects, from creating them out of an object
 * library to placing, ageing, removing and clearing them. A tick is update, advance and
 * updateObjects in that order: update places waiting effects and removes spent ones, and advance
 * moves age and lifetime on. An effect's lifetime is the length of the longest clip in its object
 * tree, so one without clips is spent from the start. The fixture writes its own scene files and
 * library, then gives a bare track a scene object table and an effect manager. The last test
 * enters through the track's contact handler instead of calling the manager.
 */
#include "Source/gameplay/track/effects/tEffectManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/effects/tEffect.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace effect_manager_test {

using kz::BaseObject;
using kz::HashKey;
using kz::graphics::engine::AnimationContainer;
using kz::graphics::engine::AnimationControl;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::SceneObject;
using kz::graphics::engine::SerializedObject;
using zvtest::adoptChild;
using zvtest::libraryEntry;
using zvtest::nameObject;
using V3 = kz::Vector3<float>;

constexpr uint32_t kPuff = 0xDD7F2996u; // two animated objects: 1 s and 2.5 s; the water splash has none
// Clips here run at 60 frames a second, so a tick is one frame of a clip at speed 1.
constexpr float kTick = 1.0f / 60.0f;

// A clip of the scene object running from frame 0 to the end frame at 60 frames a second.
void addClip(SceneObject* object, const char* name, float endFrame, float speed)
{
    AnimationContainer* clip = object->getAnimationControl()->addContainer(HashKey(name, true));
    // The length in seconds is the end frame over 60 times the speed: 150 frames at speed 1 last
    // 2.5 s, 120 frames at speed 2 last 1 s.
    clip->setFramesPerSecond(60.0f);
    clip->setEndFrame(endFrame);
    clip->setSpeed(speed);
}

// The track with its effect manager, over a library of a puff (a root clip of 1 s, a child whose
// clips last 2.5 s and 1 s) and a splash without animations.
class EffectManagerTest : public zvtest::ObjectLibraryFixture {
protected:
    EffectManagerTest() : ObjectLibraryFixture("effects") {}

    void SetUp() override
    {
        // The kinds are registered before any scene file is read back, so that the stored objects
        // can be created again.
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        GameUtils::initObjectKeys();
        ObjectLibraryFixture::SetUp();
        // The paths have to match those in the library entries below, which refer to the scenes by
        // file name.
        writeSceneFile("scenes/puff.scn", puffScene());
        writeSceneFile("scenes/splash.scn", nameObject(new DummyObject(), "splash"));
        readLibrary("<collection><categories><category name=\"Root\"><objects>" +
                    libraryEntry("Puff", kPuff, "scenes/puff.scn", "<object/>") +
                    libraryEntry("Splash", librarytypes::kWaterSplash, "scenes/splash.scn", "<object/>") +
                    "</objects></category></categories></collection>");
        m_track = std::make_unique<Track>();
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
        TrackTestAccess::makeEffectManager(*m_track);
        // Borrowed from the track, so it must not be used once m_track has been reset.
        m_effects = m_track->getEffectManager();
    }
    void TearDown() override
    {
        // The track goes while the library that supplied its effect objects still exists.
        m_track.reset();
        ObjectLibraryFixture::TearDown();
    }

    // Returns the root with the caller owning it. The longest clip sits on the child, so a
    // lifetime read from the root alone would come out as 1 s instead of 2.5 s.
    static BaseObject* puffScene()
    {
        auto* root = static_cast<SceneObject*>(nameObject(new SceneObject(), "puff"));
        addClip(root, "rise", 60.0f, 1.0f);
        auto* trail = static_cast<SceneObject*>(adoptChild(root, nameObject(new SceneObject(), "trail")));
        addClip(trail, "long", 150.0f, 1.0f);
        addClip(trail, "fast", 120.0f, 2.0f);
        return root;
    }
    // One tick of the track's effects.
    void tick()
    {
        m_effects->update();
        m_effects->advance(kTick);
        m_effects->updateObjects();
    }
    bool inScene(const Effect* effect) const
    {
        // An effect has no scene group before its first update, hence the null check ahead of the
        // table lookup.
        return effect->getSceneGroup() != nullptr &&
               m_track->getSceneObjectTable()->hasObject(effect->getSceneGroup());
    }

    physicstest::PhysicsServices m_physics;
    std::unique_ptr<Track> m_track;
    EffectManager* m_effects = nullptr;
};

TEST_F(EffectManagerTest, AnEffectIsTheLibraryObjectWithItsRecordAndLivesAsLongAsItsLongestClip)
{
    // Variation 2 and factor 0.5 differ from the values used elsewhere, so the checks below show
    // that both arguments arrive.
    Effect* effect = m_effects->createEffect(kPuff, 2, 0.5f);
    ASSERT_NE(effect, nullptr);
    auto* object = static_cast<SerializedObject*>(effect->getObject());
    EXPECT_EQ(object->getObjectId(), kPuff);
    EXPECT_EQ(object->getVariation(), 2u);
    EXPECT_EQ(object->getName().getHash(), HashKey("Puff").getHash());
    // The record hangs on the library object and holds the entry and the factor passed in.
    // createEffectFromEntry attaches none, as the second half of the test shows.
    const TrackObjectData* record = TrackObjectData::of(object);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->entry->m_id, kPuff);
    EXPECT_FLOAT_EQ(record->objectFactor, 0.5f);
    // The child's 150 frames at 60 a second outlast the root's second and its own fast clip.
    EXPECT_FLOAT_EQ(effect->getLifetime(), 2.5f);
    EXPECT_FLOAT_EQ(effect->getAge(), 0.0f);
    ASSERT_NE(effect->getAnimations(), nullptr);
    EXPECT_EQ(effect->getAnimations()->getContainers().getCount(), 2); // the child's, found last
    EXPECT_EQ(effect->getSceneGroup(), nullptr);
    // A new effect starts dirty, which makes its first update write position and scale to the
    // object.
    EXPECT_TRUE(effect->isTransformDirty());
    EXPECT_EQ(m_effects->getEffectCount(), 1);

    // From an entry: variation 1, no record.
    Effect* fromEntry = m_effects->createEffectFromEntry(m_library->findEntry(kPuff, false));
    ASSERT_NE(fromEntry, nullptr);
    EXPECT_EQ(fromEntry->getObject()->getVariation(), 1u);
    EXPECT_EQ(fromEntry->getObject()->getGameData(), nullptr);
    EXPECT_FLOAT_EQ(fromEntry->getLifetime(), 2.5f);
    // A null entry gives null and registers nothing, so the count stays at 2.
    EXPECT_EQ(m_effects->createEffectFromEntry(nullptr), nullptr);
    EXPECT_EQ(m_effects->getEffectCount(), 2);
}

TEST_F(EffectManagerTest, AnUnknownIdIsLoggedAndGivesNull)
{
    zvtest::LogCapture log;
    // The message prints the id in decimal: 0xDEAD is 57005.
    EXPECT_EQ(m_effects->createEffect(0xDEAD, 1, 1.0f), nullptr);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Effect 57005 not found from object collection.\n"), 1) << text;
    EXPECT_EQ(m_effects->getEffectCount(), 0);
}

TEST_F(EffectManagerTest, TheFirstUpdatePlacesAndShowsTheEffectAndItGoesAtTheUpdateAfterItsLifetime)
{
    Effect* effect = m_effects->createEffect(kPuff, 1, 1.0f);
    ASSERT_NE(effect, nullptr);
    effect->setPosition(V3(10, 2, -4));
    effect->setScale(V3(2, 2, 2));
    BaseObject* object = effect->getObject();
    // Position and scale were set on the effect alone; this update copies them to the object and
    // enters it in the scene and the track's lists.
    m_effects->update();
    EXPECT_FALSE(effect->isTransformDirty());
    EXPECT_EQ(object->getPosition(), V3(10, 2, -4));
    EXPECT_EQ(object->getScale(), V3(2, 2, 2));
    EXPECT_TRUE(inScene(effect));
    EXPECT_TRUE(m_track->isEffectObject(object));
    EXPECT_TRUE(m_track->getRootObjects().contains(object));

    // A later move takes the group along in the scene.
    effect->setPosition(V3(-30, 0, 50));
    m_effects->update();
    EXPECT_NEAR(effect->getSceneGroup()->getPosition().x, -30.0f, 1.0f);
    EXPECT_NEAR(effect->getSceneGroup()->getPosition().z, 50.0f, 1.0f);

    // Completes the first tick by hand, since update has already run. That is why the tick count
    // starts at 1.
    m_effects->advance(kTick);
    m_effects->updateObjects();
    int ticks = 1;
    while (m_effects->getEffectCount() > 0 && ticks < 1000) {
        // Lifetime and age are read before the tick because the tick may remove the effect. The
        // age check after it is guarded for the same reason.
        const bool spent = effect->getLifetime() <= 0.0f;
        const float age = effect->getAge();
        tick();
        ++ticks;
        // Present exactly while lifetime is left at the update.
        EXPECT_EQ(m_effects->getEffectCount() == 0, spent) << "age " << age;
        if (m_effects->getEffectCount() > 0) {
            EXPECT_NEAR(effect->getAge(), age + kTick, 1e-4f);
        }
    }
    // A lifetime of 2.5 s takes 150 ticks to use up, and the update of tick 151 removes the
    // effect. The tolerance of 1 allows for rounding in the summed float steps.
    EXPECT_NEAR(ticks, 151, 1); // 2.5 s of ticks
    EXPECT_FALSE(m_track->isEffectObject(object));
    EXPECT_FALSE(m_track->getRootObjects().contains(object));
}

TEST_F(EffectManagerTest, EffectsWithoutAnimationsAreShownAndRemovedByTheSameUpdate)
{
    // Enough of them to grow the map; emptying it gives the capacity back.
    const int32_t emptyCapacity = m_effects->getMapCapacity();
    std::vector<Effect*> made;
    for (int i = 0; i < 40; ++i)
        made.push_back(m_effects->createEffect(librarytypes::kWaterSplash, 1, 1.0f));
    ASSERT_EQ(m_effects->getEffectCount(), 40);
    // With no clip to measure, the lifetime is 0 and counts as spent at the first update, so a
    // single update empties the map of all 40.
    EXPECT_FLOAT_EQ(made.front()->getLifetime(), 0.0f);
    EXPECT_EQ(made.front()->getAnimations(), nullptr);
    EXPECT_GT(m_effects->getMapCapacity(), emptyCapacity);
    m_effects->update();
    EXPECT_EQ(m_effects->getEffectCount(), 0);
    EXPECT_EQ(m_effects->getMapCapacity(), emptyCapacity);
    EXPECT_TRUE(m_track->getRootObjects().isEmpty());
}

TEST_F(EffectManagerTest, TwoEffectsOfOneObjectKeepOneListEntry)
{
    auto* shared = nameObject(new DummyObject(), "shared");
    // Effects are filed by their object. The second registration finds the entry of the first and
    // replaces its value instead of adding another.
    Effect* first = m_effects->registerEffect(new Effect(m_effects, shared));
    Effect* second = m_effects->registerEffect(new Effect(m_effects, shared));
    // The registered effect keeps the object alive from here; the test uses it once more further
    // down.
    shared->release();
    EXPECT_NE(first, second);
    ASSERT_EQ(m_effects->getEffectCount(), 1);
    EXPECT_EQ(m_effects->getEffects().getHead()->m_value, second);
    // The entry keeps its place among the others.
    Effect* other = m_effects->createEffect(kPuff, 1, 1.0f);
    // A third effect of the same object replaces the value at the head. Removing and inserting it
    // again would have moved it behind the other effect and changed the tail.
    m_effects->registerEffect(new Effect(m_effects, shared));
    ASSERT_EQ(m_effects->getEffectCount(), 2);
    EXPECT_EQ(m_effects->getEffects().getTail()->m_value, other);
}

TEST_F(EffectManagerTest, ClearRemovesShownAndWaitingEffects)
{
    Effect* shown = m_effects->createEffect(kPuff, 1, 1.0f);
    m_effects->update();
    // Group and object are fetched before clear, because the effect that leads to them does not
    // outlive it.
    kz::OctreeItem* group = shown->getSceneGroup();
    BaseObject* shownObject = shown->getObject();
    ASSERT_NE(group, nullptr);
    // This one gets no update, so it is registered but not yet placed when clear runs.
    m_effects->createEffect(kPuff, 1, 1.0f);
    m_effects->clear();
    EXPECT_EQ(m_effects->getEffectCount(), 0);
    EXPECT_FALSE(m_track->getSceneObjectTable()->hasObject(group));
    EXPECT_FALSE(m_track->isEffectObject(shownObject));
    // The manager works on after a clear.
    EXPECT_NE(m_effects->createEffect(kPuff, 1, 1.0f), nullptr);
}

TEST_F(EffectManagerTest, TheTracksObjectRestoreClearsTheEffects)
{
    m_effects->createEffect(kPuff, 1, 1.0f);
    m_effects->update();
    // One effect is already placed and this one still waits; the restore has to drop both while
    // keeping the same manager.
    m_effects->createEffect(librarytypes::kWaterSplash, 1, 1.0f);
    m_track->restoreObjects(true, true, -1);
    EXPECT_EQ(m_track->getEffectManager(), m_effects);
    EXPECT_EQ(m_effects->getEffectCount(), 0);
    EXPECT_TRUE(m_track->getRootObjects().isEmpty());
}

TEST_F(EffectManagerTest, EffectFilesAreCachedUnderTheirLowerCaseForwardSlashPath)
{
    writeSceneFile("effects/spark.eff", nameObject(new DummyObject(), "spark"));
    zvtest::LogCapture log;
    BaseObject* spark = m_effects->getEffectObject("effects/spark.eff");
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->getName().getHash(), HashKey("spark").getHash());
    // Each spelling folds to "effects/spark.eff" and must return the very same object, not an
    // equal copy.
    for (const char* path : {"EFFECTS\\Spark.EFF", "effects\\spark.eff", "Effects/SPARK.eff"})
        EXPECT_EQ(m_effects->getEffectObject(path), spark) << path;
    EXPECT_EQ(m_effects->getCachedObjectCount(), 1);
    // A file that cannot be found gives null, takes no place in the cache and writes nothing to
    // the log.
    EXPECT_EQ(m_effects->getEffectObject("effects/missing.eff"), nullptr);
    EXPECT_EQ(m_effects->getCachedObjectCount(), 1);
    const std::string text = log.finish();
    // One line for four successful lookups: only the first one read the file.
    EXPECT_EQ(zvtest::countInLog(text, "Loading effect effects/spark.eff\r\n"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "missing"), 0) << text;
}

// A box body inside a root object with game data, as the track's objects are.
kz::BulletObject* bodyIn(std::vector<BaseObject*>& kept, const V3& at, bool dynamic, const char* name)
{
    // The box is returned, but it hangs under this root. The root goes into the list, and the
    // caller has to free its game data and release it.
    auto* root = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    root->setGameData(new TrackObjectData());
    kept.push_back(root);
    kz::BulletObject* box = physicstest::makeBox(at, dynamic);
    box->setName(HashKey(name, true));
    adoptChild(root, box);
    root->updateTransformMatrix();
    EXPECT_TRUE(box->createBody());
    return box;
}

TEST_F(EffectManagerTest, AFastBodyFallingIntoWaterMakesOneSplashEffectWhereItEnters)
{
    std::vector<BaseObject*> kept;
    TrackTestAccess::setRaceTicks(*m_track, 1000);
    kz::BulletObject* water = bodyIn(kept, V3(0, 0, 0), false, "water_box");
    kz::BulletObject* box = bodyIn(kept, V3(3, 1, 0), true, "box");
    // The downward speed of 6 is what the splash's height of 0.6 is derived from.
    box->setLinearVelocity(V3(0, -6, 0));
    {
        zvtest::LogCapture quiet; // no sound service: the splash sound is not this test's subject
        btManifoldPoint point;
        // The contact is handed to the track directly, so no physics step is needed and the
        // numbers stay fixed.
        m_track->onContact(point, water, box, btVector3(0, -0.5f, 0), btVector3(0.25f, 0.5f, 0), btVector3(0, -1, 0),
                           -0.01f, water->getBody(), -1, 0, box->getBody(), -1, 0);
    }
    ASSERT_EQ(m_effects->getEffectCount(), 1);
    const Effect* splash = m_effects->getEffects().getHead()->m_value;
    EXPECT_EQ(static_cast<SerializedObject*>(splash->getObject())->getObjectId(), librarytypes::kWaterSplash);
    // The splash takes x and z from the falling box, not from the contact points passed above.
    EXPECT_FLOAT_EQ(splash->getPosition().x, box->getPosition().x);
    EXPECT_FLOAT_EQ(splash->getPosition().z, box->getPosition().z);
    EXPECT_EQ(splash->getRotation(), kz::Quaternion<float>(0, 0, 0, 1));
    EXPECT_FLOAT_EQ(splash->getScale().y, 0.6f); // a tenth of the speed
    // The track goes before the bodies it was given. The reset in TearDown then finds nothing left
    // to do.
    m_track.reset();
    for (BaseObject* object : kept) {
        // The game data was allocated by hand in bodyIn and is freed before the release that may
        // delete the object.
        freeGameDataRecursive(object);
        object->release();
    }
}

} // namespace effect_manager_test
