#pragma once

#include "kz/base/kzColor.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzTime.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

namespace kz {
class BaseObject;
class DBNode;
class OctreeItem;
template <typename Item>
class Octree;
namespace graphics::engine {
class BakedMeshObject;
}
namespace thread {
class WorkManager;
}
} // namespace kz

// What a building needs of the world it grows in: block objects made, changed, placed and
// removed, and what their library definitions say. The track serves it in the game; tests serve
// it from a table of their own.
class BuildingWorld {
public:
    virtual ~BuildingWorld() = default;

    // Whether buildings keep to their definition's extents (a user track, or an example track
    // open in the editor).
    virtual bool usesDefinitionExtents() const = 0;
    // Whether the editor game state runs with an example track open.
    virtual bool isExampleTrackInEditor() const = 0;

    // A new block of the library type and variation (one reference for the caller), not yet part
    // of the track; null when the library lacks it.
    virtual kz::BaseObject* createObject(uint32_t typeId, uint32_t variation) = 0;
    // Puts a block into the scene, in the scene group its object data names (base: the base
    // world's table).
    virtual void activateObject(kz::BaseObject* block, bool base) = 0;
    // Rebuilds a block as another type or variation in place.
    virtual void changeObjectType(kz::BaseObject* block, uint32_t typeId, uint32_t variation) = 0;
    // Takes a block out of the track and frees it.
    virtual void removeObject(kz::BaseObject* block) = 0;
    // A copy of a user block, made a regular track object (base: in the base world's table).
    virtual kz::BaseObject* cloneIntoTrack(kz::BaseObject* source, bool base) = 0;
    // Adds or takes off three times the block's cost to the track's complexity.
    virtual void addComplexity(kz::BaseObject* block, bool add) = 0;
    // Places a block (a move of a block that is already in the scene).
    virtual void placeObject(kz::BaseObject* block, const kz::Vector3<float>& position,
                             const kz::Quaternion<float>& rotation, bool inScene) = 0;
    virtual void colourObject(kz::BaseObject* block, const kz::Color& first, const kz::Color& second) = 0;
    virtual void setPhysicsType(kz::BaseObject* block, int32_t type) = 0;
    virtual void applyVisibility(kz::BaseObject* block, int32_t mode) = 0;
    // ---- Bake groups: the blocks of every 4 x 4 x 4 block of cells share one scene group ----
    // A new scene group, empty and filed nowhere until a block is activated into it.
    virtual kz::OctreeItem* createSceneGroup();
    // The group leaves the world's tables and is deleted; its blocks have left it before.
    virtual void removeSceneGroup(kz::OctreeItem* group);
    // The block's object data names the group, which activating the block puts it into. The
    // block leaves the scene group it stood in, which is handed back (null: none or the same).
    virtual kz::OctreeItem* fileInSceneGroup(kz::BaseObject* block, kz::OctreeItem* group) = 0;
    // Hides or shows every block of a scene group.
    virtual void setSceneGroupHidden(kz::OctreeItem* group, bool hidden);
    // A block becomes a regular track object (filed in the object table unless it is there) or
    // the building's own again (out of the table, still in the scene).
    virtual void fileAsTrackObject(kz::BaseObject* block, bool filed) = 0;
    // A move marker made with createObject goes into the scene filed under no table; removing it
    // takes it out of the track with its group.
    virtual void activateMarker(kz::BaseObject* marker) = 0;
    virtual void removeMarker(kz::BaseObject* marker) = 0;
    // A building went with its move marker: the world's cost and what shows the building's
    // properties follow. Nothing by default.
    virtual void buildingRemovedWithMarker() {}
    // The engine clock, in milliseconds: what a new random seed is drawn from.
    virtual uint32_t clockMilliseconds() const { return kz::time::getMilliseconds32(); }

    // ---- Baking: a world without a view bakes nothing ----
    // Where the viewer stands; false without a camera to look through.
    virtual bool bakeViewer(kz::Vector3<float>& position) const
    {
        (void)position;
        return false;
    }
    virtual bool isSphereVisible(const kz::Vector3<float>& centre, float radius) const
    {
        (void)centre;
        (void)radius;
        return false;
    }
    // The pool the bake jobs run on; without one a job runs on the calling thread.
    virtual kz::thread::WorkManager* workManager() const { return nullptr; }
    // On a worker: both meshes merged for the bake distance.
    virtual void bakeMeshes(kz::graphics::engine::BakedMeshObject& first,
                            kz::graphics::engine::BakedMeshObject& second);
    // The scene table the holders of shown meshes are filed in; null: none.
    virtual kz::Octree<kz::OctreeItem>* sceneTable() const { return nullptr; }
    // The building's colours on the first mesh's part 0.
    virtual void colourBakedMesh(kz::graphics::engine::BakedMeshObject& mesh, const kz::Color& first,
                                 const kz::Color& second)
    {
        (void)mesh;
        (void)first;
        (void)second;
    }

    // What the library says of a block or a type; 0 or null for what it does not know.
    virtual uint32_t typeIdOf(const kz::BaseObject* block) const = 0;
    virtual uint32_t definitionFlagsOf(const kz::BaseObject* block) const = 0;
    // "broken_matrix" of the block's current variation.
    virtual uint32_t brokenMatrixOf(const kz::BaseObject* block) const = 0;
    // The "variations" element of the type's definition.
    virtual const kz::DBNode* variationsOf(uint32_t typeId) const = 0;
};
