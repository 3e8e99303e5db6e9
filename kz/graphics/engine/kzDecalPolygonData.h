#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kz/base/kzMatrix.h"
#include "kz/base/kzRef.h"

namespace kz {
class ByteReader;
class ByteWriter;
class InputStream;
class OutputStream;
class ReferenceCounted;
} // namespace kz

namespace kz::graphics {
class Material;
class ShaderData;
} // namespace kz::graphics

namespace kz::graphics::engine {

class DecalPolygonObject;

// One point of an outline or path, in the polygon's local plane.
struct DecalPoint {
    float x = 0.0f;
    float y = 0.0f;
    // Multiplies the border or path offset at this point.
    float widthFactor = 1.0f;
    // Multiplies the colour's alpha at this point.
    float opacity = 1.0f;
};

// A built vertex: its place in the world's x-z plane, texture coordinates and colour.
struct DecalVertex {
    float x = 0.0f;
    float z = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// A built triangle with the x-z rectangle it covers.
struct DecalTriangle {
    float minX = 0.0f;
    float minZ = 0.0f;
    float width = 0.0f;
    float depth = 0.0f;
    uint16_t index[3] = {0, 0, 0};
};

// One painted shape: a filled outline with a soft border, or an open path drawn as a band.
class DecalPolygon {
public:
    static constexpr uint8_t FlagOpenPath = 0x2;
    // The stored record carries the smoothing bytes; writers always set it.
    static constexpr uint8_t FlagSmoothingStored = 0x4;
    // The stored texture matrix has its z translation in the current sign.
    static constexpr uint8_t FlagTextureSign = 0x8;
    // The texture scale follows the placement's scale.
    static constexpr uint8_t FlagScaleTexture = 0x10;

    DecalPolygon();

    bool isOpenPath() const { return (m_flags & FlagOpenPath) != 0; }

    // The polygon's stored record (the stream form of the decal record's tag 1).
    void write(ByteWriter& out) const;
    // Fills this polygon from a stored record; false when the record runs past the data.
    bool read(ByteReader& in);

    // One pass of interpolating four-point subdivision; polygons above 256 points are left alone.
    void subdivide(float tension);
    // Reverses a filled outline whose signed area is positive; paths are left alone.
    void makeClockwise();
    // Moves the points to be centred on their mean and moves the matrices the other way, so the
    // built mesh stays where it was.
    void centrePoints();

    // Appends the quads of one border (endOffset -1, planar texture) or path band (endOffset 0,
    // texture along its length) to the output of the build in progress; only a build calls it.
    void buildBand(float endOffset, float width, bool closed, bool alongLength, const float (&colourA)[4],
                   const float (&colourB)[4], float textureScale) const;

    float m_edgeScale = 1.0f;
    // Border width of an outline, or half-width of a path; 0 or less: no border.
    float m_edgeWidth = 0.0f;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_flags = FlagSmoothingStored | FlagTextureSign;
    uint8_t m_smoothingPasses = 0;
    // Local points to texture space (u and v are the result's x and z).
    Matrix<float> m_textureMatrix;
    // Local points (x, 0, y) into the world.
    Matrix<float> m_placement;
    std::vector<DecalPoint> m_points;
    // Set once the build has reported leaving this polygon out, so that moves do not repeat it.
    mutable bool m_buildRefusalLogged = false;
};

// The shape of a decal polygon object: polygons sharing one material, their stream form, and the
// flat mesh built from them (kzDecalPolygonBuild.cpp).
class DecalPolygonData {
public:
    static constexpr uint32_t FlagDecalMaterial = 0x4;
    static constexpr uint32_t FlagHeightMaterial = 0x8;
    static constexpr uint32_t FlagLoaded = 0x10;
    // Output vertices one build may make: triangle indices are 16-bit.
    static constexpr int32_t kMaxVertices = 65536;
    static constexpr int32_t kMaxLayerValues = 255;

    DecalPolygonData();
    ~DecalPolygonData();
    DecalPolygonData(const DecalPolygonData&) = delete;
    DecalPolygonData& operator=(const DecalPolygonData&) = delete;

    // The record's stream form. write fails only when the output does; read fails when a count
    // or length runs past the data, and the record then holds what arrived.
    bool write(OutputStream& out) const;
    bool read(InputStream& in);
    bool write(ByteWriter& out) const;
    bool read(ByteReader& in);

    // Takes a reference on the material (null allowed); drops the drawable, and the parameter
    // block when the shader changes.
    void setMaterial(Material* material);
    Material* getMaterial() const { return m_material.get(); }
    // A new block of the material shader's parameters, every value 1.0; none without a shader.
    void createShaderParameters();
    ShaderData* getShaderParameters() const { return m_shaderParameters.get(); }

    // A deep copy without the drawable, the owner and the radius.
    DecalPolygonData* clone() const;
    // Releases the material and deletes every polygon.
    void clearPolygons();
    std::vector<std::unique_ptr<DecalPolygon>>& polygons() { return m_polygons; }
    const std::vector<std::unique_ptr<DecalPolygon>>& polygons() const { return m_polygons; }
    // Appends a new polygon with defaults.
    DecalPolygon& addPolygon();

    int32_t getDrawOrder() const { return m_drawOrder; }
    void setDrawOrder(int32_t order) { m_drawOrder = order; }
    // A missing index reads 1.0; setting one grows the array with 1.0 entries.
    void setLayerValue(int32_t index, float value);
    float getLayerValue(int32_t index) const;
    const std::vector<float>& getLayerValues() const { return m_layerValues; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    int32_t getId() const { return m_id; }
    void setId(int32_t id) { m_id = id; }
    DecalPolygonObject* getOwner() const { return m_owner; }
    void setOwner(DecalPolygonObject* owner) { m_owner = owner; }
    bool isDirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    // The drawable made by the drawing side from the built arrays; a reference is kept.
    void setMesh(ReferenceCounted* mesh);
    ReferenceCounted* getMesh() const { return m_mesh.get(); }

    // The centre is the mean of the placements' origins (x, z); (0, 0) without polygons.
    void updateCentre();
    void updateCentreAndReference();
    const float (&getCentre() const)[2] { return m_centre; }
    const float (&getReferenceCentre() const)[2] { return m_referenceCentre; }

    // The estimate the track's memory statistics count.
    int32_t memorySize() const;
    // Sum of hashes of the centre, the material's name hash and every point.
    uint32_t contentHash() const;

    // Builds the mesh when dirty (kzDecalPolygonBuild.cpp). One build runs at a time in the process.
    void rebuild();
    // Merges vertices within 0.001 in x and z; drops degenerate and repeated triangles.
    void weldVertices();
    // Shifts the texture coordinates by whole numbers towards a mean near 0.
    void recentreTexture();

    const std::vector<DecalVertex>& getVertices() const { return m_vertices; }
    const std::vector<DecalTriangle>& getTriangles() const { return m_triangles; }
    std::vector<DecalVertex>& vertices() { return m_vertices; }
    std::vector<DecalTriangle>& triangles() { return m_triangles; }
    // Min x, min z, width, depth of the built mesh.
    const float (&getBounds() const)[4] { return m_bounds; }
    float getRadius() const { return m_radius; }
    float getTextureScale() const { return m_textureScale; }

private:
    void dropMesh();
    void releaseShaderParameters();
    // Flags 0x4 and 0x8 from the material's shader definition.
    void takeMaterialFlags();
    bool readTags(ByteReader& in, bool named, Ref<Material> pending);

    Ref<ReferenceCounted> m_mesh;
    float m_textureScale = 0.0f;
    float m_centre[2] = {0.0f, 0.0f};
    float m_referenceCentre[2] = {0.0f, 0.0f};
    bool m_dirty = true;
    Ref<Material> m_material;
    std::vector<std::unique_ptr<DecalPolygon>> m_polygons;
    std::vector<DecalVertex> m_vertices;
    std::vector<DecalTriangle> m_triangles;
    float m_bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_radius = 0.0f;
    int32_t m_drawOrder = 0;
    std::vector<float> m_layerValues;
    uint32_t m_flags = FlagLoaded;
    int32_t m_id = 0;
    DecalPolygonObject* m_owner = nullptr;
    Ref<ShaderData> m_shaderParameters;
};

} // namespace kz::graphics::engine
