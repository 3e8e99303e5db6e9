/*
 * Builds and tears down the preview shown while something is being placed in the editor.
 * beginPlacement ends any earlier preview, fills m_placementGroup from the clipboard, a group
 * file, a favourite or one newly created object, then turns the group to the camera, moves it,
 * focuses on it and lights it. endPlacement takes the members out of the track again, hides the
 * light and resets the depth of field. A single previewed object is really added to the track, so
 * emptying the group alone would leave it there.
 */
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/objects/tObjectColourPalettes.h"
#include "Source/gameplay/track/objects/tObjectColourSets.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzRandom.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/kzDecalPolygonObject.h"
#include "kz/graphics/engine/kzLightObject.h"

#include <cmath>
#include <cstdio>

namespace editor_placement {

// The preview is turned down by a sixteenth of a turn about the camera's x axis.
constexpr float kPreviewPitch = -3.14159265f / 16.0f;
// The editor light stands this far behind the camera, seen from the preview.
constexpr float kLightDistance = 5.0f;

// The camera's orientation conjugated and turned by the preview pitch about x.
kz::Quaternion<float> previewOrientation(const kz::Quaternion<float>& c)
{
    // A quaternion holds half the angle it turns by, so pi/16 here gives a turn of pi/8. The
    // result is the conjugate of the camera's quaternion multiplied by the pitch. With an identity
    // camera (w = 1) it is w = 0.981, x = 0.195, y = z = 0. A unit input gives a unit result, so
    // nothing is normalised here.
    const float a = std::sin(kPreviewPitch);
    const float b = std::cos(kPreviewPitch);
    kz::Quaternion<float> q;
    q.w = b * c.w - a * c.x;
    q.x = -(b * c.x + a * c.w);
    q.y = -(b * c.y + a * c.z);
    q.z = -(b * c.z - a * c.y);
    return q;
}

kz::String builtInGroupPath(uint32_t number)
{
    // The longest result, with a ten-digit number, takes 26 bytes including the terminator. Number
    // 7 gives "objectgroups/objectgroup7.grp".
    char name[48];
    std::snprintf(name, sizeof(name), "objectgroup%u.grp", number);
    kz::String path("objectgroups/");
    path += name;
    return path;
}

} // namespace editor_placement

// The values are stored in m_depthOfField first, so they are kept even when there is no game,
// renderer or main camera to receive them.
void Editor::setDepthOfField(float focusDistance, float focusScale, float nearBlur, float farBlur)
{
    m_depthOfField[0] = focusDistance;
    m_depthOfField[1] = focusScale;
    m_depthOfField[2] = nearBlur;
    m_depthOfField[3] = farBlur;
    GameBase* game = GameBase::getInstance();
    TrackRenderer* renderer = game != nullptr ? game->m_pTrackRenderer : nullptr;
    kz::graphics::engine::Camera* camera = renderer != nullptr ? renderer->getMainCamera() : nullptr;
    if (camera == nullptr)
        return;
    camera->m_focusDistance = focusDistance;
    camera->m_focusScale = focusScale;
    camera->m_nearBlur = nearBlur;
    camera->m_farBlur = farBlur;
}

// The scene is asked for the light's group, not for the light itself. Without a track, a group or
// a scene table the answer is false.
bool Editor::isPlacementLightInScene() const
{
    Track* world = track();
    kz::OctreeItem* group = world != nullptr ? world->sceneGroupOf(m_placementLight.get()) : nullptr;
    kz::Octree<kz::OctreeItem>* scene = world != nullptr ? world->getSceneObjectTable() : nullptr;
    return group != nullptr && scene != nullptr && scene->hasObject(group);
}

// Returns false when there is no track, the paste fails, or a single object can't be created or
// added. The clipboard takes precedence over kind, and identifier and variation are then ignored.
bool Editor::fillPlacementGroup(uint8_t kind, uint32_t identifier, uint32_t variation, bool fromClipboard)
{
    Track* world = track();
    if (world == nullptr)
        return false;
    TrackLoader* loader = world->getTrackLoader();
    if (fromClipboard)
        return loader != nullptr && loader->pasteObjectGroup(&m_placementGroup, false) == TrackLoader::kOk;
    // Both group kinds return true even if loading failed. The caller's check for an empty group
    // catches that case, so it must stay.
    if (kind == PlacementBuiltInGroup) {
        m_placementFromGroup = true;
        if (loader != nullptr &&
            loader->readObjectGroupFile(editor_placement::builtInGroupPath(identifier)) == TrackLoader::kOk)
            loader->loadObjectGroupFromBuffer(&m_placementGroup, false);
        return true;
    }
    if (kind == PlacementFavourite) {
        m_placementFromGroup = true;
        GameBase* game = GameBase::getInstance();
        // Only the low 16 bits of the identifier reach the track manager.
        if (game != nullptr && game->m_pUserTrackManager != nullptr)
            game->m_pUserTrackManager->loadObjectGroup(&m_placementGroup, static_cast<uint16_t>(identifier));
        return true;
    }
    // The glue handle stands for a glue group: a glue object is placed, without physics.
    const uint32_t type = identifier == librarytypes::kGlueHandle ? librarytypes::kGlueObject : identifier;
    // The Ref owns the creation's reference, so every early return below releases the object.
    auto made = kz::Ref<kz::BaseObject>::adopt(world->createObject(type, variation, true));
    if (!made)
        return false;
    if (type == librarytypes::kGlueObject)
        GameUtils::setPhysicsEnabledRecursive(made.get(), false);
    setDecalPolygonFlags(made.get(), true);
    // The track keeps the creation's reference; a refused object is given back.
    if (!world->addAndActivateObject(made.get(), nullptr, nullptr, true, false))
        return false;
    // detach gives up the reference without releasing it, because the track now holds it.
    m_placementGroup.addObject(made.detach());
    return true;
}

// Walks the object and all its descendants, changing only the kDecalPreviewFlag bit of each decal
// and keeping the other flags.
void Editor::setDecalPolygonFlags(kz::BaseObject* object, bool on)
{
    if (object == nullptr)
        return;
    if (auto* polygon = dynamic_cast<kz::graphics::engine::DecalPolygonObject*>(object))
        if (kz::graphics::engine::DecalPolygonData* decal = polygon->getDecal())
            decal->setFlags(on ? decal->getFlags() | kDecalPreviewFlag : decal->getFlags() & ~kDecalPreviewFlag);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        setDecalPolygonFlags(object->getChild(i), on);
}

void Editor::beginPlacement(uint8_t kind, uint32_t identifier, uint32_t variation, bool fromClipboard)
{
    // Without an identifier and the clipboard nothing happens: the old preview stays.
    if (identifier == 0 && !fromClipboard)
        return;
    // 1-3.
    endPlacement();
    // Must be reset before the group is filled, since fillPlacementGroup only ever sets it to
    // true. It decides below whether mass and complexity are reported.
    m_placementFromGroup = false;
    m_placementGroup.clear();
    // 4.
    if (!fillPlacementGroup(kind, identifier, variation, fromClipboard) || m_placementGroup.getCount() == 0)
        return;
    // 5-7.
    removeGluedMembers(m_placementGroup);
    // Dropping glued members changed the group, so its derived data is refreshed before the group
    // is turned and measured.
    m_placementGroup.updateDerivedData();
    // 8.
    const kz::Quaternion<float> q = editor_placement::previewOrientation(m_camera->getRotation());
    // The turn is committed to the members before the preview centre is computed, so the offset is
    // measured on the group as it will be seen.
    m_placementGroup.setOrientation(q);
    m_placementGroup.commitMemberTransforms(false);
    // 9.
    m_previewOffset = m_placementGroup.computePreviewCentre();
    m_placementGroup.moveTo(getPreviewPosition(q));
    m_placementGroup.commitMemberTransforms(false);
    m_placementGroup.updateDerivedData();
    // 10.
    const kz::Vector3<float> camera = m_camera->getPosition();
    const kz::Vector3<float> pivot = m_placementGroup.getPivotPosition();
    // Points from the preview to the camera, and its length is the focus distance. With the camera
    // at z = 10 and the pivot at z = 4 the focus lies at 6. It has to be taken after the move, as
    // the pivot moves with the group.
    kz::Vector3<float> toCamera = camera - pivot;
    setDepthOfField(toCamera.getLength(), 0.0f, 0.0f, 1.0f);
    // 11.
    showPlacementLight(camera, toCamera);
    // 12.
    if (m_placementFromGroup)
        sendPreviewObjectInfo();
    // 13.
    addPendingFlags(PendingAreaClear | PendingDecals);
}

// toCamera is passed by value because it is scaled to unit length here. With the camera at z = 10
// and the preview at z = 4, the light lands at z = 15.
void Editor::showPlacementLight(const kz::Vector3<float>& camera, kz::Vector3<float> toCamera)
{
    Track* world = track();
    if (world == nullptr)
        return;
    world->activateObject(m_placementLight.get(), Track::KindUnfiled, false, true);
    const float length = toCamera.getLength();
    // If the preview sits exactly at the camera, the vector stays zero and the light is put at the
    // camera's own position, with no division by zero.
    if (length > 0.0f)
        toCamera *= 1.0f / length;
    kz::Quaternion<float> orientation = m_camera->getRotation();
    orientation.normalize();
    orientation.conjugate();
    world->setObjectTransformKeepScale(m_placementLight.get(), camera + toCamera * editor_placement::kLightDistance,
                                       orientation);
}

// Adds up the members and sends the totals once. Without a track the mass is still summed, but the
// complexity stays 0.
void Editor::sendPreviewObjectInfo()
{
    Track* world = track();
    float mass = 0.0f;
    int32_t complexity = 0;
    for (kz::BaseObject* member : m_placementGroup.getMembers()) {
        if (world != nullptr) {
            world->applyObjectVisibility(member, 2);
            complexity += world->getObjectTreeMemoryCost(member);
        }
        mass += ObjectProperty::getObjectMass(member);
    }
    FlashCallBacks::updatePreviewObjectInfo(mass, complexity);
}

// Also works with no preview present: the member steps are skipped, while the light and depth of
// field are still reset.
void Editor::endPlacement()
{
    Track* world = track();
    bool effects = false;
    if (m_placementGroup.getCount() > 0) {
        m_placementGroup.commitMemberTransforms(false);
        // Asked while the group still has its members; after the clear below there would be
        // nothing left to inspect.
        effects = m_placementGroup.hasEffectObjects(false);
        // The members are copied out so that the group can be emptied before they are removed from
        // the track, and so does not refer to removed objects.
        kz::DynamicArray<kz::BaseObject*> members(m_placementGroup.getCount());
        for (kz::BaseObject* member : m_placementGroup.getMembers())
            members.pushBack(member);
        m_placementGroup.clear();
        for (kz::BaseObject* member : members) {
            // Glue is detached before the object leaves the track. A member missing from the
            // track's object list is detached only.
            detachGlueGroup(member);
            if (world != nullptr && world->getObjects().contains(member))
                world->removeObject(member, true, false);
        }
    }
    if (world != nullptr) {
        hidePlacementLight(*world);
        if (effects)
            world->clearParticles();
    }
    setDepthOfField(25.0f, 1.0f, 0.0f, 1.0f);
}

// The light leaves the scene and its scene group, which the track would otherwise keep.
void Editor::hidePlacementLight(Track& world)
{
    // A light without a scene group is already hidden, so repeated calls do nothing.
    if (world.sceneGroupOf(m_placementLight.get()) == nullptr)
        return;
    // The group is found through the light, so it must be unregistered before the light is
    // detached from it.
    world.unregisterGroupFromScene(world.sceneGroupOf(m_placementLight.get()));
    world.detachObjectFromGroup(m_placementLight.get(), true, true);
}

// Drops each member that is the parent of a glue group. Without a track or glue manager the group
// is left unchanged.
void Editor::removeGluedMembers(ObjectGroup& group)
{
    Track* world = track();
    GlueGroupManager* glue = world != nullptr ? world->getGlueGroupManager() : nullptr;
    if (glue == nullptr)
        return;
    // Matches are collected first and removed afterwards, so the member list doesn't change while
    // it is being walked.
    kz::DynamicArray<kz::BaseObject*> glued(2);
    for (kz::BaseObject* member : group.getMembers()) {
        if (glue->findGroupOfParent(member) != nullptr)
            glued.pushBack(member);
    }
    for (kz::BaseObject* member : glued)
        group.removeMember(member);
}

void Editor::randomizePreviewColors()
{
    kz::Random random;
    for (kz::BaseObject* member : m_placementGroup.getMembers()) {
        const TrackObjectData* data = TrackObjectData::of(member);
        // Members without object data or a library entry have no colour slots to look up and are
        // skipped.
        if (data == nullptr || data->entry == nullptr)
            continue;
        // A slot's flag names the palette it draws from; each draw is seeded with the
        // milliseconds of the clock at that moment.
        applyColourSets(member, data->entry, member->getVariation(),
                        [&](uint32_t, const ColorSet::Slot& slot, kz::Color& colour) {
                            const int colours = ObjectColourPalettes::getColourCount(slot.flag);
                            // An empty palette leaves the colour unwritten. The check also keeps a
                            // negative count from becoming a huge unsigned bound in the draw
                            // below.
                            if (colours <= 0)
                                return false;
                            // Integer division drops the remainder: a clock value of 2345678 seeds
                            // with 2345.
                            random.seed(frameClock() / 1000u);
                            colour = *ObjectColourPalettes::getColour(
                                slot.flag, static_cast<int>(random.nextInt(static_cast<uint32_t>(colours))));
                            return true;
                        });
    }
}
