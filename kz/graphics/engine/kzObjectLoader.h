#pragma once

#include "kz/base/kzRef.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kz {
class ByteReader;
class HashKey;
class InputStream;
namespace physics {
class CollisionMesh;
}
} // namespace kz

namespace kz::graphics {
class Material;
class MaterialManager;
class PolygonMesh;
class PolygonMeshContainer;
class Shader;
class VertexStreamSet;
} // namespace kz::graphics

namespace kz::graphics::engine {

// Reads one object file into a mesh container. The file is "OBJ" and a list of chunks, each a
// non-zero byte, a five-character id and a body only its reader knows how to read; a 0 byte or
// the end of the data ends the list. The layer chunks carry render meshes (placed in the
// container's layers) or collision meshes, depending on the layer's name.
//
// Object files come from packs and content packs, so nothing in them is trusted: every string,
// count and size is checked against what remains before it is used, and a chunk that does not
// fit fails. A failed or unknown chunk is logged and reading goes on with the next byte, keeping
// what was built so far.
//
// One loader per file; it lives inside one load.
class ObjectLoader {
public:
    // Bits of loadObject's flags: with both, a layer whose name contains the collision marker is
    // read as collision geometry and every other layer as render geometry; with only the first,
    // every layer is render geometry; without the first, every layer is collision geometry.
    static constexpr uint32_t FlagRender = 1;
    static constexpr uint32_t FlagCollision = 2;
    // Layer names and strings longer than this are refused.
    static constexpr int32_t kMaxStringLength = 255;

    // name: the file the data comes from; file-backed meshes read their vertex and index blocks
    // back from it. Without a name, version 4/5 meshes are built in memory at once.
    explicit ObjectLoader(const String& fileName);
    ~ObjectLoader();
    ObjectLoader(const ObjectLoader&) = delete;
    ObjectLoader& operator=(const ObjectLoader&) = delete;

    void setCollisionMarker(const String& marker) { m_collisionMarker = marker; }

    // The chunks after the magic; a new container with one reference for the caller.
    PolygonMeshContainer* loadObject(InputStream& in, uint32_t flags);

    // The reader front: checks the three magic bytes ("OBJ", else null with the stream three bytes
    // further on), then loads the rest with both flags.
    static PolygonMeshContainer* readObjectFile(InputStream& in, const String& fileName, const String& marker);

    // Bytes an element of the vertex format type takes in a stored vertex.
    static int32_t getVertexElementSize(int32_t type, bool packed);
    // Layer index of a layer name: "visible" 0, "shadow" 1, "misc" 2, "vt" 3, "post" 4, others 2.
    static int32_t getLayerIndex(const String& name);

    // The bytes a static mesh of a version 2/3 layer had when it was loaded, made again from its
    // records (from its first vertex record through its last triangle record, as read back from
    // the span the mesh remembers): the vertices packed in the shader's layout, the indices as
    // 16-bit little-endian values. False when the records do not read as vertexCount vertices
    // and their triangles.
    static bool packLegacyRecords(const std::vector<uint8_t>& records, int32_t vertexCount,
                                  const Vector3<float>& scale, const Shader& shader, std::vector<uint8_t>& vertexBytes,
                                  std::vector<uint8_t>& indexBytes);

    int32_t getVersion() const { return m_version; }
    int32_t getClipCount() const { return m_clipCount; }
    int32_t getMaterialCount() const { return m_materialCount; }
    int32_t getLayerCount() const { return m_layerCount; }
    int32_t getClipRecordCount() const { return static_cast<int32_t>(m_records.size()); }

private:
    // A clip record ("CLP01"): kept under its key until the loader goes; nothing else reads it.
    struct ClipRecord {
        int32_t m_key = 0;
        int32_t m_value = 0;
        String m_name;
        float m_values[4] = {};
        int32_t m_pairKeys[4] = {};
        float m_pairValues[4] = {};
        int32_t m_tail[2] = {};
    };

    bool readChunk(ByteReader& in, const char* id);
    bool readString(ByteReader& in, String& text);
    // An i32 count of records of at least minBytes each that fit in what remains.
    static bool readCount(ByteReader& in, int32_t& count, int64_t minBytes);
    bool readClip(ByteReader& in);
    bool readVersion(ByteReader& in);
    bool readBillboardLayer(ByteReader& in);
    bool readLayerReference(ByteReader& in);
    bool readLayerV2(ByteReader& in) { return readLayer(in, 2); }
    bool readLayerV3(ByteReader& in) { return readLayer(in, 3); }
    bool readLayerV4(ByteReader& in) { return readLayer(in, 4); }
    bool readLayerV5(ByteReader& in) { return readLayer(in, 5); }
    bool readLayer(ByteReader& in, int32_t version);
    bool readsAsCollision(const String& layerName) const;

    // Versions 4 and 5.
    struct LayerHead {
        uint32_t m_formatWord = 0;
        float m_near = 0.0f;
        float m_far = 0.0f;
        Vector3<float> m_minimum;
        Vector3<float> m_maximum;
    };
    static bool readLayerHead(ByteReader& in, LayerHead& head);
    bool readRenderLayer(ByteReader& in, const String& layerName, bool withShaderKeys);
    struct Held;
    // The head of a version 4/5 entry: material key (a hash of 0 ends the entry), a shader key
    // with shaderKeys (looked up with keepShader), the has-geometry byte and the bone count.
    // hasMesh tells whether a mesh follows.
    bool readEntryHead(ByteReader& in, bool withShaderKeys, bool keepShader, Held& held, bool& hasMesh,
                       uint8_t& boneCount);
    bool readRenderEntry(ByteReader& in, int32_t layer, bool withShaderKeys, const LayerHead& head);
    bool readStreamedMesh(ByteReader& in, Material* material, Shader* shader, int32_t layer, int32_t boneCount,
                          float nearDistance, float farDistance, uint32_t formatWord);
    // The CPU copy of a version 4/5 mesh: positions and texture coordinates taken out of the
    // stored vertices; null when the shader's layout has no position or the data is too short.
    static VertexStreamSet* copyVertices(const Shader& shader, const std::vector<uint8_t>& vertexData,
                                         int32_t vertexCount);
    bool readCollisionLayer(ByteReader& in, bool withShaderKeys);
    bool readCollisionEntry(ByteReader& in, bool withShaderKeys);

    // Versions 2 and 3.
    bool readLegacyLayer(ByteReader& in, const String& layerName, bool withMaterialKeys, bool asCollision);
    bool readLegacyRenderLayer(ByteReader& in, const String& layerName, bool withMaterialKeys)
    {
        return readLegacyLayer(in, layerName, withMaterialKeys, false);
    }
    bool readLegacyCollisionLayer(ByteReader& in, bool withMaterialKeys)
    {
        return readLegacyLayer(in, String(""), withMaterialKeys, true);
    }
    struct LegacyChunk;
    // A version 2/3 mesh's vertex records (positions scaled, weights in the bones' slots when
    // skinned) and its triangles.
    struct LegacyGeometry {
        std::unique_ptr<VertexStreamSet> m_set;
        std::vector<uint16_t> m_indices;
    };
    static bool readLegacyGeometry(ByteReader& in, int32_t vertexCount, const Vector3<float>& scale,
                                   const std::vector<int32_t>& bones, bool skinned, LegacyGeometry& geometry);
    bool readLegacyEntry(ByteReader& in, int32_t layer, bool withMaterialKeys, LegacyChunk& chunk);
    bool readLegacyMesh(ByteReader& in, Material* material, int32_t layer, LegacyChunk& chunk);
    bool readTaggedBlocks(ByteReader& in);
    bool readMorphs(ByteReader& in);
    void finishLegacyLayer(LegacyChunk& chunk);

    void growBox(const Vector3<float>& minimum, const Vector3<float>& maximum);
    Material* lookUpMaterial(const HashKey& name) const;
    Shader* lookUpShader(const HashKey& name) const;
    void logLayerReferenceError() const;

    std::vector<ClipRecord> m_records;
    String m_collisionMarker;
    uint32_t m_flags = 0;
    int32_t m_clipCount = 0;
    int32_t m_materialCount = 0;
    int32_t m_layerCount = 0;
    int32_t m_version = 0;
    String m_fileName;
    Vector3<float> m_scale{1.0f, 1.0f, 1.0f};
    PolygonMeshContainer* m_container = nullptr;
    int32_t m_reservedSlot = -1;
    // The version 4/5 render meshes in order of creation, for layer references.
    std::vector<Ref<PolygonMesh>> m_meshes;
    MaterialManager* m_materials = nullptr;
    bool m_keepGeometry = false;
};

} // namespace kz::graphics::engine
