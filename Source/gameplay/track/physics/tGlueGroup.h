#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <vector>

namespace kz {
class BaseObject;
class BulletObject;
}
class Track;

// Track objects joined into one rigid body. The body is the glue object (a rigid-body object of
// the glue type); the members are its children, in the order they joined, so the physics world
// simulates them as one compound body with the members' total mass. Each group also owns a
// handle: a track object of its own that marks the body's origin and may be moved to place it.
class GlueGroup {
public:
    static constexpr int32_t kMaxMembers = 500;
    // Origin modes.
    static constexpr uint32_t ModeCentreOfMass = 0;
    static constexpr uint32_t ModeGeometricCentre = 1;
    static constexpr uint32_t ModeFixed = 2;
    // Mass of a body without members.
    static constexpr float kEmptyMass = 0.1f;

    // Stores the body and creates and activates the handle (none when the library lacks it).
    GlueGroup(Track& track, kz::BaseObject* body);
    GlueGroup(const GlueGroup&) = delete;
    GlueGroup& operator=(const GlueGroup&) = delete;

    kz::BaseObject* getBody() const { return m_body; }
    kz::BaseObject* getHandle() const { return m_handle; }
    void forgetHandle() { m_handle = nullptr; }
    uint32_t getMode() const { return m_mode; }
    int32_t getMemberCount() const;
    kz::BaseObject* getMember(int32_t index) const;
    bool isFull() const { return getMemberCount() >= kMaxMembers; }
    // Word 0 of the type key; word 1 is always 0.
    uint32_t getTypeKey(int word) const { return word == 0 ? m_typeKey[0] : m_typeKey[1]; }

    // False when the group already holds kMaxMembers.
    bool addMember(kz::BaseObject* object);
    // Joins the objects in order until the group is full, then rebuilds once; how many joined.
    int32_t addMembers(kz::BaseObject* const* objects, int32_t count, bool force);
    // The object becomes an independent track object again at its world pose.
    void removeMember(kz::BaseObject* object);
    // Every member leaves; out receives them in child order.
    void dissolve(kz::DynamicArray<kz::BaseObject*>& out);
    // Rebuilds the body; with a key object in the fixed mode only that member is re-placed.
    void recomputeCentreOfMass(kz::BaseObject* key, bool force);
    void setMode(uint32_t mode);
    // The editor's snapshot of the body's reset pose and the members' local transforms.
    void storeTransforms();
    void restoreTransforms();
    // Whether a snapshot waits to be restored.
    bool hasStoredTransforms() const { return !m_storedPositions.isEmpty(); }
    void computeTypeKey();

    // The mix of a member's (type id, variation) pair into the key; exposed for its callers.
    static uint32_t mixTypeKey(uint32_t key, uint32_t typeId, uint32_t variation);

private:
    kz::BulletObject* bulletBody() const;
    // Outside references to the object are let go or moved to the body.
    void detachReferences(kz::BaseObject* object);
    void leaveSceneAndPhysics(kz::BaseObject* object);
    void adopt(kz::BaseObject* object);
    void setPhysicsOn(bool on);
    // Whether the editor edits the paused track (no test drive, no reset or clear running).
    bool editing() const;
    void placeCentre(uint32_t mode, const std::vector<kz::Vector3<float>>& positions);
    void rebuildShapes();
    void rejoinTrack(kz::BaseObject* object, const kz::Vector3<float>& position,
                     const kz::Quaternion<float>& rotation);

    Track& m_track;
    kz::BaseObject* m_body = nullptr;
    kz::BaseObject* m_handle = nullptr;
    uint32_t m_mode = ModeCentreOfMass;
    kz::DynamicArray<kz::Vector3<float>> m_storedPositions{2};
    kz::DynamicArray<kz::Quaternion<float>> m_storedRotations{2};
    uint32_t m_storedMode = ModeCentreOfMass;
    uint32_t m_typeKey[2] = {0, 0};
};
