/*
 * Walks object trees to collect, find and copy objects. The walks are depth-first, a node before
 * its children and children in index order, so results come in tree order and a search returns the
 * first match. Collecting stops through a false return that unwinds the whole recursion once the
 * output is full. Copying shares the source's data record by reference count and clones children
 * one by one through their own clone, which is how whole subtrees are duplicated.
 */
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

namespace kz {

namespace {

void warnListFull(const char* function, int32_t capacity)
{
    ::kz::logMessage(1, 1, 3, __FILE__, function, __LINE__,
                "Object list full (%d entries): the rest of the tree is not collected\n", capacity);
}

} // namespace

// False means an object found no room. With capacity 2 and a root with two children, the root and
// first child are stored and the second child returns false. A tree that fits exactly returns
// true, so no warning is logged.
bool BaseObject::collectInto(BaseObject** objects, int32_t capacity, int32_t& count)
{
    if (count >= capacity)
        return false;
    objects[count++] = this;
    for (int32_t i = 0; i < m_childCount; ++i) {
        if (!m_children[i]->collectInto(objects, capacity, count))
            return false;
    }
    return true;
}

void BaseObject::collectObjects(ObjectList& list)
{
    // A count of zero or more is kept, so several trees can be appended to one list.
    if (list.m_count < 0)
        list.m_count = 0;
    if (!collectInto(list.m_objects, ObjectList::kCapacity, list.m_count))
        warnListFull("kz::BaseObject::collectObjects", ObjectList::kCapacity);
}

// A mask of 0 turns the variation filter off. Otherwise an object sharing no bit with the mask is
// left out with its whole subtree: mask 0x5 skips variation 0x2 and keeps 0x4. That returns true,
// because false is reserved for a full output and would end the entire walk.
bool BaseObject::collectKindInto(BaseObject** objects, int32_t capacity, int32_t& count, uint8_t type,
                                 uint8_t subType, bool useSubTypeOperation, uint32_t variationMask)
{
    // A root is visited whatever its variation.
    if (variationMask != 0 && m_parent != nullptr && (m_variation & variationMask) == 0)
        return true;

    bool match = false;
    if (m_type == type) {
        // With useSubTypeOperation a match on either getSubType() or the stored m_subType is
        // enough. Collision objects compare the stored value only, and other types never match.
        if (type == OBJECT_TYPE_GRAPHICS || type == OBJECT_TYPE_PHYSICS)
            match = (useSubTypeOperation && getSubType() == subType) || m_subType == subType;
        else if (type == OBJECT_TYPE_COLLISION)
            match = m_subType == subType;
    }
    uint32_t childMask = variationMask;
    if (match) {
        // Tested only on a match, so a full output ends the walk only when a further match turns
        // up.
        if (count >= capacity)
            return false;
        objects[count++] = this;
        // A library object chooses the variation of its own content.
        if (m_type == OBJECT_TYPE_GRAPHICS && m_subType == OBJECT_TYPE_SERIALIZED)
            childMask = m_variation;
    }
    for (int32_t i = 0; i < m_childCount; ++i) {
        if (!m_children[i]->collectKindInto(objects, capacity, count, type, subType, useSubTypeOperation,
                                            childMask))
            return false;
    }
    return true;
}

void BaseObject::collectObjectsOfKind(ObjectList& list, uint8_t type, uint8_t subType, bool useSubTypeOperation,
                                      uint32_t variationMask)
{
    if (list.m_count < 0)
        list.m_count = 0;
    if (!collectKindInto(list.m_objects, ObjectList::kCapacity, list.m_count, type, subType, useSubTypeOperation,
                         variationMask))
        warnListFull("kz::BaseObject::collectObjectsOfKind", ObjectList::kCapacity);
}

int32_t BaseObject::collectObjectsOfKind(BaseObject** objects, int32_t capacity, uint8_t type, uint8_t subType,
                                         bool useSubTypeOperation, uint32_t variationMask)
{
    int32_t count = 0;
    if (objects == nullptr || capacity <= 0)
        return 0;
    // The caller's bound is its question (a capacity of 1 asks for the first match): stopping
    // there is no fault and is not logged.
    collectKindInto(objects, capacity, count, type, subType, useSubTypeOperation, variationMask);
    return count;
}

BaseObject* BaseObject::findObject(uint32_t hash)
{
    if (m_identifier.getHash() == hash || m_data->m_name.getHash() == hash)
        return this;
    for (int32_t i = 0; i < m_childCount; ++i) {
        if (BaseObject* found = m_children[i]->findObject(hash))
            return found;
    }
    return nullptr;
}

BaseObject* BaseObject::findObject(const HashKey& key)
{
    return findObject(key.getHash());
}

// Looks at direct children only and takes the lowest index on duplicates. Without a match, index
// becomes the child count, one past the last child.
BaseObject* BaseObject::findChild(const HashKey& key, int32_t& index) const
{
    const uint32_t hash = key.getHash();
    for (int32_t i = 0; i < m_childCount; ++i) {
        BaseObject* child = m_children[i];
        if (child->getName().getHash() == hash || child->m_identifier.getHash() == hash) {
            index = i;
            return child;
        }
    }
    index = m_childCount;
    return nullptr;
}

// Parent, children and type stay as they are. The source must have a data record, while this
// object may still be without one.
void BaseObject::copyFrom(const BaseObject& source)
{
    if (&source == this)
        return;
    m_variation = source.m_variation;
    // The new reference is taken before the old one is dropped, so the count of a record both
    // objects already share does not dip in between.
    source.m_data->addRef();
    if (m_data != nullptr)
        m_data->release();
    m_data = source.m_data;
    m_radius = source.m_radius;
    m_identifier = source.m_identifier;
    m_flags = source.m_flags;
    // The world matrix is the new record's until the next update.
    delete m_ownWorldMatrix;
    m_ownWorldMatrix = nullptr;
}

void BaseObject::copyChildren(const BaseObject& source, uint32_t variationMask)
{
    // Counted before the walk: copying an object's children into itself must not see the copies.
    const int32_t count = source.m_childCount;
    for (int32_t i = 0; i < count; ++i) {
        BaseObject* child = source.m_children[i];
        const uint16_t flags = child->m_flags;
        if ((flags & OBJECT_FLAG_INSTANCED) != 0)
            continue;
        // OBJECT_FLAG_ALWAYS_COPY overrides the mask, but the instanced test above comes first and
        // wins over both.
        if ((flags & OBJECT_FLAG_ALWAYS_COPY) == 0 && (child->m_variation & variationMask) == 0)
            continue;
        // Deeper levels are filtered by the child's own variation, not the caller's mask; only the
        // option bit is handed down. Mask 0x40000001 and child variation 0x3 give 0x40000003.
        BaseObject* copy = child->clone(true, child->m_variation | (variationMask & OBJECT_VARIATION_OPTION));
        if (copy == nullptr)
            continue;
        copy->m_parent = this;
        appendChild(copy); // the copy's creation reference becomes this object's
    }
}

} // namespace kz
