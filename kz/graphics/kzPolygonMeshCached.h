#pragma once

#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/thread/kzJob.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kz::file {
class File;
}

namespace kz::graphics {

class MaterialManager;

// A polygon mesh whose vertex and index buffers live in two blocks of a file until a budget cache
// asks for them: load hands a job to the work manager that reads the blocks (inflating them when
// they are zlib streams) and makes the buffers; unload waits for that job and drops them. The
// cache charges the stored sizes of both blocks, twice when the loaded bytes are also kept on the
// CPU (foliage meshes).
class PolygonMeshCached : public PolygonMesh, public thread::Job {
public:
    // File-backed: no buffers until loaded. The manager makes the buffers; without one (headless)
    // the job builds nothing.
    explicit PolygonMeshCached(MaterialManager* manager);
    // In memory: buffers made at once, as a plain mesh's, and always resident.
    PolygonMeshCached(MaterialManager* manager, bool keepCpuIndices);
    // Waits for a running job, leaves the cache, then frees the kept bytes.
    ~PolygonMeshCached() override;

    using PolygonMesh::release;

    void setPath(const String& path) { m_path = path; }
    const String& getPath() const { return m_path; }
    void setCompressed(bool compressed) { m_compressed = compressed; }
    bool isCompressed() const { return m_compressed; }
    // Keeps the loaded bytes beside the buffers; updateCacheSize then charges them.
    void setKeepCopy(bool keep) { m_keepCopy = keep; }
    bool getKeepCopy() const { return m_keepCopy; }

    // Byte offset in the file and stored size of each block; the cache size follows.
    void setVertexRange(uint32_t offset, uint32_t size);
    void setIndexRange(uint32_t offset, uint32_t size);
    uint32_t getVertexOffset() const { return m_vertexOffset; }
    uint32_t getVertexSize() const { return m_vertexSize; }
    uint32_t getIndexOffset() const { return m_indexOffset; }
    uint32_t getIndexSize() const { return m_indexSize; }
    // (vertex size + index size) x (1 + keep copy), at most the largest 32-bit size.
    void updateCacheSize();

    // Starts the job unless the buffers are present or on their way; true at once.
    bool load() override;
    // Waits until the job has ended, then drops both buffers; true.
    bool unload() override;

    // Worker side: reads both blocks and makes the buffers.
    int32_t run() override;
    // Clears the running mark, then marks the turn ended as its last touch: whoever waits for the
    // job waits for that mark, which lives outside the mesh, so the mesh may go as soon as it is set.
    void onDone() override;

    // A mesh read in memory from the record layout of older object files keeps no bytes in a
    // vertex layout: it remembers where its records lie in its file (from its first vertex record
    // through its last triangle record), how many vertices they hold and the scale its positions
    // were read with, so that whoever needs its bytes again (the mesh baker) reads and packs the
    // records anew instead of every such mesh keeping a copy.
    struct RecordSpan {
        uint32_t offset = 0;
        uint32_t size = 0;
        int32_t vertexCount = 0;
        Vector3<float> scale{1.0f, 1.0f, 1.0f};
    };
    void setRecordSpan(const String& path, const RecordSpan& span)
    {
        m_path = path;
        m_recordSpan = span;
        m_hasRecordSpan = true;
    }
    bool hasRecordSpan() const { return m_hasRecordSpan; }
    const RecordSpan& getRecordSpan() const { return m_recordSpan; }

    bool isJobRunning() const { return m_jobRunning.load(std::memory_order_acquire); }
    bool isResident() const { return m_resident; }
    const std::vector<uint8_t>& getVertexCopy() const { return m_vertexCopy; }
    const std::vector<uint8_t>& getIndexCopy() const { return m_indexCopy; }

private:
    void waitForJob() const;
    // The block's bytes as the buffers take them: read, and inflated into at most
    // m_inflateBound bytes when compressed. False (logged) when the block cannot be had.
    bool readBlock(file::File& file, uint32_t offset, uint32_t size, std::vector<uint8_t>& bytes) const;
    bool inflateBlock(const std::vector<uint8_t>& packed, std::vector<uint8_t>& bytes) const;
    void keepCopy(std::vector<uint8_t>& bytes, std::vector<uint8_t>& copy) const;

    MaterialManager* m_manager;
    bool m_keepCopy = false;
    std::vector<uint8_t> m_vertexCopy;
    std::vector<uint8_t> m_indexCopy;
    // From load until the job's turn ends; read by anyone, waited on through waitEnded.
    std::atomic<bool> m_jobRunning{false};
    // Owner side: a turn was handed over, so waitEnded has a turn to wait for.
    bool m_handedOver = false;
    bool m_resident = false;
    String m_path;
    uint32_t m_vertexOffset = 0;
    uint32_t m_indexOffset = 0;
    uint32_t m_vertexSize = 0;
    uint32_t m_indexSize = 0;
    bool m_compressed = false;
    RecordSpan m_recordSpan;
    bool m_hasRecordSpan = false;
    // What one block may inflate to: the budget of the cache the mesh is registered with.
    uint32_t m_inflateBound = 0;
};

} // namespace kz::graphics
