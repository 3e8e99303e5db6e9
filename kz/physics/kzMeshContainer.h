#pragma once

#include <cstdint>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/graphics/kzCollisionMesh.h"

namespace kz::graphics {

// A counted container of meshes loaded from one object file. Only what the collision shapes read
// is here: the name key (its kept name is what shape records store) and the collision meshes.
class PolygonMeshContainer : public ReferenceCounted {
public:
    PolygonMeshContainer() = default;
    ~PolygonMeshContainer() override;

    PolygonMeshContainer(const PolygonMeshContainer&) = delete;
    PolygonMeshContainer& operator=(const PolygonMeshContainer&) = delete;

    const HashKey& getName() const { return m_name; }
    void setName(const HashKey& name) { m_name = name; }

    // Takes a reference on the mesh; returns its index.
    int addCollisionMesh(physics::CollisionMesh* mesh);
    int getCollisionMeshCount() const { return static_cast<int>(m_meshes.size()); }
    physics::CollisionMesh* getCollisionMesh(int index) const { return m_meshes[static_cast<size_t>(index)]; }
    // Releases every mesh.
    void clear();

private:
    HashKey m_name;
    std::vector<physics::CollisionMesh*> m_meshes;
};

// How a name in a record becomes a mesh container: the object library installs a loader that
// returns a container with one reference for the caller (name key set and kept), or null when the
// file cannot be opened. Without a loader every name resolves to null.
using MeshLoader = PolygonMeshContainer* (*)(const char* name, const char* category, void* context);

void setMeshLoader(MeshLoader loader, void* context);
// Normalises '\\' to '/' and asks the installed loader.
PolygonMeshContainer* loadMeshContainer(const char* name, const char* category);

} // namespace kz::graphics
