#include "kz/graphics/engine/kzObjectCollectionJoins.h"

#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzDummyObject.h"

// Mesh objects and their decal containers, billboard sets, serialized objects, baked meshes,
// material building and atlas placement are made in their own files; until a kind exists here its
// calls answer as for an object that has none of it: a mesh prototype is a plain node named after
// the entry, a serialized object has no content or reference, a material is left as the manager
// made it.

namespace kz::graphics::engine::collectionjoins {

BaseObject* newMeshPrototype(const HashKey& name, PolygonMeshContainer* container)
{
    (void)container;
    auto* prototype = new DummyObject();
    prototype->setName(name);
    return prototype;
}

PolygonMeshContainer* meshContainerOf(BaseObject* meshObject)
{
    (void)meshObject;
    return nullptr;
}

void markDecalOwner(BaseObject* meshObject, ObjectCollection::ObjectInfo* entry)
{
    (void)meshObject;
    (void)entry;
}

void clearDecalOwner(BaseObject* meshObject, ObjectCollection::ObjectInfo* entry)
{
    (void)meshObject;
    (void)entry;
}

BaseObject* serializedContentOf(BaseObject* serialized)
{
    (void)serialized;
    return nullptr;
}

bool serializedTargetOf(BaseObject* serialized, uint32_t& id, String& fileName)
{
    (void)serialized;
    id = 0;
    fileName = "";
    return false;
}

void setBakedMeshPackage(BaseObject* bakedMesh, uint8_t package)
{
    (void)bakedMesh;
    (void)package;
}

uint8_t getBakedMeshPackage(BaseObject* bakedMesh)
{
    (void)bakedMesh;
    return 0;
}

void loadBakedMesh(BaseObject* bakedMesh)
{
    (void)bakedMesh;
}

void buildMaterial(ObjectCollection& collection, ObjectCollection::ObjectInfo* entry, bool force)
{
    (void)collection;
    (void)entry;
    (void)force;
}

void applyAtlasSections(ObjectCollection& collection, DBNode& document, int32_t package)
{
    (void)collection;
    (void)document;
    (void)package;
}

void applyMaterialTiling(ObjectCollection& collection, int32_t package)
{
    (void)collection;
    (void)package;
}

} // namespace kz::graphics::engine::collectionjoins
