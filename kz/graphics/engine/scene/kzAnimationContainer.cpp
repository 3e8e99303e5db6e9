/*
 * Keeps a clip's timing and its list of counted animations, and turns a playback time into the
 * clip time those animations play. The frame range and rate give a duration, which is handed to
 * the animations' data when the range or rate changes and to each animation as it joins. Playing
 * computes the local time once and passes it to the animations that have a target and are not
 * disabled. Copying takes the timing first, then clones the animations and binds them through this
 * clip's own control.
 */
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/base/kzRef.h"

#include <algorithm>
#include <cmath>

#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationObject.h"
#include "kz/graphics/engine/scene/kzAnimationValue.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

namespace kz::graphics::engine {

AnimationContainer::AnimationContainer(AnimationControl* control, const HashKey& name)
    : m_name(name), m_control(control)
{
    m_animations.reserve(2);
}

AnimationContainer::~AnimationContainer()
{
    if (m_control != nullptr)
        m_control->forgetContainer(this);
    // The animations go after the control has forgotten the clip, the first one first.
    m_animations.clear();
}

// ---- Timing ----

void AnimationContainer::setStartFrame(float frame)
{
    m_startFrame = frame;
    recomputeDuration();
}

void AnimationContainer::setEndFrame(float frame)
{
    m_endFrame = frame;
    recomputeDuration();
}

void AnimationContainer::setFramesPerSecond(float framesPerSecond)
{
    m_framesPerSecond = framesPerSecond;
    // Must be set before the duration is recomputed from it. A rate of zero makes it infinite, and
    // localTime then falls back to a fixed pose.
    m_frameTime = 1.0f / framesPerSecond;
    recomputeDuration();
}

void AnimationContainer::recomputeDuration()
{
    // In seconds: frames 0 to 100 at a frame time of 0.01 give 1. Speed plays no part here;
    // localTime applies it.
    m_duration = (m_endFrame - m_startFrame) * m_frameTime;
    for (const Ref<Animation>& animation : m_animations)
        animation->getData()->setDuration(m_duration);
}

// ---- Animations ----

Animation* AnimationContainer::createAnimation(const HashKey& name)
{
    m_animations.push_back(makeRef<Animation>(m_control, name));
    Animation* animation = m_animations.back().get();
    animation->getData()->setDuration(m_duration);
    return animation;
}

void AnimationContainer::addAnimation(Animation* animation)
{
    if (animation == nullptr)
        return;
    // Done before the search for duplicates, so an animation already present still receives the
    // current duration.
    animation->getData()->setDuration(m_duration);
    for (const Ref<Animation>& present : m_animations) {
        if (present == animation)
            return;
    }
    m_animations.emplace_back(animation);
}

// When the clip held the last reference, the caller's pointer is dangling after this call.
void AnimationContainer::removeAnimation(Animation* animation)
{
    auto found = std::find_if(m_animations.begin(), m_animations.end(),
                              [animation](const Ref<Animation>& present) { return present == animation; });
    if (found == m_animations.end())
        return;
    // Given back once the list no longer holds it.
    const Ref<Animation> removed = std::move(*found);
    m_animations.erase(found);
}

void AnimationContainer::collectAnimationsFor(const ReferenceCounted* target, DynamicArray<Animation*>& list) const
{
    for (const Ref<Animation>& animation : m_animations) {
        // The list receives plain pointers, so the caller must not keep them beyond the
        // animations' lifetime.
        if (animation->drives(target))
            list.pushBack(animation.get());
    }
}

// ---- Copies ----

void AnimationContainer::copyFrom(const AnimationContainer& source, BaseObject* root)
{
    m_name = source.m_name;
    m_startFrame = source.m_startFrame;
    m_endFrame = source.m_endFrame;
    m_framesPerSecond = source.m_framesPerSecond;
    m_frameTime = source.m_frameTime;
    m_speed = source.m_speed;
    m_duration = source.m_duration;

    for (const Ref<Animation>& original : source.m_animations) {
        const auto copy = Ref<Animation>::adopt(original->clone());
        // The copy's targets belong to this control, so it must answer to this control.
        copy->setControl(m_control);
        // Hands over the duration copied above and takes its own reference, so the clone outlives
        // this loop pass.
        addAnimation(copy.get());
        if (root == nullptr || m_control == nullptr)
            continue;

        if (AnimationObject* target = original->getObjectTarget()) {
            BaseObject* object = root->findObject(target->getName());
            if (object == nullptr)
                continue;
            AnimationObject* bound = m_control->addObject(object->getSubType(), target->getName());
            // The flag is false only when the object found is the root itself.
            bound->setObject(object, object != root);
            copy->setObjectTarget(bound);
        } else if (AnimationValue* target = original->getValueTarget()) {
            const AnimationValueLink& link = target->getLink();
            if (link.m_owner == nullptr)
                continue;
            BaseObject* object = root->findObject(SceneConstraint::keyOf(link.m_owner));
            if (object == nullptr ||
                (object->getType() != OBJECT_TYPE_GRAPHICS && object->getType() != OBJECT_TYPE_PHYSICS))
                continue;
            // Added only once a usable owner is found, so a failed look-up leaves no stray value
            // in the control.
            AnimationValue* bound = m_control->addValue();
            AnimationValueLink rebound;
            rebound.prepare();
            object->findProperty(link.m_property, rebound, 0);
            bound->setLink(rebound);
            copy->setValueTarget(bound);
        }
    }
}

// ---- Playback ----

float AnimationContainer::localTime(float t) const
{
    const float duration = m_duration;
    // Written as a negated comparison so that a duration that is not a number also lands here.
    if (!(duration > 0.0f) || !std::isfinite(duration)) {
        // A clip without length is one pose: the one at its start frame.
        const float pose = m_frameTime * m_startFrame;
        return std::isfinite(pose) ? pose : 0.0f;
    }
    float u = 0.0f;
    if (t >= 0.0f) {
        // With duration 1 and speed 2, t = 0.75 becomes 1.5 and wraps to 0.5.
        u = std::fmod(t * m_speed, duration);
    } else {
        // Counts back from the end: with duration 1, speed 1 and t = -0.25, k is 1 and u is 0.75.
        // k ignores the speed, so u can stay negative at higher speeds.
        const float k = std::floor(std::fabs(t) / duration) + 1.0f;
        u = std::fmod(k * duration + m_speed * t, duration);
    }
    float local = u + m_frameTime * m_startFrame;
    if (local < 0.0f) {
        // One step of the clip's length at a time would never end for start frames far below
        // zero, where adding the duration no longer changes a float.
        local = std::fmod(local, duration);
        // fmod keeps the sign of its first argument, so the remainder lies above -duration and one
        // addition is enough: -0.3 with duration 1.5 becomes 1.2.
        if (local < 0.0f)
            local += duration;
    }
    return local;
}

void AnimationContainer::animate(float t, float weight)
{
    const float local = localTime(t);
    for (const Ref<Animation>& animation : m_animations) {
        if (animation->hasTarget() && (animation->getFlags() & Animation::AnimationDisabledFlag) == 0)
            animation->animate(local, weight);
    }
}

} // namespace kz::graphics::engine
