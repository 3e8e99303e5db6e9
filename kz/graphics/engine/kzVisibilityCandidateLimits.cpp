/*
 * Trims the mesh candidates of some views to a cap, between the culler's octree walk and its final
 * sort. For each such view it picks a viewpoint, drops candidates by level of detail, orders the
 * rest by distance or by distance over size, and takes them in that order while they pass a height
 * and a size test. Objects near a focus point skip those two tests and displace the last ones
 * taken when room runs out. The view's candidates and keys are rewritten together, since cull
 * sorts one by the other.
 */
#include <utility>

#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzVisibilityView.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzVertexBuffer.h"

namespace kz::graphics::engine {

namespace {

constexpr uint32_t kFirstLimitedView = 4;
constexpr uint32_t kLastLimitedView = 7;
// Mode 0 looks from the nearest anchor within this squared distance of the camera.
constexpr float kAnchorReachSQ = 10000000.0f;
constexpr float kFocusReachSQ = 4.0f;
constexpr float kFocusMinimumRadius = 0.4f;
// Measured along y from the viewpoint, upwards only: objects far below it are not dropped.
constexpr float kHeightLimit = 30.0f;

struct SelectionMode {
    // Bounds the whole result, focus objects included.
    int32_t m_cap;
    float m_distance[3];  // bands t0, t1, t2
};
constexpr SelectionMode kWideMode{300, {100.0f, 400.0f, 700.0f}};
constexpr SelectionMode kNearMode{150, {30.0f, 100.0f, 200.0f}};
// The radius a candidate must pass in each distance band: below t0, t0 to t1, t1 to t2, beyond.
constexpr float kBandRadius[4] = {2.0f, 50.0f, 200.0f, 300.0f};

// Finds the first band whose squared limit lies above the distance. In near mode a squared
// distance of 2500 is not below 900 but is below 10000, so band 1 applies and the radius must
// exceed 50. Past all three limits band stops at 3, the last entry of kBandRadius.
bool passesBand(const SelectionMode& mode, float distanceSQ, float radius)
{
    int band = 0;
    while (band < 3 && !(distanceSQ < mode.m_distance[band] * mode.m_distance[band]))
        ++band;
    return radius > kBandRadius[band];
}

bool isMeshReady(const PolygonMesh* mesh)
{
    // An entry without a mesh has nothing to load, so it must not hold its level back.
    if (!mesh)
        return true;
    const VertexBuffer* vertices = mesh->getVertexBuffer();
    const IndexBuffer* indices = mesh->getIndexBuffer();
    return vertices && vertices->hasDeviceResource() && indices && indices->getPrimitiveCount() > 0;
}

} // namespace

// Dropped when its mesh container is missing, or when the first level of detail from its own that
// is empty or wholly ready is empty.
bool VisibilityCullerMulti::passesLevelCheck(BaseObject* candidate) const
{
    // The cast relies on collect, which puts only mesh kinds into the candidate lists.
    const PolygonMeshContainer* container = static_cast<MeshObject*>(candidate)->getMesh();
    if (!container)
        return false;
    int32_t level = static_cast<GraphicsObject*>(candidate)->getLevelOfDetail(m_levelSlot);
    // collect stores the binary exponent of the main view's distance, which grows past the last
    // band for far objects.
    level = level < 0 ? 0 : (level > PolygonMeshContainer::kBandCount - 1 ? PolygonMeshContainer::kBandCount - 1 : level);
    for (; level < PolygonMeshContainer::kBandCount; ++level) {
        int32_t count = 0;
        const PolygonMeshContainer::DrawEntry* entries =
            container->getBandEntries(PolygonMeshContainer::LayerVisible, level, count);
        if (count == 0)
            return false;
        bool ready = true;
        for (int32_t e = 0; e < count && ready; ++e)
            ready = isMeshReady(entries[e].m_mesh);
        if (ready)
            return true;
    }
    // Every level tried has entries but none is wholly ready; the candidate stays.
    return true;
}

void VisibilityCullerMulti::limitCandidates(View* const* views, int32_t count)
{
    if (!m_renderer || !views)
        return;
    if (count > kMaxViews)
        count = kMaxViews;
    // The position in views, not the view's id, selects the candidate and key lists.
    for (int32_t i = 0; i < count; ++i)
        if (views[i]->m_id >= kFirstLimitedView && views[i]->m_id <= kLastLimitedView)
            limitView(*views[i], i);
}

void VisibilityCullerMulti::limitView(View& view, int32_t index)
{
    int32_t anchorCount = 0;
    BaseObject* const* anchors = m_renderer->getViewAnchors(view.m_id, anchorCount);
    // Without anchors the view keeps the walk's candidates and keys untrimmed.
    if (!anchors || anchorCount <= 0)
        return;
    const bool wide = m_renderer->getViewSelectionMode(view.m_id) != 0;
    const SelectionMode& mode = wide ? kWideMode : kNearMode;

    Vector3<float> q = view.m_camera->getPosition();
    if (!wide) {
        // The first anchor serves when none is within reach.
        int32_t nearest = 0;
        float nearestSQ = kAnchorReachSQ;
        for (int32_t a = 0; a < anchorCount; ++a) {
            const float distanceSQ = (anchors[a]->getTransformedPosition() - q).getLengthSQ();
            if (distanceSQ < nearestSQ) {
                nearestSQ = distanceSQ;
                nearest = a;
            }
        }
        q = anchors[nearest]->getTransformedPosition();
    }

    DynamicArray<BaseObject*>& candidates = m_candidates[index];
    DynamicArray<float>& keys = m_keys[index];
    // The walk's candidates keep their references until the end; what is kept takes its own.
    // The working lists are the culler's, reused from view to view and frame to frame.
    DynamicArray<BaseObject*>& collected = m_limitCollected;
    // Moves the list without touching reference counts; candidates gets the emptied storage of the
    // previous use.
    std::swap(collected, candidates);
    candidates.clear();
    DynamicArray<BaseObject*>& kept = m_limitKept;
    kept.clear();
    keys.clear();
    for (BaseObject* candidate : collected) {
        if (!passesLevelCheck(candidate))
            continue;
        const float distanceSQ = (q - candidate->getTransformedPosition()).getLengthSQ();
        // Dividing by the radius lets large objects go first: squared distance 10000 with radius
        // 50 gives 200, ahead of 900 with radius 2, which gives 450.
        const float key = wide ? static_cast<float>(static_cast<double>(distanceSQ) / candidate->getRadius()) : distanceSQ;
        kept.pushBack(candidate);
        keys.pushBack(key);
    }

    const Vector3<float>* focus = m_renderer->getFocusPoints();
    const int32_t focusCount = m_renderer->getFocusPointCount();
    DynamicArray<BaseObject*>& forced = m_limitForced;
    forced.clear();
    if (kept.getCount() > 0) {
        const uint32_t* ranks = m_sorter.sort(keys.getData(), kept.getCount()).getRanks();
        for (int32_t r = 0; r < kept.getCount(); ++r) {
            BaseObject* candidate = kept[static_cast<int32_t>(ranks[r])];
            const Vector3<float> position = candidate->getTransformedPosition();
            const float radius = candidate->getRadius();
            bool atFocus = false;
            for (int32_t f = 0; f < focusCount && !atFocus; ++f)
                atFocus = (focus[f] - position).getLengthSQ() < kFocusReachSQ;
            // A smaller object at a focus point falls through to the ordinary tests, where even
            // the nearest band asks for more than 2.
            if (atFocus && radius > kFocusMinimumRadius) {
                forced.pushBack(candidate);
                continue;
            }
            // Goes on rather than stopping at the cap, because focus objects may still follow in
            // the order.
            if (candidates.getCount() >= mode.m_cap || position.y - q.y > kHeightLimit)
                continue;
            if (passesBand(mode, (q - position).getLengthSQ(), radius))
                candidates.pushBack(candidate);
        }
    }

    const int32_t f = forced.getCount();
    const int32_t c = candidates.getCount();
    if (f >= mode.m_cap) {
        candidates.clear();
        for (int32_t j = 0; j < mode.m_cap; ++j)
            candidates.pushBack(forced[j]);
    } else if (f + c > mode.m_cap) {
        // With a cap of 150, 140 candidates and 20 forced, replaced is 10: forced 0 to 9 overwrite
        // slots 130 to 139 and the other 10 are appended, making 150. The slots stay in range
        // because c never exceeds the cap and f is below it here.
        const int32_t replaced = f + c - mode.m_cap;
        for (int32_t j = 0; j < replaced; ++j)
            candidates[c - replaced + j] = forced[j];
        for (int32_t j = replaced; j < f; ++j)
            candidates.pushBack(forced[j]);
    } else {
        for (int32_t j = 0; j < f; ++j)
            candidates.pushBack(forced[j]);
    }

    // What stays takes over the walk's reference; the rest gives it back.
    for (BaseObject* candidate : candidates)
        candidate->addRef();
    // Must follow the addRef loop: a kept object goes from one reference to two and back, so it
    // cannot be destroyed in between.
    for (BaseObject* candidate : collected)
        candidate->release();
    collected.clear();
    // The order chosen here is the final one: ranks in place of distances.
    keys.clear();
    // cull sorts by these keys again, so they must rise with the position; at most 300 entries,
    // each index is exact as a float.
    for (int32_t j = 0; j < candidates.getCount(); ++j)
        keys.pushBack(static_cast<float>(j));
}

} // namespace kz::graphics::engine
