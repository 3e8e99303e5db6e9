#include "kz/physics/kzBulletShapeCache.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <btBulletCollisionCommon.h>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzTime.h"
#include "kz/base/kzLogSink.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletShapeDesc.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/physics/kzShapeGenerator.h"
#include "kz/physics/kzShapeRecord.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzWorkManager.h"

namespace kz {

namespace {

// How long the destructor waits for generator jobs still running before it leaves their
// requests alive rather than free memory a worker is writing.
constexpr uint64_t kShutdownWaitMs = 10000;

float atLeastMinimum(float value)
{
    return std::max(value, BulletShapeCache::kMinDimension);
}

btVector3 atLeastMinimum(const Vector3<float>& v)
{
    return btVector3(atLeastMinimum(v.x), atLeastMinimum(v.y), atLeastMinimum(v.z));
}

// Library objects are allocated through the library's own allocator, which reports failure by
// a null block; our own arrays throw. Either way the wrapper is made without a library shape.
template <typename MakeShape>
BulletCollisionShape* wrap(MakeShape make)
{
    btCollisionShape* shape = nullptr;
    try {
        shape = make();
    } catch (const std::bad_alloc&) {
        shape = nullptr;
    }
    return new BulletCollisionShape(shape);
}

// A has-shape byte and a key.
constexpr int kEntryMinBytes = 5;

// A wrapper for a restored library shape, with a wrapper of its own for every compound child: the
// library compound does not free its children, each wrapper frees its own shape.
BulletCollisionShape* wrapRestored(btCollisionShape* shape)
{
    auto* wrapper = new BulletCollisionShape(shape);
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            wrapper->addChild(Ref<BulletCollisionShape>::adopt(wrapRestored(compound->getChildShape(i))));
        }
    }
    return wrapper;
}

} // namespace

BulletShapeCache::BulletShapeCache()
{
    time::initClock();
    m_mapLock = thread::Mutex::create(thread::Mutex::TypeRecursive);
    m_requestLock = thread::Mutex::create(thread::Mutex::TypeRecursive);
    m_generatorSemaphore = thread::Semaphore::create(0, thread::Semaphore::kMaximumCount);
    if (m_mapLock == nullptr || m_requestLock == nullptr || m_generatorSemaphore == nullptr) {
        KZ_LOG_FATAL("Shape cache without its locks or semaphore\n");
    }
}

BulletShapeCache::~BulletShapeCache()
{
    clear();

    // A job still running writes into its request: wait for it, bounded so that shutdown never
    // hangs on a pool that was stopped with the job still queued.
    const uint64_t start = time::getMilliseconds();
    bool pending = false;
    for (;;) {
        pending = false;
        for (MeshShapeRequest* request : m_meshRequests) {
            if (!request->m_jobDone.load(std::memory_order_acquire)) {
                pending = true;
                break;
            }
        }
        if (!pending || time::getMilliseconds() - start >= kShutdownWaitMs) {
            break;
        }
        waitForGenerator();
    }

    int left = 0;
    while (!m_meshRequests.isEmpty()) {
        MeshShapeRequest* request = m_meshRequests.popFront();
        if (request->m_jobDone.load(std::memory_order_acquire)) {
            delete request;
        } else {
            ++left;
        }
    }
    if (left > 0) {
        // The unfinished jobs still hold the semaphore and their requests: both are left alive.
        KZ_LOG_ERROR("%d shape generator jobs still running at shutdown\n", left);
    } else {
        delete m_generatorSemaphore;
    }
    delete m_requestLock;
    delete m_mapLock;
}

uint32_t BulletShapeCache::now()
{
    return static_cast<uint32_t>(time::getMilliseconds());
}

thread::WorkManager* BulletShapeCache::findWorkManager() const
{
    if (m_workManager != nullptr) {
        return m_workManager;
    }
    return getService<thread::WorkManager>();
}

BulletCollisionShape* BulletShapeCache::getShape(BulletShapeDesc* desc)
{
    if (desc == nullptr) {
        return nullptr;
    }
    if (desc->m_hashDirty != 0) {
        desc->computeHash();
    }
    const uint32_t key = desc->m_hash;
    {
        thread::LockGuard guard(m_mapLock);
        Entry* entry = m_shapes.find(key);
        if (entry != nullptr && entry->m_shape->getShape() != nullptr) {
            entry->m_lastUse = now();
            return Ref<BulletCollisionShape>(entry->m_shape).detach();
        }
    }

    BulletCollisionShape* shape = nullptr;
    bool scale = true;
    switch (desc->m_kind) {
    case BulletShapeDesc::ShapeMesh:
        shape = getMeshShape(desc->m_mesh.get(), desc->m_scale, desc->m_meshMode, desc->m_recentreMesh,
                             desc->m_contactResponse);
        scale = false;
        break;
    case BulletShapeDesc::ShapeBox:
        shape = createBox(desc->m_size);
        break;
    case BulletShapeDesc::ShapeSphere:
        shape = createSphere(desc->m_radius * desc->m_scale.x);
        scale = false;
        break;
    case BulletShapeDesc::ShapeCylinderX:
        shape = createCylinder(desc->m_size, 0);
        break;
    case BulletShapeDesc::ShapeCylinderY:
        shape = createCylinder(desc->m_size, 1);
        break;
    case BulletShapeDesc::ShapeCylinderZ:
        shape = createCylinder(desc->m_size, 2);
        break;
    case BulletShapeDesc::ShapeCone:
        shape = createCone(desc->m_size.x, desc->m_size.y);
        break;
    case BulletShapeDesc::ShapeCompound:
        shape = createCompound();
        break;
    case BulletShapeDesc::ShapeCapsule:
        shape = createCapsule(desc->m_size.x, desc->m_size.y);
        break;
    case BulletShapeDesc::ShapeConvexHull: {
        const BulletShapeDesc& source = *desc;
        shape = wrap([&source]() -> btCollisionShape* {
            return new btConvexHullShape(reinterpret_cast<const btScalar*>(source.getVertices()),
                                         source.getVertexCount(), 12);
        });
        break;
    }
    default:
        return nullptr;
    }
    if (shape == nullptr) {
        return nullptr;
    }

    btCollisionShape* library = shape->getShape();
    if (library != nullptr && scale) {
        library->setLocalScaling(btVector3(desc->m_scale.x, desc->m_scale.y, desc->m_scale.z));
    }
    // A mesh shape still being built gets its margin and flag from its job.
    if (library != nullptr && desc->m_kind != BulletShapeDesc::ShapeMesh) {
        library->setMargin(kMargin);
    }

    if (desc->m_kind == BulletShapeDesc::ShapeCompound) {
        auto* compound = static_cast<btCompoundShape*>(library);
        for (int i = 0; i < desc->getChildCount(); ++i) {
            BulletShapeDesc& childDesc = desc->getChild(i);
            BulletCollisionShape* child = getShape(&childDesc);
            if (child == nullptr) {
                continue;
            }
            shape->addChild(Ref<BulletCollisionShape>::adopt(child));
            // A mesh part still being built would be missing from the compound for good.
            if (compound != nullptr && waitForShape(child)) {
                compound->addChildShape(toBulletTransform(childDesc.m_position, childDesc.m_rotation),
                                        child->getShape());
            }
        }
    } else if (library != nullptr && desc->m_kind != BulletShapeDesc::ShapeMesh) {
        setShapeContactResponse(library, desc->m_contactResponse);
    }
    // The radius made with the shape predates its scaling, margin and children.
    if (library != nullptr && desc->m_kind != BulletShapeDesc::ShapeMesh) {
        shape->updateRadius();
    }

    thread::LockGuard guard(m_mapLock);
    // The reference made with the shape (or, for a mesh shape, added by getMeshShape) is the
    // map's; an entry it replaces gives its own back.
    Entry entry;
    entry.m_lastUse = now();
    entry.m_shape = Ref<BulletCollisionShape>::adopt(shape);
    m_shapes.insert(key, std::move(entry));
    shape->addRef(); // the caller's
    return shape;
}

BulletCollisionShape* BulletShapeCache::getMeshShape(graphics::PolygonMeshContainer* mesh, const Vector3<float>& scale,
                                                     int32_t meshMode, bool recentre, uint8_t contactResponse)
{
    const Vector3<float> size(std::floor(scale.x * 100.0f) / 100.0f, std::floor(scale.y * 100.0f) / 100.0f,
                              std::floor(scale.z * 100.0f) / 100.0f);
    if (!(size.x > 0.0f) || !(size.y > 0.0f) || !(size.z > 0.0f)) {
        return nullptr;
    }
    if (mesh == nullptr) {
        return createSphere(1.0f);
    }

    MeshShapeRequest* created = nullptr;
    ShapeGenerator* job = nullptr;
    BulletCollisionShape* shape = nullptr;
    {
        // Searched and appended under one hold, so two threads never create the same request.
        thread::LockGuard guard(m_requestLock);
        for (MeshShapeRequest* request : m_meshRequests) {
            if (request->m_contactResponse == contactResponse && request->m_size == size && request->m_mesh == mesh &&
                (request->m_recentre != 0) == recentre && request->m_meshMode == meshMode) {
                shape = request->m_shape.get();
                break;
            }
        }
        if (shape == nullptr) {
            created = createMeshRequest(mesh, size, meshMode, recentre, contactResponse, job);
            m_meshRequests.pushBack(created);
            shape = created->m_shape.get();
        }
    }
    if (job != nullptr) {
        // Jobs run, with their completion, on the calling thread when there is no work manager.
        thread::WorkManager::submit(findWorkManager(), job, true);
    }
    if (shape->hasFailed()) {
        return nullptr;
    }
    shape->addRef();
    return shape;
}

MeshShapeRequest* BulletShapeCache::createMeshRequest(graphics::PolygonMeshContainer* mesh, const Vector3<float>& size,
                                                      int32_t meshMode, bool recentre, uint8_t contactResponse,
                                                      ShapeGenerator*& job)
{
    auto* request = new MeshShapeRequest();
    request->m_size = size;
    request->m_recentre = recentre ? 1 : 0;
    request->m_contactResponse = contactResponse;
    request->m_meshMode = meshMode;
    request->m_mesh = Ref<graphics::PolygonMeshContainer>(mesh);
    // The job gives the request its pending shape now; it is started once the request is listed.
    job = new ShapeGenerator(mesh, size, meshMode, recentre, request, m_generatorSemaphore);
    return request;
}

void BulletShapeCache::waitForGenerator()
{
    if (m_generatorSemaphore != nullptr) {
        m_generatorSemaphore->waitFor(1);
    }
}

bool BulletShapeCache::waitForShape(BulletCollisionShape* shape)
{
    if (shape == nullptr) {
        return false;
    }
    while (shape->isPending()) {
        waitForGenerator();
    }
    return shape->getShape() != nullptr;
}

void BulletShapeCache::purge(uint32_t maxAgeMs)
{
    const uint32_t time = now();
    thread::LockGuard guard(m_mapLock);
    uint32_t* keys = new uint32_t[static_cast<size_t>(m_shapes.getCount()) + 1];
    int count = 0;
    for (auto it = m_shapes.begin(); it.isValid(); it.next()) {
        const Entry& entry = it.getValue();
        if (entry.m_shape->getReferenceCount() == 1 && time - entry.m_lastUse >= maxAgeMs) {
            keys[count++] = it.getKey();
        }
    }
    for (int i = 0; i < count; ++i) {
        m_shapes.erase(keys[i]);
    }
    delete[] keys;
}

void BulletShapeCache::clear()
{
    thread::LockGuard guard(m_mapLock);
    clearFor(0);
}

void BulletShapeCache::clearFor(int count)
{
    // A large table is given back, unless the entries to come fill one of the same size.
    const int sizeClass = HashMap<uint32_t, Entry>::sizeClassFor(count);
    if (m_shapes.getSizeClass() < 3 && sizeClass <= m_shapes.getSizeClass()) {
        m_shapes.clear();
    } else if (sizeClass == m_shapes.getSizeClass()) {
        m_shapes.clear();
    } else {
        m_shapes = HashMap<uint32_t, Entry>(sizeClass);
    }
}

bool BulletShapeCache::save(OutputStream& out)
{
    // Generator jobs finishing and getShape on other threads change the map.
    thread::LockGuard guard(m_mapLock);
    ByteWriter writer(out);
    writer.u32(static_cast<uint32_t>(m_shapes.getCount()));
    for (auto it = m_shapes.begin(); it.isValid(); it.next()) {
        const btCollisionShape* shape = it.getValue().m_shape->getShape();
        writer.u8(shape != nullptr ? 1 : 0).u32(it.getKey());
        if (shape != nullptr) {
            writeShapeRecord(writer, shape);
        }
    }
    writer.sync();
    return writer.ok();
}

bool BulletShapeCache::load(InputStream& in)
{
    thread::LockGuard guard(m_mapLock);
    const uint32_t time = now();
    ByteReader reader(in);
    reader.setNonFinite(NonFinite::Replace);
    const uint32_t count = reader.u32();
    // Emptied as clear() does, with the table sized for the snapshot at once, so that filling it
    // rebuilds nothing.
    clearFor(reader.need(static_cast<long long>(count) * kEntryMinBytes) ? static_cast<int>(count) : 0);
    uint32_t read = 0;
    for (; read < count && reader.ok(); ++read) {
        const bool hasShape = reader.u8() != 0;
        const uint32_t key = reader.u32();
        if (!hasShape || !reader.ok()) {
            continue;
        }
        const int replacedBefore = reader.replacedCount();
        btCollisionShape* library = readShapeRecord(reader);
        if (!reader.ok()) {
            break;
        }
        if (reader.replacedCount() != replacedBefore) {
            deleteShapeTree(library);
            continue;
        }
        if (library == nullptr) {
            continue;
        }
        Entry entry;
        entry.m_lastUse = time;
        entry.m_shape = Ref<BulletCollisionShape>::adopt(wrapRestored(library));
        // A key written twice keeps its last shape.
        m_shapes.insert(key, std::move(entry));
    }
    if (!reader.ok()) {
        KZ_LOG_WARNING("Shape cache snapshot cut short or unreadable at entry %u of %u; %d shapes restored\n", read,
                       count, m_shapes.getCount());
        return false;
    }
    return true;
}

int BulletShapeCache::getEntryCount()
{
    thread::LockGuard guard(m_mapLock);
    return m_shapes.getCount();
}

int BulletShapeCache::getMapSizeClass()
{
    thread::LockGuard guard(m_mapLock);
    return m_shapes.getSizeClass();
}

int BulletShapeCache::getMeshRequestCount()
{
    thread::LockGuard guard(m_requestLock);
    return m_meshRequests.getCount();
}

BulletCollisionShape* BulletShapeCache::findEntry(uint32_t key)
{
    thread::LockGuard guard(m_mapLock);
    const Entry* entry = m_shapes.find(key);
    return entry != nullptr ? entry->m_shape.get() : nullptr;
}

// ---- Shape makers ----

BulletCollisionShape* BulletShapeCache::createBox(const Vector3<float>& halfExtents)
{
    return wrap([&]() -> btCollisionShape* { return new btBoxShape(atLeastMinimum(halfExtents)); });
}

BulletCollisionShape* BulletShapeCache::createSphere(float radius)
{
    return wrap([&]() -> btCollisionShape* { return new btSphereShape(atLeastMinimum(radius)); });
}

BulletCollisionShape* BulletShapeCache::createCapsule(float radius, float height)
{
    return wrap([&]() -> btCollisionShape* {
        return new btCapsuleShape(atLeastMinimum(radius), atLeastMinimum(height));
    });
}

BulletCollisionShape* BulletShapeCache::createCylinder(const Vector3<float>& halfExtents, int axis)
{
    return wrap([&]() -> btCollisionShape* {
        const btVector3 extents = atLeastMinimum(halfExtents);
        switch (axis) {
        case 0:
            return new btCylinderShapeX(extents);
        case 2:
            return new btCylinderShapeZ(extents);
        default:
            return new btCylinderShape(extents);
        }
    });
}

BulletCollisionShape* BulletShapeCache::createCone(float radius, float height)
{
    return wrap([&]() -> btCollisionShape* { return new btConeShape(atLeastMinimum(radius), atLeastMinimum(height)); });
}

BulletCollisionShape* BulletShapeCache::createCompound()
{
    return wrap([]() -> btCollisionShape* { return new btCompoundShape(true); });
}

} // namespace kz
