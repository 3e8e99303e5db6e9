// Baking: far from the viewer, the blocks of a bake group are drawn as two merged meshes made on a
// worker. The scheduler runs on the row of the track's tick and decides; the scene changes it
// decides are applied between frames, so no frame draws a group's blocks and its meshes together.
#include "Source/gameplay/managers/tBakerJob.h"
#include "Source/gameplay/managers/tBuildingSeed.h"
#include "Source/gameplay/managers/tBuildingWorld.h"
#include "kz/base/kzOctree.h"
#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/thread/kzWorkManager.h"

#include <algorithm>
#include <cmath>

using kz::graphics::engine::BakedMeshObject;

namespace {

// Recursion sets or clears the hide flag on every descendant too, so a block made of several
// objects is hidden or shown as a whole.
void buildingSeedSetSubtreeDrawn(kz::BaseObject* object, bool drawn)
{
    if (drawn)
        object->removeFlag(kz::OBJECT_FLAG_HIDE);
    else
        object->addFlag(kz::OBJECT_FLAG_HIDE);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        buildingSeedSetSubtreeDrawn(object->getChild(i), drawn);
}

} // namespace

kz::OctreeItem* BuildingWorld::createSceneGroup()
{
    return new kz::OctreeItem();
}

void BuildingWorld::removeSceneGroup(kz::OctreeItem* group)
{
    delete group;
}

void BuildingWorld::setSceneGroupHidden(kz::OctreeItem* group, bool hidden)
{
    if (group == nullptr)
        return;
    if (hidden)
        group->addFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
    else
        group->removeFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
}

// Scans every cell of the building, because a group keeps no list of its own cells; the cost grows
// with the building, not with the group.
std::vector<kz::BaseObject*> BuildingSeed::groupMembers(int32_t id, bool withOpen) const
{
    std::vector<kz::BaseObject*> members;
    for (const BuildingCell* cell : m_cells) {
        if (cell->bakeGroup != id)
            continue;
        // Fully open blocks (11111) are left out unless asked for: they are neither merged nor
        // hidden, but they do count towards the group's sphere.
        for (const BuildingCell::Face& face : cell->faces)
            if (face.block != nullptr && (withOpen || m_world.brokenMatrixOf(face.block) != kOpenPattern))
                members.push_back(face.block);
    }
    return members;
}

// Uses the same filter as startBakeJob, so the blocks switched here are chosen the way the merged
// ones were.
void BuildingSeed::setMembersDrawn(int32_t id, bool drawn) const
{
    for (kz::BaseObject* member : groupMembers(id, false))
        buildingSeedSetSubtreeDrawn(member, drawn);
}

// Id 0 means the cell is in no group, so nothing happens.
void BuildingSeed::unbakeGroup(int32_t group)
{
    if (BuildingBakeGroup* record = group != 0 ? m_bakeGroups.findValue(group) : nullptr)
        dropBaked(*record, true);
}

void BuildingSeed::unbakeAll()
{
    for (BuildingBakeGroup* group : m_bakeGroups)
        dropBaked(*group, true);
}

// Takes the group back to unbaked from whatever stage it reached: no job, a running job, finished
// meshes or shown ones. Afterwards scheduleGroup may start a new job for it.
void BuildingSeed::dropBaked(BuildingBakeGroup& group, bool touchMembers)
{
    if (group.job != nullptr) {
        // Its end mark is the worker's last touch; a job that has not started yet is waited for
        // as well.
        group.job->waitEnded();
        group.job->getFirst()->releaseSourceObjects();
        group.job->getSecond()->releaseSourceObjects();
    }
    // A holder is made only by showBaked, which needs the job, so the job's meshes can be read
    // here without a null check.
    if (group.holder != nullptr) {
        // The holder must leave the octree before it is deleted, or the table would keep a
        // dangling pointer.
        if (kz::Octree<kz::OctreeItem>* table = group.holder->getCurrentOctree())
            table->removeObject(group.holder);
        for (BakedMeshObject* mesh : {group.job->getFirst(), group.job->getSecond()}) {
            group.holder->detachObject(mesh);
            mesh->release(); // the holder's, which the detach hands back
        }
        delete group.holder;
        group.holder = nullptr;
        // Only blocks that were hidden for the meshes are shown again.
        if (touchMembers)
            setMembersDrawn(group.id, true);
    }
    // Comes after the holder's teardown, which still reads both meshes through the job.
    delete group.job;
    group.job = nullptr;
    // The bits go together with the job: kShown left set with a null job would make
    // applyBakeChanges call showBaked, which dereferences it.
    group.flags &= ~(BuildingBakeGroup::kJobStarted | BuildingBakeGroup::kBaked | BuildingBakeGroup::kShown |
                     BuildingBakeGroup::kDropQueued);
}

void BuildingSeed::updateBaking()
{
    if (!m_moveMarkers.isEmpty())
        return;
    kz::Vector3<float> viewer;
    // Without a view (no renderer) nothing is baked.
    if (!m_world.bakeViewer(viewer))
        return;
    uint32_t index = 0;
    // A group's turn comes when the low four bits of its index equal those of the tick. At tick 5
    // these are indices 5, 21, 37 and so on: 21 ^ 5 is 16, whose low bits are 0.
    for (BuildingBakeGroup* group : m_bakeGroups)
        if (((index++ ^ static_cast<uint32_t>(m_bakeTick)) & 15u) == 0)
            scheduleGroup(*group, viewer);
    ++m_bakeTick;
}

// Only moves the flags forward and starts jobs; applyBakeChanges acts on kShown and kDropQueued
// later.
void BuildingSeed::scheduleGroup(BuildingBakeGroup& group, const kz::Vector3<float>& viewer)
{
    if ((group.flags & BuildingBakeGroup::kDropQueued) != 0)
        return;
    // The job's end is read here, on the scheduler's row, through its own acquire flag.
    if ((group.flags & BuildingBakeGroup::kJobStarted) != 0 && (group.flags & BuildingBakeGroup::kBaked) == 0 &&
        group.job->isDone())
        group.flags |= BuildingBakeGroup::kBaked;
    // The sphere is frozen once a job has started, because the meshes were positioned at its
    // centre.
    if ((group.flags & BuildingBakeGroup::kJobStarted) == 0)
        updateGroupSphere(group);
    if (group.radius <= 0.0f || !m_world.isSphereVisible(group.centre, group.radius))
        return;
    const kz::Vector3<float> apart = viewer - group.centre;
    const float distanceSquared = apart.x * apart.x + apart.y * apart.y + apart.z * apart.z;
    // The squares are added, not the lengths: radius 50 gives 2500 + 14400 = 16900, a switching
    // distance of 130 units rather than 170.
    const float margin = group.radius * group.radius + BuildingBakeGroup::kMarginSquared;
    if ((group.flags & BuildingBakeGroup::kBaked) != 0) {
        // Set even when the viewer is already near. Both flags then stand, and applyBakeChanges
        // tests the drop first, so such meshes never enter the scene.
        group.flags |= BuildingBakeGroup::kShown;
        if (margin >= distanceSquared)
            group.flags |= BuildingBakeGroup::kDropQueued;
        return;
    }
    if ((group.flags & BuildingBakeGroup::kJobStarted) == 0 && distanceSquared > margin)
        startBakeJob(group);
}

void BuildingSeed::updateGroupSphere(BuildingBakeGroup& group) const
{
    const std::vector<kz::BaseObject*> members = groupMembers(group.id, true);
    // Radius 0 marks a group without blocks, which scheduleGroup passes over.
    group.radius = 0.0f;
    if (members.empty())
        return;
    kz::Vector3<float> sum;
    for (const kz::BaseObject* member : members)
        sum = sum + member->getPosition();
    group.centre = sum * (1.0f / static_cast<float>(members.size()));
    // The blocks stand at their cells' corners: half a cell's diagonal beyond the farthest.
    const float* size = m_definition->cellSize;
    // For a cell of 30 x 40 x 120 the diagonal is 130, so the reach is 65.
    const float reach = std::sqrt(size[0] * size[0] + size[1] * size[1] + size[2] * size[2]) * 0.5f;
    float farthest = 0.0f;
    for (const kz::BaseObject* member : members) {
        const kz::Vector3<float> d = member->getPosition() - group.centre;
        farthest = std::max(farthest, d.x * d.x + d.y * d.y + d.z * d.z);
    }
    group.radius = std::sqrt(farthest) + reach;
}

void BuildingSeed::startBakeJob(BuildingBakeGroup& group)
{
    const std::vector<kz::BaseObject*> members = groupMembers(group.id, false);
    // Returns before the flag is set, so a group with nothing but open blocks stays unbaked and is
    // looked at again on its next turn.
    if (members.empty())
        return;
    group.flags |= BuildingBakeGroup::kJobStarted;
    auto* first = new BakedMeshObject();
    auto* second = new BakedMeshObject();
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t row : {0, 1, 3})
            second->setBakeRow(row, false);
        for (int32_t row : {2, 4})
            second->setBakeRow(row, true);
    }
    for (BakedMeshObject* mesh : {first, second}) {
        mesh->setPosition(group.centre);
        mesh->updateTransformMatrix();
        for (kz::BaseObject* member : members)
            if (auto* graphics = dynamic_cast<kz::graphics::GraphicsObject*>(member))
                mesh->addSourceObject(graphics);
    }
    // The group keeps the job, and with it both meshes, until dropBaked deletes it.
    group.job = new BakerJob(m_world, first, second);
    kz::thread::WorkManager::submit(m_world.workManager(), group.job, false);
}

void BuildingSeed::applyBakeChanges()
{
    for (BuildingBakeGroup* group : m_bakeGroups) {
        // The null holder test makes showing happen once, although kShown stays set for as long as
        // the meshes are up.
        if ((group->flags & BuildingBakeGroup::kDropQueued) != 0)
            dropBaked(*group, true);
        else if ((group->flags & BuildingBakeGroup::kShown) != 0 && group->holder == nullptr)
            showBaked(*group);
    }
}

void BuildingSeed::showBaked(BuildingBakeGroup& group)
{
    kz::Octree<kz::OctreeItem>* table = m_world.sceneTable();
    BakedMeshObject* first = group.job->getFirst();
    BakedMeshObject* second = group.job->getSecond();
    first->releaseSourceObjects();
    second->releaseSourceObjects();
    group.holder = new kz::OctreeItem();
    for (BakedMeshObject* mesh : {first, second}) {
        mesh->addRef(); // the holder's, taken by the attach
        group.holder->attachObject(mesh);
    }
    // Needs both meshes attached, and must precede addObject, since the octree places an item by
    // its bounds.
    group.holder->calculatePositionAndRadius(false);
    // A group baked while the building is hidden must not make it visible again.
    if (m_hidden)
        m_world.setSceneGroupHidden(group.holder, true);
    if (table != nullptr)
        table->addObject(group.holder);
    m_world.colourBakedMesh(*first, m_colour1, m_colour2);
    setMembersDrawn(group.id, false);
}
