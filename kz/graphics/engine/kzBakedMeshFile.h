#pragma once

#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <vector>

namespace kz::graphics::engine {

// The content of a baked mesh file, little-endian throughout: the shared texture-coordinate
// range (u minimum, v minimum, u range, v range); five rows of records, each row opened by its
// record count in one byte; the box of the baked geometry. A record names its shader, its
// distance range and either an earlier record of a lower row whose mesh it repeats, or its own
// zlib-compressed vertex and index blocks.
struct BakedMeshRecord {
    uint32_t m_shaderHash = 0;
    String m_shaderName;
    float m_near = 0.0f;
    float m_far = 0.0f;
    bool m_duplicate = false;
    // Duplicate: the row and the index among the meshes that row holds.
    int32_t m_row = 0;
    int32_t m_index = 0;
    // Otherwise: where the blocks lie in the file and their stored sizes.
    uint32_t m_vertexOffset = 0;
    uint32_t m_vertexSize = 0;
    uint32_t m_indexOffset = 0;
    uint32_t m_indexSize = 0;

    // A record that is no duplicate gives a mesh only when neither block is empty.
    bool addsMesh() const { return m_duplicate || (m_vertexSize != 0 && m_indexSize != 0); }
};

struct BakedMeshFile {
    static constexpr int32_t kRowCount = 5;

    float m_texCoords[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<BakedMeshRecord> m_rows[kRowCount];
    Vector3<float> m_minimum;
    Vector3<float> m_maximum;

    // Reads and checks the whole content: false, with the reason in `error`, for a file that ends
    // early, a name or block that runs past its end, or a duplicate naming a row not below its
    // own or a mesh that row does not hold (yet). Bytes after the box are not read.
    bool parse(const uint8_t* data, int32_t size, String& error);
};

// One record as the writer puts it: a duplicate names (row, index); otherwise the two blocks are
// the raw bytes, compressed as they are written.
struct BakedMeshGroupOut {
    const String* m_shaderName = nullptr;
    uint32_t m_shaderHash = 0;
    float m_near = 0.0f;
    float m_far = 0.0f;
    int32_t m_duplicateRow = -1;
    int32_t m_duplicateIndex = -1;
    const std::vector<uint8_t>* m_vertices = nullptr;
    const std::vector<uint8_t>* m_indices = nullptr;
};

// Assembles a baked mesh file in memory; the blocks are deflated at zlib level 2. False when a
// row holds more records than its count byte can give, or a block does not compress.
bool assembleBakedMeshFile(const float (&texCoords)[4], const std::vector<BakedMeshGroupOut> (&rows)[5],
                           const Vector3<float>& minimum, const Vector3<float>& maximum,
                           std::vector<uint8_t>& bytes, String& error);

} // namespace kz::graphics::engine
