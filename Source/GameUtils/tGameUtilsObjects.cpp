/*
 * Helpers that climb or walk a scene-object tree to find, classify, flag and orient objects. Two
 * queries climb to the root and compare name hashes; the visibility setters share one tree walk
 * and differ only in the filter that picks the objects. Physics bodies are gathered into a
 * caller's list, leaving out those nested in other bodies. The look rotations build a side, up and
 * forward axis and turn them into a quaternion. The flag helpers work on plain words, so the
 * caller stores the result of visibilityModeFlags itself.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tObjectKindChecks.h"

#include <cmath>
#include <cstdint>

#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"

namespace {

using objectkinds::isGraphicsKind;
using objectkinds::isRigidBody;

// Built once, on the first call. The root checks compare its hash with that of the root's name.
const kz::HashKey& sceneObjectName()
{
    static const kz::HashKey key("SceneObject");
    return key;
}

// Sets or clears the hide flag on every object of the tree that the filter accepts.
template <typename Filter>
void setHidden(kz::BaseObject* object, bool visible, Filter accept)
{
    objectkinds::forEachInTree(object, [&](kz::BaseObject* o) {
        if (accept(o))
            GameUtils::setHideFlag(o, !visible);
    });
}

// The rotation whose rows are the side, the negated up and the forward axis, turned first by
// the angle about the vertical.
kz::Quaternion<float> rotationOfAxes(const kz::Vector3<float>& side, const kz::Vector3<float>& up,
                                     const kz::Vector3<float>& forward, float angle)
{
    kz::Matrix<float> axes;
    axes.setIdentity();
    // Callers build their up as side x forward, which points down. Negating it makes the three
    // rows a proper rotation; without it they would describe a mirror image.
    const kz::Vector3<float> rows[3] = {side, up * -1.0f, forward};
    for (int r = 0; r < 3; ++r) {
        axes.m[r][0] = rows[r].x;
        axes.m[r][1] = rows[r].y;
        axes.m[r][2] = rows[r].z;
    }
    if (angle == 0.0f)
        return kz::Quaternion<float>::fromMatrix(axes);
    kz::Matrix<float> turn;
    turn.setRotation(kz::Quaternion<float>(0.0f, angle, 0.0f));
    return kz::Quaternion<float>::fromMatrix(turn * axes);
}

} // namespace

// Gives the object itself when it has no parent, and null for null.
kz::BaseObject* GameUtils::getRootObject(kz::BaseObject* object)
{
    while (object != nullptr && object->getParent() != nullptr)
        object = object->getParent();
    return object;
}

// The climb doesn't stop at the first rigid body: each later match replaces the earlier one, so
// the highest wins. The object itself counts too, and the result is null when the chain has none.
kz::BaseObject* GameUtils::findOutermostRigidBody(kz::BaseObject* object)
{
    kz::BaseObject* outermost = nullptr;
    for (kz::BaseObject* o = object; o != nullptr; o = o->getParent())
        if (isRigidBody(o))
            outermost = o;
    return outermost;
}

// Only chains whose root carries the scene name can be bike or rider; a null object or a different
// root counts as a track object.
int GameUtils::classifyObjectChain(kz::BaseObject* object)
{
    const kz::BaseObject* root = getRootObject(object);
    if (root == nullptr || root->getName().getHash() != sceneObjectName().getHash())
        return ChainTrackObject;
    static const kz::HashKey bikeDummy("BikeDummy");
    static const kz::HashKey riderDummy("RiderDummy");
    // The climb starts at the object, so the nearest dummy decides if both names occur in one
    // chain.
    for (const kz::BaseObject* o = object; o != nullptr; o = o->getParent()) {
        const uint32_t name = o->getName().getHash();
        if (name == bikeDummy.getHash())
            return ChainBike;
        if (name == riderDummy.getHash())
            return ChainRider;
    }
    return ChainTrackObject;
}

bool GameUtils::isBaseWorldObject(kz::BaseObject* object)
{
    const kz::BaseObject* root = getRootObject(object);
    return root != nullptr && root->getName().getHash() == sceneObjectName().getHash();
}

void GameUtils::setFlag32(uint32_t& word, bool set, uint32_t mask)
{
    word = set ? (word | mask) : (word & ~mask);
}

// The operands are promoted to int, so ~mask has its upper bits set; the cast cuts the result back
// to 16 bits.
void GameUtils::setFlag16(uint16_t& word, bool set, uint16_t mask)
{
    word = static_cast<uint16_t>(set ? (word | mask) : (word & ~mask));
}

void GameUtils::setRecordFlag(uint32_t* record, bool set, uint32_t mask)
{
    if (record != nullptr)
        setFlag32(*record, set, mask);
}

// The mark is the bounds-valid flag, written on the whole tree without a filter.
void GameUtils::setMarkedRecursive(kz::BaseObject* object, bool marked)
{
    objectkinds::forEachInTree(object, [marked](kz::BaseObject* o) {
        if (marked)
            o->addFlag(kz::OBJECT_FLAG_BOUNDS_VALID);
        else
            o->removeFlag(kz::OBJECT_FLAG_BOUNDS_VALID);
    });
}

int GameUtils::roundToInt(float x)
{
    // std::round is exact (x + 0.5f is not: 0.49999997 would give 1); outside the 32-bit range
    // the result saturates and NaN gives 0, as values from files and data sources may be anything.
    if (!(x == x))
        return 0;
    // INT32_MAX has no exact float. 2147483648.0f is the next one up, and the largest float below
    // it, 2147483520, still fits, so the cast at the end stays in range.
    if (x >= 2147483648.0f)
        return INT32_MAX;
    if (x <= -2147483648.0f)
        return INT32_MIN;
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int>(std::round(x));
}

void GameUtils::setHideFlag(kz::BaseObject* object, bool hidden)
{
    if (hidden)
        object->addFlag(kz::OBJECT_FLAG_HIDE);
    else
        object->removeFlag(kz::OBJECT_FLAG_HIDE);
}

bool GameUtils::isMeshOrBillboardSet(const kz::BaseObject* object)
{
    return isGraphicsKind(object, kz::OBJECT_TYPE_MESH) || isGraphicsKind(object, kz::OBJECT_TYPE_BILLBOARD_SET);
}

// Lights and emitters keep their own hide flag here, so each kind can be switched separately.
void GameUtils::setObjectMeshesVisible(kz::BaseObject* object, bool visible)
{
    setHidden(object, visible, isMeshOrBillboardSet);
}

void GameUtils::setLightsVisible(kz::BaseObject* object, bool visible)
{
    setHidden(object, visible, [](const kz::BaseObject* o) { return isGraphicsKind(o, kz::OBJECT_TYPE_LIGHT); });
}

void GameUtils::setEmittersVisible(kz::BaseObject* object, bool visible)
{
    setHidden(object, visible,
              [](const kz::BaseObject* o) { return isGraphicsKind(o, kz::OBJECT_TYPE_PARTICLE_EMITTER); });
}

void GameUtils::setTreeVisible(kz::BaseObject* object, bool visible)
{
    // Accepting everything also overwrites what the setters for single kinds did before: showing
    // the tree shows lights hidden earlier.
    setHidden(object, visible, [](const kz::BaseObject*) { return true; });
}

// Appends to the list without clearing it and returns how many bodies were added, which is less
// than the number found when some are nested or the list fills up.
int32_t GameUtils::collectPhysicsObjects(kz::BaseObject* object, kz::ObjectList& list, uint32_t variationMask)
{
    if (object == nullptr)
        return 0;
    kz::ObjectList bodies;
    object->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, variationMask);
    const bool queriedIsRoot = object->getParent() == nullptr;
    int32_t added = 0;
    // The capacity test looks at the caller's list, which may already hold entries on entry.
    for (int32_t i = 0; i < bodies.getCount() && list.m_count < kz::ObjectList::kCapacity; ++i) {
        kz::BaseObject* body = bodies[i];
        bool nested = false;
        // The climb goes on above the queried object. A rigid ancestor makes a body nested, except
        // that a rigid root is ignored unless the query began at a root. With rigid root R, child
        // A and grandchild B, a query on R rejects A and B as nested; a query on A rejects B
        // because of A, but not A because of R.
        for (kz::BaseObject* a = body->getParent(); a != nullptr && !nested; a = a->getParent())
            nested = isRigidBody(a) && (queriedIsRoot || a->getParent() != nullptr);
        if (nested)
            continue;
        list.m_objects[list.m_count++] = body;
        ++added;
    }
    return added;
}

kz::Quaternion<float> GameUtils::lookRotation(const kz::Vector3<float>& from, const kz::Vector3<float>& to, float angle)
{
    kz::Vector3<float> forward(1.0f, 0.0f, 0.0f);
    const kz::Vector3<float> direction = to - from;
    // Two equal points have no direction, and a zero vector can't be normalised, so forward stays
    // on +X.
    if (direction.x != 0.0f || direction.y != 0.0f || direction.z != 0.0f)
        forward = direction.getNormalized();
    kz::Vector3<float> up(0.0f, 1.0f, 0.0f);
    // A vertical forward is parallel to the usual up and their cross product would be zero.
    // Looking straight up, (0, 1, 0), takes (-1, 0, 0) as up instead; straight down takes (1, 0,
    // 0).
    if (forward.x == 0.0f && forward.z == 0.0f)
        up = kz::Vector3<float>(-forward.y, 0.0f, 0.0f);
    const kz::Vector3<float> side = up.crossProduct(forward).getNormalized();
    // Squares the up axis with the other two. For forward (1, 0, 0) this gives (0, -1, 0), which
    // rotationOfAxes flips to (0, 1, 0).
    const kz::Vector3<float> newUp = side.crossProduct(forward).getNormalized();
    return rotationOfAxes(side, newUp, forward, angle);
}

kz::Quaternion<float> GameUtils::lookRotationBetween(kz::BaseObject* a, kz::BaseObject* b, float angle)
{
    return lookRotation(a->getTransformedPosition(), b->getTransformedPosition(), angle);
}

kz::Quaternion<float> GameUtils::lookRotationWithUp(kz::BaseObject* a, kz::BaseObject* b, float upX, float upY,
                                                    float upZ)
{
    kz::Vector3<float> forward = b->getTransformedPosition() - a->getTransformedPosition();
    if (forward.x == 0.0f && forward.y == 0.0f && forward.z == 0.0f)
        forward = kz::Vector3<float>(1.0f, 0.0f, 0.0f);
    else
        forward = forward.getNormalized();
    kz::Vector3<float> up(upX, upY, upZ);
    // Compares magnitudes, so an up along forward and one against it both match. Forward has unit
    // length here, so the test expects the same of the given up.
    auto same = [](float p, float q) { return std::fabs(std::fabs(p) - std::fabs(q)) <= 1e-6f; };
    if (same(forward.x, upX) && same(forward.y, upY) && same(forward.z, upZ)) {
        // Replaces the up by the first axis on which it has no component, which is therefore
        // perpendicular to it: (0, 1, 0) becomes (1, 0, 0).
        if (upX == 0.0f)
            up = kz::Vector3<float>(1.0f, 0.0f, 0.0f);
        else if (upY == 0.0f)
            up = kz::Vector3<float>(0.0f, 1.0f, 0.0f);
        else if (upZ == 0.0f)
            up = kz::Vector3<float>(0.0f, 0.0f, 1.0f);
    }
    const kz::Vector3<float> side = up.crossProduct(forward).getNormalized();
    const kz::Vector3<float> newUp = side.crossProduct(forward).getNormalized();
    return rotationOfAxes(side, newUp, forward, 0.0f);
}

// Computes new flags without touching any object. Modes 1 to 3 write a fixed pattern; any other
// mode derives the state from the type, the ghosted flag and the first body.
uint16_t GameUtils::visibilityModeFlags(uint16_t flags, int mode, uint32_t typeId, bool firstBodyPhysicsOff,
                                        bool hasChildren)
{
    const uint16_t cleared = static_cast<uint16_t>(flags & ~kVisibilityModeMask);
    uint16_t result;
    switch (mode) {
    case 1:
        result = static_cast<uint16_t>(cleared + 0x0100);
        break;
    case 2:
        result = static_cast<uint16_t>(cleared + 0x0140);
        break;
    case 3:
        result = static_cast<uint16_t>(flags | kVisibilityModeMask);
        break;
    default: {
        // Starts from the original flags, not from the cleared ones, so bits of the mode mask
        // other than 0x0180 survive in this result.
        const uint16_t physicsOff = static_cast<uint16_t>((flags & ~0x0180) | kTrackFlagPhysicsOff);
        const bool ghosted = (flags & kTrackFlagGhosted) != 0;
        if (typeId == librarytypes::kScalableBlock)
            result = cleared;
        else if (typeId == librarytypes::kGlueObject)
            result = ghosted ? physicsOff : cleared;
        else
            result = firstBodyPhysicsOff || ghosted ? physicsOff : cleared;
        break;
    }
    }
    // Runs after the switch, so a glue object without children gets the physics-off flag in every
    // mode.
    if (typeId == librarytypes::kGlueObject && !hasChildren)
        result = static_cast<uint16_t>(result | kTrackFlagPhysicsOff);
    return result;
}
