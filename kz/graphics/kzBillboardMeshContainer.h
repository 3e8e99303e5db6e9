#pragma once

#include "kz/base/kzRef.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {

class BillboardMesh;
class Material;

// The distance levels of an object's billboards, in the order added: each a billboard mesh drawn
// with a material between a near and a far distance. The box starts as the origin and grows by
// every level's mesh, so it always holds the origin. A new container holds its creator's
// reference.
class BillboardMeshContainer : public ReferenceCounted {
public:
    struct Level {
        kz::Ref<BillboardMesh> m_mesh;
        kz::Ref<Material> m_material; // or none
        float m_near = 0.0f;
        float m_far = 0.0f;
    };

    BillboardMeshContainer();
    // Releases every level's mesh and material.
    ~BillboardMeshContainer() override;
    BillboardMeshContainer(const BillboardMeshContainer&) = delete;
    BillboardMeshContainer& operator=(const BillboardMeshContainer&) = delete;

    // Takes a reference to the mesh and the material; a null mesh is not added.
    void addLevel(BillboardMesh* mesh, Material* material, float nearDistance, float farDistance);
    // A new container (with the caller's reference) holding the same levels in the same order.
    BillboardMeshContainer* clone() const;

    int32_t getLevelCount() const { return static_cast<int32_t>(m_levels.size()); }
    const Level& getLevel(int32_t index) const { return m_levels[static_cast<size_t>(index)]; }
    float getFarthestDistance() const { return m_farthest; }
    const Vector3<float>& getMinimum() const { return m_minimum; }
    const Vector3<float>& getMaximum() const { return m_maximum; }

private:
    Vector3<float> m_minimum{0.0f, 0.0f, 0.0f};
    Vector3<float> m_maximum{0.0f, 0.0f, 0.0f};
    float m_farthest = 0.0f;
    std::vector<Level> m_levels;
};

} // namespace kz::graphics
