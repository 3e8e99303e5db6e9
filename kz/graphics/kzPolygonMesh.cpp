/*
 * Holds the parts of one drawable mesh and keeps their ownership straight as they are swapped. The
 * material is shared through a counted reference, while the two buffers and the vertex stream set
 * belong to the mesh, which deletes them when they are replaced or when it dies itself. Bones are
 * a list that grows on demand, with -1 marking an empty place.
 */
#include "kz/graphics/kzPolygonMesh.h"

#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/graphics/kzVertexStreamSet.h"

namespace kz::graphics {

PolygonMesh::PolygonMesh()
{
    addRef();
    setLoaded(true);
}

PolygonMesh::PolygonMesh(MaterialManager* manager, bool keepCpuIndices) : PolygonMesh()
{
    if (manager != nullptr)
        m_vertexBuffer = manager->createVertexBuffer();
    m_indexBuffer = new IndexBuffer(manager, keepCpuIndices, false);
    m_indexBuffer->setMesh(this);
}

PolygonMesh::~PolygonMesh()
{
    setMaterial(nullptr);
    delete m_vertexBuffer;
    delete m_indexBuffer;
    delete m_vertexStreamSet;
    if (getCache() != nullptr)
        getCache()->unregisterObject(this);
}

void PolygonMesh::setMaterial(Material* material)
{
    // The new material gains its reference before the old one gives its own back.
    m_material = kz::Ref<Material>(material);
}

void PolygonMesh::setVertexStreamSet(VertexStreamSet* set)
{
    // Setting the set already held must not delete it, or the mesh would keep a dangling pointer.
    if (set != m_vertexStreamSet)
        delete m_vertexStreamSet;
    m_vertexStreamSet = set;
}

void PolygonMesh::replaceBuffers(VertexBuffer* vertexBuffer, IndexBuffer* indexBuffer)
{
    // A buffer that is passed back in survives, so a caller can swap one and leave the other.
    if (vertexBuffer != m_vertexBuffer)
        delete m_vertexBuffer;
    if (indexBuffer != m_indexBuffer)
        delete m_indexBuffer;
    m_vertexBuffer = vertexBuffer;
    m_indexBuffer = indexBuffer;
}

void PolygonMesh::setBone(int32_t index, int32_t id)
{
    if (index < 0)
        return;
    const size_t at = static_cast<size_t>(index);
    if (id != -1) {
        // Places skipped by the growth read as -1: setting bone 3 in an empty list gives {-1, -1,
        // -1, id}.
        if (m_bones.size() <= at)
            m_bones.resize(at + 1, -1);
        m_bones[at] = id;
    } else if (at + 1 == m_bones.size()) {
        // Only the last place goes: clearing bone 2 of {4, -1, 7} leaves {4, -1}, still two long.
        m_bones.resize(at);
    } else if (at < m_bones.size()) {
        m_bones[at] = -1;
    }
}

int32_t PolygonMesh::getBone(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_bones.size())
        return -1;
    return m_bones[static_cast<size_t>(index)];
}

void PolygonMesh::setBounds(const Vector3<float>& low, const Vector3<float>& high)
{
    m_bounds[0] = low;
    m_bounds[1] = high;
}

} // namespace kz::graphics
