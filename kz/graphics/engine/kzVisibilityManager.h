#pragma once

#include <cstdint>

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzOctree.h"
#include "kz/graphics/engine/kzVisibilityView.h"
#include "kz/event/kzEventListener.h"
#include "kz/thread/kzThreadLife.h"
#include "kz/thread/kzWinMutex.h"

#include <atomic>

namespace kz {
class OctreeItem;
}

namespace kz::graphics::engine {

class Camera;
class SceneRenderer;
class VisibilityCullerMulti;

// Turns camera views into lists of visible scene objects. Each view key has a view record with its
// own camera copy and two result sets: the Culler thread fills the write set while the Render
// thread reads the other, and the sets change roles once a cull has finished. Records nobody asked
// for during 60 culls are dropped, one per discardStale.
//
// Threads: requestView and cull on the Culler thread, waitForCulling and getResult on the Render
// thread, discardStale on the main thread between frames, when no cull runs.
class VisibilityManager : public event::EventListener {
public:
    static constexpr uint32_t kStaleCulls = 60;

    // culler: owned; null makes the engine's multi-view culler for the renderer.
    VisibilityManager(SceneRenderer* owner, VisibilityCullerMulti* culler = nullptr);
    // Destroys every record and the culler.
    ~VisibilityManager() override;
    VisibilityManager(const VisibilityManager&) = delete;
    VisibilityManager& operator=(const VisibilityManager&) = delete;

    bool onEvent(const event::Event&) override { return false; }

    // The scene the culler walks (not owned).
    void setScene(Octree<OctreeItem>* scene);
    Octree<OctreeItem>* getScene() const { return m_scene; }

    // Copies the camera into the key's record (made when missing) and queues the record for the
    // next cull, once however often it is asked. option: 1 for shadow views. A null camera queues
    // the record with the camera it has.
    void requestView(const Camera* source, uint32_t key, uint8_t option);
    // Culls the records requested since the last cull into their flipped write sets, then
    // publishes: the results first, then the culled mark, which wakes waitForCulling.
    void cull(int32_t ignored, uint8_t flag);
    // The key's read set (list 0 the visible meshes, 1 the lights, 2 the billboards), or null when
    // the key has no record.
    const View::ResultBuffer* getResult(uint32_t key);
    // Blocks until a cull has published, then makes every record's write set its read set.
    void waitForCulling();
    // Publishes the write sets, removes at most one record unused for more than 60 culls and
    // clears the culled mark.
    void discardStale();

    uint32_t getFrameCount() const { return m_frameCount; }
    uint8_t getCullFlag() const { return m_cullFlag; }
    bool isCulled() const { return m_culled.load(std::memory_order_acquire); }
    int32_t getViewCount() const { return m_views.getCount(); }
    VisibilityCullerMulti* getCuller() const { return m_culler; }
    SceneRenderer* getOwner() const { return m_owner; }

private:
    void destroyRecord(View* record);
    void publishWriteSets();

    VisibilityCullerMulti* m_culler;
    Octree<OctreeItem>* m_scene = nullptr;
    HashMap<uint32_t, View*> m_views;
    DynamicArray<View*> m_pending;
    // The records the cull running now works on, outside the lock.
    DynamicArray<View*> m_culling;
    std::atomic<bool> m_culled{false};
    // Set together with m_culled; waitForCulling waits on it, discardStale clears it.
    thread::ThreadLife m_culledSignal;
    thread::SpinlockWinMutex m_lock;
    uint32_t m_frameCount = 0;
    uint8_t m_cullFlag = 0;
    SceneRenderer* m_owner;
};

} // namespace kz::graphics::engine
