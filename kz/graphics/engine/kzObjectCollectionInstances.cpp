/*
 * Turns library entries into scene objects. An instance is a deep clone of the entry's prototype,
 * a flat copy gathers shallow clones of the drawable parts under one DummyObject, and a parts list
 * only points at existing objects. Variation masks choose which children take part, and serialized
 * wrappers, which refer to other content, are dissolved or followed on the way. An entry that is
 * null or has no prototype gives no object and no parts.
 */
#include "kz/graphics/engine/kzObjectCollection.h"

#include <cmath>
#include <vector>

#include "kz/base/kzLogSink.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzRandom.h"
#include "kz/base/kzTime.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollectionJoins.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"

// Instances of library entries: clones with a variation, flat copies of their meshes, the parts
// an instance is made of, and fresh ids.

namespace kz::graphics::engine {

namespace {

bool isSerialized(const BaseObject* object)
{
    return object->getType() == OBJECT_TYPE_GRAPHICS && object->getSubType() == OBJECT_TYPE_SERIALIZED;
}

// Children that an instance with this mask holds.
bool keptByMask(const BaseObject* child, uint32_t mask)
{
    // The two need one common bit: variation 6 against mask 2 is kept, 4 against 2 is not.
    // Variation 0 passes only through the flag.
    return (child->getFlags() & OBJECT_FLAG_ALWAYS_COPY) != 0 || (child->getVariation() & mask) != 0;
}

bool hasIdentityTransform(const BaseObject* object)
{
    return object->getPosition() == Vector3<float>(0.0f, 0.0f, 0.0f) &&
           object->getScale() == Vector3<float>(1.0f, 1.0f, 1.0f) &&
           object->getRotation() == Quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f);
}

void collectSerialized(BaseObject* object, std::vector<BaseObject*>& found)
{
    for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
        BaseObject* child = object->getChild(i);
        if (isSerialized(child))
            found.push_back(child);
        collectSerialized(child, found);
    }
}

// Serialized wrappers below the object that nobody else holds and that place nothing are
// replaced by their children.
void dissolveIdentityWrappers(BaseObject* object)
{
    // The wrappers are gathered before anything moves, outer ones ahead of those inside them. When
    // an outer wrapper is removed, an inner one has already moved up to the new parent, so its
    // pointer in this list stays good.
    std::vector<BaseObject*> wrappers;
    collectSerialized(object, wrappers);
    for (BaseObject* wrapper : wrappers) {
        BaseObject* parent = wrapper->getParent();
        // A wrapper with a transform has to stay, or its children would shift; one held elsewhere
        // stays for its other holders.
        if (parent == nullptr || wrapper->getReferenceCount() > 1 || !hasIdentityTransform(wrapper))
            continue;
        while (BaseObject* first = wrapper->getFirstChild()) {
            const Ref<BaseObject> child(first); // while it changes parents
            wrapper->removeChild(first);
            parent->addChild(first);
            // The child takes over the wrapper's variation so that the same masks still choose it.
            // As outer wrappers go first, an outer 2 passes to an inner wrapper and from there to
            // its children.
            if ((child->getFlags() & OBJECT_FLAG_ALWAYS_COPY) == 0)
                child->setVariation(wrapper->getVariation());
        }
        parent->removeChild(wrapper);
    }
}

Matrix<float> localMatrixOf(const BaseObject* object)
{
    Matrix<float> local;
    local.setRotationScaleTranslate(object->getRotation(), object->getScale(), object->getPosition());
    return local;
}

// The length of a row is the scale along that axis, free of rotation: (0, 3, 4) gives 5.
float rowLength(const Matrix<float>& matrix, int row)
{
    const float x = matrix.m[row][0], y = matrix.m[row][1], z = matrix.m[row][2];
    return std::sqrt(x * x + y * y + z * z);
}

// Shallow copies of the meshes and billboards of the subtree, each placed by its accumulated
// transform, added to the target.
void copyFlat(BaseObject* object, const Matrix<float>& matrix, const Quaternion<float>& rotation, uint32_t mask,
              BaseObject* target)
{
    // The caller has already worked the wrapper's transform into the matrix, so the content takes
    // it as it is; a wrapper without content adds nothing.
    if (isSerialized(object)) {
        if (BaseObject* content = collectionjoins::serializedContentOf(object))
            copyFlat(content, matrix, rotation, mask, target);
        return;
    }
    const uint8_t kind = object->getSubType();
    if (object->getType() == OBJECT_TYPE_GRAPHICS &&
        (kind == OBJECT_TYPE_MESH || kind == OBJECT_TYPE_SINGLE_BILLBOARD || kind == OBJECT_TYPE_BILLBOARD_SET)) {
        if (const auto copy = Ref<BaseObject>::adopt(object->clone(false, mask))) {
            copy->setPosition(matrix.transformVector(Vector3<float>(0.0f, 0.0f, 0.0f)));
            copy->setRotation(rotation.getNormalized());
            copy->setScale(Vector3<float>(rowLength(matrix, 0), rowLength(matrix, 1), rowLength(matrix, 2)));
            target->addChild(copy.get());
        }
    }
    for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
        BaseObject* child = object->getChild(i);
        // Each level is tested against the variation of its parent, not the first mask: mask 1
        // keeps a child of variation 3, whose own children are then tested against 3.
        if (keptByMask(child, mask))
            copyFlat(child, localMatrixOf(child) * matrix, child->getRotation() * rotation, child->getVariation(),
                     target);
    }
}

void append(ObjectList& list, BaseObject* object)
{
    if (list.m_count < ObjectList::kCapacity)
        list.m_objects[list.m_count++] = object;
}

} // namespace

BaseObject* ObjectCollection::instantiate(ObjectInfo* entry, uint32_t variation, bool flatten)
{
    BaseObject* prototype = entry != nullptr ? entry->getPrototypeObject() : nullptr;
    if (prototype == nullptr)
        return nullptr;
    BaseObject* copy = prototype->clone(true, flatten ? variation | OBJECT_VARIATION_OPTION : variation);
    if (copy == nullptr)
        return nullptr;
    copy->removeFlag(OBJECT_FLAG_MANAGED);
    if (flatten)
        dissolveIdentityWrappers(copy);
    copy->makeDataUnique();
    // The radius is taken from the entry, and the flag marks the bounds as valid with it.
    copy->setRadius(entry->m_radius);
    copy->addFlag(OBJECT_FLAG_BOUNDS_VALID);
    return copy;
}

BaseObject* ObjectCollection::createObject(uint32_t id, uint32_t variation, bool flatten)
{
    return instantiate(findEntry(id, true), variation, flatten);
}

BaseObject* ObjectCollection::createObjectByFilename(const String& name, uint32_t variation)
{
    return instantiate(m_rootCategory->findObjectByFilename(name), variation, true);
}

BaseObject* ObjectCollection::createFlatCopy(ObjectInfo* entry, uint32_t variation)
{
    BaseObject* prototype = entry != nullptr ? entry->getPrototypeObject() : nullptr;
    if (prototype == nullptr)
        return nullptr;
    auto* flat = new DummyObject();
    // The prototype's own transform is included, so the parts keep their places while the
    // hierarchy between them is gone.
    copyFlat(prototype, localMatrixOf(prototype), prototype->getRotation(), variation, flat);
    flat->makeDataUnique();
    flat->setRadius(entry->m_radius);
    flat->addFlag(OBJECT_FLAG_BOUNDS_VALID);
    return flat;
}

void ObjectCollection::collectInstanceParts(ObjectList& list, ObjectInfo* entry, uint32_t variation)
{
    if (list.m_count < 0)
        list.m_count = 0;
    BaseObject* prototype = entry != nullptr ? entry->getPrototypeObject() : nullptr;
    if (prototype != nullptr)
        collectParts(list, prototype, variation, 0);
}

// Depth counts references followed, not levels of children, so a deep but plain hierarchy does not
// meet the limit.
void ObjectCollection::collectParts(ObjectList& list, BaseObject* object, uint32_t mask, int32_t depth)
{
    if (!isSerialized(object)) {
        append(list, object);
        for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
            BaseObject* child = object->getChild(i);
            if (keptByMask(child, mask))
                collectParts(list, child, child->getVariation(), depth);
        }
        return;
    }
    // These are the wrappers dissolveIdentityWrappers would keep, so they are parts in their own
    // right.
    if (!hasIdentityTransform(object) || object->getReferenceCount() >= 2)
        append(list, object);
    uint32_t id = 0;
    String fileName;
    BaseObject* next = collectionjoins::serializedContentOf(object);
    if (collectionjoins::serializedTargetOf(object, id, fileName)) {
        // An id of 0 means the target is looked up by file name. A target found here takes the
        // place of the wrapper's own content, even if it has no prototype, in which case the walk
        // ends.
        ObjectInfo* target = id != 0 ? findEntry(id, false) : m_rootCategory->findObjectByFilename(fileName);
        if (target != nullptr)
            next = target->getPrototypeObject();
    }
    if (next == nullptr)
        return;
    // Library files come from content packs too: a cycle of references must not recurse forever.
    if (depth >= kMaxReferenceDepth) {
        KZ_LOG_WARNING("Library references nested deeper than %d levels; the rest is not listed\n",
                       static_cast<int>(kMaxReferenceDepth));
        return;
    }
    collectParts(list, next, object->getVariation(), depth + 1);
}

uint32_t ObjectCollection::generateId()
{
    Random random(time::getMilliseconds32());
    for (;;) {
        // The id is not recorded here, so a second call before the entry is added can draw the
        // same one.
        const uint32_t id = random.next();
        if (findEntry(id, false) == nullptr)
            return id;
    }
}

} // namespace kz::graphics::engine
