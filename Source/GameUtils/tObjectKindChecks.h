#pragma once

#include <cstdint>

#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"

// Kind tests and tree walks shared by the gameplay functions on scene objects.
namespace objectkinds {

// By the object's type query (a baked mesh answers as a mesh).
inline bool isGraphicsKind(const kz::BaseObject* object, uint8_t kind)
{
    return object->getType() == kz::OBJECT_TYPE_GRAPHICS && object->getSubType() == kind;
}

inline bool isRigidBody(const kz::BaseObject* object)
{
    return object->getType() == kz::OBJECT_TYPE_PHYSICS && object->getSubType() == kz::OBJECT_TYPE_BULLET;
}

inline bool isSerialized(const kz::BaseObject* object)
{
    return isGraphicsKind(object, kz::OBJECT_TYPE_SERIALIZED);
}

// A mesh by type query, or also an object made as a baked mesh when asked.
inline bool isMeshKind(const kz::BaseObject* object, bool withBaked)
{
    return isGraphicsKind(object, kz::OBJECT_TYPE_MESH) ||
           (withBaked && object->getType() == kz::OBJECT_TYPE_GRAPHICS &&
            object->getSubTypeByte() == kz::OBJECT_TYPE_BAKED_MESH);
}

// Calls visit with the object and every descendant, in tree order (at most one object list).
template <typename Visit>
void forEachInTree(kz::BaseObject* object, Visit visit)
{
    if (object == nullptr)
        return;
    kz::ObjectList list;
    object->collectObjects(list);
    for (int32_t i = 0; i < list.getCount(); ++i)
        visit(list[i]);
}

} // namespace objectkinds
