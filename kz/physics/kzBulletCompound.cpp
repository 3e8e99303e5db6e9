// Compound physics hierarchies: the outermost BulletObject of a tree owns the body, and the shapes
// of the nested leaf BulletObjects are merged into its compound shape; a bake rewrites its
// description as a compound of primitives and takes the nested objects out of the tree.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "kz/base/kzLogSink.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletShapeCache.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsServices.h"

namespace kz {

using physics::shapeCacheService;
using physics::worldService;

namespace {

// Two placements of the same shape count as one when the point this far along the local x axis
// lies within the tolerance of the other's.
constexpr btScalar kProbeDistance = 100;
constexpr btScalar kProbeTolerance = btScalar(0.1);

void markChildrenDirty(BulletShapeDesc& desc)
{
    for (int i = 0; i < desc.getChildCount(); ++i) {
        desc.getChild(i).m_hashDirty = 1;
        markChildrenDirty(desc.getChild(i));
    }
}

// A primitive description of one compound child, placed where the child sits.
BulletShapeDesc describeChild(const btCollisionShape* shape, const btTransform& transform)
{
    BulletShapeDesc desc;
    const Vector3<float> one(1.0f, 1.0f, 1.0f);
    switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE:
        desc.setBox(fromBullet(static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin()), one);
        break;
    case CONVEX_HULL_SHAPE_PROXYTYPE: {
        const auto* hull = static_cast<const btConvexHullShape*>(shape);
        std::vector<Vector3<float>> points(static_cast<size_t>(hull->getNumPoints()));
        for (int i = 0; i < hull->getNumPoints(); ++i) {
            points[static_cast<size_t>(i)] = fromBullet(hull->getScaledPoint(i));
        }
        desc.setConvexHull(points.data(), static_cast<int>(points.size()), one);
        break;
    }
    case SPHERE_SHAPE_PROXYTYPE:
        // The library's radius already carries the x scaling.
        desc.setSphere(static_cast<const btSphereShape*>(shape)->getRadius(), one);
        break;
    case CAPSULE_SHAPE_PROXYTYPE: {
        // The description's capsule takes the full length the cache built it with.
        const auto* capsule = static_cast<const btCapsuleShape*>(shape);
        desc.setCapsule(Vector3<float>(capsule->getRadius(), 2.0f * capsule->getHalfHeight(), capsule->getRadius()),
                        one);
        break;
    }
    case CONE_SHAPE_PROXYTYPE: {
        const auto* cone = static_cast<const btConeShape*>(shape);
        desc.setCone(Vector3<float>(cone->getRadius(), cone->getHeight(), cone->getRadius()), one);
        break;
    }
    case CYLINDER_SHAPE_PROXYTYPE: {
        const auto* cylinder = static_cast<const btCylinderShape*>(shape);
        const Vector3<float> half = fromBullet(cylinder->getHalfExtentsWithMargin());
        if (cylinder->getUpAxis() == 0) {
            desc.setCylinderX(half, one);
        } else if (cylinder->getUpAxis() == 2) {
            desc.setCylinderZ(half, one);
        } else {
            desc.setCylinder(half, one);
        }
        break;
    }
    default:
        desc.reset();
        break;
    }
    desc.m_position = fromBullet(transform.getOrigin());
    desc.m_rotation = fromBullet(transform.getRotation());
    desc.m_hashDirty = 1;
    return desc;
}

BulletObject* findNestedBulletObject(BaseObject* node, const BaseObject* self)
{
    if (node != self && BulletObject::isBulletObject(node)) {
        return static_cast<BulletObject*>(node);
    }
    for (int32_t i = 0; i < node->getChildrenCount(); ++i) {
        if (BulletObject* found = findNestedBulletObject(node->getChild(i), self)) {
            return found;
        }
    }
    return nullptr;
}

void markIndependent(BaseObject* node)
{
    if (BulletObject::isBulletObject(node)) {
        static_cast<BulletObject*>(node)->addPhysicsFlags(BulletObject::Independent);
    }
    for (int32_t i = 0; i < node->getChildrenCount(); ++i) {
        markIndependent(node->getChild(i));
    }
}

// Whether the compound's i-th child stands where a new placement of the shape would: the same
// shape with its probe point close by, or a child with exactly the same bounds.
bool samePlacement(const btCompoundShape& compound, int i, const btCollisionShape* shape, const btVector3& probe,
                   const btVector3& newMin, const btVector3& newMax)
{
    const btTransform& childTransform = compound.getChildTransform(i);
    const btCollisionShape* childShape = compound.getChildShape(i);
    if (childShape == shape && (childTransform * btVector3(kProbeDistance, 0, 0) - probe).length() <= kProbeTolerance) {
        return true;
    }
    btVector3 childMin, childMax;
    childShape->getAabb(childTransform, childMin, childMax);
    return childMin == newMin && childMax == newMax;
}

// The first child standing where the new placement would, or -1: every child in turn.
int findPlacement(const btCompoundShape& compound, const btCollisionShape* shape, const btVector3& probe,
                  const btVector3& newMin, const btVector3& newMax)
{
    for (int i = 0; i < compound.getNumChildShapes(); ++i) {
        if (samePlacement(compound, i, shape, probe, newMin, newMax)) {
            return i;
        }
    }
    return -1;
}

// The children of the compound one merge pass fills, filed by shape and probe cell and by exact
// bounds, so that a placement is tested against the few children that can stand where it would
// instead of against all of them; it finds the same child as findPlacement. Children carry the
// compound's numbering: removing one moves the last into its place, as the compound does.
class MergeIndex {
public:
    // The first matching child, or -1.
    int find(const btCompoundShape& compound, const btCollisionShape* shape, const btVector3& probe,
             const btVector3& newMin, const btVector3& newMax)
    {
        if (m_compound != &compound || compound.getNumChildShapes() != static_cast<int>(m_entries.size())) {
            build(compound);
        }
        CellKey cell;
        int64_t side[3];
        if (!cellOf(shape, probe, cell, side)) {
            return findPlacement(compound, shape, probe, newMin, newMax);
        }
        int best = -1;
        const auto consider = [&](int i) {
            if ((best < 0 || i < best) && samePlacement(compound, i, shape, probe, newMin, newMax)) {
                best = i;
            }
        };
        // The probe's own cell and, on each axis, the neighbour on the side of the nearer border.
        for (int corner = 0; corner < 8; ++corner) {
            const CellKey near{shape, cell.x + ((corner & 1) != 0 ? side[0] : 0),
                               cell.y + ((corner & 2) != 0 ? side[1] : 0), cell.z + ((corner & 4) != 0 ? side[2] : 0)};
            if (!maybeFiled(near)) {
                continue;
            }
            const auto [first, end] = m_cells.equal_range(near);
            for (auto it = first; it != end; ++it) {
                consider(it->second);
            }
        }
        BoundsKey bounds;
        if (boundsOf(newMin, newMax, bounds)) {
            const auto [first, end] = m_bounds.equal_range(bounds);
            for (auto it = first; it != end; ++it) {
                consider(it->second);
            }
        }
        for (const int i : m_unfiled) {
            consider(i);
        }
        return best;
    }

    // Child `index` left the compound, which moved its last child (`last`, holding `moved`) into
    // its place.
    void removed(const btCompoundShape& compound, int index, int last, const btCollisionShape* moved)
    {
        if (m_compound != &compound) {
            return;
        }
        unfile(index);
        if (last != index) {
            unfile(last);
            m_entries[static_cast<size_t>(index)] = m_entries[static_cast<size_t>(last)];
            file(index);
        }
        m_entries.pop_back();
        if (compound.getNumChildShapes() != last ||
            (last != index && compound.getChildShape(index) != moved)) {
            m_compound = nullptr; // not numbered as expected: filed again from scratch next time
        }
    }

    // The compound's last child is the new placement.
    void added(const btCompoundShape& compound, const btCollisionShape* shape, const btVector3& probe,
               const btVector3& newMin, const btVector3& newMax)
    {
        if (m_compound != &compound || compound.getNumChildShapes() != static_cast<int>(m_entries.size()) + 1) {
            m_compound = nullptr;
            return;
        }
        m_entries.push_back(entryOf(shape, probe, newMin, newMax));
        file(static_cast<int>(m_entries.size()) - 1);
    }

private:
    // More than twice the probe tolerance, so that the points within it of a probe lie in the
    // probe's cell and at most one neighbour per axis, whatever the rounding.
    static constexpr double kCellSize = 0.25;
    static constexpr double kLargestCell = 1e15;
    static constexpr size_t kFirstBuckets = 64;

    struct CellKey {
        const btCollisionShape* shape;
        int64_t x, y, z;
        bool operator==(const CellKey& other) const
        {
            return shape == other.shape && x == other.x && y == other.y && z == other.z;
        }
    };
    struct BoundsKey {
        uint32_t bits[6];
        bool operator==(const BoundsKey& other) const { return std::memcmp(bits, other.bits, sizeof(bits)) == 0; }
    };
    struct Hash {
        static size_t mix(size_t seed, uint64_t value)
        {
            uint64_t h = (seed ^ value) + 0x9E3779B97F4A7C15ull;
            h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
            h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
            return static_cast<size_t>(h ^ (h >> 31));
        }
        size_t operator()(const CellKey& key) const
        {
            size_t h = mix(0, reinterpret_cast<uintptr_t>(key.shape));
            h = mix(h, static_cast<uint64_t>(key.x));
            h = mix(h, static_cast<uint64_t>(key.y));
            return mix(h, static_cast<uint64_t>(key.z));
        }
        size_t operator()(const BoundsKey& key) const
        {
            size_t h = 0;
            for (const uint32_t bits : key.bits) {
                h = mix(h, bits);
            }
            return h;
        }
    };
    struct Entry {
        bool hasCell = false;
        CellKey cell{};
        bool hasBounds = false;
        BoundsKey bounds{};
    };

    // The probe's cell; side receives, per axis, the step (-1 or 1) to the neighbour nearer the
    // probe. False for a probe that files in no cell (not finite or too far out).
    static bool cellOf(const btCollisionShape* shape, const btVector3& probe, CellKey& out, int64_t* side = nullptr)
    {
        double cells[3];
        for (int axis = 0; axis < 3; ++axis) {
            const double scaled = static_cast<double>(probe[axis]) / kCellSize;
            const double cell = std::floor(scaled);
            if (!std::isfinite(cell) || std::fabs(cell) > kLargestCell) {
                return false;
            }
            cells[axis] = cell;
            if (side != nullptr) {
                side[axis] = scaled - cell < 0.5 ? -1 : 1;
            }
        }
        out = CellKey{shape, static_cast<int64_t>(cells[0]), static_cast<int64_t>(cells[1]),
                      static_cast<int64_t>(cells[2])};
        return true;
    }
    // Bounds that can equal others: none with a NaN; zeros of either sign file alike, as they
    // compare equal.
    static bool boundsOf(const btVector3& min, const btVector3& max, BoundsKey& out)
    {
        const btScalar values[6] = {min.x(), min.y(), min.z(), max.x(), max.y(), max.z()};
        for (int i = 0; i < 6; ++i) {
            if (std::isnan(values[i])) {
                return false;
            }
            const float value = static_cast<float>(values[i]) + 0.0f;
            std::memcpy(&out.bits[i], &value, sizeof(value));
        }
        return true;
    }
    static Entry entryOf(const btCollisionShape* shape, const btVector3& probe, const btVector3& min,
                         const btVector3& max)
    {
        Entry entry;
        entry.hasCell = cellOf(shape, probe, entry.cell);
        entry.hasBounds = boundsOf(min, max, entry.bounds);
        return entry;
    }

    void build(const btCompoundShape& compound)
    {
        m_cells.clear();
        m_bounds.clear();
        m_unfiled.clear();
        m_entries.clear();
        m_compound = &compound;
        m_cellMarks.fill(0);
        m_cells.reserve(kFirstBuckets);
        m_bounds.reserve(kFirstBuckets);
        for (int i = 0; i < compound.getNumChildShapes(); ++i) {
            const btTransform& transform = compound.getChildTransform(i);
            const btCollisionShape* shape = compound.getChildShape(i);
            btVector3 min, max;
            shape->getAabb(transform, min, max);
            m_entries.push_back(entryOf(shape, transform * btVector3(kProbeDistance, 0, 0), min, max));
            file(i);
        }
    }

    template <typename Map, typename Key>
    static void drop(Map& map, const Key& key, int index)
    {
        const auto [first, end] = map.equal_range(key);
        for (auto it = first; it != end; ++it) {
            if (it->second == index) {
                map.erase(it);
                return;
            }
        }
    }
    static void drop(std::vector<int>& list, int index)
    {
        for (size_t k = 0; k < list.size(); ++k) {
            if (list[k] == index) {
                list[k] = list.back();
                list.pop_back();
                return;
            }
        }
    }
    void file(int index)
    {
        const Entry& entry = m_entries[static_cast<size_t>(index)];
        if (entry.hasCell) {
            m_cells.emplace(entry.cell, index);
            const size_t mark = markOf(entry.cell);
            m_cellMarks[mark / 64] |= uint64_t(1) << (mark % 64);
        } else {
            m_unfiled.push_back(index);
        }
        if (entry.hasBounds) {
            m_bounds.emplace(entry.bounds, index);
        }
    }
    void unfile(int index)
    {
        const Entry& entry = m_entries[static_cast<size_t>(index)];
        if (entry.hasCell) {
            drop(m_cells, entry.cell, index);
        } else {
            drop(m_unfiled, index);
        }
        if (entry.hasBounds) {
            drop(m_bounds, entry.bounds, index);
        }
    }

    // A cell's mark is set once anything files in it and stays set: most cells a search looks at
    // are empty, and an unmarked one is passed over without a look-up.
    static size_t markOf(const CellKey& cell)
    {
        const uint64_t h = static_cast<uint64_t>(cell.x) * 73856093u ^ static_cast<uint64_t>(cell.y) * 19349663u ^
                           static_cast<uint64_t>(cell.z) * 83492791u;
        return static_cast<size_t>(h % kCellMarks);
    }
    bool maybeFiled(const CellKey& cell) const
    {
        const size_t mark = markOf(cell);
        return (m_cellMarks[mark / 64] & (uint64_t(1) << (mark % 64))) != 0;
    }

    static constexpr size_t kCellMarks = 4096;
    const btCompoundShape* m_compound = nullptr;
    std::array<uint64_t, kCellMarks / 64> m_cellMarks{};
    std::vector<Entry> m_entries;
    std::unordered_multimap<CellKey, int, Hash> m_cells;
    std::unordered_multimap<BoundsKey, int, Hash> m_bounds;
    // Children whose probe point files in no cell, tested on every search.
    std::vector<int> m_unfiled;
};

// The merge pass running on this thread and the object it merges into; nested rebuilds of the
// leaves run passes of their own.
struct MergePass {
    const BulletObject* m_owner;
    MergeIndex m_index;
};
thread_local MergePass* t_mergePass = nullptr;

class ScopedMergePass {
public:
    explicit ScopedMergePass(const BulletObject* owner) : m_pass{owner, {}}, m_outer(t_mergePass)
    {
        t_mergePass = &m_pass;
    }
    ~ScopedMergePass() { t_mergePass = m_outer; }
    ScopedMergePass(const ScopedMergePass&) = delete;
    ScopedMergePass& operator=(const ScopedMergePass&) = delete;

private:
    MergePass m_pass;
    MergePass* m_outer;
};

} // namespace

void BulletObject::rebuildShape(bool force)
{
    BulletWorld* world = worldService();
    if (world != nullptr && (world->getFlags() & BulletWorld::kFlagBodyCreationSuspended) != 0) {
        return;
    }
    const Vector3<float> worldScale = getTransformedScale();

    BaseObject* ancestor = m_parent;
    while (ancestor != nullptr && !isBulletObject(ancestor)) {
        ancestor = ancestor->getParent();
    }
    if (ancestor != nullptr) {
        m_physicsFlags &= static_cast<uint8_t>(~Independent);
        if ((m_physicsFlags & InWorld) != 0) {
            removeFromWorld();
            m_physicsFlags &= static_cast<uint8_t>(~InWorld);
        }
    } else {
        m_physicsFlags |= Independent;
    }

    const uint8_t response = (getFlags() & OBJECT_FLAG_NO_CONTACT_RESPONSE) == 0 ? 1 : 0;
    if (response != m_data->m_shapeDesc.m_contactResponse) {
        makeDataUnique();
        m_data->m_shapeDesc.m_contactResponse = response;
        m_data->m_shapeDesc.m_hashDirty = 1;
        if ((m_physicsFlags & Independent) == 0) {
            markChildrenDirty(m_data->m_shapeDesc);
        }
    }

    if (!force && m_data->m_shapeDesc.m_scale == worldScale && m_data->m_shapeDesc.m_hashDirty == 0) {
        return;
    }
    if (m_body != nullptr && m_data->m_shapeDesc.m_bodyKind != m_bodyKind) {
        const uint8_t inWorld = m_physicsFlags & InWorld;
        destroyBody();
        m_physicsFlags |= inWorld;
    }
    if (!(worldScale == m_data->m_shapeDesc.m_scale)) {
        makeDataUnique();
        m_data->m_shapeDesc.m_scale = worldScale;
        m_data->m_shapeDesc.m_hashDirty = 1;
    }

    // The body keeps using the library shape it has until it is given the new one.
    const Ref<BulletCollisionShape> bodyShape = m_shape;
    BulletShapeCache* cache = shapeCacheService();
    m_shape = Ref<BulletCollisionShape>::adopt(cache != nullptr ? cache->getShape(&m_data->m_shapeDesc) : nullptr);
    if (m_shape != nullptr && !cache->waitForShape(m_shape.get())) {
        m_shape.reset();
    }
    if (m_shape == nullptr) {
        // A body must not outlive the shape it collides with.
        if (m_body != nullptr) {
            const uint8_t inWorld = m_physicsFlags & InWorld;
            destroyBody();
            m_physicsFlags |= inWorld;
        }
        return;
    }
    m_shape->getShape()->setUserPointer(static_cast<BaseObject*>(this));

    if ((m_physicsFlags & Merged) == 0) {
        std::vector<BaseObject*> children;
        for (int32_t i = 0; i < getChildrenCount(); ++i) {
            if (inVariation(getChild(i), getVariation())) {
                children.push_back(getChild(i));
            }
        }
        int merged = 0;
        {
            const ScopedMergePass pass(this);
            for (BaseObject* child : children) {
                merged += mergeChildShapes(child);
            }
        }
        m_data->m_shapeDesc.m_hashDirty = 0;
        if (merged > 0 && force && m_shape != nullptr && m_shape->getShape() != nullptr &&
            m_shape->getShape()->isCompound()) {
            bakeDescription();
            flattenNestedObjects();
            m_physicsFlags |= Merged;
        }
    }

    if (m_shape != nullptr && m_shape->getShape() != nullptr) {
        m_shape->updateRadius();
        const float radius = std::floor(m_shape->getRadius() * 100.0f) / 100.0f;
        if (radius != getRadius()) {
            setRadius(radius);
        }
    }
    updateBodyShape();

    if (ancestor != nullptr) {
        for (BaseObject* object = ancestor; object != nullptr; object = object->getParent()) {
            if (isBulletObject(object)) {
                auto* outer = static_cast<BulletObject*>(object);
                outer->makeDataUnique();
                outer->m_data->m_shapeDesc.m_hashDirty = 1;
            }
        }
    }
}

void BulletObject::updateBodyShape()
{
    if (m_body == nullptr || m_bodyKind == BodySoft || m_shape == nullptr || m_shape->getShape() == nullptr) {
        return;
    }
    btCollisionShape* shape = m_shape->getShape();
    if (m_body->getCollisionShape() == shape) {
        return;
    }
    // Pairs of the old shape hold collision algorithms made for its type.
    BulletWorld* world = worldService();
    btSoftRigidDynamicsWorld* dynamics = world != nullptr ? world->getDynamicsWorld() : nullptr;
    if (dynamics != nullptr && m_body->getBroadphaseHandle() != nullptr) {
        dynamics->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(m_body->getBroadphaseHandle(),
                                                                                 dynamics->getDispatcher());
    }
    m_body->setCollisionShape(shape);
}

void BulletObject::makeCompoundUnique()
{
    btCollisionShape* current = m_shape != nullptr ? m_shape->getShape() : nullptr;
    const bool compound = current != nullptr && current->isCompound();
    if (compound && m_shape->getReferenceCount() == 1) {
        return;
    }
    Ref<BulletCollisionShape> created = Ref<BulletCollisionShape>::adopt(BulletShapeCache::createCompound());
    auto* target = static_cast<btCompoundShape*>(created->getShape());
    if (compound && target != nullptr) {
        // A compound the cache (or a clone) shares is merged into as a private copy, so that no
        // other holder of the description sees this object's parts.
        const auto* source = static_cast<const btCompoundShape*>(current);
        for (int i = 0; i < source->getNumChildShapes(); ++i) {
            target->addChildShape(source->getChildTransform(i), const_cast<btCollisionShape*>(source->getChildShape(i)));
        }
        for (const Ref<BulletCollisionShape>& child : m_shape->getChildren()) {
            created->addChild(child);
        }
        created->updateRadius();
    }
    m_shape = std::move(created);
}

int BulletObject::mergeChildShapes(BaseObject* child)
{
    if (child == nullptr) {
        return 0;
    }
    int count = 0;
    std::vector<BaseObject*> stack{child};
    while (!stack.empty()) {
        BaseObject* node = stack.back();
        stack.pop_back();
        if (isBulletObject(node) && !holdsBulletObject(node)) {
            auto* leaf = static_cast<BulletObject*>(node);
            ++count;
            makeCompoundUnique();

            Quaternion<float> inverse = getTransformedRotation();
            inverse.invert();
            const Quaternion<float> rotation = leaf->getTransformedRotation() * inverse;
            // Relative to this object's unscaled pose: the leaf's shape is already at world scale.
            Matrix<float> unturn;
            unturn.setRotation(inverse);
            const Vector3<float> position =
                unturn.transformVector3x3(leaf->getTransformedPosition() - getTransformedPosition());
            const btTransform transform = toBulletTransform(position, rotation);

            leaf->makeDataUnique();
            leaf->rebuildShape(false);
            BulletCollisionShape* leafShape = leaf->m_shape.get();
            if (leafShape != nullptr && leafShape->getShape() != nullptr && m_shape != nullptr &&
                m_shape->getShape() != nullptr) {
                btCollisionShape* library = leafShape->getShape();
                if (library->isCompound()) {
                    auto* parts = static_cast<btCompoundShape*>(library);
                    std::vector<BulletCollisionShape*> wrappers;
                    for (const Ref<BulletCollisionShape>& part : leafShape->getChildren()) {
                        wrappers.push_back(part.get());
                    }
                    for (int i = 0; i < parts->getNumChildShapes(); ++i) {
                        // Entries pair with the compound's children in order; a part that never
                        // made it into the compound is stepped over.
                        for (BulletCollisionShape*& part : wrappers) {
                            if (part != nullptr && part->getShape() == parts->getChildShape(i)) {
                                BulletCollisionShape* placed = part;
                                part = nullptr;
                                placeMergedShape(placed, transform * parts->getChildTransform(i), leaf);
                                break;
                            }
                        }
                    }
                } else {
                    placeMergedShape(leafShape, transform, leaf);
                }
            }
        }
        for (int32_t i = 0; i < node->getChildrenCount(); ++i) {
            BaseObject* next = node->getChild(i);
            if (inVariation(next, node->getVariation())) {
                stack.push_back(next);
            }
        }
    }
    return count;
}

void BulletObject::placeMergedShape(BulletCollisionShape* part, const btTransform& transform, BulletObject* leaf)
{
    auto* compound = static_cast<btCompoundShape*>(m_shape->getShape());
    btCollisionShape* shape = part->getShape();
    const btVector3 probe = transform * btVector3(kProbeDistance, 0, 0);
    btVector3 newMin, newMax;
    shape->getAabb(transform, newMin, newMax);

    Ref<BulletCollisionShape> held(part);
    MergeIndex* index = t_mergePass != nullptr && t_mergePass->m_owner == this ? &t_mergePass->m_index : nullptr;
    const int found = index != nullptr ? index->find(*compound, shape, probe, newMin, newMax)
                                       : findPlacement(*compound, shape, probe, newMin, newMax);
    if (found >= 0) {
        const int last = compound->getNumChildShapes() - 1;
        const btCollisionShape* moved = compound->getChildShape(last);
        compound->removeChildShapeByIndex(found);
        compound->recalculateLocalAabb();
        if (index != nullptr) {
            index->removed(*compound, found, last, moved);
        }
        m_shape->removeChild(part);
    }
    compound->addChildShape(transform, shape);
    if (index != nullptr) {
        index->added(*compound, shape, probe, newMin, newMax);
    }
    shape->setUserPointer(static_cast<BaseObject*>(leaf));
    m_shape->addChild(std::move(held));
}

void BulletObject::bakeDescription()
{
    makeDataUnique();
    ShapeDesc& desc = m_data->m_shapeDesc;
    // A baked ghost or soft body stays what it was.
    const uint8_t bodyKind = desc.m_bodyKind;
    desc.reset();
    desc.m_kind = ShapeDesc::ShapeCompound;
    desc.m_bodyKind = bodyKind;
    desc.m_hashDirty = 1;
    const auto* compound = static_cast<const btCompoundShape*>(m_shape->getShape());
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        desc.pushChild(describeChild(compound->getChildShape(i), compound->getChildTransform(i)));
    }
}

void BulletObject::flattenNestedObjects()
{
    while (BulletObject* nested = findNestedBulletObject(this, this)) {
        BaseObject* parent = nested->getParent();
        const Ref<BulletObject> held(nested); // while it leaves its parent
        Matrix<float> local;
        local.setRotationScaleTranslate(nested->BaseObject::getRotation(), nested->BaseObject::getScale(),
                                        nested->BaseObject::getPosition());
        while (nested->getChildrenCount() > 0) {
            const Ref<BaseObject> child(nested->getChild(0)); // while it changes parents
            nested->BaseObject::removeChild(child.get());
            parent->addChild(child.get());
            if ((child->getFlags() & OBJECT_FLAG_ALWAYS_COPY) == 0) {
                child->setVariation(nested->getVariation());
            }
            child->setRotationScaleTranslate(child->getRotation() * nested->BaseObject::getRotation(),
                                             child->getScale() * nested->BaseObject::getScale(),
                                             local.transformVector(child->getPosition()));
        }
        parent->removeChild(nested);
    }
}

void BulletObject::releaseSubtree(BaseObject* subtree)
{
    if (subtree == nullptr) {
        return;
    }
    markIndependent(subtree);
    makeDataUnique();
    m_data->m_shapeDesc.m_hashDirty = 1;
}

void BulletObject::removeChild(BaseObject* child)
{
    if (child != nullptr && child->getParent() == this) {
        releaseSubtree(child);
    }
    BaseObject::removeChild(child);
}

} // namespace kz
