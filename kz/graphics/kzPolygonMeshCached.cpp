/*
 * Loads a mesh's vertex and index blocks from a file on a worker thread and drops the buffers
 * again on request. The owner's load records the request and submits the job; the job reads each
 * block, inflates it if needed, fills new buffers and installs both at the end. Owner and worker
 * share the mesh's members without a lock, so unload and the destructor first wait for the job's
 * turn to end. Paths, ranges and flags therefore have to be set before load.
 */
#include "kz/graphics/kzPolygonMeshCached.h"

#include "kz/base/kzLogSink.h"
#include "kz/compression/kzCompressor.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzWorkManager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace kz::graphics {

namespace {

// Index blocks hold triangles of three 16-bit indices.
constexpr uint32_t kTriangleBytes = 6;
// zlib working buffers of 32 KiB.
constexpr int kInflateHint = 191;
// First room tried for an inflated block, as a multiple of its stored size.
constexpr uint64_t kFirstInflateFactor = 4;
// Raises the first room for small blocks: 10,000 stored bytes start with 65,536 rather than
// 40,000, while 100,000 start with 400,000.
constexpr uint64_t kSmallestInflateRoom = 64 * 1024;

} // namespace

PolygonMeshCached::PolygonMeshCached(MaterialManager* manager)
    : thread::Job("kz::graphics::PolygonMeshCached::PolygonMeshCached"), m_manager(manager)
{
    // The base constructor has just marked the mesh as loaded, which is wrong for one that still
    // has no buffers.
    setLoaded(false);
}

// The base constructor makes the buffers and leaves the mesh marked as loaded; with m_resident set
// as well, load returns at once and never submits a job.
PolygonMeshCached::PolygonMeshCached(MaterialManager* manager, bool keepCpuIndices)
    : PolygonMesh(manager, keepCpuIndices),
      thread::Job("kz::graphics::PolygonMeshCached::PolygonMeshCached"),
      m_manager(manager),
      m_resident(true)
{
}

PolygonMeshCached::~PolygonMeshCached()
{
    // Must come first: a running job still uses the path, the copies and the buffers, which are
    // destroyed after this.
    waitForJob();
    if (getCache() != nullptr)
        getCache()->unregisterObject(this);
}

void PolygonMeshCached::setVertexRange(uint32_t offset, uint32_t size)
{
    m_vertexOffset = offset;
    m_vertexSize = size;
    updateCacheSize();
}

void PolygonMeshCached::setIndexRange(uint32_t offset, uint32_t size)
{
    m_indexOffset = offset;
    m_indexSize = size;
    updateCacheSize();
}

void PolygonMeshCached::updateCacheSize()
{
    // Summed in 64 bits so that two large blocks cannot wrap before the cap: 3,000 and 1,000
    // stored bytes charge 4,000, or 8,000 with the copy kept.
    const uint64_t size = (uint64_t{m_vertexSize} + m_indexSize) * (m_keepCopy ? 2u : 1u);
    setSize(static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX)));
}

bool PolygonMeshCached::load()
{
    if (m_resident)
        return true;
    // Means requested, not finished. A job that fails leaves it set, so another load does nothing
    // until unload has cleared it.
    m_resident = true;
    // Read here on the owner's side, so that the worker need not touch the cache.
    m_inflateBound = getCache() != nullptr ? getCache()->getBudget() : BudgetCache::kDefaultBudget;
    // Both marks are set before the submit, because the job may end before submit returns; a later
    // store would leave the mesh looking busy for good.
    m_jobRunning.store(true, std::memory_order_release);
    m_handedOver = true;
    thread::WorkManager::submit(getService<thread::WorkManager>(), this);
    return true;
}

bool PolygonMeshCached::unload()
{
    // The job installs its buffers as its last step, so dropping them before it has ended could
    // let them reappear afterwards.
    waitForJob();
    replaceBuffers(nullptr, nullptr);
    m_resident = false;
    return true;
}

void PolygonMeshCached::onDone()
{
    // The release store pairs with the acquire in isJobRunning: a thread that sees false also sees
    // the buffers the job installed.
    m_jobRunning.store(false, std::memory_order_release);
    // Nothing of the mesh is touched after this: its owner may delete it once the mark is set.
    markEnded();
}

void PolygonMeshCached::waitForJob() const
{
    // Waiting for m_jobRunning to clear would not be enough, since the worker still has to call
    // markEnded on the mesh after that.
    if (m_handedOver)
        waitEnded();
}

// Gives 1 when both buffers were installed and 0 otherwise. The new buffers stay in local owners
// until the end, so an early return frees them and leaves the mesh's own buffers as they were.
int32_t PolygonMeshCached::run()
{
    Shader* shader = getMaterial() != nullptr ? getMaterial()->getShader() : nullptr;
    if (shader == nullptr || shader->getVertexFormat().empty())
        return 0;
    std::unique_ptr<VertexBuffer> vertexBuffer(m_manager != nullptr ? m_manager->createVertexBuffer() : nullptr);
    if (vertexBuffer == nullptr)
        return 0;

    file::File* opened = file::g_fileManager != nullptr ? file::g_fileManager->openFile(m_path, file::FILE_MODE_READ, false)
                                                        : nullptr;
    if (opened == nullptr) {
        KZ_LOG_ERROR("Cannot open mesh file %s\n", m_path.getData());
        return 0;
    }
    const std::unique_ptr<file::File> file(opened);

    std::vector<uint8_t> bytes;
    if (!readBlock(*file, m_vertexOffset, m_vertexSize, bytes))
        return 0;
    if (!vertexBuffer->createFromMemory(shader, 0, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        KZ_LOG_ERROR("Vertex buffer of %s not made (%u bytes)\n", m_path.getData(), static_cast<unsigned>(bytes.size()));
        return 0;
    }
    // Has to follow the buffer's creation, since it empties bytes; the vector then serves for the
    // index block.
    keepCopy(bytes, m_vertexCopy);

    if (!readBlock(*file, m_indexOffset, m_indexSize, bytes))
        return 0;
    // A block whose length is no whole number of triangles gives its whole triangles only.
    const uint32_t triangles = static_cast<uint32_t>(bytes.size()) / kTriangleBytes;
    // For example, 20 bytes hold 3 triangles: 18 bytes are copied and the last 2 are ignored.
    auto indexBuffer = std::make_unique<IndexBuffer>(m_manager, false, false);
    indexBuffer->setMesh(this);
    indexBuffer->setPrimitiveCount(static_cast<int32_t>(triangles));
    if (triangles > 0)
        std::memcpy(indexBuffer->lock(IndexBuffer::LockWrite), bytes.data(), size_t{triangles} * kTriangleBytes);
    indexBuffer->unlock();
    keepCopy(bytes, m_indexCopy);

    replaceBuffers(vertexBuffer.release(), indexBuffer.release());
    return 1;
}

bool PolygonMeshCached::readBlock(file::File& file, uint32_t offset, uint32_t size, std::vector<uint8_t>& bytes) const
{
    bytes.clear();
    const uint32_t fileSize = file.getSize();
    // Subtracting avoids the wrap of offset + size, where 4294967000 + 1000 would come out as 704;
    // the first test keeps the subtraction from going below zero. Checking before the allocation
    // also keeps a damaged size from asking for more memory than the file has bytes.
    if (offset > fileSize || size > fileSize - offset) {
        KZ_LOG_ERROR("Mesh block of %s at %u (%u bytes) lies past the file's end (%u bytes)\n", m_path.getData(),
                     offset, size, fileSize);
        return false;
    }
    std::vector<uint8_t> stored(size);
    if (!file.seek(offset, file::SeekBegin) || (size > 0 && file.read(stored.data(), size) != size)) {
        KZ_LOG_ERROR("Cannot read the mesh block of %s at %u (%u bytes)\n", m_path.getData(), offset, size);
        return false;
    }
    if (!m_compressed) {
        bytes.swap(stored);
        return true;
    }
    return inflateBlock(stored, bytes);
}

bool PolygonMeshCached::inflateBlock(const std::vector<uint8_t>& packed, std::vector<uint8_t>& bytes) const
{
    // The decompressor takes its sizes as int, so a larger budget is cut to what an int can hold.
    const uint64_t bound = std::min<uint64_t>(m_inflateBound, INT_MAX);
    if (packed.size() > static_cast<size_t>(INT_MAX)) {
        KZ_LOG_ERROR("Mesh block of %s too large to inflate\n", m_path.getData());
        return false;
    }
    // The inflated size is not stored: grow the room until the block fits or the bound is reached.
    uint64_t room = std::min(bound, std::max(kSmallestInflateRoom, uint64_t{packed.size()} * kFirstInflateFactor));
    compression::CompressorZLIB zlib;
    // Each try inflates the whole block from its start into a room twice as large, the last one
    // into exactly the bound. Only a short write is worth another try; other errors would not go
    // away with more room.
    for (;;) {
        bytes.resize(static_cast<size_t>(room));
        const int result = zlib.decompressToBuffer(packed.data(), static_cast<int>(packed.size()), bytes.data(),
                                                   static_cast<int>(room), kInflateHint);
        if (result >= 0) {
            bytes.resize(static_cast<size_t>(result));
            return true;
        }
        if (result != compression::kResultDecompressShortWrite) {
            KZ_LOG_ERROR("Mesh block of %s does not inflate (%d)\n", m_path.getData(), result);
            break;
        }
        if (room >= bound) {
            KZ_LOG_ERROR("Mesh block of %s inflates past %u bytes\n", m_path.getData(), static_cast<unsigned>(bound));
            break;
        }
        room = std::min(bound, room * 2);
    }
    // Leaves no partly inflated bytes behind for the caller.
    bytes.clear();
    return false;
}

void PolygonMeshCached::keepCopy(std::vector<uint8_t>& bytes, std::vector<uint8_t>& copy) const
{
    // A copy outlives unload, so a reload finds it filled and keeps the first one. The swap hands
    // the bytes over without duplicating them.
    if (m_keepCopy && copy.empty())
        copy.swap(bytes);
    bytes.clear();
}

} // namespace kz::graphics
