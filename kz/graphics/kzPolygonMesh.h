#pragma once

#include "kz/base/kzRef.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/kzCacheObject.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kz::graphics {

class IndexBuffer;
class Material;
class MaterialManager;
class VertexBuffer;
class VertexStreamSet;

// One drawable mesh: material, device vertex buffer, index buffer, bones, bounds and atlas
// rectangle. A plain mesh is always loaded, so a budget cache never has to drop it; file-backed
// meshes derive from it and load on demand. A new mesh holds its creator's reference.
class PolygonMesh : public ReferenceCounted, public CacheObject {
public:
    // The manager makes the vertex and index buffers' device parts; without one the mesh has no
    // vertex buffer and its indices stay on the CPU.
    PolygonMesh(MaterialManager* manager, bool keepCpuIndices);
    // Makes no buffers: for derived meshes that bring their own.
    PolygonMesh();
    ~PolygonMesh() override;

    // Dropping a reference is what callers of a mesh mean; the cache side is reached as a
    // CacheObject.
    using ReferenceCounted::release;

    bool unload() override { return true; }
    bool load() override { return true; }

    // Holds a reference to the new material and drops the old one.
    void setMaterial(Material* material);
    Material* getMaterial() const { return m_material.get(); }

    // Sets bone index to id, growing the list; -1 clears it, and clearing the last bone shortens
    // the list.
    void setBone(int32_t index, int32_t id);
    // -1 beyond the list.
    int32_t getBone(int32_t index) const;
    int32_t getBoneCount() const { return static_cast<int32_t>(m_bones.size()); }

    VertexBuffer* getVertexBuffer() const { return m_vertexBuffer; }
    IndexBuffer* getIndexBuffer() const { return m_indexBuffer; }

    // The CPU copy of the vertices the mesh was loaded from, owned by the mesh (null when none is
    // kept). A new set replaces and deletes the old one.
    void setVertexStreamSet(VertexStreamSet* set);
    VertexStreamSet* getVertexStreamSet() const { return m_vertexStreamSet; }

    uint32_t getFormatWord() const { return m_formatWord; }
    void setFormatWord(uint32_t word) { m_formatWord = word; }
    const Vector3<float>* getBounds() const { return m_bounds; }
    void setBounds(const Vector3<float>& low, const Vector3<float>& high);
    // x, y, width / tiling x, height / tiling y.
    const float* getAtlasRect() const { return m_atlasRect.data(); }
    void setAtlasRect(float x, float y, float w, float h) { m_atlasRect = {x, y, w, h}; }

protected:
    // Deletes the buffers held and keeps these instead (either may be null): for meshes whose
    // buffers come and go.
    void replaceBuffers(VertexBuffer* vertexBuffer, IndexBuffer* indexBuffer);

private:
    kz::Ref<Material> m_material;
    VertexBuffer* m_vertexBuffer = nullptr;
    IndexBuffer* m_indexBuffer = nullptr;
    VertexStreamSet* m_vertexStreamSet = nullptr;
    std::vector<int32_t> m_bones;
    uint32_t m_formatWord = 0;
    Vector3<float> m_bounds[2];
    std::array<float, 4> m_atlasRect = {0.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace kz::graphics
