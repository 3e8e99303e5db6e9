/*
 * Implements the nodes of the scene tree: transforms, bounds, children, scene membership and
 * binary records. Transform values live in a reference-counted ObjectData that several objects may
 * share, so the setters of its fields first call makeDataUnique. updateTransformMatrix resolves
 * animation sums, converts pending Euler angles, builds the matrices and then descends, because a
 * child multiplies by its parent's finished world matrix. Bounding radii are computed on demand
 * and cached; changes walk up to the root to drop the cached values, unless a per-thread hold
 * postpones that. A parent holds one reference on each child, while m_parent is a plain pointer.
 */
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <algorithm>
#include <vector>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzList.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzAnimationAccumulator.h"
#include "kz/graphics/engine/scene/kzBoundsInvalidationHold.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace kz {

using graphics::engine::AnimationAccumulator;

namespace {

// Installed at start-up, read by destructors on any thread.
std::atomic<BaseObject::ManagedObjectHook> s_managedObjectHook{nullptr};
// Called first in the destructor, for every object; the hook above is called late and only for
// objects flagged as managed.
std::atomic<BaseObject::DestroyedHook> s_destroyedHook{nullptr};

// Bytes of the fixed part of a base record before the identifier text: 20 floats, two hashes and
// the identifier length.
constexpr int kFixedRecordBytes = 20 * 4 + 4 + 4 + 4;

// Tags of the tagged sections that end a base record.
constexpr uint8_t kTagEnd = 0;
// Payload: one byte, followed by a data tree when it is not 0. The tree is read past, not kept.
constexpr uint8_t kTagDataTree = 1;
// Payload: a saved key, read and discarded.
constexpr uint8_t kTagKey = 2;
// Payload: three floats. The section is present only when the writer's Euler flag was set, and
// reading it sets the flag.
constexpr uint8_t kTagEulerAngles = 3;
// The same payload as kTagKey; writeBaseRecord stores an empty key under it in every record.
constexpr uint8_t kTagEmptyKey = 4;

// A text of a base record: int32 length, then the bytes. Any length up to what remains (and up to
// the longest text a key can keep) is accepted.
bool readRecordText(ByteReader& in, std::vector<char>& text)
{
    // The length is checked against the bytes that remain before anything is allocated, so a
    // damaged length cannot ask for a huge buffer.
    if (!in.need(4))
        return false;
    const int32_t length = in.i32();
    if (length < 0 || length > StringBase::kMaxLength || !in.need(length))
        return false;
    // One byte more than the text keeps a terminator: a length of 3 gives a size of 4, and an
    // empty text a size of 1, which setRecordKey relies on.
    text.assign(static_cast<size_t>(length) + 1, '\0');
    return in.bytes(text.data(), length) == length;
}

// A key known only by its hash is written with length 0; setRecordKey then restores it from the
// hash stored separately in the record.
void writeRecordText(ByteWriter& out, const HashKey& key)
{
    const String& name = key.getName();
    const int length = key.hasName() ? name.getLength() : 0;
    out.i32(length).bytes(name.getData(), length);
}

// A key read from a record: from its text when one is stored, else the stored hash alone.
void setRecordKey(HashKey& key, uint32_t storedHash, const std::vector<char>& text)
{
    // A size of 1 is the terminator alone, meaning that no text was stored.
    if (text.size() > 1)
        key.set(text.data(), true);
    else
        key.setHash(storedHash);
}

// Multiplies from the object up to the root: for child c, parent p and root r the result is c * (p
// * r), the same order in which rebuildMatrices combines local and parent matrices.
Quaternion<float> transformedRotationOf(const BaseObject* object)
{
    const BaseObject* parent = object->getParent();
    if (parent == nullptr)
        return object->getRotation();
    return object->getRotation() * transformedRotationOf(parent);
}

// The scale counterpart of transformedRotationOf: own scale times that of every ancestor, without
// reading the world matrix.
Vector3<float> transformedScaleOf(const BaseObject* object)
{
    const BaseObject* parent = object->getParent();
    if (parent == nullptr)
        return object->getScale();
    return object->getScale() * transformedScaleOf(parent);
}

} // namespace

// ---- ObjectData ----

BaseObject::ObjectData::ObjectData()
{
    addRef();
}

BaseObject::ObjectData::~ObjectData()
{
    delete m_accumulator;
}

// The matrix and the accumulator are not carried over: the next rebuildMatrices compares and
// writes the matrix, and getAccumulator creates new sums when asked. The copy starts with one
// reference, which belongs to the caller.
BaseObject::ObjectData* BaseObject::ObjectData::copy() const
{
    ObjectData* data = new ObjectData();
    data->m_position = m_position;
    data->m_rotation = m_rotation;
    data->m_scale = m_scale;
    data->m_name = m_name;
    data->m_eulerAngles = m_eulerAngles;
    data->m_boundingRadius = m_boundingRadius;
    return data;
}

AnimationAccumulator* BaseObject::ObjectData::getAccumulator()
{
    // Created on first use and filled with the current transform at weight 1, so that resolving it
    // without further contributions divides each value by 1 and gives the same transform back.
    if (m_accumulator == nullptr) {
        m_accumulator = new AnimationAccumulator();
        const float values[AnimationAccumulator::CHANNEL_COUNT] = {
            m_position.x, m_position.y, m_position.z,
            m_rotation.x, m_rotation.y, m_rotation.z, m_rotation.w,
            m_scale.x, m_scale.y, m_scale.z};
        for (int i = 0; i < AnimationAccumulator::CHANNEL_COUNT; ++i) {
            m_accumulator->m_values[i] = values[i];
            m_accumulator->m_weights[i] = 1.0f;
        }
    }
    return m_accumulator;
}

// The reference taken on creation is never released, so together with any object's own reference
// the count is at least 2. makeDataUnique therefore always copies this record before a setter
// writes to it.
BaseObject::ObjectData* BaseObject::ObjectData::getDefault()
{
    static ObjectData* const s_default = [] {
        ObjectData* data = new ObjectData(); // the process's reference, never dropped
        data->m_name.set("", true);
        data->m_matrix.setIdentity(); // as its position, rotation and scale give
        return data;
    }();
    return s_default;
}

// ---- Life cycle ----

BaseObject::BaseObject(uint8_t type, uint8_t subType) : m_type(type), m_subType(subType)
{
    addRef();
    // Leaves the new object on the shared default record; its own one is allocated only at the
    // first change.
    BaseObject::reset();
}

// Parts added by derived classes are already destroyed here, so the hooks may use the object as a
// BaseObject only.
BaseObject::~BaseObject()
{
    if (DestroyedHook hook = s_destroyedHook.load(std::memory_order_acquire))
        hook(this);
    // Takes the address out of the held set, or a later releaseAll would clear a flag in freed
    // memory.
    BoundsInvalidationHold::forget(this);
    if (m_data != nullptr) {
        m_data->release();
        m_data = ObjectData::getDefault(); // keeps accessors safe for listeners told below
        m_data->addRef();
    }
    delete m_ownWorldMatrix;
    m_ownWorldMatrix = nullptr;

    if (m_parent != nullptr) {
        BaseObject* parent = m_parent;
        m_parent = nullptr;
        parent->removeChild(this);
    }
    for (int32_t i = 0; i < m_childCount; ++i) {
        BaseObject* child = m_children[i];
        // Cleared before the release: a child destroyed by it would otherwise call removeChild on
        // this half-destroyed parent.
        child->m_parent = nullptr;
        child->release();
    }
    // Runs after parent and children are unlinked, while m_data still points to the default
    // record.
    if ((m_flags & OBJECT_FLAG_MANAGED) != 0) {
        if (ManagedObjectHook hook = s_managedObjectHook.load(std::memory_order_acquire))
            hook(this);
    }

    delete[] m_children;
    m_data->release();
}

// Returns flags, record and parent link to their initial state. Children, radius and identifier
// are untouched, and the former parent is not told.
void BaseObject::reset()
{
    m_flags = 0;
    if (m_data != nullptr) {
        m_data->release();
        m_data = nullptr;
    }
    makeDataUnique();
    m_parent = nullptr;
    delete m_ownWorldMatrix;
    m_ownWorldMatrix = nullptr;
}

void BaseObject::setDestroyedHook(DestroyedHook hook)
{
    // The release store pairs with the acquire load in the destructor, so a thread that sees the
    // hook also sees what was set up before it was installed.
    s_destroyedHook.store(hook, std::memory_order_release);
}

void BaseObject::setManagedObjectHook(ManagedObjectHook hook)
{
    s_managedObjectHook.store(hook, std::memory_order_release);
}

// The base offers no copy, so callers must be ready for null.
BaseObject* BaseObject::clone(bool, uint32_t)
{
    return nullptr;
}

// ---- Record ----

void BaseObject::makeDataUnique()
{
    // Without a record the object joins the shared default one. This is not yet a private record:
    // a second call, finding a count above 1, makes the copy.
    if (m_data == nullptr) {
        m_data = ObjectData::getDefault();
        m_data->addRef();
        return;
    }
    // A count of 1 means this object is the only holder and may write in place.
    if (m_data->getReferenceCount() != 1) {
        // Copy while this object still holds the record: another holder may drop it meanwhile.
        ObjectData* copy = m_data->copy();
        m_data->release();
        m_data = copy;
    }
}

void BaseObject::setName(const HashKey& name)
{
    makeDataUnique();
    m_data->m_name = name;
}

// Every ancestor's radius includes this object's extent, so the walk goes on to the root. Under a
// hold of this thread, graphics objects are only noted in the held set and lose their flag in
// releaseAll; all other types lose it at once.
void BaseObject::invalidateBounds()
{
    BoundsInvalidationHold* hold = BoundsInvalidationHold::current();
    for (BaseObject* object = this; object != nullptr; object = object->m_parent) {
        if (hold != nullptr && object->m_type == OBJECT_TYPE_GRAPHICS)
            BoundsInvalidationHold::hold(object);
        else
            object->m_flags = static_cast<uint16_t>(object->m_flags & ~OBJECT_FLAG_BOUNDS_VALID);
    }
}

void BaseObject::setPosition(const Vector3<float>& position)
{
    makeDataUnique();
    m_data->m_position = position;
    // The object's own extent does not depend on its position, but that of its ancestors does.
    invalidateBounds();
}

void BaseObject::setRotation(const Quaternion<float>& rotation)
{
    makeDataUnique();
    m_data->m_rotation = rotation;
    // With the flag left set, the next transform update would overwrite this rotation with the
    // stored Euler angles.
    removeFlag(OBJECT_FLAG_EULER_ROTATION);
    invalidateBounds();
}

void BaseObject::setScale(const Vector3<float>& scale)
{
    makeDataUnique();
    m_data->m_scale = scale;
    invalidateBounds();
}

void BaseObject::setRotationScaleTranslate(const Quaternion<float>& rotation, const Vector3<float>& scale,
                                           const Vector3<float>& position)
{
    makeDataUnique();
    m_data->m_rotation = rotation;
    m_data->m_scale = scale;
    m_data->m_position = position;
    removeFlag(OBJECT_FLAG_EULER_ROTATION);
    invalidateBounds();
}

// Only stores the angles: the quaternion in the record keeps its old value until
// updateTransformWith converts them.
void BaseObject::setEulerRotation(const Vector3<float>& radians)
{
    makeDataUnique();
    addFlag(OBJECT_FLAG_EULER_ROTATION);
    m_data->m_eulerAngles = radians;
    invalidateBounds();
}

void BaseObject::setRadius(float radius)
{
    // An unchanged radius saves the walk up to the root.
    if (radius == m_radius)
        return;
    m_radius = radius;
    invalidateBounds();
}

float BaseObject::getRadius() const
{
    return m_radius;
}

float BaseObject::getRadiusWithoutScale() const
{
    // m_radius includes the world scale: a radius of 6 under a largest scale of 2 gives 3 here.
    const float scale = getTransformMatrix().getMaxScale();
    // A world matrix not yet built (all zero) has no scale to divide out.
    if (!(scale > 0.0f))
        return m_radius;
    return m_radius / scale;
}

Vector3<float> BaseObject::getTransformedPosition() const
{
    // rebuildMatrices puts the translation in the fourth row. The result is as recent as the last
    // transform update, not the last setPosition.
    const Matrix<float>& world = getTransformMatrix();
    return Vector3<float>(world.m[3][0], world.m[3][1], world.m[3][2]);
}

Quaternion<float> BaseObject::getTransformedRotation() const
{
    // Normalised once at the end, since rounding errors grow with each product along the chain.
    return transformedRotationOf(this).getNormalized();
}

Vector3<float> BaseObject::getTransformedScale() const
{
    return transformedScaleOf(this);
}

Vector3<float> BaseObject::getEulerRotation() const
{
    // The angles last set are returned as they were given; angles derived from a quaternion may be
    // a different triple for the same rotation.
    if ((m_flags & OBJECT_FLAG_EULER_ROTATION) != 0)
        return m_data->m_eulerAngles;
    return m_data->m_rotation.toEuler();
}

// ---- Transform update ----

void BaseObject::updateTransformMatrix()
{
    updateTransformWith(TransformRules{true, true, true});
}

// The order matters: animation may replace the rotation, Euler angles replace the quaternion, and
// only then are the matrices built from the result. An object flagged as not to be transformed
// keeps its matrices, yet its children are still updated against them.
void BaseObject::updateTransformWith(const TransformRules& rules)
{
    if (!rules.testDoNotTransform || (m_flags & OBJECT_FLAG_DO_NOT_TRANSFORM) == 0) {
        resolveAnimation(rules);
        if ((m_flags & OBJECT_FLAG_EULER_ROTATION) != 0) {
            // Other holders of the record may have no Euler flag, so the converted rotation must
            // not reach them.
            makeDataUnique();
            m_data->m_rotation = Quaternion<float>(m_data->m_eulerAngles);
            if (rules.clearEulerAfterConversion)
                removeFlag(OBJECT_FLAG_EULER_ROTATION);
        }
        rebuildMatrices(rules.withScale, rules.extraRotation);
    }
    transformChildren();
}

void BaseObject::resolveAnimation(const TransformRules& rules)
{
    if ((m_flags & OBJECT_FLAG_ANIMATED) == 0)
        return;
    // Deliberately not made unique: every holder of a shared record resolves the same sums.
    AnimationAccumulator* accumulator = m_data->m_accumulator;
    if (accumulator != nullptr) {
        const float* v = accumulator->m_values;
        const float* w = accumulator->m_weights;
        ObjectData& d = *m_data;
        // Each channel is a weighted sum divided by its weight: a sum of 6 with weight 2 gives 3.
        d.m_position = Vector3<float>(v[0] / w[0], v[1] / w[1], v[2] / w[2]);
        d.m_rotation = Quaternion<float>(v[3] / w[3], v[4] / w[4], v[5] / w[5], v[6] / w[6]);
        d.m_scale = Vector3<float>(v[7] / w[7], v[8] / w[8], v[9] / w[9]);
        if (rules.eulerAnimatedRotation && (m_flags & OBJECT_FLAG_EULER_ROTATION) != 0)
            d.m_rotation = Quaternion<float>(v[3], v[4], v[5]);
        else
            d.m_rotation = d.m_rotation.getNormalized();
        // Sums and weights stay in place, so another holder of the record that is flagged as
        // animated gets the same result from them.
        accumulator->m_written = 0;
    }
    // Until the flag is set again, updates skip this step and keep the transform as it was
    // resolved.
    removeFlag(OBJECT_FLAG_ANIMATED);
    if (rules.clearEulerAfterAnimation)
        removeFlag(OBJECT_FLAG_EULER_ROTATION);
}

// A record shared with other objects takes only what changes: holders of one record that compute
// its matrix again write nothing, and the process's default record, which every new object holds
// until it is changed, is never written (an object whose matrix differs from it takes its own).
void BaseObject::rebuildMatrices(bool withScale, const Quaternion<float>* extraRotation)
{
    const ObjectData& d = *m_data;
    // The extra rotation affects the matrices only; the rotation in the record stays as it is.
    const Quaternion<float> q = extraRotation != nullptr ? d.m_rotation * *extraRotation : d.m_rotation;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const Vector3<float> s = withScale ? d.m_scale : Vector3<float>(1.0f, 1.0f, 1.0f);
    const Vector3<float>& p = d.m_position;
    Matrix<float> local;
    float(&m)[4][4] = local.m;
    // The rotation is expanded without normalising it, so a quaternion of length 2 would scale the
    // axes by 4. Each row is multiplied by one scale component: with the identity rotation and
    // scale (2, 1, 1) the diagonal becomes 2, 1, 1.
    m[0][0] = (x * x - y * y - z * z + w * w) * s.x;
    m[0][1] = 2.0f * (x * y - z * w) * s.x;
    m[0][2] = 2.0f * (y * w + x * z) * s.x;
    m[0][3] = 0.0f;
    m[1][0] = 2.0f * (x * y + z * w) * s.y;
    m[1][1] = (w * w + y * y - x * x - z * z) * s.y;
    m[1][2] = 2.0f * (y * z - x * w) * s.y;
    m[1][3] = 0.0f;
    m[2][0] = 2.0f * (x * z - y * w) * s.z;
    m[2][1] = 2.0f * (y * z + x * w) * s.z;
    m[2][2] = (w * w + z * z - x * x - y * y) * s.z;
    m[2][3] = 0.0f;
    m[3][0] = p.x;
    m[3][1] = p.y;
    m[3][2] = p.z;
    m[3][3] = 1.0f;
    // The local matrix depends on record values that all holders share, so it can live in the
    // record, and an equal one needs no write.
    if (!(local == d.m_matrix)) {
        if (m_data == ObjectData::getDefault())
            makeDataUnique();
        m_data->m_matrix = local;
    }

    // The world matrix depends on the parent, which differs between holders of one record, so it
    // is kept in the object itself.
    if (m_parent != nullptr) {
        if (m_ownWorldMatrix == nullptr)
            m_ownWorldMatrix = new Matrix<float>();
        *m_ownWorldMatrix = local * m_parent->getTransformMatrix();
    } else {
        // Without a parent, local and world transform are the same, and a matrix left from a
        // former parent would be out of date.
        delete m_ownWorldMatrix;
        m_ownWorldMatrix = nullptr;
    }
}

void BaseObject::transformChildren()
{
    // Stops the whole subtree: no descendant is reached through this object.
    if ((m_flags & OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN) != 0)
        return;
    for (int32_t i = 0; i < m_childCount; ++i)
        m_children[i]->updateTransformMatrix();
}

void BaseObject::updateChildrenTransformation()
{
    transformChildren();
}

// ---- Bounds ----

namespace {

// A count rather than a flag, so that holds can nest; caching resumes on this thread when the last
// one ends.
thread_local int32_t t_boundsCacheHolds = 0;
thread_local BoundsInvalidationHold* t_boundsInvalidationHold = nullptr;

// The objects held by any thread's BoundsInvalidationHold until the next releaseAll. The count
// lets the bounding radii of a frame without held objects pass without the lock. Never freed:
// objects destroyed at exit still ask it.
struct HeldBounds {
    // Guards the set below, which threads share although the holds themselves are per thread.
    std::mutex lock;
    std::unordered_set<const BaseObject*> objects;
};
HeldBounds& heldBounds()
{
    static HeldBounds* const held = new HeldBounds();
    return *held;
}
std::atomic<int32_t> s_heldBoundsCount{0};

} // namespace

// Holds form a per-thread stack: each remembers the one it replaces and puts it back, so they must
// end in reverse order of creation. Ending a hold does not release the held objects; that is left
// to releaseAll.
BoundsInvalidationHold::BoundsInvalidationHold() : m_outer(t_boundsInvalidationHold)
{
    t_boundsInvalidationHold = this;
}

BoundsInvalidationHold::~BoundsInvalidationHold()
{
    t_boundsInvalidationHold = m_outer;
}

BoundsInvalidationHold* BoundsInvalidationHold::current()
{
    return t_boundsInvalidationHold;
}

void BoundsInvalidationHold::hold(const BaseObject* object)
{
    HeldBounds& held = heldBounds();
    const std::lock_guard<std::mutex> lock(held.lock);
    // An object already in the set changes nothing, so the count is stored only for a new entry.
    if (held.objects.insert(object).second)
        s_heldBoundsCount.store(static_cast<int32_t>(held.objects.size()), std::memory_order_release);
}

bool BoundsInvalidationHold::isHeld(const BaseObject* object)
{
    // With nothing held, the usual case costs one atomic load and no lock.
    if (s_heldBoundsCount.load(std::memory_order_acquire) == 0)
        return false;
    HeldBounds& held = heldBounds();
    const std::lock_guard<std::mutex> lock(held.lock);
    return held.objects.count(object) != 0;
}

void BoundsInvalidationHold::forget(const BaseObject* object)
{
    if (s_heldBoundsCount.load(std::memory_order_acquire) == 0)
        return;
    HeldBounds& held = heldBounds();
    const std::lock_guard<std::mutex> lock(held.lock);
    if (held.objects.erase(object) != 0)
        s_heldBoundsCount.store(static_cast<int32_t>(held.objects.size()), std::memory_order_release);
}

int32_t BoundsInvalidationHold::releaseAll()
{
    if (s_heldBoundsCount.load(std::memory_order_acquire) == 0)
        return 0;
    // The set is emptied under the lock and worked through after it, so other threads wait only
    // for the swap.
    std::unordered_set<const BaseObject*> released;
    {
        HeldBounds& held = heldBounds();
        const std::lock_guard<std::mutex> lock(held.lock);
        released.swap(held.objects);
        s_heldBoundsCount.store(0, std::memory_order_release);
    }
    // These objects are no longer held, so with the flag gone the next getBoundingRadius computes
    // and may cache again. The return value counts the objects, each once however often it was
    // held.
    for (const BaseObject* object : released)
        const_cast<BaseObject*>(object)->removeFlag(OBJECT_FLAG_BOUNDS_VALID);
    return static_cast<int32_t>(released.size());
}

BoundsCacheHold::BoundsCacheHold()
{
    ++t_boundsCacheHolds;
}

BoundsCacheHold::~BoundsCacheHold()
{
    --t_boundsCacheHolds;
}

bool BoundsCacheHold::isHeld()
{
    return t_boundsCacheHolds > 0;
}

// The larger of the object's own radius and the farthest reach of its children. While the object
// is held, the cached value is neither trusted nor replaced, since its flag no longer tells
// whether it is current.
float BaseObject::getBoundingRadius(bool flag)
{
    const bool held = BoundsInvalidationHold::isHeld(this);
    if ((m_flags & OBJECT_FLAG_BOUNDS_VALID) != 0 && !held)
        return m_data->m_boundingRadius;
    const float scale = getTransformMatrix().getMaxScale();
    const float own = getRadiusWithoutScale() * scale;
    const float children = getChildrenBoundingRadius(flag, scale);
    const float result = std::max(own, children);
    // A shared record is never a cache: its other holders may have other extents.
    if (m_data->getReferenceCount() == 1 && !BoundsCacheHold::isHeld() && !held) {
        // The value lives in the record and the flag in the object; they are set together, or the
        // flag would vouch for an old radius.
        m_data->m_boundingRadius = result;
        addFlag(OBJECT_FLAG_BOUNDS_VALID);
    }
    return result;
}

float BaseObject::getChildrenBoundingRadius(bool flag, float scale)
{
    float result = 0.0f;
    for (int32_t i = 0; i < m_childCount; ++i) {
        BaseObject* child = m_children[i];
        // The child's distance is in local units and is scaled here, while its radius is already
        // in world units: a child at (3, 4, 0) with radius 1 under scale 2 reaches 5 * 2 + 1 = 11.
        const float extent = child->getPosition().getLength() * scale + child->getBoundingRadius(flag);
        result = std::max(result, extent);
    }
    return result;
}

// ---- Tree ----

void BaseObject::appendChild(BaseObject* child)
{
    if (m_childCount == m_childCapacity) {
        // Doubling from 1 (1, 2, 4, 8) keeps the copying small when many children are added one by
        // one.
        const int32_t capacity = m_childCapacity > 0 ? m_childCapacity * 2 : 1;
        BaseObject** children = new BaseObject*[capacity];
        std::copy(m_children, m_children + m_childCount, children);
        delete[] m_children;
        m_children = children;
        m_childCapacity = capacity;
    }
    m_children[m_childCount++] = child;
}

// The child must have been taken out of any former parent first: only the link to the new one is
// set here. The parent's reference is added to the caller's, which the caller keeps. Scene
// membership is not passed on.
void BaseObject::addChild(BaseObject* child)
{
    if (child == nullptr)
        return;
    child->addRef();
    child->m_parent = this;
    appendChild(child);
    // Done after linking, so that the walk passes through this object and its ancestors.
    child->invalidateBounds();
}

void BaseObject::removeChild(BaseObject* child)
{
    if (child == nullptr)
        return;
    if (m_octreeItem != nullptr) {
        // Collected first: a listener may change the tree while it is told.
        DynamicArray<BaseObject*> leaving;
        struct Walk {
            static void collect(BaseObject* object, DynamicArray<BaseObject*>& out)
            {
                out.pushBack(object);
                for (int32_t i = 0; i < object->getChildrenCount(); ++i)
                    collect(object->getChild(i), out);
            }
        };
        Walk::collect(child, leaving);
        for (BaseObject* object : leaving)
            sendSceneEvent(m_octreeItem, kSceneEventLeft, object);
    }
    // Done before unlinking, because the walk finds the ancestors through the child's m_parent.
    child->invalidateBounds();

    int32_t index = 0;
    while (index < m_childCount && m_children[index] != child)
        ++index;
    // Not a child of this object: there is no reference to drop.
    if (index == m_childCount)
        return;
    // The later children move up by one, which keeps their order for getNext.
    std::copy(m_children + index + 1, m_children + m_childCount, m_children + index);
    --m_childCount;
    child->m_parent = nullptr;
    // Comes last, since it may destroy the child; with m_parent already null, the child's
    // destructor does not call back here.
    child->release();
}

void BaseObject::removeChildren()
{
    if (m_childCount == 0)
        return;
    // Works on a copy, because removeChild shifts the array that would be walked.
    std::vector<BaseObject*> children(m_children, m_children + m_childCount);
    for (BaseObject* child : children)
        removeChild(child);
}

BaseObject* BaseObject::getNext() const
{
    if (m_parent == nullptr)
        return nullptr;
    // Searches the parent's list, so the cost grows with the number of siblings. The loop stops
    // one short of the end: the last child has no next one.
    for (int32_t i = 0; i + 1 < m_parent->m_childCount; ++i) {
        if (m_parent->m_children[i] == this)
            return m_parent->m_children[i + 1];
    }
    return nullptr;
}

// ---- Scene membership ----

void BaseObject::addToScene(OctreeItem* item)
{
    m_octreeItem = item;
    for (int32_t i = 0; i < m_childCount; ++i)
        m_children[i]->addToScene(item);
    sendSceneEvent(item, kSceneEventEntered, this);
}

// The reverse of addToScene: the object reports leaving before its children do, and to the item it
// was stored with, not the one passed in. An object in no scene sends no event.
void BaseObject::removeFromScene(OctreeItem* item)
{
    if (m_octreeItem != nullptr)
        sendSceneEvent(m_octreeItem, kSceneEventLeft, this);
    for (int32_t i = 0; i < m_childCount; ++i)
        m_children[i]->removeFromScene(item);
    m_octreeItem = nullptr;
}

void BaseObject::octreeItemFlagsChanged(OctreeItem* item)
{
    for (int32_t i = 0; i < m_childCount; ++i)
        m_children[i]->octreeItemFlagsChanged(item);
}

// ---- Per-frame and view hooks ----

void BaseObject::releaseViewData(uint32_t viewKey)
{
    for (int32_t i = 0; i < m_childCount; ++i)
        m_children[i]->releaseViewData(viewKey);
}

// The base has no per-frame work of its own and only passes the time on to its children.
void BaseObject::update(float seconds)
{
    updateChildren(seconds);
}

void BaseObject::updateChildren(float seconds)
{
    for (int32_t i = 0; i < m_childCount; ++i)
        m_children[i]->update(seconds);
}

void BaseObject::setVariation(uint32_t mask)
{
    m_variation = mask;
}

uint8_t BaseObject::getSubType() const
{
    return m_subType;
}

void BaseObject::listProperties(List<String>&)
{
}

// ---- Records ----

bool BaseObject::write(OutputStream& out)
{
    return writeBaseRecord(out);
}

bool BaseObject::read(InputStream& in)
{
    return readBaseRecord(in);
}

// The base has no after-record; true lets the caller go on.
bool BaseObject::writeAfter(OutputStream&)
{
    return true;
}

bool BaseObject::readAfter(InputStream&)
{
    return true;
}

// Writes the fixed part, both key texts, variation and flags, then tagged sections up to the end
// tag. readBaseRecord expects exactly this order, including the unused floats.
bool BaseObject::writeBaseRecord(OutputStream& stream)
{
    // The record is binary only.
    if (!stream.isBinary())
        return false;
    const ObjectData& d = *m_data;
    const float unused[6] = {};
    ByteWriter out(stream);
    out.f32s(unused, 3).vector(d.m_position);
    out.f32s(unused, 6).vector(d.m_scale).quaternion(d.m_rotation).f32(m_radius);
    // The hashes are stored even when a text follows, since they are all that restores a key
    // without one.
    out.u32(m_identifier.getHash()).u32(d.m_name.getHash());
    writeRecordText(out, m_identifier);
    writeRecordText(out, d.m_name);
    out.u32(m_variation).u32(m_flags);
    if ((m_flags & OBJECT_FLAG_EULER_ROTATION) != 0)
        out.u8(kTagEulerAngles).vector(d.m_eulerAngles);
    out.u8(kTagEmptyKey);
    HashKey().save(out);
    out.u8(kTagEnd);
    return out.ok();
}

bool BaseObject::readBaseRecord(InputStream& stream)
{
    // The fields below are read straight into the record, which may still be the shared default
    // one. A false return leaves those already read in place.
    makeDataUnique();
    ObjectData& d = *m_data;
    ByteReader in(stream);
    // Records come from shared files: a position, scale, rotation or radius that is not finite
    // keeps the value the field held, as in the physics records.
    in.setNonFinite(NonFinite::Replace);
    // 92 bytes: 80 for the floats, 8 for the two hashes and 4 for the length that readRecordText
    // reads next.
    if (!in.need(kFixedRecordBytes))
        return false;

    // The three unused floats before the position; the 24 bytes skipped below are the six before
    // the scale.
    in.skip(12);
    in.readVector(d.m_position);
    in.skip(24);
    in.readVector(d.m_scale);
    in.readQuaternion(d.m_rotation);
    in.readF32(m_radius);
    const uint32_t identifierHash = in.u32();
    const uint32_t nameHash = in.u32();

    std::vector<char> text;
    if (!readRecordText(in, text))
        return false;
    setRecordKey(m_identifier, identifierHash, text);
    if (!readRecordText(in, text))
        return false;
    setRecordKey(d.m_name, nameHash, text);

    if (!in.need(8))
        return false;
    const uint32_t variation = in.u32();
    const uint32_t flags = in.u32();
    // A stored 0 is read as all variations.
    m_variation = variation != 0 ? variation : OBJECT_VARIATION_ALL;
    m_flags = static_cast<uint16_t>(flags & 0xFFFF);

    // The end tag is required: a stream that runs out before it makes the read fail.
    for (;;) {
        if (!in.need(1))
            return false;
        const uint8_t tag = in.u8();
        if (tag == kTagEnd)
            break;
        switch (tag) {
        case kTagDataTree: {
            if (!in.need(1))
                return false;
            if (in.u8() != 0) {
                DBLoader loader;
                // Loaded only to move the stream past the tree, whose size is not stored in front
                // of it.
                DBNode* tree = loader.load(in.stream());
                if (tree == nullptr)
                    return false;
                delete tree;
            }
            break;
        }
        case kTagKey:
        case kTagEmptyKey: {
            HashKey discarded;
            if (!discarded.load(in))
                return false;
            break;
        }
        case kTagEulerAngles:
            if (!in.need(12))
                return false;
            in.readVector(d.m_eulerAngles);
            addFlag(OBJECT_FLAG_EULER_ROTATION);
            break;
        default:
            // Unknown tags carry no payload.
            break;
        }
    }
    if (const int replaced = in.replacedCount(); replaced > 0)
        KZ_LOG_WARNING("%d non-finite value(s) in the record replaced by their defaults\n", replaced);
    // The stored flags may carry the writer's valid bit, but the cached radius is not part of the
    // record and has to be computed again.
    removeFlag(OBJECT_FLAG_BOUNDS_VALID);
    return true;
}

} // namespace kz
