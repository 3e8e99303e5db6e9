/*
 * Tests a mesh whose vertex and index blocks are read from a file by a job and turned into buffers
 * on demand. A budget cache charges the mesh by its block sizes and triggers the load on acquire
 * and the unload on release. Most tests write a small file, load the mesh with no work manager so
 * that the job runs at once, and inspect the buffers a recording back end made. The threading
 * tests register a work manager that only holds jobs, and so decide when the job runs while
 * another thread unloads, releases or waits. Failure tests expect a log line and no buffers.
 */
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMeshCached.h"
#include "kz/graphics/kzShader.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using kz::graphics::BudgetCache;
using kz::graphics::MaterialManager;
using kz::graphics::PolygonMeshCached;

// Byte i is seed + 7 * i modulo 256, so seed 3 gives 3, 10, 17 and so on. Neighbouring bytes
// differ, which makes a block read from the wrong offset show up.
std::string patterned(size_t size, uint8_t seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

std::string deflated(const std::string& bytes)
{
    kz::compression::CompressorZLIB zlib;
    int size = 0;
    // The compressor allocates the result and reports its length through size; the buffer has to
    // go back through the same compressor's free once it has been copied.
    unsigned char* packed = zlib.compressToNewBuffer(bytes.data(), static_cast<int>(bytes.size()), size, 127, 127);
    // A size of zero or less gives an empty string; cast directly, a negative one would become a
    // huge length.
    std::string out(reinterpret_cast<const char*>(packed), static_cast<size_t>(size > 0 ? size : 0));
    zlib.free(packed);
    return out;
}

// Holds the jobs handed over, to run them when the test says.
class HeldJobs : public kz::thread::WorkManager {
public:
    // Keeps the bare pointer and neither runs nor deletes the job. A test runs it by calling
    // execute on the stored pointer.
    void addJob(kz::thread::Job* job, bool) override { m_jobs.push_back(job); }
    int32_t getQueuedCount() override { return static_cast<int32_t>(m_jobs.size()); }
    kz::thread::Job* takeJob() override { return nullptr; }
    bool isIdle() override { return m_jobs.empty(); }
    // Returns at once even with jobs held, so any waiting that a test observes comes from the mesh
    // itself.
    void waitUntilIdle() override {}
    void terminateWorkers() override {}
    void setWorkerPaused(int32_t, bool) override {}
    int32_t getWorkerCount() const override { return 1; }

    // Jobs stay listed after they have run. The size therefore counts how often a mesh was handed
    // over, and index 1 is the job of the second hand-over.
    std::vector<kz::thread::Job*> m_jobs;
};

// A manager over the recording back end, a shader with a vertex format, the process's file
// manager and a folder for mesh files. Without a work manager jobs run where they are handed over.
class CachedMesh : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedFiles = kz::file::g_fileManager;
        // Makes a file manager only if the process has none; otherwise m_files stays null, and
        // deleting it in TearDown does nothing.
        m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
        m_shader->addVertexElement(kz::graphics::VertexElement{kz::HashKey("POSITION"), 0, 2, 0, 0}, 12);
        // The mesh reaches the vertex format through its material's shader. A mesh without the
        // material has no format to build a vertex buffer with.
        m_material->setShader(m_shader);
    }
    void TearDown() override
    {
        // A test may have registered a HeldJobs from its own stack, which is gone by now, so the
        // registry must not carry it into the next test.
        kz::unregisterService(kz::ServiceWorkManager);
        m_material->release();
        m_shader->release();
        delete m_files;
        kz::file::g_fileManager = m_savedFiles;
    }

    // A file-backed mesh of the file's two blocks, its material set.
    PolygonMeshCached* makeMesh(MaterialManager& manager, const std::string& path, uint32_t vertexOffset,
                                uint32_t vertexSize, uint32_t indexOffset, uint32_t indexSize, bool compressed)
    {
        // The mesh is returned unloaded, and the caller must release it.
        auto* mesh = new PolygonMeshCached(&manager);
        mesh->setMaterial(m_material);
        mesh->setPath(kz::String(path.c_str()));
        mesh->setCompressed(compressed);
        mesh->setVertexRange(vertexOffset, vertexSize);
        mesh->setIndexRange(indexOffset, indexSize);
        return mesh;
    }
    // The blocks written one after the other, stored as they are given.
    PolygonMeshCached* meshOfBlocks(MaterialManager& manager, const std::string& vertices, const std::string& indices,
                                    bool compressed)
    {
        // The four bytes of "head" put the vertex block at offset 4, so a load that ignored the
        // offsets would return wrong bytes. Each call uses the same file name, so meshes that are
        // alive together should be given the same blocks.
        const std::string path = m_folder.write("mesh.bin", "head" + vertices + indices);
        return makeMesh(manager, path, 4, static_cast<uint32_t>(vertices.size()), 4 + static_cast<uint32_t>(vertices.size()),
                        static_cast<uint32_t>(indices.size()), compressed);
    }
    static const std::vector<uint8_t>& vertexBytes(PolygonMeshCached& mesh)
    {
        // The unchecked cast relies on the buffer having come from the recording back end. The
        // mesh must also be loaded, since the buffer pointer is null before that.
        return static_cast<zvtest::RecordingVertexBuffer*>(mesh.getVertexBuffer())->m_bytes;
    }

    // Declared ahead of the manager, which is given its address: members are constructed in order
    // and destroyed in reverse, so the back end outlives the manager.
    zvtest::RecordingBackEnd m_backEnd;
    MaterialManager m_manager{0, &m_backEnd};
    kz::ServiceRegistry m_services;
    kz::graphics::Shader* m_shader = new kz::graphics::Shader(kz::String("shaders/rock.sd"));
    kz::graphics::Material* m_material = new kz::graphics::Material();
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    zvtest::ScratchFolder m_folder{"meshes"};
};

// The cost is the sum of both block sizes, doubled when a copy is kept: 3000 + 600 is 3600, or
// 7200 with the copy. It saturates at INT32_MAX: twice 0x40000000 is 0x80000000, just one past the
// limit, and must not turn negative.
TEST(PolygonMeshCachedCost, ChargesBothBlocksAndTheKeptCopy)
{
    const struct {
        uint32_t vertexSize;
        uint32_t indexSize;
        bool keep;
        int32_t cost;
    } cases[] = {
        {3000, 600, true, 7200},
        {3000, 600, false, 3600},
        {0, 0, true, 0},
        {0xFFFFFFFFu, 0xFFFFFFFFu, false, INT32_MAX},
        {0x40000000u, 0x00000000u, true, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertexSize << " + " << c.indexSize << " keep " << c.keep);
        auto* mesh = new PolygonMeshCached(nullptr);
        // Set ahead of the ranges, whose setters compute the cost with the mark in place. The mesh
        // after this loop does it the other way round.
        mesh->setKeepCopy(c.keep);
        mesh->setVertexRange(10, c.vertexSize);
        mesh->setIndexRange(20, c.indexSize);
        EXPECT_EQ(mesh->getSize(), c.cost);
        EXPECT_FALSE(mesh->isLoaded());
        mesh->release();
    }
    // The foliage mark alone changes nothing until the size is recomputed.
    auto* mesh = new PolygonMeshCached(nullptr);
    mesh->setVertexRange(0, 3000);
    mesh->setIndexRange(0, 600);
    mesh->setKeepCopy(true);
    EXPECT_EQ(mesh->getSize(), 3600);
    mesh->updateCacheSize();
    EXPECT_EQ(mesh->getSize(), 7200);
    mesh->release();
}

// A triangle takes three 16-bit indices, or six bytes, and leftover bytes are ignored: 37 and 41
// bytes both give 6 triangles, 5 bytes give none. The index buffer must exist even with no
// triangles.
TEST_F(CachedMesh, LoadingMakesTheBuffersOfWholeTrianglesOnly)
{
    const struct {
        size_t indexBytes;
        bool compressed;
        int32_t triangles;
    } cases[] = {
        {36, false, 6}, {37, false, 6}, {41, false, 6}, {5, false, 0}, {0, false, 0}, {36, true, 6}, {37, true, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.indexBytes << " index bytes, compressed " << c.compressed);
        const std::string vertices = patterned(120, 3);
        const std::string indices = patterned(c.indexBytes, 40);
        PolygonMeshCached* mesh = meshOfBlocks(m_manager, c.compressed ? deflated(vertices) : vertices,
                                               c.compressed ? deflated(indices) : indices, c.compressed);
        BudgetCache* cache = m_manager.getMeshCache();
        // The mesh has to be registered before the cache can acquire it. With no work manager, the
        // load job has already finished when acquire returns.
        ASSERT_TRUE(cache->registerObject(mesh));
        ASSERT_TRUE(cache->acquire(mesh));
        EXPECT_TRUE(mesh->isResident());
        EXPECT_FALSE(mesh->isJobRunning());
        ASSERT_NE(mesh->getVertexBuffer(), nullptr);
        EXPECT_EQ(std::string(vertexBytes(*mesh).begin(), vertexBytes(*mesh).end()), vertices);
        kz::graphics::IndexBuffer* indexBuffer = mesh->getIndexBuffer();
        ASSERT_NE(indexBuffer, nullptr);
        EXPECT_EQ(indexBuffer->getPrimitiveCount(), c.triangles);
        EXPECT_FALSE(indexBuffer->isStrip());
        EXPECT_EQ(indexBuffer->getMesh(), mesh);
        if (c.triangles > 0) {
            const uint16_t* held = indexBuffer->lock(kz::graphics::IndexBuffer::LockRead);
            // Compares only the whole triangles, as the leftover bytes of the block are not part
            // of the buffer.
            EXPECT_EQ(std::memcmp(held, indices.data(), static_cast<size_t>(c.triangles) * 6), 0);
        }
        EXPECT_TRUE(mesh->getVertexCopy().empty());

        // The cache's release drops the buffers but not the mesh, which can still be queried. The
        // mesh's own release below ends it and takes it off the cache's register.
        EXPECT_TRUE(cache->release(mesh));
        EXPECT_EQ(mesh->getVertexBuffer(), nullptr);
        EXPECT_EQ(mesh->getIndexBuffer(), nullptr);
        EXPECT_FALSE(mesh->isResident());
        mesh->release();
        EXPECT_EQ(cache->getRegisteredCount(), 0);
    }
}

// The copies must hold the inflated bytes and not the stored, compressed ones.
TEST_F(CachedMesh, KeptCopiesHoldTheLoadedBytes)
{
    const std::string vertices = patterned(60, 1);
    const std::string indices = patterned(12, 2);
    PolygonMeshCached* mesh = meshOfBlocks(m_manager, deflated(vertices), deflated(indices), true);
    mesh->setKeepCopy(true);
    EXPECT_TRUE(mesh->load());
    EXPECT_EQ(std::string(mesh->getVertexCopy().begin(), mesh->getVertexCopy().end()), vertices);
    EXPECT_EQ(std::string(mesh->getIndexCopy().begin(), mesh->getIndexCopy().end()), indices);
    mesh->release();
}

// Walks one mesh through load, unload, reload and last release with the job held back. Each
// blocking call needs a thread of its own, because the test thread is the one that runs the job.
TEST_F(CachedMesh, ASecondLoadQueuesNoJobAndUnloadWaitsForTheRunningOne)
{
    HeldJobs jobs;
    ASSERT_TRUE(kz::registerService(&jobs, kz::ServiceWorkManager));
    PolygonMeshCached* mesh = meshOfBlocks(m_manager, patterned(24, 0), patterned(12, 0), false);
    EXPECT_TRUE(mesh->load());
    // Succeeds as well, since a load is already under way, but must not hand the job over again:
    // running it twice would build the buffers twice.
    EXPECT_TRUE(mesh->load());
    ASSERT_EQ(jobs.m_jobs.size(), 1u);
    EXPECT_EQ(jobs.m_jobs[0], static_cast<kz::thread::Job*>(mesh));
    EXPECT_TRUE(mesh->isJobRunning());
    EXPECT_EQ(mesh->getVertexBuffer(), nullptr);

    // The unload started while the job is queued ends only after the job, and drops what it made.
    std::atomic<bool> started{false};
    bool jobEndedFirst = false;
    std::thread unloading([&] {
        started.store(true);
        started.notify_all();
        mesh->unload();
        // Sampled right after unload returns. The plain bool is read only after the join, which
        // orders the two accesses.
        jobEndedFirst = jobs.m_jobs[0]->isDone();
    });
    // Tells only that the thread has begun, not that unload is already waiting. The checks hold
    // either way: if the job runs first, unload finds it finished.
    started.wait(false);
    jobs.m_jobs[0]->execute();
    unloading.join();
    EXPECT_TRUE(jobEndedFirst);
    EXPECT_FALSE(mesh->isJobRunning());
    EXPECT_FALSE(mesh->isResident());
    EXPECT_EQ(mesh->getVertexBuffer(), nullptr);
    EXPECT_EQ(mesh->getIndexBuffer(), nullptr);

    // After the unload a load hands the job over again.
    EXPECT_TRUE(mesh->load());
    EXPECT_EQ(jobs.m_jobs.size(), 2u);
    jobs.m_jobs[1]->execute();
    EXPECT_NE(mesh->getVertexBuffer(), nullptr);
    EXPECT_TRUE(mesh->unload());
    // Registered so that the count falling to zero at the end proves that the release went through
    // to the mesh's removal.
    EXPECT_TRUE(m_manager.getMeshCache()->registerObject(mesh));

    // The last release while a job is queued ends only after the job (else the job would run on
    // freed memory).
    EXPECT_TRUE(mesh->load());
    ASSERT_EQ(jobs.m_jobs.size(), 3u);
    started.store(false);
    std::thread releasing([&] {
        started.store(true);
        started.notify_all();
        mesh->release();
    });
    started.wait(false);
    jobs.m_jobs[2]->execute();
    releasing.join();
    EXPECT_EQ(m_manager.getMeshCache()->getRegisteredCount(), 0);
}

// A worker's turn of the job ends with the end mark owners of jobs wait for, set as the mesh's last
// touch: an owner that waits for it and deletes the mesh at once, while the worker is still on its
// way out of the turn, frees nothing the worker uses after.
TEST_F(CachedMesh, AnOwnerWaitingForTheTurnsEndMayDeleteTheMeshThere)
{
    HeldJobs jobs;
    ASSERT_TRUE(kz::registerService(&jobs, kz::ServiceWorkManager));
    // Whether the owner or the worker gets ahead after the end mark differs from run to run, so
    // one pass could miss a bad order.
    constexpr int kTurns = 50;
    for (int turn = 0; turn < kTurns; ++turn) {
        PolygonMeshCached* mesh = meshOfBlocks(m_manager, patterned(24, 0), patterned(12, 0), false);
        ASSERT_TRUE(mesh->load());
        ASSERT_EQ(jobs.m_jobs.size(), static_cast<size_t>(turn + 1));
        // Taken before the threads start, because the mesh may be deleted while the worker runs.
        // Pointers from earlier turns stay in the list and are not used again.
        kz::thread::Job* job = jobs.m_jobs.back();
        // On failure the waiter stays blocked: what it reaches is kept alive on purpose.
        auto ended = std::make_shared<std::promise<void>>();
        std::future<void> endSeen = ended->get_future();
        // Captures the promise's shared pointer by value, so that it still exists if this thread
        // is detached and outlives the test body.
        std::thread owner([mesh, ended] {
            mesh->waitEnded();
            mesh->release();
            ended->set_value();
        });
        std::thread worker([job] { job->execute(); });
        worker.join();
        if (endSeen.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // A thread that is still joinable when its object is destroyed ends the whole program.
            // Detaching it lets the test fail with a message instead.
            owner.detach();
            FAIL() << "the owner still waits for the end of turn " << turn;
        }
        owner.join();
    }
}

// The budget also caps what one block may inflate to, and the limit is inclusive: 4096 bytes are
// built, 4097 are not. This keeps a small stored block from growing to an unbounded size.
TEST_F(CachedMesh, BlocksInflateIntoAtMostTheCachesBudget)
{
    const struct {
        size_t inflated;
        bool built;
    } cases[] = {
        {3000, true},
        {4096, true},
        {4097, false},
        {100000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inflated);
        BudgetCache cache(4096, false);
        // Bytes of one value pack small, so the stored blocks fit the budget whatever they inflate to.
        PolygonMeshCached* mesh =
            meshOfBlocks(m_manager, deflated(std::string(c.inflated, 'v')), deflated(patterned(12, 0)), true);
        ASSERT_TRUE(cache.registerObject(mesh));
        zvtest::LogCapture log;
        // Acquire succeeds even when the block is refused, so a caller has to look at the buffers
        // and not at this result.
        EXPECT_TRUE(cache.acquire(mesh));
        const std::string lines = log.finish();
        EXPECT_EQ(mesh->getVertexBuffer() != nullptr, c.built);
        // The index block is small and would inflate without trouble, yet it is not built either:
        // the mesh gets both buffers or none.
        EXPECT_EQ(mesh->getIndexBuffer() != nullptr, c.built);
        if (c.built) {
            EXPECT_EQ(vertexBytes(*mesh).size(), c.inflated);
            EXPECT_EQ(lines, "");
        } else {
            EXPECT_NE(lines.find("inflates past 4096 bytes"), std::string::npos) << lines;
        }
        mesh->release();
    }
}

TEST_F(CachedMesh, BadBlocksLeaveTheMeshWithoutBuffers)
{
    const std::string vertices = patterned(48, 9);
    const std::string indices = patterned(12, 4);
    const std::string path = m_folder.write("blocks.bin", vertices + indices);
    const struct {
        const char* name;
        // The file is 48 + 12 = 60 bytes, so 40 + 48 and 48 + 13 run past its end. The next two
        // rows wrap in 32 bits: 0xFFFFFFF0 + 32 becomes 16 and 8 + 0xFFFFFFFF becomes 7, which
        // would pass a check done at that width.
        uint32_t vertexOffset, vertexSize, indexOffset, indexSize;
        bool compressed;
        const char* line;
    } cases[] = {
        {"vertex block past the end", 40, 48, 48, 12, false, "lies past the file's end"},
        {"index block past the end", 0, 48, 48, 13, false, "lies past the file's end"},
        {"offset beyond the file", 0, 48, 0xFFFFFFF0u, 32, false, "lies past the file's end"},
        {"size that wraps", 0, 48, 8, 0xFFFFFFFFu, false, "lies past the file's end"},
        {"not a zlib stream", 0, 48, 48, 12, true, "does not inflate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolygonMeshCached* mesh =
            makeMesh(m_manager, path, c.vertexOffset, c.vertexSize, c.indexOffset, c.indexSize, c.compressed);
        zvtest::LogCapture log;
        // Load still returns true for a bad block; the failure shows only in the log and in the
        // null buffers. The job must also count as ended, or a later unload would wait for it.
        EXPECT_TRUE(mesh->load());
        EXPECT_NE(log.finish().find(c.line), std::string::npos);
        EXPECT_EQ(mesh->getVertexBuffer(), nullptr);
        EXPECT_EQ(mesh->getIndexBuffer(), nullptr);
        EXPECT_FALSE(mesh->isJobRunning());
        mesh->release();
    }
    zvtest::LogCapture log;
    PolygonMeshCached* missing = makeMesh(m_manager, m_folder / "missing.bin", 0, 4, 4, 6, false);
    missing->load();
    EXPECT_NE(log.finish().find("Cannot open mesh file"), std::string::npos);
    EXPECT_EQ(missing->getVertexBuffer(), nullptr);
    missing->release();
}

// Having nowhere to build buffers is not an error: the load succeeds, the mesh counts as resident,
// nothing is logged, and the back end is never asked for a vertex buffer.
TEST_F(CachedMesh, WithoutABackEndOrAVertexFormatTheJobBuildsNothing)
{
    MaterialManager headless(0, nullptr);
    PolygonMeshCached* noBackEnd = meshOfBlocks(headless, patterned(24, 0), patterned(12, 0), false);
    PolygonMeshCached* noFormat = meshOfBlocks(m_manager, patterned(24, 0), patterned(12, 0), false);
    // Takes away the material that the helper set, and with it the way to the vertex format.
    noFormat->setMaterial(nullptr);
    zvtest::LogCapture log;
    for (PolygonMeshCached* mesh : {noBackEnd, noFormat}) {
        EXPECT_TRUE(mesh->load());
        EXPECT_TRUE(mesh->isResident());
        EXPECT_EQ(mesh->getVertexBuffer(), nullptr);
        EXPECT_EQ(mesh->getIndexBuffer(), nullptr);
        mesh->release();
    }
    EXPECT_EQ(log.finish(), "");
    EXPECT_EQ(m_backEnd.m_record.m_vertexBuffers, 0);
}

// Built with the second constructor argument set, the mesh has no file to read. It is resident
// from construction, and load returns true without starting a job.
TEST_F(CachedMesh, TheInMemoryFormHasItsBuffersAtOnce)
{
    auto* mesh = new PolygonMeshCached(&m_manager, true);
    EXPECT_TRUE(mesh->isLoaded());
    EXPECT_TRUE(mesh->isResident());
    EXPECT_NE(mesh->getVertexBuffer(), nullptr);
    ASSERT_NE(mesh->getIndexBuffer(), nullptr);
    EXPECT_TRUE(mesh->getIndexBuffer()->keepsCpu());
    EXPECT_TRUE(mesh->load());
    EXPECT_FALSE(mesh->isJobRunning());
    mesh->release();
}

} // namespace
