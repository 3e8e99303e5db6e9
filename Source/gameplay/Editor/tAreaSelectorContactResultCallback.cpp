/*
 * Gathers the track objects that Bullet reports as touching an area selector. For each contact it
 * picks the side of the pair that is not the selector, goes up to the root track object, replaces
 * an icon by the object it stands for, and leaves out what isSkipped rejects. The two lists grow
 * together, so equal indices belong to the same contact. Duplicates are kept: an object reported
 * at three points is listed three times.
 */
#include "Source/gameplay/Editor/tAreaSelectorContactResultCallback.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnection.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/physics/kzBulletWorld.h"

namespace area_selector_contacts {

constexpr uint32_t kContactWorldKinds = 0x38000;
// Contacts of every collision group with the selector's group 1.
constexpr int kSelectorGroup = 1;
constexpr int kAllGroups = -1;

kz::BaseObject* contactOwnerOf(const btCollisionObjectWrapper* wrapper)
{
    return wrapper != nullptr ? kz::BulletWorld::getOwner(wrapper->getCollisionObject()) : nullptr;
}

} // namespace area_selector_contacts

AreaSelectorContactResultCallback::AreaSelectorContactResultCallback(const Editor& editor) : m_editor(editor)
{
    // Bullet's standard filter test works both ways. The mask of -1 has all bits set and accepts
    // every group, yet an object whose own mask lacks the bit of group 1 is still not reported.
    m_collisionFilterGroup = area_selector_contacts::kSelectorGroup;
    m_collisionFilterMask = area_selector_contacts::kAllGroups;
}

btScalar AreaSelectorContactResultCallback::addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a,
                                                            int partA, int indexA, const btCollisionObjectWrapper* b,
                                                            int partB, int indexB)
{
    using namespace area_selector_contacts;
    (void)point;
    (void)partA;
    (void)indexA;
    (void)partB;
    (void)indexB;
    kz::BaseObject* touched = contactOwnerOf(a);
    kz::BaseObject* root = touched != nullptr ? GameUtils::getTrackObjectRoot(touched) : nullptr;
    // The selector can be on either side of the pair. Side a is tried first, and b is taken when a
    // has no track object or is the selector itself.
    if (root == nullptr || GameUtils::definitionTypeOf(root) == librarytypes::kAreaSelector) {
        touched = contactOwnerOf(b);
        root = touched != nullptr ? GameUtils::getTrackObjectRoot(touched) : nullptr;
    }
    if (root == nullptr)
        return 1;
    // Done before the tests below, so that they judge the object the icon stands for; the touched
    // list still gets what was actually hit.
    if (kz::BaseObject* standsFor = m_editor.findObjectOfIcon(root))
        root = standsFor;
    // isSkipped reads data->entry without a check of its own, so both pointers must be known to be
    // non-null before it is called.
    const TrackObjectData* data = TrackObjectData::of(root);
    if (data == nullptr || data->entry == nullptr || isSkipped(root))
        return 1;
    m_roots.pushBack(root);
    m_touched.pushBack(touched);
    return 1;
}

bool AreaSelectorContactResultCallback::isSkipped(kz::BaseObject* root) const
{
    using namespace area_selector_contacts;
    const TrackObjectData* data = TrackObjectData::of(root);
    const uint32_t type = data->entry->m_id;
    if ((data->entry->gameGroupFlags & kContactWorldKinds) != 0 || type == librarytypes::kWorldBounds ||
        type == librarytypes::kAreaSelector)
        return true;
    if (type == librarytypes::kConnectionTarget0 || type == librarytypes::kConnectionTarget1)
        return true;
    if (type == librarytypes::kDefaultCamera || type == librarytypes::kDefaultCameraTarget ||
        type == librarytypes::kPhysicsActivation)
        return true;
    if (m_editor.isFilteredOut(root))
        return true;
    // Without a track the managers below cannot be asked, and the object is kept.
    GameBase* game = GameBase::getInstance();
    const Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return false;
    if (const BuildingSeedManager* seeds = track->getBuildingSeedManager())
        if (seeds->findSeedOfObject(root) != nullptr)
            return true;
    if (const PhysicsActivationObject* activation = track->getPhysicsActivation())
        if (activation->getVolumeObject() == root)
            return true;
    if (const CameraObjectManager* cameras = track->getCameraObjectManager()) {
        for (int32_t index = 0; index < 2; ++index) {
            const CameraObjectDefault* camera = cameras->getDefaultCamera(index);
            if (camera != nullptr && camera->getTargetObject() == root)
                return true;
        }
    }
    return false;
}
