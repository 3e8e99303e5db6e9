#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kz/base/kzHashLookup2.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"

namespace kz {

class ByteReader;
class InputStream;
class OutputStream;

namespace graphics {
class PolygonMeshContainer;
}

// A collision shape held as data: the key by which the shape cache shares one built shape between
// every physics object whose description is equal. BulletObject exposes it as ShapeDesc.
class BulletShapeDesc {
public:
    enum ShapeKind : int32_t {
        ShapeMesh = 0,
        ShapeBox = 1,
        ShapeSphere = 2,
        ShapeCylinderX = 3,
        ShapeCylinderY = 4,
        ShapeCylinderZ = 5,
        ShapeCone = 6,
        ShapeCompound = 7,
        ShapeCapsule = 8,
        ShapeConvexHull = 9,
        ShapeNone = 10,
    };

    enum MeshMode : uint8_t {
        MeshTriangles = 0,
        MeshDecomposition = 1,
        MeshHull = 2,
    };

    // Same values as BulletObject's body kinds.
    enum BodyKind : uint8_t {
        BodyRigid = 0,
        BodySoft = 1,
        BodyGhost = 2,
    };

    // Records come from shared track files: compounds nest at most this deep.
    static constexpr int kMaxNesting = 16;
    // Counts are stored as 16 bits and read back signed.
    static constexpr int kMaxChildren = 32767;
    static constexpr int kMaxVertices = 32767;
    static constexpr int kMaxMeshNameLength = 255;
    // Size of the fixed byte image the hash runs over.
    static constexpr size_t kHashImageSize = 80;
    // Subtracted from each size component of a record written before margins were applied.
    static constexpr float kMarginReduction = 0.02f;

    BulletShapeDesc();
    BulletShapeDesc(const BulletShapeDesc& other);
    ~BulletShapeDesc();

    // Deep copy; the mesh reference is shared.
    BulletShapeDesc& operator=(const BulletShapeDesc& other);

    // Every scalar back to its default (kind ShapeNone, hash dirty), mesh released, children
    // removed. The vertices stay.
    void reset();

    void setBox(const Vector3<float>& halfExtents, const Vector3<float>& scale);
    void setSphere(float radius, const Vector3<float>& scale);
    void setCylinderX(const Vector3<float>& size, const Vector3<float>& scale);
    void setCylinder(const Vector3<float>& size, const Vector3<float>& scale);
    void setCylinderZ(const Vector3<float>& size, const Vector3<float>& scale);
    // size.x radius, size.y height; likewise for the capsule.
    void setCone(const Vector3<float>& size, const Vector3<float>& scale);
    void setCapsule(const Vector3<float>& size, const Vector3<float>& scale);
    void setConvexHull(const Vector3<float>* vertices, int count, const Vector3<float>& scale);
    // Kind ShapeMesh over the container (a reference is taken; null allowed).
    void setMesh(graphics::PolygonMeshContainer* mesh, const Vector3<float>& scale, uint8_t meshMode);

    // ---- Children of a compound, in insertion order ----
    void pushChild(const BulletShapeDesc& child);
    // Copies the last child out and removes it; false when there is none.
    bool popChild(BulletShapeDesc& child);
    void clearChildren();
    int getChildCount() const { return static_cast<int>(m_children.size()); }
    BulletShapeDesc& getChild(int index) { return m_children[static_cast<size_t>(index)]; }
    const BulletShapeDesc& getChild(int index) const { return m_children[static_cast<size_t>(index)]; }

    // ---- Convex-hull points ----
    // A different count discards the points (the new ones are zero until written).
    void resizeVertices(int count);
    int getVertexCount() const { return static_cast<int>(m_vertices.size()); }
    Vector3<float>* getVertices() { return m_vertices.data(); }
    const Vector3<float>* getVertices() const { return m_vertices.data(); }

    graphics::PolygonMeshContainer* getMesh() const { return m_mesh.get(); }
    // Takes a reference on the new container and releases the old one.
    void setMeshContainer(graphics::PolygonMeshContainer* mesh);

    // The fixed little-endian image the hash runs over (kHashImageSize bytes).
    void writeHashImage(uint8_t* image) const;
    // Recomputes m_hash (and those of the children); m_hashDirty is left as it is.
    uint32_t computeHash();
    uint32_t getHash() const { return m_hash; }

    // The description record. write fails (false, logged) when a count or the mesh name does not
    // fit its field; read fails on a record that is cut short, nests deeper than kMaxNesting or
    // holds a count or a length beyond what the stream has left: the description is then reset.
    bool write(OutputStream& out) const;
    bool read(InputStream& in);
    // The same inside a record read through the binary reader.
    bool read(ByteReader& in);

    Ref<graphics::PolygonMeshContainer> m_mesh;
    uint8_t m_hashDirty = 1;
    int32_t m_kind = ShapeNone;
    Vector3<float> m_scale{1.0f, 1.0f, 1.0f};
    Vector3<float> m_size{1.0f, 1.0f, 1.0f};
    float m_radius = 1.0f;
    uint8_t m_meshMode = MeshDecomposition;
    uint8_t m_bodyKind = BodyRigid;
    // Bit 0 set: m_size is used unchanged (see read).
    uint8_t m_marginApplied = 1;
    Vector3<float> m_position;
    Quaternion<float> m_rotation;
    bool m_recentreMesh = false;
    uint8_t m_contactResponse = 1;
    Vector3<float> m_stiffness{0.5f, 0.5f, 0.5f};
    uint32_t m_hash = 0;

private:
    bool readRecord(ByteReader& in, int depth);
    void resetScalars();

    std::vector<BulletShapeDesc> m_children;
    std::vector<Vector3<float>> m_vertices;
};

} // namespace kz
