#pragma once

#include "tests/support/SceneTestHelpers.h"

#include <cstdint>

#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationChannel.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationObject.h"
#include "kz/graphics/engine/scene/kzAnimationValue.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

// A small scene with clips for the animation tests: a root, a plain object and one whose values
// animations can drive.
namespace zvtest {

using kz::BaseObject;
using kz::HashKey;
using kz::graphics::engine::Animation;
using kz::graphics::engine::AnimationChannel;
using kz::graphics::engine::AnimationContainer;
using kz::graphics::engine::AnimationControl;
using kz::graphics::engine::AnimationKey;
using kz::graphics::engine::AnimationObject;
using kz::graphics::engine::AnimationValue;
using kz::graphics::engine::AnimationValueLink;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::SceneObject;

// A key of the type at the time with the value and tangents; tension, bias and continuity 0.
inline AnimationKey key(uint8_t type, float time, float value, float in = 0.0f, float out = 0.0f)
{
    AnimationKey k;
    k.m_type = type;
    k.m_time = time;
    k.m_value = value;
    k.m_inTangent = in;
    k.m_outTangent = out;
    return k;
}

inline const uint32_t kColourR = kz::hashString("m_colour.r");
inline const uint32_t kColourG = kz::hashString("m_colour.g");
inline const uint32_t kCount = kz::hashString("m_count");

// A graphics object with a colour of four floats (bound from r: four values, from g: three), an
// int after it, and an integer count.
class LampObject : public DummyObject {
public:
    float m_colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    float m_after = 9.0f;
    int32_t m_count = 7;

    BaseObject* clone(bool withChildren, uint32_t variationMask) override
    {
        LampObject* copy = new LampObject();
        copy->copyFrom(*this);
        if (withChildren)
            copy->copyChildren(*this, variationMask);
        return copy;
    }

    bool findProperty(uint32_t hash, AnimationValueLink& link, uint32_t key) override
    {
        link.m_owner = this;
        link.m_property = hash;
        if (hash == kColourR || hash == kColourG) {
            link.m_valueType = AnimationValueLink::VALUE_TYPE_FLOAT;
            link.m_valueCount = hash == kColourR ? 4 : 3;
            link.m_data = hash == kColourR ? &m_colour[0] : &m_colour[1];
            return true;
        }
        if (hash == kCount) {
            link.m_valueType = AnimationValueLink::VALUE_TYPE_INT;
            link.m_data = &m_count;
            return true;
        }
        return DummyObject::findProperty(hash, link, key);
    }
};

// The transform channels' values at rest: no offset, the identity rotation, scale 1.
inline float restValue(int channel)
{
    return channel >= 6 ? 1.0f : 0.0f;
}

// A straight channel from value a at 0 s to value b at `end` s, sampled.
inline void line(AnimationChannel& channel, float a, float b, float end = 1.0f)
{
    AnimationKey k;
    k.m_type = 3;
    k.m_value = a;
    channel.appendKey(k);
    k.m_time = end;
    k.m_value = b;
    channel.appendKey(k);
    channel.resample(0.05f);
}

// A clip's animation driving an object of the tree through the ten transform channels, all held
// at the identity except those the caller sets.
inline Animation* objectClip(AnimationContainer* clip, BaseObject* object, const char* name)
{
    AnimationControl* control = clip->getControl();
    Animation* animation = clip->createAnimation(HashKey(name, true));
    animation->setChannelCount(10);
    for (int i = 0; i < 10; ++i)
        line(animation->getChannel(i), restValue(i), restValue(i));
    AnimationObject* target = control->addObject(object->getSubType(), object->getIdentifier());
    target->setObject(object);
    animation->setObjectTarget(target);
    return animation;
}

inline Animation* valueClip(AnimationContainer* clip, BaseObject* object, uint32_t property, int channels)
{
    Animation* animation = clip->createAnimation(HashKey("value", true));
    animation->setChannelCount(static_cast<uint8_t>(channels));
    AnimationValue* target = clip->getControl()->addValue();
    AnimationValueLink link;
    link.prepare();
    object->findProperty(property, link, 0);
    target->setLink(link);
    animation->setValueTarget(target);
    return animation;
}

// A scene root with two dummies, "wheel" and "lamp", and one clip.
struct Scene {
    SceneObject* root = namedObject<SceneObject>("root");
    DummyObject* wheel = namedObject("wheel");
    LampObject* lamp = namedObject<LampObject>("lamp");
    AnimationControl* control = root->getAnimationControl();
    AnimationContainer* clip = control->addContainer(HashKey("clip", true));

    Scene()
    {
        root->addChild(wheel);
        root->addChild(lamp);
        wheel->release();
        lamp->release();
    }
    ~Scene() { root->release(); }
};

} // namespace zvtest
