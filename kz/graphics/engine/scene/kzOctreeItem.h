#pragma once

#include <cstdint>

#include "kz/base/kzList.h"
#include "kz/base/kzOctree.h"
#include "kz/base/kzVector3.h"

namespace kz {

class BaseObject;

// Item flags with a meaning to the item itself; the other bits belong to the item's owners.
constexpr uint32_t OCTREE_ITEM_FLAG_HIDDEN = 0x0002;         // every change is told to the objects
constexpr uint32_t OCTREE_ITEM_FLAG_ALPHA_BLENDED = 0x0080;  // mirrored as OBJECT_FLAG_ALPHA_BLENDED

// A scene group: the attached root objects that one world octree files as one sphere. While the
// item is in an octree every object of every attached tree knows the item, and the octree's
// listener hears each object enter and leave.
//
// Items and their objects are changed by one thread at a time. The member walks keep their own
// position, so an object told something during a walk may detach itself.
class OctreeItem {
public:
    // The body of a rigid-body object for calculatePositionAndRadius(true): its position, and
    // false when it has none. The physics module installs it; until then every body counts at
    // its transformed position.
    using BodyPositionQuery = bool (*)(BaseObject* object, Vector3<float>& position);

    OctreeItem();
    // Leaves its octree first; the attached objects are not released (owners call
    // deleteAttachedObjects before they destroy an item).
    ~OctreeItem();

    OctreeItem(const OctreeItem&) = delete;
    OctreeItem& operator=(const OctreeItem&) = delete;

    // Takes over the caller's reference. Null is ignored; the object enters the scene at once when
    // the item is in an octree.
    void attachObject(BaseObject* object, int listIndex = 0);
    // Hands the reference back to the caller; an object that is not attached changes nothing.
    void detachObject(BaseObject* object, int listIndex = 0);
    // Every attached object leaves the scene and loses the item's reference.
    void deleteAttachedObjects();
    void updateAllAttachedObjects();
    const List<BaseObject*>& getAttachedObjects() const { return m_attached[0]; }

    // Centre from the attached objects (or their rigid bodies), then calculateRadius. Nothing
    // changes when there is nothing to count.
    void calculatePositionAndRadius(bool bodiesOnly);
    void calculateRadius(bool bodiesOnly);

    // Plain field access; the octree is not updated.
    const Vector3<float>& getPosition() const { return m_position; }
    void setPosition(const Vector3<float>& position) { m_position = position; }
    float getRadius() const { return m_radius; }
    void setRadius(float radius) { m_radius = radius; }
    uint32_t getFlags() const { return m_flags; }

    // Tells every attached object, whatever changed.
    void setFlags(uint32_t flags);
    void addFlag(uint32_t bits);
    void removeFlag(uint32_t bits);

    // Re-files the item after a move; nothing outside an octree.
    void updateOctree();
    Octree<OctreeItem>* getCurrentOctree() const { return m_octree; }
    Octree<OctreeItem>::Node* getOctreeNode() const { return m_octreeNode; }

    // The first attached tree's object whose identifier or name has the text's hash.
    BaseObject* findObject(const char* text) const;

    // Owners' words: the world keeps a signed sort key in word 2, one owner an item pointer in
    // word 1. Pointer-wide.
    uintptr_t getSpareWord(int index) const { return index >= 0 && index < 3 ? m_spare[index] : 0; }
    void setSpareWord(int index, uintptr_t value)
    {
        if (index >= 0 && index < 3)
            m_spare[index] = value;
    }

    // Word 2 read as the signed key by which the octree sorts its items.
    int32_t getSortKey() const { return static_cast<int32_t>(static_cast<intptr_t>(m_spare[2])); }

    static void setBodyPositionQuery(BodyPositionQuery query);

private:
    friend class Octree<OctreeItem>;

    // Called by the octree: after the item is filed / before it is unfiled.
    void enteredOctree();
    void leavingOctree();

    void notifyFlagsChanged();
    void markAlphaBlended(bool set);
    bool isValidList(int listIndex, const char* function) const;

    Vector3<float> m_position;
    float m_radius = 0.0f;
    uint32_t m_flags = 0;
    List<BaseObject*> m_attached[1];
    uintptr_t m_spare[3] = {0, 0, 0};
    Octree<OctreeItem>::Node* m_octreeNode = nullptr;
    Octree<OctreeItem>* m_octree = nullptr;
};

} // namespace kz
