/*
 * Tracks which billboards the main view saw and drives their particle pools from that. addVisible
 * raises a seen flag on each member, and update reads and lowers the flags, so sight has to be
 * reported again for every pass. processFrame wraps update: the renderer needs its camera before
 * the pools arrive and fills only afterwards. Members leave the table only once their billboard
 * reports that it has disappeared, not as soon as they go unseen.
 */
#include "Source/gameplay/tVisibleBillboardSet.h"

#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/kzParticleRenderer.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/system/kzServiceRegistry.h"

using kz::graphics::engine::BillboardSceneObject;
using kz::graphics::engine::BillboardSetObject;
using kz::graphics::engine::Camera;
using kz::graphics::engine::ParticleObject;
using kz::graphics::engine::SceneRenderer;

namespace visible_billboard_set {

ParticleObject* billboardWorld()
{
    return kz::getService<kz::BillboardParticleWorldSlot>();
}

// The world's pool of the id, handed to the renderer when the world holds it.
void handBillboardPool(ParticleObject& world, intptr_t id, kz::graphics::ParticleRenderer& renderer)
{
    // Testing first keeps a missing pool from being created here; such an id adds nothing to the
    // renderer.
    if (!world.hasPool(id))
        return;
    // The pool exists: the factory is not asked.
    kz::graphics::engine::BillboardPoolFactory unused;
    renderer.addPool(world.getOrCreatePool(id, unused));
}

} // namespace visible_billboard_set

using namespace visible_billboard_set;

VisibleBillboardSet::VisibleBillboardSet() = default;

VisibleBillboardSet::~VisibleBillboardSet()
{
    clear();
}

void VisibleBillboardSet::add(BillboardSceneObject* billboard)
{
    // A billboard seen again only has its flag raised, so the table holds one reference per
    // billboard however often it is added.
    if (Member* member = m_members.find(billboard)) {
        member->m_seen = 1;
        return;
    }
    m_members.insert(billboard, Member{kz::Ref<BillboardSceneObject>(billboard), 1});
}

void VisibleBillboardSet::addVisible(SceneRenderer& renderer)
{
    kz::graphics::engine::VisibilityManager* visibility = renderer.getVisibility();
    if (visibility == nullptr)
        return;
    const kz::graphics::engine::View::ResultBuffer* result = visibility->getResult(SceneRenderer::kMainView);
    if (result == nullptr)
        return;
    const kz::graphics::engine::View::ObjectList& seen = result->m_lists[kz::graphics::engine::View::kBillboards];
    // Null entries are skipped here because add does not test its argument. The cast relies on the
    // kBillboards list holding nothing but BillboardSceneObjects.
    for (int32_t i = 0; i < seen.getCount(); ++i)
        if (seen[i] != nullptr)
            add(static_cast<BillboardSceneObject*>(seen[i]));
}

void VisibleBillboardSet::update(SceneRenderer& renderer, const Camera& camera)
{
    ParticleObject* world = billboardWorld();
    if (world == nullptr) {
        // No billboard world: no pool to keep; the sight of this frame is forgotten.
        for (auto it = m_members.begin(); it.isValid(); it.next())
            it.getValue().m_seen = 0;
        // Members stay in the table and keep their references; none is synced or dropped until a
        // pass finds a world.
        return;
    }
    bool singleSeen = false;
    bool setSeen = false;
    // A fixed list: a pass allocates nothing unless the table itself resizes.
    BillboardSceneObject* leaving[kRemovalsPerPass];
    int32_t leavingCount = 0;
    for (auto it = m_members.begin(); it.isValid(); it.next()) {
        Member& member = it.getValue();
        BillboardSceneObject* billboard = member.m_billboard.get();
        if (member.m_seen != 0) {
            // Visibility and the viewer position are set before syncWithPool below, so the sync
            // already works with this frame's values.
            billboard->markVisible();
            const uint8_t kind = billboard->getSubTypeByte();
            if (kind == kz::OBJECT_TYPE_BILLBOARD_SET) {
                static_cast<BillboardSetObject*>(billboard)->setViewerPosition(camera.getPosition());
                setSeen = true;
            } else if (kind == kz::OBJECT_TYPE_SINGLE_BILLBOARD) {
                singleSeen = true;
            }
        }
        // Lowered once read: without a new add before the next pass, the member counts as unseen
        // there.
        member.m_seen = 0;
        billboard->syncWithPool(world);
        // Leaving members are only noted here, as erasing would change the table under the
        // iterator. The raw pointers stay valid because each member holds its reference until the
        // erase. With 1500 gone at once, 1024 are erased now and the other 476 are found again
        // next pass.
        if (billboard->hasDisappeared() && leavingCount < kRemovalsPerPass)
            leaving[leavingCount++] = billboard;
    }
    kz::graphics::ParticleRenderer* billboards = renderer.getBillboardRenderer();
    if (billboards != nullptr) {
        // A pool is handed over only when a member of its kind was seen in this pass; unseen
        // members still get their sync above.
        if (singleSeen)
            handBillboardPool(*world, kSinglePool, *billboards);
        if (setSeen)
            handBillboardPool(*world, kSetPool, *billboards);
    }
    // Last pushed first; the erase gives the member's reference back (the billboard may be gone
    // then).
    while (leavingCount > 0)
        m_members.erase(leaving[--leavingCount]);
}

void VisibleBillboardSet::processFrame(SceneRenderer& renderer, const Camera& camera)
{
    kz::graphics::ParticleRenderer* billboards = renderer.getBillboardRenderer();
    const kz::Matrix<float>& view = camera.getView();
    const kz::Vector3<float> direction(view.m[0][2], view.m[1][2], view.m[2][2]);
    const kz::Vector3<float>& position = camera.getPosition();
    // The second argument is the dot product of direction and position, the camera plane's offset
    // along its direction. With direction (0, 0, 1) and position (3, 4, 5) it is 5.
    if (billboards != nullptr)
        billboards->setCamera(direction, direction.x * position.x + direction.y * position.y + direction.z * position.z,
                              position);
    update(renderer, camera);
    if (billboards != nullptr)
        billboards->fill();
    // Comes last so that changes queued during the update are flushed after the fill. It runs even
    // without a billboard renderer.
    if (ParticleObject* world = billboardWorld())
        world->flushPendingChanges();
}

void VisibleBillboardSet::clear()
{
    // The references go back in the table's order before a large table gives its slots back.
    m_members.clear();
    m_members.reset();
}
