/*
 * Adopts two meshes, bakes them one after the other through the building world when the job runs,
 * and lets go of both when the job is destroyed.
 */
#include "Source/gameplay/managers/tBakerJob.h"

#include "Source/gameplay/managers/tBuildingWorld.h"
#include "kz/graphics/engine/kzBakedMeshObject.h"

BakerJob::BakerJob(BuildingWorld& world, kz::graphics::engine::BakedMeshObject* first,
                   kz::graphics::engine::BakedMeshObject* second)
    : kz::thread::Job("BakerJob::BakerJob"), m_world(world),
      m_first(kz::Ref<kz::graphics::engine::BakedMeshObject>::adopt(first)),
      m_second(kz::Ref<kz::graphics::engine::BakedMeshObject>::adopt(second))
{
}

BakerJob::~BakerJob()
{
    m_first.reset();
    m_second.reset();
}

int32_t BakerJob::run()
{
    // Both pointers are dereferenced here, so the job must have been given two meshes.
    m_world.bakeMeshes(*m_first, *m_second);
    return 0;
}

void BuildingWorld::bakeMeshes(kz::graphics::engine::BakedMeshObject& first,
                               kz::graphics::engine::BakedMeshObject& second)
{
    first.bake(false, BakerJob::kBakeDistance);
    second.bake(false, BakerJob::kBakeDistance);
}
