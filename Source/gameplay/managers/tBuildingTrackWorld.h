/*
 * Binds the abstract building world to one Track, so that building code can work through
 * BuildingWorld alone. Most overrides turn a request into calls on that track; others read the
 * block's library entry or a shared service. Requests not overridden here, such as
 * clockMilliseconds, bakeMeshes and setSceneGroupHidden, keep the base class behaviour.
 */
#pragma once

#include "Source/gameplay/managers/tBuildingWorld.h"

class Track;

// The track as the world its buildings grow in: blocks are track objects of the object library.
class BuildingTrackWorld : public BuildingWorld {
public:
    // The track is borrowed, not owned, and must outlive this object.
    explicit BuildingTrackWorld(Track& track) : m_track(track) {}

    bool usesDefinitionExtents() const override;
    bool isExampleTrackInEditor() const override;
    kz::BaseObject* createObject(uint32_t typeId, uint32_t variation) override;
    void activateObject(kz::BaseObject* block, bool base) override;
    void changeObjectType(kz::BaseObject* block, uint32_t typeId, uint32_t variation) override;
    void removeObject(kz::BaseObject* block) override;
    kz::BaseObject* cloneIntoTrack(kz::BaseObject* source, bool base) override;
    void addComplexity(kz::BaseObject* block, bool add) override;
    void placeObject(kz::BaseObject* block, const kz::Vector3<float>& position, const kz::Quaternion<float>& rotation,
                     bool inScene) override;
    void colourObject(kz::BaseObject* block, const kz::Color& first, const kz::Color& second) override;
    void setPhysicsType(kz::BaseObject* block, int32_t type) override;
    void applyVisibility(kz::BaseObject* block, int32_t mode) override;
    // The caller receives a raw pointer from new; removeSceneGroup is the way to give it back, as
    // it has the track delete the group.
    kz::OctreeItem* createSceneGroup() override;
    void removeSceneGroup(kz::OctreeItem* group) override;
    kz::OctreeItem* fileInSceneGroup(kz::BaseObject* block, kz::OctreeItem* group) override;
    void fileAsTrackObject(kz::BaseObject* block, bool filed) override;
    void activateMarker(kz::BaseObject* marker) override;
    void removeMarker(kz::BaseObject* marker) override;
    void buildingRemovedWithMarker() override;
    bool bakeViewer(kz::Vector3<float>& position) const override;
    bool isSphereVisible(const kz::Vector3<float>& centre, float radius) const override;
    kz::thread::WorkManager* workManager() const override;
    kz::Octree<kz::OctreeItem>* sceneTable() const override;
    void colourBakedMesh(kz::graphics::engine::BakedMeshObject& mesh, const kz::Color& first,
                         const kz::Color& second) override;
    uint32_t typeIdOf(const kz::BaseObject* block) const override;
    uint32_t definitionFlagsOf(const kz::BaseObject* block) const override;
    uint32_t brokenMatrixOf(const kz::BaseObject* block) const override;
    const kz::DBNode* variationsOf(uint32_t typeId) const override;

private:
    // Being a reference, it is never null and cannot be pointed at another track later, which also
    // rules out assigning one world to another.
    Track& m_track;
};
