#include "kz/graphics/kzCollisionMesh.h"

#include "kz/graphics/kzMaterial.h"

namespace kz::physics {

CollisionMesh::CollisionMesh() { addRef(); }

CollisionMesh::~CollisionMesh() { setMaterial(nullptr); }

void CollisionMesh::setMaterial(graphics::Material* material)
{
    // The new material gains its reference before the old one gives its own back.
    m_material = kz::Ref<graphics::Material>(material);
}

} // namespace kz::physics
