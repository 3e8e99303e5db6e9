/*
 * Lets the collection work with meshes, billboards, decals, serialized references and baked meshes
 * through plain BaseObject pointers. Objects are narrowed by type checks and casts, and one of
 * another kind gets a neutral answer, such as null, 0 or no action, so callers need not test the
 * kind themselves. Material building is simply handed on to the collection.
 */
#include "kz/graphics/engine/kzObjectCollectionJoins.h"

#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzMeshObjectDecalContainer.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzSerializedObject.h"

#include <typeinfo>

// Serialized objects, material building and atlas placement are made in their own files; until a
// kind exists here its calls answer as for an object that has none of it: a serialized object has
// no content or reference, a material is left as the manager made it.

namespace kz::graphics::engine::collectionjoins {

namespace {

// An object made as a mesh object itself is taken as one without the general cast, which walks
// the class tree; the library's prototypes are mostly such objects.
bool isExactlyMeshObject(BaseObject* object)
{
    // typeid reads the real class through the object, and a null pointer would throw here, so the
    // callers test for null first.
    return typeid(*object) == typeid(MeshObject);
}

MeshObject* asMeshObject(BaseObject* object)
{
    if (object == nullptr || object->getType() != OBJECT_TYPE_GRAPHICS)
        return nullptr;
    // A class derived from MeshObject fails the exact test and still gets through by the
    // dynamic_cast.
    return isExactlyMeshObject(object) ? static_cast<MeshObject*>(object) : dynamic_cast<MeshObject*>(object);
}

SerializedObject* asSerializedObject(BaseObject* object)
{
    return object != nullptr && object->getType() == OBJECT_TYPE_GRAPHICS &&
                   object->getSubType() == OBJECT_TYPE_SERIALIZED
               ? dynamic_cast<SerializedObject*>(object)
               : nullptr;
}

// The billboard levels of the container as a billboard-set child of the mesh object.
void addBillboardSet(MeshObject* mesh, PolygonMeshContainer* container)
{
    // The local reference ends with the function; the set then lives on as a child of the mesh.
    const auto set = makeRef<BillboardSetObject>();
    set->setMeshContainer(container->getBillboards());
    mesh->addChild(set.get());
}

// The subtype byte alone justifies the static_cast, so no other graphics class may report
// OBJECT_TYPE_BAKED_MESH.
BakedMeshObject* asBakedMeshObject(BaseObject* object)
{
    return object != nullptr && object->getType() == OBJECT_TYPE_GRAPHICS &&
                   object->getSubTypeByte() == OBJECT_TYPE_BAKED_MESH
               ? static_cast<BakedMeshObject*>(object)
               : nullptr;
}

} // namespace

GraphicsObject* graphicsObjectOf(BaseObject* object)
{
    if (object == nullptr)
        return nullptr;
    return isExactlyMeshObject(object) ? static_cast<MeshObject*>(object) : dynamic_cast<GraphicsObject*>(object);
}

// A null container is accepted and gives a mesh object with no mesh; a billboard set is added only
// when the container has billboards.
BaseObject* newMeshPrototype(const HashKey& name, PolygonMeshContainer* container)
{
    auto* mesh = new MeshObject();
    mesh->setName(name);
    mesh->setMesh(container);
    if (container != nullptr && container->getBillboards() != nullptr)
        addBillboardSet(mesh, container);
    return mesh;
}

void giveBillboardsToSets(BaseObject* prototype, PolygonMeshContainer* container)
{
    BillboardMeshContainer* billboards = container != nullptr ? container->getBillboards() : nullptr;
    if (prototype == nullptr || billboards == nullptr)
        return;
    // Only direct children are visited, which is where newMeshPrototype puts its set.
    for (int32_t i = 0; i < prototype->getChildrenCount(); ++i) {
        BaseObject* child = prototype->getChild(i);
        if (child->getType() == OBJECT_TYPE_GRAPHICS && child->getSubTypeByte() == OBJECT_TYPE_BILLBOARD_SET)
            static_cast<BillboardSetObject*>(child)->setMeshContainer(billboards);
    }
}

PolygonMeshContainer* meshContainerOf(BaseObject* meshObject)
{
    MeshObject* mesh = asMeshObject(meshObject);
    return mesh != nullptr ? mesh->getMesh() : nullptr;
}

// The id is the hash of the mesh name, so the name has to be set before this call. Only decal
// container 0 is marked.
void markDecalOwner(BaseObject* meshObject, ObjectCollection::ObjectInfo* entry)
{
    MeshObject* mesh = asMeshObject(meshObject);
    DecalContainer* decals = mesh != nullptr ? mesh->getDecalContainer(0) : nullptr;
    if (decals == nullptr)
        return;
    decals->setOwnerEntry(entry);
    decals->setCollectionId(mesh->getName().getHash());
}

// The owner is cleared only while it is still this entry, so a container that another entry has
// since marked keeps its new owner.
void clearDecalOwner(BaseObject* meshObject, ObjectCollection::ObjectInfo* entry)
{
    MeshObject* mesh = asMeshObject(meshObject);
    DecalContainer* decals = mesh != nullptr ? mesh->getDecalContainer(0) : nullptr;
    if (decals != nullptr && decals->getOwnerEntry() == entry)
        decals->setOwnerEntry(nullptr);
}

BaseObject* serializedContentOf(BaseObject* serialized)
{
    SerializedObject* reference = asSerializedObject(serialized);
    return reference != nullptr ? reference->getContent() : nullptr;
}

// True says only that the object is a serialized one. Both outputs are written either way, as 0
// and an empty name when it is not.
bool serializedTargetOf(BaseObject* serialized, uint32_t& id, String& fileName)
{
    SerializedObject* reference = asSerializedObject(serialized);
    id = reference != nullptr ? reference->getObjectId() : 0;
    fileName = reference != nullptr ? reference->getObjectName() : String();
    return reference != nullptr;
}

void setBakedMeshPackage(BaseObject* bakedMesh, int32_t package)
{
    if (BakedMeshObject* baked = asBakedMeshObject(bakedMesh))
        baked->setSetNumber(package);
}

// An object that is no baked mesh also answers 0, so a 0 does not prove that there is a baked
// mesh.
int32_t getBakedMeshPackage(BaseObject* bakedMesh)
{
    const BakedMeshObject* baked = asBakedMeshObject(bakedMesh);
    return baked != nullptr ? baked->getSetNumber() : 0;
}

void loadBakedMesh(BaseObject* bakedMesh)
{
    if (BakedMeshObject* baked = asBakedMeshObject(bakedMesh))
        baked->loadMesh();
}

void buildMaterial(ObjectCollection& collection, ObjectCollection::ObjectInfo* entry, bool force)
{
    collection.buildMaterial(entry, force);
}

} // namespace kz::graphics::engine::collectionjoins
