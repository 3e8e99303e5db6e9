#pragma once

#include "kz/base/kzRef.h"
#include "kz/thread/kzJob.h"

#include <cstdint>

class BuildingWorld;

namespace kz::graphics::engine {
class BakedMeshObject;
}

// Merges the blocks of one bake group into two meshes on a worker of the work manager. It touches
// nothing but its two meshes and their sources: the building learns of its end through isDone
// (the scheduler marks the group baked when it sees it) and waits for its end mark (waitEnded)
// before it deletes it.
class BakerJob : public kz::thread::Job {
public:
    // The distance the meshes are merged for.
    static constexpr float kBakeDistance = 120.0f;

    // Takes over the caller's reference to each mesh; the world merges them
    // (BuildingWorld::bakeMeshes).
    BakerJob(BuildingWorld& world, kz::graphics::engine::BakedMeshObject* first,
             kz::graphics::engine::BakedMeshObject* second);
    // Releases the two meshes. Only once the job has finished, or was never handed over.
    ~BakerJob() override;
    BakerJob(const BakerJob&) = delete;
    BakerJob& operator=(const BakerJob&) = delete;

    int32_t run() override;

    kz::graphics::engine::BakedMeshObject* getFirst() const { return m_first.get(); }
    kz::graphics::engine::BakedMeshObject* getSecond() const { return m_second.get(); }

private:
    BuildingWorld& m_world;
    kz::Ref<kz::graphics::engine::BakedMeshObject> m_first;
    kz::Ref<kz::graphics::engine::BakedMeshObject> m_second;
};
