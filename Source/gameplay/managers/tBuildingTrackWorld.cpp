/*
 * Carries out what a building asks of its world as calls on one Track, on the shared helpers, and
 * on the library entry in a block's object data. A block is created outside the track, told its
 * bake group by fileInSceneGroup and attached to that group by activateObject, so filing has to
 * come before activation. The class keeps no state but the track reference. The view queries look
 * up camera and renderer afresh on each call, and the lookups at the end answer 0 or null when
 * there is no entry to read.
 */
#include "Source/gameplay/managers/tBuildingTrackWorld.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/tGameBase.h"
#include "kz/base/kzOctree.h"
#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/thread/kzWorkManager.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/system/kzServiceRegistry.h"

#include <vector>

using kz::BaseObject;

bool BuildingTrackWorld::usesDefinitionExtents() const
{
    // The editor is asked only when the track is not a user track.
    return m_track.isUserTrack() || isExampleTrackInEditor();
}

// Whether the editor opened the track as an example track.
bool BuildingTrackWorld::isExampleTrackInEditor() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isExampleTrack();
}

BaseObject* BuildingTrackWorld::createObject(uint32_t typeId, uint32_t variation)
{
    return m_track.createObject(typeId, variation, false);
}

// The block joins the bake group its object data names; the group is filed with the block's kind
// and moves in the scene table to the place and size its members now give it.
void BuildingTrackWorld::activateObject(BaseObject* block, bool base)
{
    // Base blocks go under KindSecondary, the others under KindTrack. This has to come before the
    // table refresh below, because the block joins its group here and may enlarge it.
    m_track.activateObject(block, base ? Track::KindSecondary : Track::KindTrack, true, true);
    m_track.registerObject(block, false, true);
    // A group that is not filed in the table is left alone: there is no entry to move.
    kz::OctreeItem* group = m_track.sceneGroupOf(block);
    kz::Octree<kz::OctreeItem>* table = m_track.getSceneObjectTable();
    if (group != nullptr && table != nullptr && table->hasObject(group))
        table->updateObject(group);
}

// Stamped with the track's group serial, as the groups the track makes for its objects.
kz::OctreeItem* BuildingTrackWorld::createSceneGroup()
{
    auto* group = new kz::OctreeItem();
    group->setSpareWord(Track::kGroupSerialWord, static_cast<uintptr_t>(static_cast<intptr_t>(m_track.getGroupSerial())));
    return group;
}

void BuildingTrackWorld::removeSceneGroup(kz::OctreeItem* group)
{
    if (group != nullptr)
        m_track.deleteGroup(group, false);
}

// Activation, not this call, makes the block a member of the new group. The old group is handed
// back rather than deleted, so the caller decides whether it goes to removeSceneGroup.
kz::OctreeItem* BuildingTrackWorld::fileInSceneGroup(BaseObject* block, kz::OctreeItem* group)
{
    TrackObjectData* data = TrackObjectData::of(block);
    // Null has three causes: no object data, the block already names this group, or it named none
    // before. In the last case the filing did happen, so null must not be read as failure.
    if (data == nullptr || data->sceneGroup == group)
        return nullptr;
    // Kept because the field is overwritten below. The detach is given only the block, so it runs
    // while the object data still names the old group.
    kz::OctreeItem* left = data->sceneGroup;
    // The group's reference to the block passes to the group activation attaches it to (or to the
    // track's removal of the block).
    if (left != nullptr)
        m_track.detachObjectFromGroup(block, false, false);
    data->sceneGroup = group;
    return left;
}

void BuildingTrackWorld::changeObjectType(BaseObject* block, uint32_t typeId, uint32_t variation)
{
    m_track.changeObjectType(block, typeId, variation, false);
}

void BuildingTrackWorld::removeObject(BaseObject* block)
{
    m_track.removeObject(block, false, false);
}

BaseObject* BuildingTrackWorld::cloneIntoTrack(BaseObject* source, bool base)
{
    // The editor's copy: the same place and game values, never a highlight colour.
    BaseObject* clone = Editor::cloneTrackObject(m_track, source);
    // Leave before a null clone reaches the track calls below.
    if (clone == nullptr)
        return nullptr;
    if (base)
        m_track.addAndActivateObject(clone, nullptr, nullptr, true, true);
    else
        m_track.addObject(clone, nullptr, nullptr, true, false, true);
    return clone;
}

void BuildingTrackWorld::addComplexity(BaseObject* block, bool add)
{
    // The 3 is the factor on the block's cost. Nothing here remembers which blocks were counted,
    // so the caller must match each addition with one removal.
    m_track.accountObjectMemory(block, add, 3);
}

void BuildingTrackWorld::placeObject(BaseObject* block, const kz::Vector3<float>& position,
                                     const kz::Quaternion<float>& rotation, bool inScene)
{
    // A block in the scene moves through the track; its current scale is passed along so that only
    // place and rotation change.
    if (inScene) {
        m_track.applyObjectTransform(block, position, rotation, block->getScale());
        return;
    }
    // Outside the scene the values are set on the block itself, and the matrix is rebuilt once,
    // after both are final.
    block->setPosition(position);
    block->setRotation(rotation);
    block->updateTransformMatrix();
}

// Takes the colour sets of the block's current variation from its library definition, builds one
// record for each part in each set, and applies them all in one call.
void BuildingTrackWorld::colourObject(BaseObject* block, const kz::Color& first, const kz::Color& second)
{
    const TrackObjectData* data = TrackObjectData::of(block);
    // Without a library entry there is no definition to take colour sets from, so the block keeps
    // its colours.
    if (data == nullptr || data->entry == nullptr)
        return;
    std::vector<ColorSet> sets;
    ObjectPropertyColor::getColorProperties(ObjectProperty::definitionOf(data->entry), block->getVariation(), sets);
    ObjectColorList parts;
    for (const ColorSet& set : sets) {
        for (const uint32_t part : set.partIds) {
            ObjectColorRecord record;
            record.partNumber = part;
            // A set with parts 4 and 7 and three colours gives two records with count 2, as the
            // third colour has no slot. With a single colour, count is 1 and the second building
            // colour goes unused.
            for (size_t slot = 0; slot < set.partColors.size() && slot < 2; ++slot) {
                const kz::Color& colour = slot == 0 ? first : second;
                // The colour id comes from the definition; only the red, green, blue and alpha
                // values are the building's.
                record.slots[slot] = ColorSlot{set.partColors[slot].colorId, colour.r, colour.g, colour.b, colour.a};
                record.count = static_cast<uint32_t>(slot + 1);
            }
            parts.pushBack(record);
        }
    }
    // A variation that names no colourable part leaves the block untouched.
    if (parts.getCount() > 0)
        GameUtils::applyObjectColors(block, parts, 1.0f);
}

// Every part of the block takes the type; a block is glued to nothing, so no glue group changes.
void BuildingTrackWorld::setPhysicsType(BaseObject* block, int32_t type)
{
    GameUtils::setObjectVisibilityMode(block, type, false, true);
}

void BuildingTrackWorld::applyVisibility(BaseObject* block, int32_t mode)
{
    m_track.applyObjectVisibility(block, mode);
}

void BuildingTrackWorld::fileAsTrackObject(BaseObject* block, bool filed)
{
    if (!filed) {
        m_track.releaseFromObjectTable(block);
        return;
    }
    // The check makes filing repeatable: a block already among the track's objects is not added a
    // second time.
    if (!m_track.getObjects().contains(block))
        m_track.addObject(block, nullptr, nullptr, true, false, true);
}

void BuildingTrackWorld::activateMarker(BaseObject* marker)
{
    // Unlike activateObject, this neither registers the object nor refreshes a group in the scene
    // table.
    m_track.activateObject(marker, Track::KindUnfiled, false, true);
}

void BuildingTrackWorld::removeMarker(BaseObject* marker)
{
    // The first flag is true here and false in removeObject: a marker takes its group with it,
    // while a bake group is shared with other blocks and must stay.
    m_track.removeObject(marker, true, false);
}

// The track's complexity loses the building's blocks and the editor's property panel, which may
// still show the building, closes.
void BuildingTrackWorld::buildingRemovedWithMarker()
{
    m_track.recomputeComplexity();
    worldNotices().closeObjectProperties();
}

// The gameplay camera controller's place, while the track renderer has a camera to test with.
bool BuildingTrackWorld::bakeViewer(kz::Vector3<float>& position) const
{
    // Each link is tested before position is written, so on false the caller's value is unchanged.
    // The renderer's camera is only required to exist; the position comes from the camera
    // controller.
    const GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pCameraController == nullptr || m_track.getRenderer() == nullptr ||
        m_track.getRenderer()->getMainCamera() == nullptr)
        return false;
    position = game->m_pCameraController->getPosition();
    return true;
}

bool BuildingTrackWorld::isSphereVisible(const kz::Vector3<float>& centre, float radius) const
{
    const TrackRenderer* renderer = m_track.getRenderer();
    const kz::graphics::engine::Camera* camera = renderer != nullptr ? renderer->getMainCamera() : nullptr;
    // Whatever is not fully outside counts as visible, including a sphere cut by the edge of the
    // view. Without a camera the answer is false, the same as for a sphere out of view.
    return camera != nullptr && camera->isSphereVisible(centre, radius) != kz::graphics::engine::Camera::kOutside;
}

kz::thread::WorkManager* BuildingTrackWorld::workManager() const
{
    return kz::getService<kz::thread::WorkManager>();
}

kz::Octree<kz::OctreeItem>* BuildingTrackWorld::sceneTable() const
{
    return m_track.getSceneObjectTable();
}

// Unlike colourObject, this reads no definition: part 0 and the colour ids 0 and 1 are fixed here,
// so the mesh's materials have to follow that numbering.
void BuildingTrackWorld::colourBakedMesh(kz::graphics::engine::BakedMeshObject& mesh, const kz::Color& first,
                                         const kz::Color& second)
{
    ObjectColorRecord record;
    record.partNumber = 0;
    record.slots[0] = ColorSlot{0, first.r, first.g, first.b, first.a};
    record.slots[1] = ColorSlot{1, second.r, second.g, second.b, second.a};
    // Has to cover both slots filled above.
    record.count = 2;
    ObjectColorList parts;
    parts.pushBack(record);
    GameUtils::applyObjectColors(&mesh, parts, 1.0f);
}

uint32_t BuildingTrackWorld::typeIdOf(const BaseObject* block) const
{
    const TrackObjectData* data = TrackObjectData::of(block);
    return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0u;
}

// 0 also comes back for an entry with no flags set, so a caller cannot tell that from a block
// without an entry.
uint32_t BuildingTrackWorld::definitionFlagsOf(const BaseObject* block) const
{
    const TrackObjectData* data = TrackObjectData::of(block);
    return data != nullptr && data->entry != nullptr ? data->entry->gameGroupFlags : 0u;
}

uint32_t BuildingTrackWorld::brokenMatrixOf(const BaseObject* block) const
{
    return ObjectProperty::getBrokenMatrix(block);
}

// Goes from the type id to the library entry, from there to its definition, the object node in it
// and that node's "variations" child. A missing library, entry, object node or child gives null.
const kz::DBNode* BuildingTrackWorld::variationsOf(uint32_t typeId) const
{
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    const TrackObjectData::Entry* entry = library != nullptr ? library->findEntry(typeId, false) : nullptr;
    if (entry == nullptr)
        return nullptr;
    const kz::DBNode* object = ObjectProperty::findObjectNode(ObjectProperty::definitionOf(entry));
    return object != nullptr ? object->searchNode(kz::HashKey("variations")) : nullptr;
}
