#pragma once

#include <cstdint>

#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"

namespace kz::graphics {
class GraphicsObject;
class PolygonMeshContainer;
}

// The object library's reach into scene-object kinds and graphics services that live in their own
// files: mesh objects and their decal containers, billboard sets, serialized objects, baked
// meshes and material building. Each call is the one place where the library meets that kind.
namespace kz::graphics::engine::collectionjoins {

// Visits the object and every descendant of the type and sub-type (the one it was made with, as
// records store it), whatever their variation, in tree order; with stopAtMatch, the descendants of
// a match are not visited.
template <typename Visit>
void forEachObjectOfKind(BaseObject* object, uint8_t type, uint8_t subType, bool stopAtMatch, Visit& visit)
{
    const bool match = object->getType() == type && object->getSubTypeByte() == subType;
    if (match)
        visit(object);
    if (match && stopAtMatch)
        return;
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        forEachObjectOfKind(object->getChild(i), type, subType, stopAtMatch, visit);
}

// The prototype of an object file loaded as a mesh container: a mesh object named `name` showing
// the container (none when the load failed), with a billboard-set child when the container has
// billboards. The container's reference stays the caller's.
BaseObject* newMeshPrototype(const HashKey& name, PolygonMeshContainer* container);
// The object as a graphics object, or null.
GraphicsObject* graphicsObjectOf(BaseObject* object);
// Every billboard-set child of the prototype takes the container's billboard levels; nothing when
// the container has none.
void giveBillboardsToSets(BaseObject* prototype, PolygonMeshContainer* container);
// The container of a mesh object (type graphics, sub-type mesh), or null.
PolygonMeshContainer* meshContainerOf(BaseObject* meshObject);
// The mesh object's decal container takes the entry as its owner and, until the atlas numbers
// it, the object's name hash as its collection id; nothing without a decal container.
void markDecalOwner(BaseObject* meshObject, ObjectCollection::ObjectInfo* entry);
// Forgets the entry as owner of the mesh object's decal container, when it is the owner.
void clearDecalOwner(BaseObject* meshObject, ObjectCollection::ObjectInfo* entry);

// The content object of a serialized object, or null.
BaseObject* serializedContentOf(BaseObject* serialized);
// The library reference of a serialized object: its object id and its object-file name. False
// when the object carries no reference.
bool serializedTargetOf(BaseObject* serialized, uint32_t& id, String& fileName);

// The set number of a baked-mesh object (the package whose baked mesh files it reads); its baked
// mesh loaded. Other objects have none.
void setBakedMeshPackage(BaseObject* bakedMesh, int32_t package);
int32_t getBakedMeshPackage(BaseObject* bakedMesh);
void loadBakedMesh(BaseObject* bakedMesh);

// Shader, parameters and textures of a material entry from its definition.
void buildMaterial(ObjectCollection& collection, ObjectCollection::ObjectInfo* entry, bool force);

} // namespace kz::graphics::engine::collectionjoins
