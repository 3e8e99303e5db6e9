#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzRef.h"

#include <cstdint>

namespace kz::graphics::engine {
class BillboardSceneObject;
class Camera;
class SceneRenderer;
} // namespace kz::graphics::engine

// The track renderer's record of the billboard scene objects (single billboards and billboard
// sets) that are in the main view or have just left it. The main thread adds what the main view
// saw while it prepares a frame; the Particles row then runs every member's pool work, hands the
// billboard pools to the billboard renderer and drops the members that left the view. The main
// loop never runs the two at once, so the set has no lock. Each member holds its billboard, so a
// billboard lives while it is a member even when the track lets it go.
class VisibleBillboardSet {
public:
    // Members removed by one pass at most; the rest stay flagged and go in later passes.
    static constexpr int32_t kRemovalsPerPass = 1024;
    // The billboard pools of the two kinds, in the order they are handed to the renderer.
    static constexpr intptr_t kSinglePool = 1;
    static constexpr intptr_t kSetPool = 2;

    VisibleBillboardSet();
    // Gives the members' references back first: no billboard keeps a reference of a set that is
    // gone.
    ~VisibleBillboardSet();
    VisibleBillboardSet(const VisibleBillboardSet&) = delete;
    VisibleBillboardSet& operator=(const VisibleBillboardSet&) = delete;

    // The billboard was seen this frame; the first time it is seen it becomes a member (and is
    // held).
    void add(kz::graphics::engine::BillboardSceneObject* billboard);
    // Main thread: the billboards of the main view's current result; nothing without one.
    void addVisible(kz::graphics::engine::SceneRenderer& renderer);
    // Particles row: every member's pool work by this frame's sight, the pools of the kinds seen
    // to the billboard renderer (singles first), then the members that left the view go.
    void update(kz::graphics::engine::SceneRenderer& renderer, const kz::graphics::engine::Camera& camera);
    // The billboard renderer's camera plane, update, then the renderer's fill and the billboard
    // world's pending pool changes.
    void processFrame(kz::graphics::engine::SceneRenderer& renderer, const kz::graphics::engine::Camera& camera);
    // Gives back every member's reference and empties the set; a large table starts small again.
    void clear();

    int32_t getCount() const { return m_members.getCount(); }
    int32_t getCapacity() const { return m_members.getCapacity(); }
    bool isMember(const kz::graphics::engine::BillboardSceneObject* billboard) const
    {
        return m_members.contains(billboard);
    }

private:
    struct Member {
        kz::Ref<kz::graphics::engine::BillboardSceneObject> m_billboard;
        uint8_t m_seen = 0;
    };
    // Keyed by the billboard's address (pointer-wide).
    kz::HashMap<const kz::graphics::engine::BillboardSceneObject*, Member> m_members;
};
