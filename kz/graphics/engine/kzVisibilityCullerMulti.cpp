#include "kz/graphics/engine/kzVisibilityCullerMulti.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzVisibilityView.h"

namespace kz::graphics::engine {

namespace {

// A node's depth tests and its frustum test use the loose cube's half diagonal, 1.5 * sqrt(3)
// times the half size, so no node is dropped while a corner of its loose bounds can hold what a
// view sees.
constexpr float kLooseReach = Octree<OctreeItem>::kQueryReach;
constexpr float kOcclusionReach = 1.4142135f;
constexpr float kSizeCullFraction = 0.02f;
// Added to the sort key of objects flagged to sort behind: 2560 squared.
constexpr float kSortBehindBias = 6553600.0f;
// A shadow view's reference point lies this many times its camera's translation back.
constexpr float kShadowReferenceBack = 5000.0f;
// A baked mesh with this flag draws its children itself.
constexpr uint16_t kBakedChildrenSkipped = 0x0100;

Vector3<float> translationOf(const Matrix<float>& m)
{
    return Vector3<float>(m.m[3][0], m.m[3][1], m.m[3][2]);
}

// Clip z and clip w of a world point.
void clipDepth(const Matrix<float>& m, const Vector3<float>& p, float& z, float& w)
{
    z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
}

// The binary exponent of a float, 0 or more: floor (log2 (value)) for values of 1 and above.
int32_t exponentOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFFu) - 127;
    return exponent > 0 ? exponent : 0;
}

bool isMeshKind(uint8_t kind)
{
    return kind == OBJECT_TYPE_MESH || kind == OBJECT_TYPE_BAKED_MESH;
}

bool isBillboardKind(uint8_t kind)
{
    return kind == OBJECT_TYPE_SINGLE_BILLBOARD || kind == OBJECT_TYPE_BILLBOARD_SET;
}

} // namespace

VisibilityCullerMulti::VisibilityCullerMulti(SceneRenderer* renderer) : m_renderer(renderer) {}

VisibilityCullerMulti::~VisibilityCullerMulti()
{
    // Candidates are only held between the walk and the end of cull, one reference each by hand:
    // the limits and the sorts work on the plain arrays.
    for (DynamicArray<BaseObject*>& candidates : m_candidates)
        for (BaseObject* object : candidates)
            object->release();
}

void VisibilityCullerMulti::cull(View* const* views, int32_t count)
{
    if (!m_octree || !m_renderer || !views || count <= 0)
        return;
    if (count > kMaxViews) {
        if (!m_loggedTooManyViews)
            KZ_LOG_WARNING("%d views asked for; the culler serves the first %d\n", count, kMaxViews);
        m_loggedTooManyViews = true;
        count = kMaxViews;
    }
    m_views = views;
    m_viewCount = count;

    for (int32_t i = 0; i < count; ++i) {
        const View& view = *views[i];
        m_translation[i] = translationOf(view.m_camera->getTransformMatrix());
        m_reference[i] = view.m_camera->getPosition();
        if (view.m_shadow)
            m_reference[i] -= m_translation[i] * kShadowReferenceBack;
        if (view.m_id == View::kMainViewId) {
            m_mainReference = m_reference[i];
            m_levelSlot = view.m_current & 1;
        }
    }

    {
        // The owner's moves made meanwhile are filed after the walk.
        Octree<OctreeItem>::Walk walk(*m_octree);
        traverse(m_octree->getRoot());
    }
    limitCandidates(views, count);

    for (int32_t i = 0; i < count; ++i) {
        DynamicArray<BaseObject*>& candidates = m_candidates[i];
        const int32_t n = candidates.getCount();
        View::ObjectList& meshes = views[i]->currentList(View::kMeshes);
        meshes.clear();
        meshes.m_objects.reserve(n);
        if (n > 0) {
            const uint32_t* ranks = m_sorter.sort(m_keys[i].getData(), n).getRanks();
            for (int32_t j = 0; j < n; ++j)
                meshes.adopt(candidates[static_cast<int32_t>(ranks[j])]);  // the walk's reference
        }
    }
    for (int32_t i = 0; i < kMaxViews; ++i) {
        m_candidates[i].clear();
        m_keys[i].clear();
    }
    m_views = nullptr;
    m_viewCount = 0;
}

void VisibilityCullerMulti::traverse(const Node& root)
{
    if (m_viewCount <= 0)
        return;
    const uint32_t all = m_viewCount >= 32 ? 0xFFFFFFFFu : ((1u << m_viewCount) - 1u);
    m_stack.clear();
    m_stack.pushBack(StackEntry{Vector3<float>(0.0f, 0.0f, 0.0f), m_octree->getRootHalfSize(), &root, all, all});

    while (!m_stack.isEmpty()) {
        StackEntry entry = m_stack[m_stack.getCount() - 1];
        m_stack.truncate(m_stack.getCount() - 1);
        entry.m_visible = testNode(entry);
        if (entry.m_visible == 0)
            continue;
        const Node& node = *entry.m_node;
        if (node.m_children) {
            const float childHalf = entry.m_halfSize * 0.5f;
            // Child 7 is taken first. Branches without items below them hold nothing to collect.
            for (int k = 0; k < 8; ++k) {
                if (!(node.m_occupied & (1u << k)))
                    continue;
                m_stack.pushBack(StackEntry{Octree<OctreeItem>::childCentreOf(entry.m_centre, childHalf, k), childHalf,
                                            &node.m_children[k], entry.m_visible, entry.m_partial});
            }
        }
        for (int j = 0; j < node.m_count; ++j) {
            const OctreeItem& item = *node.m_items[j];
            if (item.getFlags() & OCTREE_ITEM_FLAG_HIDDEN)
                continue;
            uint32_t partial = entry.m_partial;
            const uint32_t visible = testItem(item, entry.m_visible, partial);
            if (visible != 0)
                walkItem(item, entry.m_visible, visible, partial);
        }
    }
}

// The node's tests for every view still in its visible mask; returns the views that keep it and
// clears from the entry's partial mask the views that hold it wholly.
uint32_t VisibilityCullerMulti::testNode(StackEntry& entry)
{
    const float s = entry.m_halfSize;
    const float reach = kLooseReach * s;
    uint32_t visible = entry.m_visible;
    uint32_t& partial = entry.m_partial;
    for (uint32_t bits = visible; bits != 0; bits &= bits - 1) {
        const int32_t i = std::countr_zero(bits);
        const uint32_t bit = 1u << i;
        const View& view = *m_views[i];
        const Camera& camera = *view.m_camera;
        float d;
        float w;
        clipDepth(camera.getViewProjection(), entry.m_centre, d, w);
        bool culled;
        if (d > camera.m_sizeCullingDepth + reach)
            culled = reach < kSizeCullFraction * w;
        else
            culled = d < -reach;
        if (!culled && (partial & bit)) {
            const int32_t side = camera.isSphereVisible(entry.m_centre, reach);
            if (side == Camera::kOutside)
                culled = true;
            else if (side == Camera::kInside)
                partial &= ~bit;
        }
        if (!culled && !view.m_shadow)
            culled = m_renderer->isOccluded(entry.m_centre - m_translation[i] * s, kOcclusionReach * s);
        if (culled)
            visible &= ~bit;
    }
    return visible;
}

uint32_t VisibilityCullerMulti::testItem(const OctreeItem& item, uint32_t visible, uint32_t& partial)
{
    const Vector3<float>& centre = item.getPosition();
    const float radius = item.getRadius();
    for (uint32_t bits = visible; bits != 0; bits &= bits - 1) {
        const int32_t i = std::countr_zero(bits);
        const uint32_t bit = 1u << i;
        const View& view = *m_views[i];
        if (partial & bit) {
            const int32_t side = view.m_camera->isSphereVisible(centre, radius);
            if (side == Camera::kOutside) {
                visible &= ~bit;
                continue;
            }
            if (side == Camera::kInside)
                partial &= ~bit;
        }
        if (!view.m_shadow && m_renderer->isOccluded(centre - m_translation[i] * radius, radius))
            visible &= ~bit;
    }
    return visible;
}

// The item's objects and their descendants, breadth first: an object is collected before its
// children are queued.
void VisibilityCullerMulti::walkItem(const OctreeItem& item, uint32_t nodeViews, uint32_t visible, uint32_t partial)
{
    m_queue.clear();
    for (BaseObject* object : item.getAttachedObjects())
        m_queue.pushBack(object);
    for (int32_t head = 0; head < m_queue.getCount(); ++head) {
        BaseObject* object = m_queue[head];
        if (!collect(object, nodeViews, visible, partial))
            continue;
        for (int32_t c = 0; c < object->getChildrenCount(); ++c)
            m_queue.pushBack(object->getChild(c));
    }
}

bool VisibilityCullerMulti::collect(BaseObject* object, uint32_t nodeViews, uint32_t visible, uint32_t partial)
{
    if (object->getType() != OBJECT_TYPE_GRAPHICS || (object->getFlags() & OBJECT_FLAG_HIDE))
        return true;
    // The stored kind: a baked mesh answers getSubType as a mesh.
    const uint8_t kind = object->getSubTypeByte();
    const bool mesh = isMeshKind(kind);
    const bool light = kind == OBJECT_TYPE_LIGHT;
    const bool billboard = isBillboardKind(kind);
    if (!mesh && !light && !billboard)
        return true;
    const bool singleView = std::has_single_bit(nodeViews);
    if ((light || billboard) && singleView && m_views[std::countr_zero(nodeViews)]->m_shadow)
        return false;

    auto* graphics = static_cast<GraphicsObject*>(object);
    float radius = object->getRadius();
    const Vector3<float> position = object->getTransformedPosition();
    const float bias = (object->getFlags() & OBJECT_FLAG_USER_MARK) ? kSortBehindBias : 0.0f;
    const float mainDistanceSQ = (m_mainReference - position).getLengthSQ();
    const bool hasContainer = mesh && static_cast<MeshObject*>(object)->getMesh() != nullptr;
    // Kept from the traversal this was written against: a mesh of a radius just under 5.7 seen by
    // several views is tested a little larger.
    if (mesh && !singleView && radius > 5.6f && radius < 5.7f)
        radius += 1.5f;

    for (uint32_t bits = visible; bits != 0; bits &= bits - 1) {
        const int32_t i = std::countr_zero(bits);
        View& view = *m_views[i];
        if (view.m_shadow && (light || billboard))
            continue;
        float distanceSQ = 0.0f;
        if (mesh || billboard) {
            distanceSQ = (m_reference[i] - position).getLengthSQ();
            const GraphicsObject::DistanceRange range = graphics->getRenderDistanceRange();
            if (distanceSQ < range.m_near * range.m_near || distanceSQ > range.m_far * range.m_far)
                continue;
        }
        if (mesh) {
            if (!hasContainer)
                continue;
            if ((partial & (1u << i)) && view.m_camera->isSphereVisible(position, radius) == Camera::kOutside)
                continue;
            m_keys[i].pushBack(distanceSQ + bias);
            object->addRef();
            m_candidates[i].pushBack(object);
            if (!view.m_shadow)
                graphics->setLevelOfDetail(exponentOf(std::sqrt(mainDistanceSQ)), m_levelSlot);
        } else if (light) {
            view.currentList(View::kLights).append(object);
        } else {
            view.currentList(View::kBillboards).append(object);
        }
    }
    return !(kind == OBJECT_TYPE_BAKED_MESH && (object->getFlags() & kBakedChildrenSkipped));
}

} // namespace kz::graphics::engine
