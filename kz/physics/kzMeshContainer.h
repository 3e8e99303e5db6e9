#pragma once

#include <cstdint>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzVector3.h"

namespace kz::graphics {

// A counted mesh: the part the collision shapes read, its vertex positions and its triangles as
// 16-bit vertex indices (three per triangle).
class PolygonMesh : public ReferenceCounted {
public:
    PolygonMesh() = default;
    ~PolygonMesh() override;

    void setPositions(const Vector3<float>* positions, int count);
    // count is the number of indices; a trailing partial triangle is ignored.
    void setIndices(const uint16_t* indices, int count);

    int getVertexCount() const { return static_cast<int>(m_positions.size()); }
    const Vector3<float>* getPositions() const { return m_positions.data(); }
    int getTriangleCount() const { return static_cast<int>(m_indices.size() / 3); }
    const uint16_t* getIndices() const { return m_indices.data(); }

private:
    std::vector<Vector3<float>> m_positions;
    std::vector<uint16_t> m_indices;
};

// A counted container of meshes loaded from one object file. Only what the collision shapes read
// is here: the name key (its kept name is what shape records store) and the list of meshes.
class PolygonMeshContainer : public ReferenceCounted {
public:
    PolygonMeshContainer() = default;
    ~PolygonMeshContainer() override;

    PolygonMeshContainer(const PolygonMeshContainer&) = delete;
    PolygonMeshContainer& operator=(const PolygonMeshContainer&) = delete;

    const HashKey& getName() const { return m_name; }
    void setName(const HashKey& name) { m_name = name; }

    // Takes a reference on the mesh; returns its index.
    int addMesh(PolygonMesh* mesh);
    int getMeshCount() const { return static_cast<int>(m_meshes.size()); }
    PolygonMesh* getMesh(int index) const { return m_meshes[static_cast<size_t>(index)]; }
    // Releases every mesh.
    void clear();

private:
    HashKey m_name;
    std::vector<PolygonMesh*> m_meshes;
};

// How a name in a record becomes a mesh container: the object library installs a loader that
// returns a container with one reference for the caller (name key set and kept), or null when the
// file cannot be opened. Without a loader every name resolves to null.
using MeshLoader = PolygonMeshContainer* (*)(const char* name, const char* category, void* context);

void setMeshLoader(MeshLoader loader, void* context);
// Normalises '\\' to '/' and asks the installed loader.
PolygonMeshContainer* loadMeshContainer(const char* name, const char* category);

} // namespace kz::graphics
