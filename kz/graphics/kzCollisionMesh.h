#pragma once

#include "kz/base/kzArray.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

namespace kz::graphics {
class Material;
}

namespace kz::physics {

struct CollisionTriangle {
    uint16_t m_index[3] = {0, 0, 0};
};

// A triangle mesh used only for collision: positions, triangles of 16-bit vertex indices and the
// surface's material. The object loader fills one per collision block and hands it to the object's
// mesh container. A new mesh holds its creator's reference.
class CollisionMesh : public ReferenceCounted {
public:
    CollisionMesh();
    ~CollisionMesh() override;
    CollisionMesh(const CollisionMesh&) = delete;
    CollisionMesh& operator=(const CollisionMesh&) = delete;

    // Holds a reference to the new material (null allowed) and drops the old one.
    void setMaterial(graphics::Material* material);
    graphics::Material* getMaterial() const { return m_material.get(); }

    // False for a negative count; the current count keeps the triangles, another gives new
    // zeroed storage (none for 0).
    bool setTriangleCount(int32_t count) { return m_triangles.setSize(count); }
    // New zeroed storage of count positions, as setTriangleCount.
    bool setVertexCount(int32_t count) { return m_vertices.setSize(count); }
    // The mean of the positions and the largest distance of a position from it, as the loader
    // sets them; zero until then.
    const Vector3<float>& getCentre() const { return m_centre; }
    float getRadius() const { return m_radius; }
    void setSphere(const Vector3<float>& centre, float radius) { m_centre = centre, m_radius = radius; }

    // Called once the loader filled the arrays.
    void finishLoading() {}

    int32_t getVertexCount() const { return m_vertices.getCount(); }
    Vector3<float>* getVertices() { return m_vertices.getData(); }
    const Vector3<float>* getVertices() const { return m_vertices.getData(); }
    int32_t getTriangleCount() const { return m_triangles.getCount(); }
    CollisionTriangle* getTriangles() { return m_triangles.getData(); }
    const CollisionTriangle* getTriangles() const { return m_triangles.getData(); }

private:
    Array<Vector3<float>> m_vertices;
    Array<CollisionTriangle> m_triangles;
    Vector3<float> m_centre{0.0f, 0.0f, 0.0f};
    float m_radius = 0.0f;
    kz::Ref<graphics::Material> m_material;
};

} // namespace kz::physics
