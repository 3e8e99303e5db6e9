/*
 * Carries one effect object from its first showing to its expiry. The setters only store a
 * transform and mark it as changed; update applies it, hands the object to the track in a scene
 * group when it has none yet, and reports when the lifetime is used up. advance does the
 * bookkeeping of a step without touching the object, and updateObject later turns the kept age and
 * steps into poses. The group and the creation record are raw owned pointers, so the order of
 * release matters.
 */
#include "Source/gameplay/track/effects/tEffect.h"

#include "Source/gameplay/track/effects/tEffectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

#include <vector>

using kz::BaseObject;
using kz::graphics::engine::AnimationContainer;
using kz::graphics::engine::AnimationControl;
using kz::graphics::engine::SceneObject;

Effect::Effect(EffectManager* manager, BaseObject* object) : m_manager(manager), m_object(object)
{
    if (m_object == nullptr)
        return;
    m_lifetime = longestAnimation(m_object.get(), m_animations);
}

Effect::~Effect()
{
    // The group goes first, while m_object still holds its own reference: deleting the group's
    // objects then cannot free the object that is used below.
    if (m_sceneGroup != nullptr) {
        Track* track = m_manager != nullptr ? m_manager->getTrack() : nullptr;
        if (track != nullptr) {
            track->removeEffectGroup(m_sceneGroup);
        } else {
            // With no track to take the group back, the same two deletions that
            // Track::removeEffectGroup makes are done here.
            m_sceneGroup->deleteAttachedObjects();
            delete m_sceneGroup;
        }
        m_sceneGroup = nullptr;
    }
    if (m_object != nullptr) {
        // Others may still hold the object, so it must not keep a pointer to the record freed
        // below. Game data that is no longer this record is left alone.
        if (m_record != nullptr && m_object->getGameData() == m_record)
            m_object->setGameData(nullptr);
        m_object.reset();
    }
    delete m_record;
}

void Effect::setCreationRecord(TrackObjectData* record)
{
    if (m_record != nullptr && m_object != nullptr && m_object->getGameData() == m_record)
        m_object->setGameData(nullptr);
    delete m_record;
    m_record = record;
    if (m_object != nullptr)
        m_object->setGameData(record);
}

void Effect::setPosition(const kz::Vector3<float>& position)
{
    m_position = position;
    m_transformDirty = true;
}

void Effect::setRotation(const kz::Quaternion<float>& rotation)
{
    m_rotation = rotation;
    m_transformDirty = true;
}

void Effect::setScale(const kz::Vector3<float>& scale)
{
    m_scale = scale;
    m_transformDirty = true;
}

bool Effect::update()
{
    // The transform comes before the group, so the first bounds that showInTrack computes are
    // those of the placed object.
    if (m_transformDirty && m_object != nullptr)
        applyTransform();
    if (m_sceneGroup == nullptr && m_object != nullptr)
        showInTrack();
    // A tree without animations starts at lifetime 0, so its effect is shown and reported as
    // finished by the same update.
    return m_lifetime <= 0.0f;
}

void Effect::applyTransform()
{
    // The object must not be null, which update checks. A group that exists already has to follow
    // the move; before the first showing there is none, and showInTrack does that work.
    m_transformDirty = false;
    m_object->setPosition(m_position);
    m_object->setRotation(m_rotation);
    m_object->setScale(m_scale);
    m_object->updateTransformMatrix();
    if (m_sceneGroup == nullptr)
        return;
    m_sceneGroup->calculatePositionAndRadius(false);
    m_sceneGroup->updateOctree();
}

void Effect::showInTrack()
{
    m_sceneGroup = new kz::OctreeItem();
    // The group's own reference: deleting the group's objects releases it.
    m_object->addRef();
    m_sceneGroup->attachObject(m_object.get());
    m_sceneGroup->updateAllAttachedObjects();
    m_sceneGroup->calculatePositionAndRadius(false);
    if (Track* track = m_manager != nullptr ? m_manager->getTrack() : nullptr)
        track->addEffectGroup(m_sceneGroup);
}

void Effect::advance(float seconds)
{
    // The play age is overwritten while the pending step adds up. Two advances of 0.5 from the
    // start, with no updateObject between them, leave a play age of 0.5, a pending step of 1.0 and
    // an age of 1.0.
    m_playAge = m_age;
    m_pendingStep += seconds;
    m_posePending = true;
    m_age += seconds;
    m_lifetime -= seconds;
}

void Effect::updateObject()
{
    // A second call without an advance in between must not pose or step the object again.
    if (!m_posePending)
        return;
    m_posePending = false;
    // The object's own clips run on its clock: it takes every step since the last pose.
    const float seconds = m_pendingStep;
    m_pendingStep = 0.0f;
    if (m_animations != nullptr) {
        for (AnimationContainer* clip : m_animations->getContainers())
            clip->animate(m_playAge, 1.0f);
    }
    // The pending step is cleared by now, so an object that is not shown yet does not catch up on
    // it later.
    if (m_sceneGroup == nullptr || m_object == nullptr)
        return;
    m_object->update(seconds);
    // The poses the animations left take effect with the transforms.
    m_object->updateTransformMatrix();
}

float Effect::longestAnimation(BaseObject* root, AnimationControl*& lastAnimated)
{
    float longest = 0.0f;
    // Depth first, children in order, without recursion: library trees may be deep.
    std::vector<BaseObject*> pending;
    if (root != nullptr)
        pending.push_back(root);
    while (!pending.empty()) {
        BaseObject* object = pending.back();
        pending.pop_back();
        // Pushed last to first, the children come off the stack first to last, which decides whose
        // clips end up in lastAnimated.
        for (int32_t i = object->getChildrenCount() - 1; i >= 0; --i)
            if (BaseObject* child = object->getChild(i))
                pending.push_back(child);
        if (object->getType() != kz::OBJECT_TYPE_GRAPHICS || object->getSubType() != kz::OBJECT_TYPE_SCENE)
            continue;
        auto* scene = dynamic_cast<SceneObject*>(object);
        AnimationControl* clips = scene != nullptr ? scene->getAnimationControl() : nullptr;
        if (clips == nullptr)
            continue;
        // Each animated object replaces the one before, so updateObject plays the clips of the
        // last one only, while the length below is taken over all of them.
        lastAnimated = clips;
        for (const AnimationContainer* clip : clips->getContainers()) {
            const float speed = clip->getSpeed();
            // A clip of 3 seconds at speed 2 counts 1.5; testing the speed first also avoids a
            // division by zero.
            const float length = speed > 0.0f ? clip->getDuration() / speed : clip->getDuration();
            if (length > longest)
                longest = length;
        }
    }
    return longest;
}
