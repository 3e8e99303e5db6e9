#pragma once

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class EffectManager;
struct TrackObjectData;

namespace kz {
class BaseObject;
class OctreeItem;
} // namespace kz

namespace kz::graphics::engine {
class AnimationControl;
}

// One short-lived visual effect of a running track: an object of the object library shown at a
// place for as long as the longest animation of its tree runs. Owned by the effect manager.
class Effect {
public:
    // Holds a reference to the object. The lifetime is the longest animation in the object's tree
    // (0 when it has none); the transform is the identity, marked to be applied.
    Effect(EffectManager* manager, kz::BaseObject* object);
    // Takes the scene group out of the track and deletes it, frees the creation record and
    // releases the object.
    ~Effect();

    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // Each stores the value; the object takes it at the manager's next update.
    void setPosition(const kz::Vector3<float>& position);
    void setRotation(const kz::Quaternion<float>& rotation);
    void setScale(const kz::Vector3<float>& scale);

    // The manager's update of this effect: a changed transform is applied to the object (and its
    // scene group moves in the scene), and the first update hands the object to the track in a
    // scene group of its own. True when the lifetime has run out.
    bool update();
    // Keeps the effect's age as the one its animations play next, then ages it by the step. Writes
    // nothing the renderer's rows read.
    void advance(float seconds);
    // After an advance: the animations play at the kept age, then the shown object's own update by
    // the steps of the advances since the last call, and its transforms. Between frames, where no
    // row reads the objects' poses.
    void updateObject();

    // The record of its creation (library entry and creator's value), given to the object as its
    // game data; the effect frees it.
    void setCreationRecord(TrackObjectData* record);

    EffectManager* getManager() const { return m_manager; }
    kz::BaseObject* getObject() const { return m_object.get(); }
    kz::OctreeItem* getSceneGroup() const { return m_sceneGroup; }
    kz::graphics::engine::AnimationControl* getAnimations() const { return m_animations; }
    float getLifetime() const { return m_lifetime; }
    float getAge() const { return m_age; }
    const kz::Vector3<float>& getPosition() const { return m_position; }
    const kz::Quaternion<float>& getRotation() const { return m_rotation; }
    const kz::Vector3<float>& getScale() const { return m_scale; }
    bool isTransformDirty() const { return m_transformDirty; }

    // The longest clip in the tree, in seconds: each clip's length over its speed (a clip with no
    // forward speed counts its length once). The clips of the last animated object of the walk
    // go to lastAnimated; it is left alone when the tree has none.
    static float longestAnimation(kz::BaseObject* root, kz::graphics::engine::AnimationControl*& lastAnimated);

private:
    void applyTransform();
    void showInTrack();

    EffectManager* m_manager; // view
    kz::OctreeItem* m_sceneGroup = nullptr;
    kz::Ref<kz::BaseObject> m_object;
    TrackObjectData* m_record = nullptr;
    float m_lifetime = 0.0f;
    float m_age = 0.0f;
    // The age the animations play at the next updateObject, the steps the object's own update
    // takes then, and whether an advance kept them.
    float m_playAge = 0.0f;
    float m_pendingStep = 0.0f;
    bool m_posePending = false;
    kz::graphics::engine::AnimationControl* m_animations = nullptr; // held by the object's tree
    kz::Vector3<float> m_position{0.0f, 0.0f, 0.0f};
    kz::Quaternion<float> m_rotation{0.0f, 0.0f, 0.0f, 1.0f};
    kz::Vector3<float> m_scale{1.0f, 1.0f, 1.0f};
    bool m_transformDirty = true;
};
