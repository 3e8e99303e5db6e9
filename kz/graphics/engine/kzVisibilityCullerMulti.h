#pragma once

#include <cstdint>

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzOctree.h"
#include "kz/base/kzRadixSort.h"
#include "kz/base/kzVector3.h"

namespace kz {
class BaseObject;
class OctreeItem;
}

namespace kz::graphics::engine {

class SceneRenderer;
class View;

// Decides once per frame, for up to 32 views at once, which scene objects each view draws. One walk
// of the scene's loose octree serves every view: a node carries two masks, the views that still see
// it and the views for which it is not yet known to lie wholly inside the frustum (the frustum is
// not tested again below a node that lies inside). Each view gets its meshes sorted front to back,
// its lights and its billboards; shadow views get meshes only.
//
// Runs on the Culler thread; the visibility manager flips and clears the views' buffers before.
class VisibilityCullerMulti {
public:
    static constexpr int32_t kMaxViews = 32;
    using Node = Octree<OctreeItem>::Node;

    explicit VisibilityCullerMulti(SceneRenderer* renderer);
    virtual ~VisibilityCullerMulti();
    VisibilityCullerMulti(const VisibilityCullerMulti&) = delete;
    VisibilityCullerMulti& operator=(const VisibilityCullerMulti&) = delete;

    // Not owned; nothing is culled while it is null.
    void setOctree(Octree<OctreeItem>* octree) { m_octree = octree; }
    Octree<OctreeItem>* getOctree() const { return m_octree; }

    // Fills the current buffers of the views. Views past the 32nd are left as they are.
    virtual void cull(View* const* views, int32_t count);
    // The octree walk, from the given root cell.
    void traverse(const Node& root);
    // Trims the mesh candidates of the views with ids 4 to 7.
    void limitCandidates(View* const* views, int32_t count);

    // The main view's reference point, kept from frame to frame.
    const Vector3<float>& getMainReferencePoint() const { return m_mainReference; }

private:
    struct StackEntry {
        Vector3<float> m_centre;
        float m_halfSize;
        const Node* m_node;
        uint32_t m_visible;
        uint32_t m_partial;
    };

    uint32_t testNode(StackEntry& entry);
    uint32_t testItem(const OctreeItem& item, uint32_t visible, uint32_t& partial);
    void walkItem(const OctreeItem& item, uint32_t nodeViews, uint32_t visible, uint32_t partial);
    // False when the object's children are not to be walked.
    bool collect(BaseObject* object, uint32_t nodeViews, uint32_t visible, uint32_t partial);
    void limitView(View& view, int32_t index);
    bool passesLevelCheck(BaseObject* candidate) const;

    Octree<OctreeItem>* m_octree = nullptr;
    Vector3<float> m_translation[kMaxViews];
    Vector3<float> m_reference[kMaxViews];
    Vector3<float> m_mainReference;
    // The main view's write buffer: the levels of detail of this cull go to its slot.
    int32_t m_levelSlot = 0;
    RadixSort m_sorter;
    DynamicArray<BaseObject*> m_candidates[kMaxViews];
    View* const* m_views = nullptr;
    int32_t m_viewCount = 0;
    DynamicArray<float> m_keys[kMaxViews];
    DynamicArray<StackEntry> m_stack;
    DynamicArray<BaseObject*> m_queue;
    // limitCandidates' working lists.
    DynamicArray<BaseObject*> m_limitCollected;
    DynamicArray<BaseObject*> m_limitKept;
    DynamicArray<BaseObject*> m_limitForced;
    SceneRenderer* m_renderer;
    bool m_loggedTooManyViews = false;
};

} // namespace kz::graphics::engine
