// Foliage building and streaming: per foliage cell and layer (0 grass, 1 objects), jobs that
// decode the cell and place its objects, the per-frame scan around the camera that requests them
// and publishes the grass cells to draw, and the collection, culling and release of built cells.

#include "kz/base/kzRadixSort.h"
#include "kz/base/kzRandom.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzJob.h"
#include "kz/thread/kzWorkManager.h"

#include <algorithm>
#include <cmath>

namespace kz::graphics::engine {

// Builds one cell of one layer on a worker. Its owner takes it only once onDone has cleared the
// pending flag: after that nothing of the job is touched by the worker.
class FoliageBuilderJob : public kz::thread::Job {
public:
    // The job keeps only a reference to the terrain, so the terrain must outlive each job it has
    // queued.
    FoliageBuilderJob(TerrainObject& terrain, int32_t layer, int32_t x, int32_t z)
        : Job("FoliageBuilderJob::FoliageBuilderJob"), m_terrain(terrain), m_layer(layer), m_x(x), m_z(z)
    {
    }

    int32_t getPriority() override { return -1024; }
    int32_t run() override
    {
        m_result = m_terrain.buildCell(m_layer, m_x, m_z);
        return 0;
    }
    // The release store pairs with the acquire load in hasEnded: an owner that sees the flag
    // cleared also sees the m_result written by run.
    void onDone() override { m_pending.store(false, std::memory_order_release); }
    bool hasEnded() const { return !m_pending.load(std::memory_order_acquire); }

    TerrainObject& m_terrain;
    const int32_t m_layer;
    const int32_t m_x;
    const int32_t m_z;
    // Null when the build has no record to hand over. The job does not free it, so
    // collectFinishedJobs must take the record before it deletes the job.
    FoliageBuiltCell* m_result = nullptr;

private:
    std::atomic<bool> m_pending{true};
};

namespace {

constexpr int32_t kGroupSide = 4;
constexpr int32_t kGroupsPerSide = TerrainObject::kFoliageCellsPerSide / kGroupSide;
constexpr float kHalfDiagonal = 0.707f;

bool inGrid(int32_t x, int32_t z)
{
    return x >= 0 && z >= 0 && x < TerrainObject::kFoliageCellsPerSide && z < TerrainObject::kFoliageCellsPerSide;
}

// near and far of the foliage: the camera's two view distances, capped at 150 and 1000.
void viewLimits(const Camera& camera, float& nearLimit, float& farLimit)
{
    nearLimit = std::min(std::min(camera.getFar(), 150.0f), camera.getMaxViewDistance());
    farLimit = std::min(std::min(camera.getFar(), 1000.0f), camera.getMaxViewDistance());
}

float distance(const Vector3<float>& a, const Vector3<float>& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

ObjectCollection* library()
{
    return getService<ObjectCollection>();
}

} // namespace

// An entry is one of the three state constants or the address of the cell's built record; values
// above kCellBuiltEmpty are taken as addresses. The coordinates are not checked here, so callers
// must have tested them.
std::atomic<uintptr_t>& TerrainObject::cellState(int32_t layer, int32_t x, int32_t z)
{
    return m_cellState[layer & 1][z * kFoliageCellsPerSide + x];
}

uintptr_t TerrainObject::getCellState(int32_t layer, int32_t x, int32_t z) const
{
    if (!inGrid(x, z))
        return kCellNotBuilt;
    return m_cellState[layer & 1][z * kFoliageCellsPerSide + x].load(std::memory_order_acquire);
}

// Returns true only when a job was queued, so a request that merely releases returns false. While
// foliage is disabled, build and force requests are refused unless inline, but a plain release
// still goes through.
bool TerrainObject::requestCellBuild(const BuildRequest& request)
{
    if (!request.m_inline && !m_foliageEnabled && (request.m_build || request.m_force))
        return false;
    if (!inGrid(request.m_x, request.m_z))
        return false;
    std::atomic<uintptr_t>& state = cellState(request.m_layer, request.m_x, request.m_z);
    // Keeps a cell that waits for its job from being queued again. It comes before the release, so
    // a pending cell keeps its state unless m_force is set.
    if (!request.m_force && state.load(std::memory_order_acquire) == kCellRequested)
        return false;
    if (request.m_releaseFirst)
        releaseCell(request.m_layer, request.m_x, request.m_z);
    if (!request.m_build || m_grassTypes.empty())
        return false;
    // A cell that still has a record keeps its address here, so the old objects stay in use until
    // collectFinishedJobs swaps in the new result.
    const uintptr_t current = state.load(std::memory_order_acquire);
    if (current == kCellNotBuilt || current == kCellBuiltEmpty)
        state.store(kCellRequested, std::memory_order_release);
    auto* job = new FoliageBuilderJob(*this, request.m_layer & 1, request.m_x, request.m_z);
    // The queue holds the job until collectFinishedJobs deletes it. An inline job is queued too,
    // so its result is taken over in the same way.
    m_jobQueues[request.m_layer & 1].push_back(job);
    if (request.m_inline)
        job->execute();
    else
        kz::thread::WorkManager::submit(getService<kz::thread::WorkManager>(), job, true);
    return true;
}

void TerrainObject::destroyBuiltCell(FoliageBuiltCell* record)
{
    delete record;
}

// Resets the cell and frees its record, if any. A job already queued for the cell is not stopped
// and its result is still stored later; the sweeping callers therefore skip requested cells.
void TerrainObject::releaseCell(int32_t layer, int32_t x, int32_t z)
{
    if (!inGrid(x, z))
        return;
    std::atomic<uintptr_t>& state = cellState(layer, x, z);
    const uintptr_t current = state.load(std::memory_order_acquire);
    if (current == kCellNotBuilt)
        return;
    state.store(kCellNotBuilt, std::memory_order_release);
    if (current == kCellRequested || current == kCellBuiltEmpty)
        return;
    auto* record = reinterpret_cast<FoliageBuiltCell*>(current);
    // A released record must not stay in the culling list.
    std::vector<FoliageBuiltCell*>& built = m_builtCells[layer & 1];
    built.erase(std::remove(built.begin(), built.end(), record), built.end());
    destroyBuiltCell(record);
}

void TerrainObject::releaseAllCells()
{
    for (int32_t layer = 0; layer < kFoliageLayers; ++layer)
        for (int32_t z = 0; z < kFoliageCellsPerSide; ++z)
            for (int32_t x = 0; x < kFoliageCellsPerSide; ++x)
                if (getCellState(layer, x, z) != kCellRequested)
                    releaseCell(layer, x, z);
}

// Marks the map dirty, switches foliage on and drops built records without building anything:
// m_build is false, so requestCellBuild stops after the release. Later updateFoliage scans ask for
// the cells around the camera again.
void TerrainObject::resetFoliage()
{
    m_foliageMap->markAllDirty();
    m_foliageEnabled = true;
    for (int32_t layer = 0; layer < kFoliageLayers; ++layer)
        for (int32_t z = 0; z < kFoliageCellsPerSide; ++z)
            for (int32_t x = 0; x < kFoliageCellsPerSide; ++x) {
                BuildRequest request;
                request.m_layer = layer;
                request.m_x = x;
                request.m_z = z;
                request.m_releaseFirst = true;
                request.m_build = false;
                requestCellBuild(request);
            }
}

// Looks up the library entry of an object type and caches it. A failed lookup stores null, which
// reads as not cached, so the next call tries again.
const void* TerrainObject::objectTemplate(size_t index)
{
    m_templateLock.enter();
    const void* found = m_objectTemplates[index];
    m_templateLock.leave();
    if (found != nullptr)
        return found;
    // The lookup runs outside the lock so that other workers need not wait for it; two of them may
    // resolve the same index at once, and each then stores its result.
    ObjectCollection* objects = library();
    const void* resolved = objects != nullptr ? objects->findEntry(m_objectTypeIds[index], true) : nullptr;
    m_templateLock.enter();
    m_objectTemplates[index] = resolved;
    m_templateLock.leave();
    return resolved;
}

// Runs on a worker, or on the caller's thread for an inline request. The caller owns the returned
// record. Null stands for grass as well as for a cell without objects, and collectFinishedJobs
// turns it into kCellBuiltEmpty.
FoliageBuiltCell* TerrainObject::buildCell(int32_t layer, int32_t x, int32_t z)
{
    if (!inGrid(x, z))
        return nullptr;
    std::vector<Ref<BaseObject>> instances;
    instances.reserve(64);
    m_foliageMap->prepareCell(x, z, layer == 1, this);
    kz::thread::SpinCriticalSection& mutex = m_foliageMap->getCellMutex(x, z);
    // Held until markBuilt, as the filter and the iterator work on the map's cell in between; each
    // early return has to leave it.
    mutex.enter();
    FoliageCellRecord* cell = m_foliageMap->getRecord(x, z);
    if (cell == nullptr) {
        mutex.leave();
        return nullptr;
    }
    const int32_t cellIndex = z * kFoliageCellsPerSide + x;
    uint32_t hide[kHideMaskWords] = {};
    if (m_instanceFilter != nullptr) {
        m_instanceFilter(getCellCentre(cellIndex), x, z, *m_foliageMap, m_objectTypeIds, m_grassTypes, hide);
        cell->m_uploadCount = 0;
    }
    if (layer == 0) {
        mutex.leave();
        return nullptr;
    }
    const float s = getSize() / float(kFoliageCellsPerSide);
    ObjectCollection* objects = library();
    FoliageInstanceIterator iterator(*m_foliageMap, x, z, true);
    // The number counts every instance the iterator yields, skipped ones included, and picks the
    // mask bit: instance 37 is bit 5 of word 1.
    for (uint32_t number = 0; iterator.valid(); ++number) {
        const FoliageInstance instance = iterator.next();
        // The mask has 1024 bits; later instances are never hidden.
        if (number < 1024 && ((hide[number >> 5] >> (number & 31)) & 1u) != 0)
            continue;
        // The seed depends only on cell, slot and cell size, so a rebuilt cell gets the same
        // places, angles and scales again. With s 32, cell index 2, slot z 3 and slot x 5 it is
        // 2048 + 96 + 5 = 2149.
        const float seed = float(cellIndex) * s * s + float(instance.m_slotZ) * s + float(instance.m_slotX);
        kz::Random random(uint32_t(std::trunc(seed)));
        if (instance.m_typeId <= 128)
            continue;
        // Ids above 128 are the placed objects and count from 129: id 131 is entry 2 of
        // m_objectTypeIds.
        const size_t index = size_t(instance.m_typeId - 129);
        if (index >= m_objectTypeIds.size())
            continue;
        // The draws come in a fixed order: z, x, angle, scale. Adding or swapping one changes how
        // existing foliage looks, though the seeds stay the same.
        const float jz = float(random.nextInt(1000)) / 1000.0f;
        const float jx = float(random.nextInt(1000)) / 1000.0f;
        // Slots are one unit apart and cell 64 starts at world 0: with s 32, cell x 66, slot 5 and
        // jitter 0.25 the object stands at 5.25 + 64 = 69.25.
        const Vector3<float> world(float(instance.m_slotX) + jx + s * float(x - 64), instance.m_height,
                                   float(instance.m_slotZ) + jz + s * float(z - 64));
        const auto* entry = static_cast<const ObjectCollection::ObjectInfo*>(objectTemplate(index));
        if (index >= size_t(kMaxPlacedObjectTypes) || entry == nullptr || entry->m_type != 0 || objects == nullptr)
            continue;
        const float angle = float(random.nextInt(1000)) / 1000.0f * 6.2831855f;
        const auto object =
            Ref<BaseObject>::adopt(objects->instantiate(const_cast<ObjectCollection::ObjectInfo*>(entry), 0, false));
        if (!object)
            continue;
        const FoliageTypeParams& params = m_typeParams[size_t(instance.m_typeId - 1)];
        // Linear between the limits: with 0.8 to 1.2, a draw of 500 gives 1.0.
        const float scale = params.m_scaleMin + float(random.nextInt(1000)) / 1000.0f * (params.m_scaleMax - params.m_scaleMin);
        object->setPosition(world);
        object->setRotation(Quaternion<float>(Vector3<float>(0.0f, 1.0f, 0.0f), angle));
        object->setScale(Vector3<float>(scale, scale, scale));
        object->updateTransformMatrix();
        instances.push_back(std::move(object));
    }
    m_foliageMap->markBuilt(x, z);
    mutex.leave();
    if (instances.empty())
        return nullptr;
    auto* record = new FoliageBuiltCell();
    // The middle of the cell: for s 32 and x 66 it is 16 + 64 = 80. releaseBuiltRecord works the
    // cell back out of this point, so both formulas must change together.
    record->m_centre = Vector3<float>(s * 0.5f + s * float(x - 64), getCellHeight(cellIndex), s * 0.5f + s * float(z - 64));
    record->m_radius = s * kHalfDiagonal;
    // The half diagonal is the least radius. With s 32, an object 20 from the centre with radius 5
    // raises 22.6 to 25, so that its whole sphere lies inside.
    for (const Ref<BaseObject>& object : instances)
        record->m_radius = std::max(record->m_radius, distance(object->getPosition(), record->m_centre) + object->getRadius());
    record->m_instances = std::move(instances);
    return record;
}

// Each call scans a quarter of the groups around the camera, lists the near cells for drawing and
// requests builds for what is not ready. Finished jobs are not taken here: requested cells move on
// only when collectFinishedJobs is called.
void TerrainObject::updateFoliage(const Camera& camera)
{
    float nearLimit = 0.0f;
    float farLimit = 0.0f;
    viewLimits(camera, nearLimit, farLimit);
    m_foliageMap->trimCellCache();
    if (m_foliageEnabled && !m_foliagePaused) {
        const float s = getSize() / float(kFoliageCellsPerSide);
        const Vector3<float> eye = camera.getTransformedPosition();
        const int32_t cx = int32_t(eye.x / s + 64.0f);
        const int32_t cz = int32_t(eye.z / s + 64.0f);
        const int32_t r = int32_t(farLimit / s);
        for (int32_t gz = (cz - r) / kGroupSide; gz < (cz + r) / kGroupSide; ++gz) {
            for (int32_t gx = (cx - r) / kGroupSide; gx < (cx + r) / kGroupSide; ++gx) {
                if (gx < 0 || gz < 0 || gx >= kGroupsPerSide || gz >= kGroupsPerSide)
                    continue;
                // A group is scanned when gx + gz and the counter agree in their low two bits:
                // counter 5 takes the sums 1, 5, 9. Four calls in a row cover all groups.
                if ((((gx + gz) ^ m_foliageScanCounter) & 3) != 0)
                    continue;
                const Vector3<float> groupCentre(s * float(4 * gx - 64) + 2.0f * s,
                                                 getCellHeight(4 * gz * kFoliageCellsPerSide + 4 * gx),
                                                 s * float(4 * gz - 64) + 2.0f * s);
                if (distance(groupCentre, eye) > farLimit)
                    continue;
                const int32_t groupVisibility = camera.isSphereVisible(groupCentre, s * kHalfDiagonal * 4.0f);
                if (groupVisibility == Camera::kOutside)
                    continue;
                const bool partly = groupVisibility == Camera::kIntersecting;
                for (int32_t z = 4 * gz; z < 4 * gz + 4; ++z) {
                    for (int32_t x = 4 * gx; x < 4 * gx + 4; ++x) {
                        const Vector3<float> centre(s * 0.5f + s * float(x - 64),
                                                    getCellHeight(z * kFoliageCellsPerSide + x),
                                                    s * 0.5f + s * float(z - 64));
                        const float d = distance(centre, eye);
                        if (d < nearLimit
                            && (!partly || camera.isSphereVisible(centre, s * kHalfDiagonal) != Camera::kOutside)) {
                            m_visibleCells[m_fillList].emplace_back(x, z);
                            m_visibleDistances[m_fillList].push_back(d);
                            bool current = false;
                            bool dirty = false;
                            {
                                // buildCell holds this mutex while it places objects, so it is
                                // kept only for the two reads and let go before a build is
                                // requested.
                                kz::thread::SpinCriticalSection& mutex = m_foliageMap->getCellMutex(x, z);
                                mutex.enter();
                                if (const FoliageCellRecord* record = m_foliageMap->getRecord(x, z)) {
                                    dirty = record->m_dirty;
                                    current = record->m_uploadCount != 0 && !dirty;
                                }
                                mutex.leave();
                            }
                            if (current) {
                                m_foliageMap->touchRecord(x, z);
                            } else if (m_foliageEnabled && (dirty || getCellState(0, x, z) != kCellRequested)
                                       && !m_grassTypes.empty()) {
                                BuildRequest request;
                                request.m_layer = 0;
                                request.m_x = x;
                                request.m_z = z;
                                requestCellBuild(request);
                            }
                        }
                        // Objects use the far limit and a sphere of two cells, as cullBuiltCells
                        // does for layer 1, so that a cell is not requested where the cull would
                        // drop it. A cell built empty is asked for again only when dirty.
                        const uintptr_t objects = getCellState(1, x, z);
                        if ((objects == kCellNotBuilt || m_foliageMap->isCellDirty(x, z)) && d < farLimit
                            && (!partly || camera.isSphereVisible(centre, s * 2.0f) != Camera::kOutside)
                            && m_foliageEnabled && objects != kCellRequested && !m_grassTypes.empty()) {
                            BuildRequest request;
                            request.m_layer = 1;
                            request.m_x = x;
                            request.m_z = z;
                            requestCellBuild(request);
                        }
                    }
                }
            }
        }
    }
    // Advances even when nothing was scanned. Calls that start with counter 0 to 3 fill one list,
    // and the step to 4 publishes it.
    ++m_foliageScanCounter;
    // While paused nothing was scanned: the last full list stays published.
    if (m_foliageScanCounter % 4 == 0 && !m_foliagePaused)
        publishFillLists();
}

// Sorts the filled list by distance, makes it the draw list and moves on to the next of three. If
// list 2 was filled, it is now drawn and list 0 is cleared; list 1, drawn before, stays whole
// until the next publish.
void TerrainObject::publishFillLists()
{
    std::vector<std::pair<int32_t, int32_t>>& cells = m_visibleCells[m_fillList];
    std::vector<float>& distances = m_visibleDistances[m_fillList];
    if (cells.size() > 1) {
        kz::RadixSort sort;
        const uint32_t* ranks = sort.sort(distances.data(), int(distances.size())).getRanks();
        std::vector<std::pair<int32_t, int32_t>> sortedCells(cells.size());
        std::vector<float> sortedDistances(distances.size());
        // Cells and distances must stay index for index together: with ranks 1, 2, 0 the second
        // entry comes first and the first one last.
        for (size_t i = 0; i < cells.size(); ++i) {
            sortedCells[i] = cells[ranks[i]];
            sortedDistances[i] = distances[ranks[i]];
        }
        cells = std::move(sortedCells);
        distances = std::move(sortedDistances);
    }
    m_drawList = m_fillList;
    m_fillList = (m_fillList + 1) % 3;
    m_visibleCells[m_fillList].clear();
    m_visibleDistances[m_fillList].clear();
}

// Takes jobs from the front of each queue and stops at the first one still running. Results are
// thus stored in the order of the requests, so a later build of a cell replaces an earlier one and
// not the reverse.
void TerrainObject::collectFinishedJobs()
{
    std::vector<FoliageBuilderJob*> taken;
    for (int32_t layer = 0; layer < kFoliageLayers; ++layer) {
        std::vector<FoliageBuilderJob*>& queue = m_jobQueues[layer];
        size_t done = 0;
        while (done < queue.size() && queue[done]->hasEnded()) {
            FoliageBuilderJob* job = queue[done++];
            std::atomic<uintptr_t>& state = cellState(layer, job->m_x, job->m_z);
            if (layer == 1 && job->m_result != nullptr) {
                if (state.load(std::memory_order_acquire) > kCellBuiltEmpty)
                    releaseCell(1, job->m_x, job->m_z);
                state.store(reinterpret_cast<uintptr_t>(job->m_result), std::memory_order_release);
                m_builtCells[1].push_back(job->m_result);
                job->m_result = nullptr;
            } else {
                // A rebuild that placed nothing still has to remove the old objects.
                if (layer == 1 && state.load(std::memory_order_acquire) > kCellBuiltEmpty)
                    releaseCell(1, job->m_x, job->m_z);
                state.store(kCellBuiltEmpty, std::memory_order_release);
            }
            taken.push_back(job);
        }
        queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(done));
    }
    for (auto job = taken.rbegin(); job != taken.rend(); ++job)
        delete *job;
}

// Examines the records whose index matches m_cullCounter in the low three bits, so counter 3 takes
// 3, 11, 19; the others stay untested. Examined records go when they are too far away or out of
// view, or when foliage is disabled.
void TerrainObject::cullBuiltCells(const Camera& camera)
{
    float nearLimit = 0.0f;
    float farLimit = 0.0f;
    viewLimits(camera, nearLimit, farLimit);
    const float s = getSize() / float(kFoliageCellsPerSide);
    const Vector3<float> eye = camera.getTransformedPosition();
    for (int32_t layer = 0; layer < kFoliageLayers; ++layer) {
        std::vector<FoliageBuiltCell*> kept;
        std::vector<FoliageBuiltCell*> dropped;
        const float limit = layer == 0 ? nearLimit : farLimit;
        const float radius = layer == 0 ? s * kHalfDiagonal : s * 2.0f;
        const std::vector<FoliageBuiltCell*>& built = m_builtCells[layer];
        for (size_t i = 0; i < built.size(); ++i) {
            FoliageBuiltCell* record = built[i];
            const bool looked = ((int32_t(i) ^ m_cullCounter) & 7) == 0;
            const bool stays = !looked
                               || (m_foliageEnabled && distance(record->m_centre, eye) < limit
                                   && camera.isSphereVisible(record->m_centre, radius) != Camera::kOutside);
            (stays ? kept : dropped).push_back(record);
        }
        // The shortened list goes in before anything is released, because releaseCell erases from
        // this same vector and would upset the loop above.
        m_builtCells[layer] = std::move(kept);
        for (FoliageBuiltCell* record : dropped)
            releaseBuiltRecord(layer, record);
    }
}

// Frees a record already taken out of the culling list. If the cell's state holds its address,
// releaseCell resets the state too; otherwise only the record is deleted.
void TerrainObject::releaseBuiltRecord(int32_t layer, FoliageBuiltCell* record)
{
    // The record's cell from its centre.
    const float s = getSize() / float(kFoliageCellsPerSide);
    const int32_t x = int32_t((record->m_centre.x - getSize() / 256.0f) / s + 64.0f);
    const int32_t z = int32_t((record->m_centre.z - getSize() / 256.0f) / s + 64.0f);
    if (inGrid(x, z) && getCellState(layer, x, z) == reinterpret_cast<uintptr_t>(record))
        releaseCell(layer, x, z);
    else
        destroyBuiltCell(record);
}

void TerrainObject::releaseAllBuiltCells()
{
    for (int32_t layer = 0; layer < kFoliageLayers; ++layer) {
        // Moved into a local because releaseCell erases from m_builtCells, which must not be the
        // vector being walked.
        std::vector<FoliageBuiltCell*> built = std::move(m_builtCells[layer]);
        m_builtCells[layer].clear();
        for (FoliageBuiltCell* record : built)
            releaseBuiltRecord(layer, record);
    }
}

void TerrainObject::releaseCellsInRect(const Vector3<float>& min, const Vector3<float>& max)
{
    const int32_t x0 = int32_t(min.x / 512.0f);
    const int32_t z0 = int32_t(min.z / 512.0f);
    const int32_t x1 = int32_t(max.x / 512.0f);
    const int32_t z1 = int32_t(max.z / 512.0f);
    for (int32_t z = std::max(z0, 0); z <= std::min(z1, kFoliageCellsPerSide - 1); ++z)
        for (int32_t x = std::max(x0, 0); x <= std::min(x1, kFoliageCellsPerSide - 1); ++x)
            for (int32_t layer = 0; layer < kFoliageLayers; ++layer)
                if (getCellState(layer, x, z) != kCellRequested)
                    releaseCell(layer, x, z);
}

} // namespace kz::graphics::engine
