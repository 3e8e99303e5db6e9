/*
 * Turns rows of a fixed effect table into animated scene objects. Each object gets one child and
 * one clip, and the clip's single animation drives that child's transform through ten straight
 * channels. Only the scale channels change over time; the others hold their rest value from start
 * to end. The row supplies the name, length and final scale.
 */
#include "tools/bikegen/SampleEffects.h"

#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationChannel.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationKey.h"
#include "kz/graphics/engine/scene/kzAnimationObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

namespace bikegen {

namespace {

using kz::graphics::engine::AnimationChannel;
using kz::graphics::engine::AnimationKey;

// Frames a second of the clips.
constexpr float kFramesPerSecond = 60.0f;
// The transform channels of an object animation: position, rotation (x, y, z, w), scale.
constexpr int kTransformChannels = 10;
// Three position and four rotation channels come first, so scale takes indices 7 to 9.
constexpr int kFirstScaleChannel = 7;
constexpr float kSampleStep = 0.05f;

// A straight channel from a at time 0 to b at the end.
void straight(AnimationChannel& channel, float a, float b, float end)
{
    AnimationKey key;
    key.m_type = kz::graphics::engine::KeyLinear;
    key.m_value = a;
    channel.appendKey(key);
    // Only time and value change here, so the second key stays linear like the first.
    key.m_time = end;
    key.m_value = b;
    channel.appendKey(key);
    channel.resample(kSampleStep);
}

} // namespace

const std::vector<EffectSpec>& sampleEffects()
{
    static const std::vector<EffectSpec> effects = {
        {0xDD7F2996u, "SmokePuff", "objects/effects_sample/SmokePuff.scn", 1.0f, 3.0f},
        {0xA890C072u, "BailOut", "objects/effects_sample/BailOut.scn", 1.5f, 2.0f},
    };
    return effects;
}

kz::BaseObject* buildSampleEffect(const EffectSpec& effect)
{
    auto* root = new kz::graphics::engine::SceneObject();
    root->setName(kz::HashKey(effect.name, true));
    root->setIdentifier(kz::HashKey(effect.name, true));
    auto* puff = new kz::graphics::engine::DummyObject();
    puff->setName(kz::HashKey("puff", true));
    puff->setIdentifier(kz::HashKey("puff", true));
    root->addChild(puff);
    // The root's reference keeps the child alive from here on, so the pointer can still be used
    // below.
    puff->release();

    kz::graphics::engine::AnimationControl* control = root->getAnimationControl();
    kz::graphics::engine::AnimationContainer* clip = control->addContainer(kz::HashKey("play", true));
    clip->setFramesPerSecond(kFramesPerSecond);
    // The clip's end is counted in frames, while the keys below take seconds: 1.5 seconds gives
    // frame 90.
    clip->setEndFrame(effect.seconds * kFramesPerSecond);
    kz::graphics::engine::Animation* animation = clip->createAnimation(kz::HashKey("puff", true));
    animation->setChannelCount(kTransformChannels);
    for (int i = 0; i < kTransformChannels; ++i) {
        // At rest: no offset, the identity rotation (w = 1), scale 1; the scale grows.
        const float rest = i >= 6 ? 1.0f : 0.0f;
        // For SmokePuff, channels 7 to 9 run from 1 to 3 over one second, while channel 6 stays at
        // 1.
        straight(animation->getChannel(i), rest, i >= kFirstScaleChannel ? effect.growth : rest, effect.seconds);
    }
    // The target is registered under the child's identifier, so that must be set before this call.
    kz::graphics::engine::AnimationObject* target = control->addObject(puff->getSubType(), puff->getIdentifier());
    target->setObject(puff);
    animation->setObjectTarget(target);
    return root;
}

} // namespace bikegen
