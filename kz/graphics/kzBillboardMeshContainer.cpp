/*
 * Collects billboard meshes with their distance ranges and keeps a running box and farthest
 * distance over them.
 */
#include "kz/graphics/kzBillboardMeshContainer.h"

#include "kz/graphics/kzBillboardMesh.h"
#include "kz/graphics/kzMaterial.h"

#include <algorithm>

namespace kz::graphics {

BillboardMeshContainer::BillboardMeshContainer()
{
    addRef();
}

BillboardMeshContainer::~BillboardMeshContainer()
{
    for (Level& level : m_levels) {
        level.m_mesh.reset();
        level.m_material.reset();
    }
}

void BillboardMeshContainer::addLevel(BillboardMesh* mesh, Material* material, float nearDistance, float farDistance)
{
    if (mesh == nullptr)
        return;
    m_farthest = std::max(m_farthest, farDistance);
    // The mesh's box is read only here, so its bounds must be set beforehand. A box left empty
    // (minimum above maximum) changes nothing in the merge.
    const Vector3<float>& low = mesh->getMinimum();
    const Vector3<float>& high = mesh->getMaximum();
    m_minimum = Vector3<float>(std::min(m_minimum.x, low.x), std::min(m_minimum.y, low.y), std::min(m_minimum.z, low.z));
    m_maximum = Vector3<float>(std::max(m_maximum.x, high.x), std::max(m_maximum.y, high.y), std::max(m_maximum.z, high.z));
    m_levels.push_back(Level{kz::Ref<BillboardMesh>(mesh), kz::Ref<Material>(material), nearDistance, farDistance});
}

// Meshes and materials are shared, not copied. The box and farthest distance are rebuilt through
// addLevel from the meshes' present bounds.
BillboardMeshContainer* BillboardMeshContainer::clone() const
{
    auto* copy = new BillboardMeshContainer();
    for (const Level& level : m_levels)
        copy->addLevel(level.m_mesh.get(), level.m_material.get(), level.m_near, level.m_far);
    return copy;
}

} // namespace kz::graphics
