#pragma once

#include <cstdint>

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"

namespace kz {

class BulletCollisionShape;
class BulletShapeDesc;
class InputStream;
class OutputStream;
struct MeshShapeRequest;
class ShapeGenerator;

namespace graphics {
class PolygonMeshContainer;
}

namespace thread {
class Mutex;
class Semaphore;
class WorkManager;
} // namespace thread

// The process-wide collision-shape cache (service 39). Physics objects hand it their shape
// description and get back a counted shape shared by every object with an equal description.
// Shapes of meshes are built by ShapeGenerator jobs on the work manager and kept, with the
// geometry they point into, for the life of the cache.
class BulletShapeCache {
public:
    static constexpr int32_t kServiceId = 39;
    // Every dimension of a made shape is at least this; every built shape gets this margin.
    static constexpr float kMinDimension = 0.06f;
    static constexpr float kMargin = 0.05f;

    BulletShapeCache();
    // Waits (bounded) for generator jobs still running, then frees every shape and request.
    ~BulletShapeCache();

    BulletShapeCache(const BulletShapeCache&) = delete;
    BulletShapeCache& operator=(const BulletShapeCache&) = delete;

    // The shared shape for the description with one reference for the caller, or null (kind
    // ShapeNone, an unbuildable mesh, a failed mesh build). A mesh shape may still be pending:
    // see waitForShape. Safe on several threads at once.
    BulletCollisionShape* getShape(BulletShapeDesc* desc);
    // The shape of one mesh request, found or created; one reference for the caller.
    BulletCollisionShape* getMeshShape(graphics::PolygonMeshContainer* mesh, const Vector3<float>& scale,
                                       int32_t meshMode, bool recentre, uint8_t contactResponse);

    // Waits at most 1 ms for any generator job to finish.
    void waitForGenerator();
    // Waits while the shape's generator job has not finished. True when the shape then has a
    // library shape; false when it has none (its build failed).
    bool waitForShape(BulletCollisionShape* shape);

    // Drops every entry that only the cache holds and has been idle at least maxAgeMs.
    void purge(uint32_t maxAgeMs);
    // Releases the cache's reference of every entry.
    void clear();

    // Writes a snapshot of the map: per entry, in the map's order, whether its wrapper has a
    // library shape, its description key, and the shape's record. False when the stream refused
    // the bytes.
    bool save(OutputStream& out);
    // Replaces the map by a snapshot: clear(), then one entry per restored shape, last used at
    // the moment the load started. A restored shape carries no contact-response byte. False (one
    // warning logged) when the snapshot ends early or an entry cannot be read; the entries read
    // whole before the fault are kept. An entry with a non-finite value, a cone or cylinder with
    // an unknown up axis, or a compound child rotation of no length is passed over.
    bool load(InputStream& in);

    int getEntryCount();
    int getMapSizeClass();
    int getMeshRequestCount();
    // The cached shape of a key (no reference taken), or null.
    BulletCollisionShape* findEntry(uint32_t key);

    // Jobs go to this work manager; without one (the default) the work manager service (28) is
    // asked at each request, and without that the job runs on the calling thread.
    void setWorkManager(thread::WorkManager* manager) { m_workManager = manager; }

    // Shape makers: a new wrapper with one reference; each length is raised to kMinDimension. A
    // library shape that cannot be allocated leaves the wrapper without one.
    static BulletCollisionShape* createBox(const Vector3<float>& halfExtents);
    static BulletCollisionShape* createSphere(float radius);
    static BulletCollisionShape* createCapsule(float radius, float height);
    // axis 0 X, 1 Y, 2 Z.
    static BulletCollisionShape* createCylinder(const Vector3<float>& halfExtents, int axis = 1);
    static BulletCollisionShape* createCone(float radius, float height);
    static BulletCollisionShape* createCompound();

private:
    struct Entry {
        uint32_t m_lastUse = 0;
        Ref<BulletCollisionShape> m_shape;
    };

    // A new request and the job that will build its shape; the caller lists the request, then
    // starts the job.
    MeshShapeRequest* createMeshRequest(graphics::PolygonMeshContainer* mesh, const Vector3<float>& size,
                                        int32_t meshMode, bool recentre, uint8_t contactResponse,
                                        ShapeGenerator*& job);
    thread::WorkManager* findWorkManager() const;
    // Releases every entry and leaves the map empty, sized for `count` entries to come.
    void clearFor(int count);
    static uint32_t now();

    List<MeshShapeRequest*> m_meshRequests;
    // Held only for look-ups and insertions; shapes are built outside it.
    thread::Mutex* m_mapLock = nullptr;
    // getShape runs on several threads: the request list is searched and appended under this.
    thread::Mutex* m_requestLock = nullptr;
    thread::Semaphore* m_generatorSemaphore = nullptr;
    // Made in the constructor, where a shape is a complete type.
    HashMap<uint32_t, Entry> m_shapes;
    thread::WorkManager* m_workManager = nullptr;
};

} // namespace kz
