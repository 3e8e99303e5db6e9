#include "tests/support/AnimationScene.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SceneTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationAccumulator.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationObject.h"
#include "kz/graphics/engine/scene/kzAnimationValue.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

namespace {

// The scene, its objects and the clip helpers, with the animation classes' names.
using namespace zvtest;
using kz::Vector3;
using kz::graphics::engine::AnimationAccumulator;

// A collision object, whose values copies of a tree do not bind.
class RockObject : public BaseObject {
public:
    RockObject() : BaseObject(kz::OBJECT_TYPE_COLLISION, 0) {}
    BaseObject* clone(bool, uint32_t) override
    {
        RockObject* copy = new RockObject();
        copy->copyFrom(*this);
        return copy;
    }
};


TEST(AnimationPlayback, ClipTimeWrapsCountsBackAndStartsAtTheStartFrame)
{
    struct Case {
        float start, end, framesPerSecond, time, local;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0, 100, 100, 2.25f, 0.25f},
        {0, 100, 100, -0.25f, 0.75f},  // one clip length back from the end
        {0, 100, 100, -2.25f, 0.75f},
        {50, 100, 100, 0.0f, 0.5f},    // keys before the start frame are never reached
        {50, 100, 100, 0.75f, 0.75f},
        // A clip without length plays the pose at its start frame at once.
        {30, 30, 100, 5.0f, 0.3f},
        {60, 20, 100, 5.0f, 0.6f},
        {30, 80, 0, 5.0f, 0.0f},
        {30, 80, -10, 5.0f, nan},      // frame time -0.1: duration below zero, pose at -3 s
        // A start far below zero must still end in the clip.
        {-1.0e9f, 100, 100, 0.0f, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frames " << c.start << ".." << c.end << " at " << c.framesPerSecond
                                        << ", time " << c.time);
        Scene scene;
        scene.clip->setFramesPerSecond(c.framesPerSecond);
        scene.clip->setStartFrame(c.start);
        scene.clip->setEndFrame(c.end);
        const float local = scene.clip->localTime(c.time);
        if (std::isnan(c.local)) {
            EXPECT_TRUE(std::isfinite(local));
        } else {
            EXPECT_NEAR(local, c.local, 1e-5);
        }
        // The wheel's x follows the clip time over two seconds of keys.
        Animation* animation = objectClip(scene.clip, scene.wheel, "wheel");
        animation->getChannel(0) = AnimationChannel();
        line(animation->getChannel(0), 0.0f, 2.0f, 2.0f);
        scene.clip->animate(c.time, 1.0f);
        scene.root->updateTransformMatrix();
        if (!std::isnan(c.local)) {
            EXPECT_NEAR(scene.wheel->getPosition().x, std::clamp(c.local, 0.0f, 2.0f), 1e-5);
        }
    }
}

TEST(AnimationPlayback, DurationReachesEveryAnimationsData)
{
    Scene scene;
    Animation* first = scene.clip->createAnimation(HashKey("a", true));
    EXPECT_FLOAT_EQ(first->getData()->getDuration(), 1.0f);
    scene.clip->setEndFrame(300);
    EXPECT_FLOAT_EQ(first->getData()->getDuration(), 3.0f);

    Animation* loose = new Animation(scene.control, HashKey("b", true));
    scene.clip->addAnimation(loose);
    EXPECT_FLOAT_EQ(loose->getData()->getDuration(), 3.0f);
    scene.clip->addAnimation(loose);
    EXPECT_EQ(scene.clip->getAnimationCount(), 2) << "an animation is in a clip once";
    EXPECT_EQ(loose->getReferenceCount(), 2) << "its creator's and the clip's";
    scene.clip->removeAnimation(loose);
    EXPECT_EQ(scene.clip->getAnimationCount(), 1);
    EXPECT_EQ(loose->getReferenceCount(), 1);
    loose->release();
    scene.clip->removeAnimation(loose); // gone already: nothing happens
    EXPECT_EQ(scene.clip->getAnimation(0), first);
}

TEST(AnimationPlayback, ClipsBlendByWeightAndTheUpdateDividesItOut)
{
    Scene scene;
    AnimationContainer* other = scene.control->addContainer(HashKey("other", true));
    Animation* p1 = objectClip(scene.clip, scene.wheel, "p1");
    Animation* p2 = objectClip(other, scene.wheel, "p2");
    line(p1->getChannel(1) = AnimationChannel(), 2.0f, 2.0f);
    // The second clip has twelve channels: those past the tenth drive nothing.
    p2->setChannelCount(12);
    for (int i = 0; i < 12; ++i) {
        const float value = i == 1 ? 6.0f : restValue(i);
        line(p2->getChannel(i), value, value);
    }

    scene.clip->animate(0.5f, 1.0f);
    other->animate(0.5f, 3.0f);
    const AnimationAccumulator* sums = scene.wheel->getData()->getAccumulator();
    EXPECT_EQ(sums->m_written, 0x3FF);
    EXPECT_FLOAT_EQ(sums->m_values[1], 2.0f + 3.0f * 6.0f) << "values arrive multiplied by their weight";
    EXPECT_FLOAT_EQ(sums->m_weights[1], 4.0f);
    EXPECT_TRUE(scene.wheel->getFlags() & kz::OBJECT_FLAG_ANIMATED);

    scene.root->updateTransformMatrix();
    EXPECT_FLOAT_EQ(scene.wheel->getPosition().y, (1.0f * 2.0f + 3.0f * 6.0f) / 4.0f);
    EXPECT_FALSE(scene.wheel->getFlags() & kz::OBJECT_FLAG_ANIMATED);
    EXPECT_EQ(scene.wheel->getData()->getAccumulator()->m_written, 0);
    // The wheel's transform was never set before: its animation stays its own.
    DummyObject* fresh = new DummyObject();
    EXPECT_FLOAT_EQ(fresh->getPosition().y, 0.0f);
    fresh->release();
}

TEST(AnimationPlayback, OneKeyChannelsAndSkippedAnimations)
{
    Scene scene;
    Animation* animation = scene.clip->createAnimation(HashKey("one", true));
    animation->setChannelCount(3);
    AnimationKey k;
    k.m_value = 4.0f;
    animation->getChannel(0).appendKey(k); // never resampled: one key needs no table
    line(animation->getChannel(1), 1.0f, 1.0f);
    animation->clearChannel(1);            // disabled: contributes nothing
    // Channel 2 has no keys.
    AnimationObject* target = scene.control->addObject(kz::OBJECT_TYPE_DUMMY, HashKey("wheel", true));
    target->setObject(scene.wheel);
    animation->setObjectTarget(target);

    // A fresh accumulator starts from the object's transform with weights 1.
    scene.wheel->setPosition(Vector3<float>(7.0f, 8.0f, 9.0f));
    scene.clip->animate(0.3f, 2.5f);
    const AnimationAccumulator* sums = scene.wheel->getData()->getAccumulator();
    EXPECT_EQ(sums->m_written, 0x1);
    EXPECT_FLOAT_EQ(sums->m_values[0], 10.0f);
    EXPECT_FLOAT_EQ(sums->m_weights[0], 2.5f);
    EXPECT_FLOAT_EQ(sums->m_values[1], 8.0f);
    EXPECT_FLOAT_EQ(sums->m_weights[1], 1.0f);
    EXPECT_FLOAT_EQ(sums->m_values[6], 1.0f);

    // Disabled animations and animations without a target are skipped without a word.
    scene.root->updateTransformMatrix();
    zvtest::LogCapture log;
    animation->setFlags(Animation::AnimationDisabledFlag);
    scene.clip->createAnimation(HashKey("unbound", true))->setChannelCount(1);
    scene.clip->animate(0.3f, 1.0f);
    EXPECT_FALSE(scene.wheel->getFlags() & kz::OBJECT_FLAG_ANIMATED);
    EXPECT_EQ(log.finish(), "");
}

TEST(AnimationPlayback, EulerClipTurnsTheObjectThroughTheTransformUpdate)
{
    Scene scene;
    SceneObject* arm = namedObject<SceneObject>("arm");
    scene.root->addChild(arm);
    arm->release();
    Animation* animation = objectClip(scene.clip, arm, "arm");
    animation->setFlags(Animation::AnimationEulerFlag);
    const double a = 0.4, b = -0.9, c = 1.3;
    line(animation->getChannel(3) = AnimationChannel(), 0.0f, 2.0f * float(a));
    line(animation->getChannel(4) = AnimationChannel(), 0.0f, 2.0f * float(b));
    line(animation->getChannel(5) = AnimationChannel(), 0.0f, 2.0f * float(c));

    scene.clip->animate(0.5f, 1.0f);
    EXPECT_TRUE(arm->getFlags() & kz::OBJECT_FLAG_EULER_ROTATION);
    scene.root->updateTransformMatrix();
    // Rz(-c) Rx(-b) Ry(-a) as one product of half angles.
    const double al = -a / 2, be = -b / 2, ga = -c / 2;
    const double x = std::cos(ga) * std::sin(be) * std::cos(al) - std::sin(ga) * std::cos(be) * std::sin(al);
    const double y = std::cos(ga) * std::cos(be) * std::sin(al) + std::sin(ga) * std::sin(be) * std::cos(al);
    const double z = std::cos(ga) * std::sin(be) * std::sin(al) + std::sin(ga) * std::cos(be) * std::cos(al);
    const double w = std::cos(ga) * std::cos(be) * std::cos(al) - std::sin(ga) * std::sin(be) * std::sin(al);
    EXPECT_NEAR(arm->getRotation().x, x, 1e-5);
    EXPECT_NEAR(arm->getRotation().y, y, 1e-5);
    EXPECT_NEAR(arm->getRotation().z, z, 1e-5);
    EXPECT_NEAR(arm->getRotation().w, w, 1e-5);
    EXPECT_FALSE(arm->getFlags() & (kz::OBJECT_FLAG_EULER_ROTATION | kz::OBJECT_FLAG_ANIMATED));

    // A quaternion clip on the same object clears the Euler flag again.
    animation->setFlags(0);
    arm->setEulerRotation(Vector3<float>(1, 2, 3));
    scene.clip->animate(0.5f, 1.0f);
    EXPECT_FALSE(arm->getFlags() & kz::OBJECT_FLAG_EULER_ROTATION);
}

TEST(AnimationPlayback, ValueTargetsWriteTheirGroupAndNothingPastIt)
{
    Scene scene;
    LampObject* lamp = scene.lamp;
    // Four channels from g: the group from g has three values; the fourth lands nowhere.
    Animation* colour = valueClip(scene.clip, lamp, kColourG, 4);
    line(colour->getChannel(0), 0.0f, 1.0f);
    line(colour->getChannel(2), 0.5f, 0.5f);
    line(colour->getChannel(3), 8.0f, 8.0f);
    colour->clearChannel(1); // disabled: b keeps its value
    zvtest::LogCapture log;
    scene.clip->animate(0.25f, 1.0f);
    scene.clip->animate(0.5f, 1.0f);
    const std::string text = log.finish();
    EXPECT_FLOAT_EQ(lamp->m_colour[0], 0.1f);
    EXPECT_FLOAT_EQ(lamp->m_colour[1], 0.5f);
    EXPECT_FLOAT_EQ(lamp->m_colour[2], 0.3f);
    EXPECT_FLOAT_EQ(lamp->m_colour[3], 0.5f);
    EXPECT_FLOAT_EQ(lamp->m_after, 9.0f) << "nothing is written past the group";
    EXPECT_EQ(text.find("dropped"), text.rfind("dropped")) << "one warning per binding:\n" << text;
    EXPECT_NE(text.find("dropped"), std::string::npos);

    // Integer properties take truncated values; no blending, the last writer wins.
    Animation* count = valueClip(scene.clip, lamp, kCount, 1);
    line(count->getChannel(0), -3.9f, -3.9f);
    Animation* later = valueClip(scene.clip, lamp, kCount, 1);
    line(later->getChannel(0), 5.7f, 5.7f);
    scene.clip->animate(0.0f, 1.0f);
    EXPECT_EQ(lamp->m_count, 5);
    later->setFlags(Animation::AnimationDisabledFlag);
    scene.clip->animate(0.0f, 1.0f);
    EXPECT_EQ(lamp->m_count, -3);
    line(count->getChannel(0) = AnimationChannel(), 1.0e20f, 1.0e20f);
    scene.clip->animate(0.0f, 1.0f);
    EXPECT_EQ(lamp->m_count, std::numeric_limits<int32_t>::max());

    // The dummy's radius is one value; more channels touch nothing beside it.
    DummyObject* wheel = scene.wheel;
    BaseObject::ObjectData* record = wheel->getData();
    Animation* radius = valueClip(scene.clip, wheel, kz::hashString("m_radius"), 3);
    for (int i = 0; i < 3; ++i)
        line(radius->getChannel(i), 2.5f, 2.5f);
    zvtest::LogCapture quiet;
    scene.clip->animate(0.0f, 1.0f);
    quiet.finish();
    EXPECT_FLOAT_EQ(wheel->getRadius(), 2.5f);
    EXPECT_EQ(wheel->getData(), record);
}

TEST(AnimationPlayback, ReleasedTargetsLeaveTheControlWithTheirLastAnimation)
{
    Scene scene;
    Animation* first = objectClip(scene.clip, scene.wheel, "first");
    AnimationObject* target = first->getObjectTarget();
    Animation* second = scene.clip->createAnimation(HashKey("second", true));
    second->setObjectTarget(target);
    second->setObjectTarget(target); // the same target again keeps it
    EXPECT_EQ(target->getReferenceCount(), 3);

    kz::DynamicArray<Animation*> driving;
    scene.clip->collectAnimationsFor(target, driving);
    EXPECT_EQ(driving.getCount(), 2);

    first->releaseTarget();
    EXPECT_EQ(scene.control->getObjects().getCount(), 1);
    EXPECT_EQ(scene.wheel->getReferenceCount(), 2) << "the target still holds the wheel";
    second->releaseTarget();
    EXPECT_EQ(scene.control->getObjects().getCount(), 0);
    EXPECT_EQ(scene.wheel->getReferenceCount(), 1);
    EXPECT_FALSE(second->hasTarget());

    // A value target whose link has a data slot hands the slot the animation's data.
    kz::graphics::engine::AnimationData* slot = nullptr;
    AnimationValue* value = scene.control->addValue();
    value->getLink().m_dataSlot = &slot;
    second->setValueTarget(value);
    EXPECT_EQ(slot, second->getData());
    EXPECT_EQ(slot->getReferenceCount(), 2);
    scene.clip->removeAnimation(second); // destroyed: the value target goes with it
    EXPECT_EQ(scene.control->getValues().getCount(), 0);
    EXPECT_EQ(slot->getReferenceCount(), 1);
    slot->release();
}

TEST(AnimationPlayback, AlignRotationsTurnsOppositeTracksToTheFirstSign)
{
    Scene scene;
    AnimationContainer* other = scene.control->addContainer(HashKey("other", true));
    AnimationContainer* euler = scene.control->addContainer(HashKey("euler", true));
    Animation* a = objectClip(scene.clip, scene.wheel, "a");
    AnimationObject* target = a->getObjectTarget();
    Animation* b = other->createAnimation(HashKey("b", true));
    b->setChannelCount(10);
    b->setObjectTarget(target);
    Animation* e = euler->createAnimation(HashKey("e", true));
    e->setChannelCount(10);
    e->setFlags(Animation::AnimationEulerFlag);
    e->setObjectTarget(target);
    // a ends on q = (0.6, 0, 0, 0.8); b on -q; e holds angles that must stay as they are.
    const float q[4] = {0.6f, 0.0f, 0.0f, 0.8f};
    for (int c = 0; c < 4; ++c) {
        line(a->getChannel(3 + c) = AnimationChannel(), 0.0f, q[c]);
        line(b->getChannel(3 + c), 0.1f, -q[c]);
        line(e->getChannel(3 + c), -0.5f, -0.5f);
    }
    scene.control->alignRotations();
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(a->getChannel(3 + c).getKey(1)->m_value, q[c]);
        EXPECT_FLOAT_EQ(b->getChannel(3 + c).getKey(0)->m_value, -0.1f);
        EXPECT_FLOAT_EQ(b->getChannel(3 + c).getKey(1)->m_value, q[c]);
        EXPECT_FALSE(b->getChannel(3 + c).isDirty()) << "negated channels are sampled again";
        EXPECT_FLOAT_EQ(b->getChannel(3 + c).getSamples()[0], -0.1f);
        EXPECT_FLOAT_EQ(e->getChannel(3 + c).getKey(0)->m_value, -0.5f);
    }
    // Once aligned, a second pass changes nothing.
    scene.control->alignRotations();
    EXPECT_FLOAT_EQ(b->getChannel(3).getKey(1)->m_value, q[0]);
}

TEST(AnimationPlayback, ClonedTreesGetTheirOwnBoundClips)
{
    auto* scene = new Scene();
    scene->clip->setEndFrame(200);
    scene->clip->setSpeed(2.0f);
    Animation* move = objectClip(scene->clip, scene->wheel, "move");
    line(move->getChannel(0) = AnimationChannel(), 0.0f, 1.0f);
    Animation* colour = valueClip(scene->clip, scene->lamp, kColourR, 1);
    line(colour->getChannel(0), 0.9f, 0.9f);
    // A collision object's values are not copied, nor is an animation of a missing object.
    RockObject* rock = namedObject<RockObject>("rock");
    scene->root->addChild(rock);
    rock->release();
    valueClip(scene->clip, rock, kColourR, 1)->getValueTarget()->getLink().m_owner = rock;
    DummyObject* ghost = namedObject("ghost");
    objectClip(scene->clip, ghost, "ghost");
    ghost->release();

    BaseObject* copy = scene->root->clone(true, kz::OBJECT_VARIATION_ALL);
    auto* copyRoot = static_cast<SceneObject*>(copy);
    // The source goes first: the copies must hold nothing of it.
    delete scene;

    AnimationControl* control = copyRoot->getAnimationControl();
    ASSERT_EQ(control->getContainers().getCount(), 1);
    AnimationContainer* clip = *control->getContainers().begin();
    EXPECT_EQ(clip->getName(), HashKey("clip"));
    EXPECT_FLOAT_EQ(clip->getDuration(), 2.0f);
    EXPECT_FLOAT_EQ(clip->getSpeed(), 2.0f);
    ASSERT_EQ(clip->getAnimationCount(), 4);
    EXPECT_TRUE(clip->getAnimation(0)->hasTarget());
    EXPECT_TRUE(clip->getAnimation(1)->hasTarget());
    EXPECT_FALSE(clip->getAnimation(2)->hasTarget());
    EXPECT_FALSE(clip->getAnimation(3)->hasTarget());
    EXPECT_EQ(control->getObjects().getCount(), 1);
    EXPECT_EQ(control->getValues().getCount(), 1);

    BaseObject* wheel = copy->findObject(HashKey("wheel"));
    auto* lamp = static_cast<LampObject*>(copy->findObject(HashKey("lamp")));
    clip->animate(0.25f, 1.0f); // speed 2: half-way through the keys
    copy->updateTransformMatrix();
    EXPECT_NEAR(wheel->getPosition().x, 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(lamp->m_colour[0], 0.9f);
    copy->release();
}

} // namespace
