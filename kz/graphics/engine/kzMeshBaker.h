#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kz {
class BaseObject;
struct ObjectList;
} // namespace kz

namespace kz::graphics {
class PolygonMesh;
class PolygonMeshCached;
class Shader;
} // namespace kz::graphics

namespace kz::graphics::engine {

class BakedMeshObject;

// Half floats as baked vertices store them: round to nearest, ties to even; magnitudes of 65520
// and more give 0x7FFF with the sign; magnitudes too small for the smallest subnormal give zero.
uint16_t bakedHalf(float value);
// The 32-bit sum by which baked groups are told apart: bytes in groups of four, each group read
// from its last byte to its first; a last group of fewer than four bytes reads its missing
// bytes as 0.
uint32_t bakedChecksum(const uint8_t* bytes, size_t count);
// A DEC3N direction turned by the matrix's 3x3 part and normalised; bits 30 and 31 are kept, and
// a value whose low 30 bits are all zero comes back as it is.
uint32_t turnedDec3N(uint32_t packed, const Matrix<float>& matrix);

// One call of BakedMeshObject::bake: its working state and its steps.
class MeshBaker {
public:
    static constexpr int32_t kRowCount = 5;
    // Vertices 16-bit indices can address: a group that would grow past them starts again.
    static constexpr int64_t kMaxGroupVertices = 65536;

    explicit MeshBaker(BakedMeshObject& baked);
    ~MeshBaker();
    MeshBaker(const MeshBaker&) = delete;
    MeshBaker& operator=(const MeshBaker&) = delete;

    void run(bool writeFile, float distance);

private:
    struct MeshData {
        std::vector<uint8_t> m_vertices;
        std::vector<uint8_t> m_indices;
    };
    struct Group {
        std::vector<uint8_t> m_vertices;
        std::vector<uint8_t> m_indices; // 16-bit little-endian indices
        Shader* m_shader = nullptr;
        float m_near = 0.0f;
        float m_far = 0.0f;
        uint32_t m_checksum = 0;
        int64_t m_vertexBase = 0;
    };
    // Where a group's geometry was stored first: (row, index) of an earlier group, or (-1, -1).
    struct Earlier {
        int32_t m_row = -1;
        int32_t m_index = -1;
    };

    void prepareLevels();
    const MeshData& dataOf(PolygonMesh* mesh, bool cacheFile);
    // A mesh read from the older record layout: its records read back and packed again.
    static void recordsOf(const PolygonMeshCached& mesh, bool cacheFile, MeshData& data);
    // The transform of the mesh's texture coordinates: offset u, offset v, scale u, scale v.
    static void texTransformOf(const PolygonMesh& mesh, float (&t)[4]);
    void measureTexCoords();
    void buildRow(int32_t row, float distance);
    bool runPass(int32_t row, float distance, const std::vector<Shader*>& shaders);
    bool takes(Group& group, BaseObject* source, int32_t row, int32_t slot, float distance);
    void mergeMesh(Group& group, int32_t row, PolygonMesh* mesh, const Matrix<float>& toBaked);
    void convertVertex(uint8_t* vertex, int32_t stride, const Shader& shader, int32_t row, const float (&t)[4],
                       const Matrix<float>& toBaked);
    void closeGroup(int32_t row, Group& group);
    float snap(float value) const;
    Earlier findEarlier(int32_t row, uint32_t checksum) const;
    void writeFile();
    void buildContainer();
    Vector3<float> boxMinimum() const;
    Vector3<float> boxMaximum() const;

    BakedMeshObject& m_baked;
    std::unique_ptr<ObjectList> m_sources;
    float m_levels[5] = {};
    Matrix<float> m_inverse;
    float m_texCoords[4] = {655360.0f, 655356.0f, -655356.0f, -655356.0f};
    Vector3<float> m_minimum{655356.0f, 655356.0f, 655356.0f};
    Vector3<float> m_maximum{-655356.0f, -655356.0f, -655356.0f};
    bool m_positionSeen = false;
    HashMap<PolygonMesh*, MeshData*> m_meshData;
    // Per row, the (mesh, source object) pairs merged already.
    HashMap<PolygonMesh*, std::vector<BaseObject*>> m_taken[kRowCount];
    std::vector<Group> m_groups[kRowCount];
};

} // namespace kz::graphics::engine
