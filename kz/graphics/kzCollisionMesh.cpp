#include "kz/graphics/kzCollisionMesh.h"

#include "kz/graphics/kzMaterial.h"

namespace kz::physics {

CollisionMesh::CollisionMesh() { addRef(); }

CollisionMesh::~CollisionMesh() { setMaterial(nullptr); }

void CollisionMesh::setMaterial(graphics::Material* material)
{
    if (material != nullptr)
        material->addRef();
    graphics::Material* previous = m_material;
    m_material = material;
    if (previous != nullptr)
        previous->release();
}

} // namespace kz::physics
