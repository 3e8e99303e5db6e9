/*
 * Tests scene objects through their public calls: the shared record with transform and name, the
 * world matrices, the cached bounding radius and the child tree. Many tests set values, call
 * updateTransformMatrix on the root, which carries the change down to the children, and compare
 * the result with a double-precision model or hand-worked numbers. Bounds travel the other way: a
 * changed extent clears the valid flag on the objects above, and the next measurement caches again
 * where the record is not shared. Two tests run a second thread to check that holds leave flags
 * unwritten while it reads them.
 */
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "kz/graphics/engine/scene/kzAnimationAccumulator.h"
#include "kz/graphics/engine/scene/kzBoundsInvalidationHold.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "tests/kz/base/MathTestHelpers.h"

namespace {

using kz::BaseObject;
using kz::graphics::engine::AnimationAccumulator;
using kz::graphics::engine::DummyObject;
using kz::mathtest::quatNear;
using kz::mathtest::vecNear;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

// ---- An independent model of the transform chain, in double precision ----

struct DQuat {
    // Separate from the engine's quaternion, so an error in the engine's products cannot cancel
    // out in the expectation.
    double x, y, z, w;
};

// The Hamilton product, in which x times y gives +z. The order of the factors matters, and the
// chains of turns below rely on it.
DQuat mul(const DQuat& a, const DQuat& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

DQuat toD(const Quat& q)
{
    return {q.x, q.y, q.z, q.w};
}

// The axis must have length 1, since it is not normalised here. A quaternion stores the half
// angle, so a turn by pi gives w = cos(pi / 2) = 0.
DQuat axisTurn(double ax, double ay, double az, double angle)
{
    const double s = std::sin(angle / 2.0);
    return {ax * s, ay * s, az * s, std::cos(angle / 2.0)};
}

// The rotation of Euler angles (a, b, c): Z(-c) X(-b) Y(-a) as a product of axis turns.
DQuat eulerTurn(const Vec3& angles)
{
    // The angles are negated and belong to y, x and z in that order: (0, 0, 0.5) leaves two of the
    // factors at identity and gives a turn of -0.5 about z.
    return mul(mul(axisTurn(0, 0, 1, -angles.z), axisTurn(1, 0, 0, -angles.y)), axisTurn(0, 1, 0, -angles.x));
}

// Row vectors times the rotation rows built from q turn a vector by the conjugate of q.
Vec3 turnByConjugate(const DQuat& q, const Vec3& v)
{
    // Dividing by the length lets callers pass quaternions that are not normalised; a zero
    // quaternion has no direction and must not be passed.
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const DQuat c{-q.x / n, -q.y / n, -q.z / n, q.w / n};
    const DQuat p{v.x, v.y, v.z, 0.0};
    // The vector goes in as a quaternion with w = 0 and comes out of c * p * c^-1 in the same
    // form. With q a quarter turn about z, (1, 0, 0) becomes (0, -1, 0), the opposite way to the
    // turn q itself describes.
    const DQuat r = mul(mul(c, p), DQuat{-c.x, -c.y, -c.z, c.w});
    return Vec3(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.z));
}

// One frame of a chain. Its parts apply in the order scale, rotation, position, which is not the
// order of the fields.
struct LocalTransform {
    DQuat rotation;
    Vec3 scale;
    Vec3 position;
};

// A point of the innermost frame carried out through every frame, innermost first.
Vec3 carry(const std::vector<LocalTransform>& chain, const Vec3& point)
{
    // Each frame scales, then turns, then moves the point; with the move first, the offset would
    // be scaled and turned as well. In a parent of scale 3 at x = 100, the point (1, 2, 3) becomes
    // (103, 6, 9).
    Vec3 p = point;
    for (const LocalTransform& t : chain) {
        p = Vec3(p.x * t.scale.x, p.y * t.scale.y, p.z * t.scale.z);
        p = turnByConjugate(t.rotation, p);
        p = p + t.position;
    }
    return p;
}

::testing::AssertionResult worldMatches(const BaseObject& object, const std::vector<LocalTransform>& chain)
{
    // The origin shows the translation alone, the three unit points add one matrix row each, and
    // the last point mixes all rows with uneven factors.
    const Vec3 points[] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(-2.5f, 0.75f, 4)};
    for (const Vec3& p : points) {
        const Vec3 expected = carry(chain, p);
        const Vec3 actual = object.getTransformMatrix().transformVector(p);
        ::testing::AssertionResult near = vecNear(actual, expected, 2e-4f);
        if (!near)
            return near << " for point (" << p.x << ", " << p.y << ", " << p.z << ")";
    }
    return ::testing::AssertionSuccess();
}

// Plain graphics kind without overrides of the transform update.
class PlainObject : public kz::graphics::GraphicsObject {
public:
    PlainObject() : GraphicsObject(kz::OBJECT_TYPE_CAMERA) {}
};

// Holds the creator's reference and releases it at the end of the test.
template <class T>
struct Owned {
    // Owned releases instead of deleting, so an object that a parent still refers to lives on. It
    // must not be copied: two copies would release the same reference twice.
    T* object = new T();
    ~Owned() { object->release(); }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
};

// ---- Construction and the shared record ----

TEST(BaseObjectTest, NewObjectHoldsTheCreatorsReferenceAndTheDefaultRecord)
{
    Owned<PlainObject> a;
    Owned<PlainObject> b;
    EXPECT_EQ(a->getReferenceCount(), 1);
    EXPECT_EQ(a->getType(), kz::OBJECT_TYPE_GRAPHICS);
    EXPECT_EQ(a->getSubType(), kz::OBJECT_TYPE_CAMERA);
    EXPECT_EQ(a->getVariation(), 0x3FFFFFFFu);
    EXPECT_EQ(a->getFlags(), 0);
    EXPECT_EQ(a->getRadius(), 0.0f);
    EXPECT_EQ(a->getUserValue(), 0.0f);
    EXPECT_EQ(a->getData(), BaseObject::ObjectData::getDefault());
    // New objects do not get a record each: both point at the one default record, so a setter that
    // changes a value must first give its object a record of its own.
    EXPECT_EQ(a->getData(), b->getData());
    EXPECT_EQ(a->getPosition(), Vec3(0, 0, 0));
    EXPECT_EQ(a->getRotation(), Quat(0, 0, 0, 1));
    EXPECT_EQ(a->getScale(), Vec3(1, 1, 1));
    // A root's world matrix is the record's own matrix.
    EXPECT_EQ(&a->getTransformMatrix(), &a->getData()->m_matrix);
}

TEST(BaseObjectTest, SettersSplitASharedRecordAndLeaveTheOtherHolderAlone)
{
    Owned<PlainObject> a;
    Owned<PlainObject> b;
    a->setPosition(Vec3(1, 2, 3));
    a->setName(kz::HashKey("shared", true));
    b->copyFrom(*a); // b now shares a's record
    BaseObject::ObjectData* shared = a->getData();
    ASSERT_EQ(b->getData(), shared);
    EXPECT_EQ(shared->getReferenceCount(), 2);
    // The accessors are plain field reads of the shared record.
    EXPECT_EQ(&a->getPosition(), &b->getPosition());
    EXPECT_EQ(&a->getName(), &b->getName());

    struct Setter {
        const char* what;
        void (*apply)(BaseObject&);
    };
    const Setter setters[] = {
        {"setPosition", [](BaseObject& o) { o.setPosition(Vec3(7, 8, 9)); }},
        {"setRotation", [](BaseObject& o) { o.setRotation(Quat(0, 1, 0, 0)); }},
        {"setScale", [](BaseObject& o) { o.setScale(Vec3(2, 2, 2)); }},
        {"setRotationScaleTranslate",
         [](BaseObject& o) { o.setRotationScaleTranslate(Quat(0, 0, 1, 0), Vec3(3, 3, 3), Vec3(4, 4, 4)); }},
        {"setEulerRotation", [](BaseObject& o) { o.setEulerRotation(Vec3(0.1f, 0.2f, 0.3f)); }},
        {"setName", [](BaseObject& o) { o.setName(kz::HashKey("other", true)); }},
    };
    for (const Setter& setter : setters) {
        Owned<PlainObject> holder;
        Owned<PlainObject> writer;
        holder->copyFrom(*a);
        writer->copyFrom(*a);
        // With a, b, holder and writer the count is 4 here. The setter moves the writer to its own
        // record and leaves 3.
        const int before = shared->getReferenceCount();
        setter.apply(*writer);
        EXPECT_NE(writer->getData(), shared) << setter.what;
        EXPECT_EQ(writer->getData()->getReferenceCount(), 1) << setter.what;
        EXPECT_EQ(shared->getReferenceCount(), before - 1) << setter.what;
        EXPECT_EQ(holder->getData(), shared) << setter.what;
        EXPECT_EQ(holder->getPosition(), Vec3(1, 2, 3)) << setter.what;
        EXPECT_EQ(holder->getName().getHash(), kz::hashString("shared")) << setter.what;
    }

    // The copy carries the transform, name with its text and Euler angles, not the matrix.
    Owned<PlainObject> source;
    source->setRotationScaleTranslate(Quat(0.5f, 0.5f, 0.5f, 0.5f), Vec3(2, 3, 4), Vec3(5, 6, 7));
    source->setEulerRotation(Vec3(0.4f, 0.5f, 0.6f));
    source->setName(kz::HashKey("wheel", true));
    // Builds the source's matrix, so that the default matrix found in the copy's record shows that
    // it was left out, not that it had never been made.
    source->updateTransformMatrix();
    Owned<PlainObject> copy;
    copy->copyFrom(*source);
    copy->setRadius(1.0f); // radius is not in the record: stays shared
    EXPECT_EQ(copy->getData(), source->getData());
    copy->setUserValue(2.0f);
    copy->makeDataUnique();
    const BaseObject::ObjectData& d = *copy->getData();
    EXPECT_NE(&d, source->getData());
    EXPECT_EQ(d.m_position, Vec3(5, 6, 7));
    EXPECT_EQ(d.m_scale, Vec3(2, 3, 4));
    EXPECT_EQ(d.m_eulerAngles, Vec3(0.4f, 0.5f, 0.6f));
    EXPECT_EQ(d.m_name.getName(), "wheel");
    EXPECT_EQ(d.m_matrix, kz::Matrix<float>());
    EXPECT_EQ(d.m_accumulator, nullptr);
}

TEST(BaseObjectTest, AChildReportsItsLocalPositionWhateverTheParent)
{
    Owned<DummyObject> parent;
    DummyObject* child = new DummyObject();
    parent->addChild(child);
    // addChild took a reference of its own, so the creator's can go; from here the child lives as
    // long as the parent keeps it.
    child->release();
    parent->setPosition(Vec3(100, 0, 0));
    parent->setScale(Vec3(3, 3, 3));
    child->setPosition(Vec3(1, 2, 3));
    parent->updateTransformMatrix();
    EXPECT_EQ(child->getPosition(), Vec3(1, 2, 3));
    // Scale comes before translation: 100 + 3 * 1 = 103, 3 * 2 = 6 and 3 * 3 = 9, while
    // getPosition still gives the local values.
    EXPECT_TRUE(vecNear(child->getTransformedPosition(), Vec3(103, 6, 9), 1e-4f));
}

// ---- World matrices ----

TEST(BaseObjectTest, WorldMatricesMatchAnIndependentChain)
{
    // The cases build up: no turn at all, turns in two frames, uneven scales that make the order
    // of scale and rotation visible, and at last a child given by Euler angles.
    struct Case {
        const char* what;
        Quat rootRotation;
        Vec3 rootScale;
        Vec3 childEuler; // used when useEuler
        bool useEuler;
        Quat childRotation;
        Vec3 childScale;
    };
    const Case cases[] = {
        {"identity scale", Quat(0, 0, 0, 1), Vec3(1, 1, 1), Vec3(), false, Quat(0, 0, 0, 1), Vec3(1, 1, 1)},
        {"turned root", kz::Quaternion<float>(Vec3(0, 1, 0), 0.7f), Vec3(1, 1, 1), Vec3(), false,
         kz::Quaternion<float>(Vec3(1, 0, 0), -1.1f), Vec3(1, 1, 1)},
        {"non-uniform scale", kz::Quaternion<float>(Vec3(0.6f, 0.8f, 0), 2.0f), Vec3(2, 0.5f, 3), Vec3(), false,
         kz::Quaternion<float>(Vec3(0, 0, 1), 0.3f), Vec3(1.5f, 1, 0.25f)},
        {"euler child", kz::Quaternion<float>(Vec3(0, 0, 1), -0.4f), Vec3(1, 2, 1), Vec3(0.3f, -1.2f, 2.1f), true,
         Quat(0, 0, 0, 1), Vec3(0.5f, 0.5f, 0.5f)},
    };
    for (const Case& c : cases) {
        Owned<DummyObject> root;
        DummyObject* child = new DummyObject();
        DummyObject* grandchild = new DummyObject();
        root->addChild(child);
        child->addChild(grandchild);
        child->release();
        grandchild->release();

        root->setRotationScaleTranslate(c.rootRotation, c.rootScale, Vec3(10, -5, 2));
        child->setRotation(c.childRotation);
        child->setScale(c.childScale);
        child->setPosition(Vec3(1, 2, 3));
        if (c.useEuler)
            child->setEulerRotation(c.childEuler);
        grandchild->setPosition(Vec3(0, 0, -4));
        root->updateTransformMatrix();

        const LocalTransform rootT{toD(c.rootRotation), c.rootScale, Vec3(10, -5, 2)};
        const DQuat childTurn = c.useEuler ? eulerTurn(c.childEuler) : toD(c.childRotation);
        const LocalTransform childT{childTurn, c.childScale, Vec3(1, 2, 3)};
        const LocalTransform grandT{DQuat{0, 0, 0, 1}, Vec3(1, 1, 1), Vec3(0, 0, -4)};
        EXPECT_TRUE(worldMatches(*root, {rootT})) << c.what;
        EXPECT_TRUE(worldMatches(*child, {childT, rootT})) << c.what;
        EXPECT_TRUE(worldMatches(*grandchild, {grandT, childT, rootT})) << c.what;
        // A root's world matrix is its record's; children have their own.
        EXPECT_EQ(&root->getTransformMatrix(), &root->getData()->m_matrix) << c.what;
        EXPECT_NE(&child->getTransformMatrix(), &child->getData()->m_matrix) << c.what;
        if (c.useEuler) {
            // The Euler flag stays and the quaternion is rebuilt from the angles.
            EXPECT_TRUE(child->getFlags() & kz::OBJECT_FLAG_EULER_ROTATION);
            const DQuat e = eulerTurn(c.childEuler);
            EXPECT_TRUE(quatNear(child->getRotation(), Quat(float(e.x), float(e.y), float(e.z), float(e.w)), 1e-5f));
            EXPECT_EQ(child->getEulerRotation(), c.childEuler);
        }
    }
}

// The Euler flag records which form of rotation counts. setRotation clears it and setEulerRotation
// sets it, and the update then keeps the quaternion or rebuilds it from the angles. Both orders
// are tried on one object, so a value left from the first round would show in the second.
TEST(BaseObjectTest, LastRotationSetterWins)
{
    Owned<DummyObject> object;
    const Quat quarter = kz::Quaternion<float>(Vec3(0, 0, 1), 1.5707964f);
    object->setEulerRotation(Vec3(0.5f, 0, 0));
    object->setRotation(quarter);
    EXPECT_FALSE(object->getFlags() & kz::OBJECT_FLAG_EULER_ROTATION);
    object->updateTransformMatrix();
    EXPECT_EQ(object->getRotation(), quarter);

    object->setRotation(quarter);
    object->setEulerRotation(Vec3(0.5f, 0, 0));
    object->updateTransformMatrix();
    const DQuat e = eulerTurn(Vec3(0.5f, 0, 0));
    EXPECT_TRUE(quatNear(object->getRotation(), Quat(float(e.x), float(e.y), float(e.z), float(e.w)), 1e-6f));
}

TEST(BaseObjectTest, DoNotTransformFlagsKeepMatrices)
{
    // Base rule: the flagged root keeps its matrix, its children are rebuilt from it.
    {
        Owned<PlainObject> root;
        PlainObject* child = new PlainObject();
        root->addChild(child);
        child->release();
        root->setPosition(Vec3(1, 0, 0));
        child->setPosition(Vec3(0, 1, 0));
        root->updateTransformMatrix();
        // A copy, not a reference: the root's matrix is part of its record, and a reference would
        // show the later state on both sides of the comparison.
        const kz::Matrix<float> rootBefore = root->getTransformMatrix();

        root->addFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM);
        root->setPosition(Vec3(50, 0, 0));
        child->setPosition(Vec3(0, 7, 0));
        root->updateTransformMatrix();
        EXPECT_EQ(root->getTransformMatrix(), rootBefore);
        // The child is built on the matrix the root kept, which gives x = 1 and y = 7; had the
        // root moved, x would be 50.
        EXPECT_TRUE(vecNear(child->getTransformedPosition(), Vec3(1, 7, 0), 1e-6f));
    }
    // The dummy kind does not test the flag.
    {
        Owned<DummyObject> root;
        root->addFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM);
        root->setPosition(Vec3(50, 0, 0));
        root->updateTransformMatrix();
        EXPECT_TRUE(vecNear(root->getTransformedPosition(), Vec3(50, 0, 0), 0));
    }
    // Children are left alone below OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN.
    {
        Owned<DummyObject> root;
        DummyObject* child = new DummyObject();
        root->addChild(child);
        child->release();
        child->setPosition(Vec3(0, 1, 0));
        root->updateTransformMatrix();
        root->addFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN);
        root->setPosition(Vec3(5, 0, 0));
        root->updateTransformMatrix();
        EXPECT_TRUE(vecNear(root->getTransformedPosition(), Vec3(5, 0, 0), 0));
        EXPECT_TRUE(vecNear(child->getTransformedPosition(), Vec3(0, 1, 0), 0));
        root->updateChildrenTransformation(); // also honours the flag
        EXPECT_TRUE(vecNear(child->getTransformedPosition(), Vec3(0, 1, 0), 0));
        // With the flag gone, the same call catches up with the root's move: x = 5 + 0 and y = 0 +
        // 1.
        root->removeFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN);
        root->updateChildrenTransformation();
        EXPECT_TRUE(vecNear(child->getTransformedPosition(), Vec3(5, 1, 0), 0));
    }
}

TEST(BaseObjectTest, AnimatedValuesAreResolvedByTheUpdate)
{
    struct Case {
        const char* what;
        bool dummy;
        bool euler;
        Quat expectedRotation;
        // Compared with the whole flags word, so the animated flag must be gone after the update
        // as well.
        uint16_t flagsAfter;
    };
    // Sums with weights 2: position (2, 4, 6) -> (1, 2, 3); rotation sums (0, 0, 0.5, 0.5).
    const DQuat fromSums = eulerTurn(Vec3(0, 0, 0.5f));
    const DQuat fromAngles = eulerTurn(Vec3(0.25f, 0, 0));
    // Normalising (0, 0, 0.5, 0.5) gives sqrt(0.5) for z and w. For a quaternion the weight of 2
    // cancels out.
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {"base, quaternion", false, false, Quat(0, 0, h, h), 0},
        {"base, Euler flag: angles from the sums", false, true,
         Quat(float(fromSums.x), float(fromSums.y), float(fromSums.z), float(fromSums.w)), 0},
        {"dummy, quaternion", true, false, Quat(0, 0, h, h), 0},
        {"dummy, Euler flag kept: the record's angles win", true, true,
         Quat(float(fromAngles.x), float(fromAngles.y), float(fromAngles.z), float(fromAngles.w)),
         kz::OBJECT_FLAG_EULER_ROTATION},
    };
    for (const Case& c : cases) {
        BaseObject* object = c.dummy ? static_cast<BaseObject*>(new DummyObject()) : new PlainObject();
        if (c.euler)
            object->setEulerRotation(Vec3(0.25f, 0, 0));
        // Has to come before getAccumulator: a fresh object still reads the default record, and an
        // accumulator put there would be shared by each object that reads it.
        object->makeDataUnique();
        AnimationAccumulator* accumulator = object->getData()->getAccumulator();
        // Position takes channels 0 to 2, rotation 3 to 6 and scale 7 to 9. The scale comes out as
        // 4 / 2 = 2. In the base kind's Euler case the first three rotation sums are expected as
        // angles as they stand, hence 0.5 and not 0.25.
        const float sums[] = {2, 4, 6, 0, 0, 0.5f, 0.5f, 4, 4, 4};
        for (int i = 0; i < AnimationAccumulator::CHANNEL_COUNT; ++i) {
            accumulator->m_values[i] = sums[i];
            accumulator->m_weights[i] = 2;
        }
        // The ten low bits, one for each channel, mark all the sums as written.
        accumulator->m_written = 0x3FF;
        object->addFlag(kz::OBJECT_FLAG_ANIMATED);
        object->updateTransformMatrix();
        EXPECT_EQ(object->getPosition(), Vec3(1, 2, 3)) << c.what;
        EXPECT_EQ(object->getScale(), Vec3(2, 2, 2)) << c.what;
        EXPECT_TRUE(quatNear(object->getRotation(), c.expectedRotation, 1e-6f)) << c.what;
        EXPECT_EQ(object->getFlags(), c.flagsAfter) << c.what;
        // The update uses the sums up, so the next round starts with no channel marked.
        EXPECT_EQ(accumulator->m_written, 0) << c.what;
        EXPECT_TRUE(vecNear(object->getTransformedPosition(), Vec3(1, 2, 3), 0)) << c.what;
        object->release();
    }
}

TEST(BaseObjectTest, TransformedRotationAndScaleComposeFromTheRoot)
{
    Owned<DummyObject> root;
    DummyObject* child = new DummyObject();
    DummyObject* leaf = new DummyObject();
    root->addChild(child);
    child->addChild(leaf);
    child->release();
    leaf->release();
    const Quat r0 = kz::Quaternion<float>(Vec3(0, 1, 0), 0.4f);
    const Quat r1 = kz::Quaternion<float>(Vec3(1, 0, 0), 1.3f);
    const Quat r2 = Quat(0, 0, 0.5f, 0.5f); // not normalised
    root->setRotation(r0);
    child->setRotation(r1);
    leaf->setRotation(r2);
    root->setScale(Vec3(2, 3, 4));
    child->setScale(Vec3(0.5f, 2, 1));
    leaf->setScale(Vec3(3, 1, 0.25f));

    // The leaf's turn stands on the left and the root's on the right. Turns about different axes
    // do not commute, so another order would fail.
    const DQuat expected = mul(toD(r2), mul(toD(r1), toD(r0)));
    const double n = std::sqrt(expected.x * expected.x + expected.y * expected.y + expected.z * expected.z +
                               expected.w * expected.w);
    EXPECT_TRUE(quatNear(leaf->getTransformedRotation(),
                         Quat(float(expected.x / n), float(expected.y / n), float(expected.z / n),
                              float(expected.w / n)),
                         1e-6f));
    // The scales multiply component by component, whatever the rotations: 2 * 0.5 * 3 = 3, 3 * 2 *
    // 1 = 6 and 4 * 1 * 0.25 = 1.
    EXPECT_EQ(leaf->getTransformedScale(), Vec3(3, 6, 1));
    EXPECT_TRUE(quatNear(root->getTransformedRotation(), r0.getNormalized(), 0));
    Owned<DummyObject> lone;
    lone->setRotation(Quat(0, 0, 0, 3));
    EXPECT_EQ(lone->getTransformedRotation(), Quat(0, 0, 0, 1));
}

// ---- Bounds ----

TEST(BaseObjectTest, BoundingRadiusIsCachedInAnUnsharedRecordAndInvalidatedUpwards)
{
    Owned<DummyObject> root;
    DummyObject* child = new DummyObject();
    DummyObject* leaf = new DummyObject();
    root->addChild(child);
    child->addChild(leaf);
    child->release();
    leaf->release();
    // The root's scale stretches the distances between the objects below it but not their radii,
    // which are added as they are; the worked sums further down show both.
    root->setScale(Vec3(2, 2, 2));
    root->setRadius(2.0f);
    child->setPosition(Vec3(3, 0, 4)); // length 5
    child->setRadius(1.0f);
    leaf->setPosition(Vec3(0, 1, 0));
    leaf->setRadius(0.5f);
    root->updateTransformMatrix();

    // child: max(1, 1 * 2 + 0.5) = 2.5; root: max(2, 5 * 2 + 2.5) = 12.5
    EXPECT_FLOAT_EQ(root->getBoundingRadius(false), 12.5f);
    EXPECT_TRUE(root->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
    EXPECT_TRUE(child->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
    EXPECT_FLOAT_EQ(root->getData()->m_boundingRadius, 12.5f);

    // Unchanged radius: no invalidation; a new one invalidates the leaf and everything above it.
    leaf->setRadius(0.5f);
    EXPECT_TRUE(root->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
    leaf->setRadius(4.0f);
    EXPECT_FALSE(root->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
    EXPECT_FALSE(child->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
    // Only the leaf's part has changed: the child's bound becomes 2 + 4 = 6 and the root's 10 + 6
    // = 16.
    EXPECT_FLOAT_EQ(root->getBoundingRadius(false), 5 * 2 + (1 * 2 + 4.0f));

    // Every setter invalidates the chain as well.
    leaf->setPosition(Vec3(0, 2, 0));
    EXPECT_FALSE(root->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
    // Fills the caches again, so that the flags found cleared after removeChild are known to have
    // been set before it.
    root->getBoundingRadius(false);

    // removeChild of an object that is not a child still invalidates that object's chain.
    root->removeChild(leaf);
    // The leaf is a grandchild of the root, so the root has nothing to take out and the child
    // keeps it.
    EXPECT_EQ(child->getChildrenCount(), 1);
    EXPECT_FALSE(child->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
    EXPECT_FALSE(root->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
}

TEST(BaseObjectTest, ASharedRecordIsNeverUsedAsABoundsCache)
{
    Owned<DummyObject> a;
    Owned<DummyObject> b;
    a->setRadius(3.0f);
    b->setRadius(7.0f);
    a->updateTransformMatrix(); // the default record's matrix stands: nothing is written
    EXPECT_EQ(a->getData(), b->getData());
    EXPECT_FLOAT_EQ(a->getBoundingRadius(false), 3.0f);
    // Had the call on `a` cached its radius in the common record, 3 could come back here.
    EXPECT_FLOAT_EQ(b->getBoundingRadius(false), 7.0f);
    EXPECT_FALSE(a->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
    EXPECT_FALSE(b->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
    a->setRadius(4.0f);
    EXPECT_FLOAT_EQ(a->getBoundingRadius(false), 4.0f);
}

// Every new object reads the default record, so a transform that would change its matrix gives the
// object a record of its own instead (an object turned by an extra rotation, as a bone is, wrote its
// matrix into every other new object's); holders whose matrix stands write nothing, as another row
// may read the record meanwhile.
TEST(BaseObjectTest, ATransformWritesTheDefaultRecordNever)
{
    struct Turned : PlainObject {
        void rebuildTurned(const Quat& turn) { rebuildMatrices(true, &turn); }
    };
    BaseObject::ObjectData* standard = BaseObject::ObjectData::getDefault();
    kz::Matrix<float> identity;
    identity.setIdentity();
    Owned<Turned> turned;
    Owned<PlainObject> other;
    // The computed matrix equals the one in the record, so neither a write nor a record of its own
    // is needed.
    turned->updateTransformMatrix();
    EXPECT_EQ(turned->getData(), standard) << "the identity stands";
    // A half turn about y flips x and z. The matrix can no longer be the default one, so the
    // object has to leave the shared record before it is written.
    turned->rebuildTurned(Quat(0, 1, 0, 0));
    EXPECT_NE(turned->getData(), standard);
    EXPECT_EQ(turned->getData()->getReferenceCount(), 1);
    EXPECT_NE(turned->getTransformMatrix(), identity);
    EXPECT_EQ(standard->m_matrix, identity);
    EXPECT_EQ(other->getData(), standard);
    EXPECT_EQ(other->getTransformMatrix(), identity);
}

// A row that measures objects another row walks: under a hold the radius is found as it would be
// cached, while the flags the other row reads (and the record) stay as they stand. The hold is the
// calling thread's only.
TEST(BaseObjectTest, UnderABoundsCacheHoldTheRadiusIsFoundAndNothingIsWritten)
{
    Owned<DummyObject> root;
    DummyObject* child = new DummyObject();
    root->addChild(child);
    child->release();
    root->setScale(Vec3(2, 2, 2));
    root->setRadius(2.0f);
    child->setPosition(Vec3(3, 0, 4)); // length 5
    child->setRadius(1.0f);
    root->updateTransformMatrix();
    // Taken before the hold. The valid flag is not set yet, so an ordinary measurement would
    // change the root's flags.
    const uint16_t rootFlags = root->getFlags();
    const uint16_t childFlags = child->getFlags();
    ASSERT_FALSE(rootFlags & kz::OBJECT_FLAG_BOUNDS_VALID);
    {
        // The walking row reads the flags all the while; a write here would be a race.
        std::atomic<bool> measuring{true};
        // A plain int is enough: only the walker writes it, and the test reads it after the join.
        int changed = 0;
        // Use EXPECT and not ASSERT until the join: leaving the scope with a thread that has not
        // been joined ends the whole program.
        std::thread walker([&] {
            while (measuring.load(std::memory_order_acquire))
                changed += root->getFlags() != rootFlags || child->getFlags() != childFlags ? 1 : 0;
        });
        const kz::BoundsCacheHold hold;
        {
            const kz::BoundsCacheHold nested;
        }
        EXPECT_TRUE(kz::BoundsCacheHold::isHeld()) << "holds nest";
        // By the rule of the cached radius this is 5 * 2 + 1 = 11, more than the root's own 2.
        const float measured = root->getBoundingRadius(false);
        EXPECT_GT(measured, 10.0f) << "the child 5 away at scale 2";
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(root->getBoundingRadius(false), measured);
        measuring.store(false, std::memory_order_release);
        walker.join();
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(root->getFlags(), rootFlags);
        EXPECT_EQ(child->getFlags(), childFlags);
        EXPECT_FLOAT_EQ(root->getData()->m_boundingRadius, 0.0f);
        // Another thread without a hold of its own fills the cache.
        std::thread([&] { EXPECT_EQ(root->getBoundingRadius(false), measured) << "the same radius, cached"; }).join();
        // The walker was joined before the second thread started, so this write to the flags meets
        // no reader.
        EXPECT_TRUE(root->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
        EXPECT_EQ(root->getData()->m_boundingRadius, measured);
        // A cached radius is still used under the hold.
        EXPECT_EQ(root->getBoundingRadius(false), measured);
    }
    EXPECT_FALSE(kz::BoundsCacheHold::isHeld());
}

// A row that changes an extent below objects another row walks: under a hold the graphics objects
// above keep their flags word, the others lose their flag at once, and a radius measured meanwhile
// is the new one. The release, between frames, invalidates them; an object deleted while held is
// forgotten.
TEST(BaseObjectTest, UnderABoundsInvalidationHoldTheGraphicsObjectsAboveKeepTheirFlagsUntilTheRelease)
{
    Owned<DummyObject> root;
    // The body is of the physics type, which the hold does not cover: its own flag is cleared at
    // once, and only the graphics object above it is held back.
    auto* body = new BaseObject(kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET);
    root->addChild(body);
    body->release();
    body->setPosition(Vec3(3, 0, 4)); // length 5
    body->setRadius(1.0f);
    // No setter has given the root a record of its own yet, and a shared one is not used as a
    // cache; without this call the valid flag checked below would not be set.
    root->makeDataUnique();
    root->updateTransformMatrix();
    // Fills the cache with 5 + 1 = 6, the value that must still stand in the record while the new
    // radius is measured.
    const float before = root->getBoundingRadius(false);
    EXPECT_FLOAT_EQ(before, 6.0f);
    const uint16_t rootFlags = root->getFlags();
    ASSERT_TRUE(rootFlags & kz::OBJECT_FLAG_BOUNDS_VALID);
    ASSERT_TRUE(body->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
    {
        // The walking row reads the root's flags all the while; a write here would be a race.
        std::atomic<bool> walking{true};
        int changed = 0;
        std::thread walker([&] {
            while (walking.load(std::memory_order_acquire))
                changed += root->getFlags() != rootFlags ? 1 : 0;
        });
        {
            // The hold covers only the change to the radius. Its end does not let go of the root,
            // which stays held until releaseAll.
            const kz::BoundsInvalidationHold hold;
            body->setRadius(3.0f);
        }
        EXPECT_FALSE(body->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID) << "not a graphics object";
        EXPECT_TRUE(kz::BoundsInvalidationHold::isHeld(root.object));
        // The root's valid flag is still set with the old 6 behind it, so a held object must not
        // answer from its cache: the new radius is 5 + 3 = 8.
        for (int i = 0; i < 100; ++i)
            EXPECT_FLOAT_EQ(root->getBoundingRadius(false), 8.0f) << "measured afresh";
        walking.store(false, std::memory_order_release);
        walker.join();
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(root->getFlags(), rootFlags) << "nothing cached while held";
        EXPECT_FLOAT_EQ(root->getData()->m_boundingRadius, before);
    }
    // Returns the number of objects it invalidated: the root alone, as the body lost its flag
    // earlier. It writes flags, so it comes after the walker has been joined.
    EXPECT_EQ(kz::BoundsInvalidationHold::releaseAll(), 1);
    EXPECT_FALSE(kz::BoundsInvalidationHold::isHeld(root.object));
    EXPECT_FALSE(root->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
    EXPECT_FLOAT_EQ(root->getBoundingRadius(false), 8.0f);
    EXPECT_TRUE(root->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID) << "cached again";
    EXPECT_EQ(kz::BoundsInvalidationHold::releaseAll(), 0) << "once";

    // Without a hold the invalidation reaches every object at once.
    body->setRadius(2.0f);
    EXPECT_FALSE(root->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID);
    EXPECT_FALSE(kz::BoundsInvalidationHold::isHeld(root.object));

    // A held object deleted before the release is not touched by it.
    auto* held = new DummyObject();
    auto* part = new BaseObject(kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET);
    held->addChild(part);
    part->release();
    {
        const kz::BoundsInvalidationHold hold;
        part->setRadius(1.0f);
    }
    EXPECT_TRUE(kz::BoundsInvalidationHold::isHeld(held));
    held->release();
    // The destroyed object must have left the set of held ones, or the release would write into
    // freed memory.
    EXPECT_EQ(kz::BoundsInvalidationHold::releaseAll(), 0);
}

// ---- Tree ----

TEST(BaseObjectTest, ChildrenHoldReferencesAndOrder)
{
    Owned<DummyObject> root;
    std::vector<DummyObject*> children;
    for (int i = 0; i < 5; ++i) {
        DummyObject* child = new DummyObject();
        root->addChild(child);
        EXPECT_EQ(child->getReferenceCount(), 2);
        EXPECT_EQ(child->getParent(), root.object);
        children.push_back(child);
    }
    EXPECT_EQ(root->getChildrenCount(), 5);
    EXPECT_EQ(root->getFirstChild(), children[0]);
    EXPECT_EQ(children[0]->getNext(), children[1]);
    EXPECT_EQ(children[4]->getNext(), nullptr);
    EXPECT_EQ(root->getNext(), nullptr);

    root->removeChild(children[1]);
    EXPECT_EQ(children[1]->getParent(), nullptr);
    EXPECT_EQ(children[1]->getReferenceCount(), 1);
    EXPECT_EQ(root->getChildrenCount(), 4);
    // The later children move up by one index, and the chain of getNext closes over the gap.
    EXPECT_EQ(root->getChild(1), children[2]);
    EXPECT_EQ(children[0]->getNext(), children[2]);

    root->removeChildren();
    EXPECT_EQ(root->getChildrenCount(), 0);
    // The list includes the child taken out earlier; each is back to its creator's reference,
    // which is given up here.
    for (DummyObject* child : children) {
        EXPECT_EQ(child->getReferenceCount(), 1);
        child->release();
    }
}

TEST(BaseObjectTest, DestroyingARootReleasesItsChildren)
{
    // `kept` still has its creator's reference and outlives the root; its parent is cleared so
    // that it does not point at a deleted object. `dropped` belongs to the root alone by then and
    // goes with it.
    DummyObject* root = new DummyObject();
    DummyObject* kept = new DummyObject();
    DummyObject* dropped = new DummyObject();
    root->addChild(kept);
    root->addChild(dropped);
    dropped->release(); // now held by the root alone
    root->release();
    EXPECT_EQ(kept->getParent(), nullptr);
    EXPECT_EQ(kept->getReferenceCount(), 1);
    kept->release();
}

TEST(BaseObjectTest, ResetKeepsChildrenIdentifierAndRadius)
{
    Owned<DummyObject> object;
    DummyObject* child = new DummyObject();
    object->addChild(child);
    child->release();
    object->setIdentifier(kz::HashKey("id", true));
    object->setRadius(2.0f);
    object->setPosition(Vec3(1, 1, 1));
    object->addFlag(kz::OBJECT_FLAG_HIDE);
    // The object returns to the default record and loses its flags, and with them its position and
    // hidden state. The radius and identifier are not part of the record, and they stay along with
    // the children.
    object->reset();
    EXPECT_EQ(object->getFlags(), 0);
    EXPECT_EQ(object->getData(), BaseObject::ObjectData::getDefault());
    EXPECT_EQ(object->getChildrenCount(), 1);
    EXPECT_EQ(object->getIdentifier().getHash(), kz::hashString("id"));
    EXPECT_EQ(object->getRadius(), 2.0f);
}

TEST(BaseObjectTest, ManagedObjectsAreReportedAtDestruction)
{
    // Static, because the hook is a plain function pointer and its lambda cannot capture anything.
    // It is cleared first, since a static list outlives a single run of a repeated test.
    static std::vector<BaseObject*> reported;
    reported.clear();
    BaseObject::setManagedObjectHook([](BaseObject* object) { reported.push_back(object); });
    DummyObject* managed = new DummyObject();
    DummyObject* plain = new DummyObject();
    managed->addFlag(kz::OBJECT_FLAG_MANAGED);
    managed->release();
    plain->release();
    // Taken out before the checks, so that objects destroyed by later tests are not reported here
    // even if the assertion ends this test.
    BaseObject::setManagedObjectHook(nullptr);
    ASSERT_EQ(reported.size(), 1u);
    // Compares addresses only; the object has been destroyed and must not be used through the
    // pointer.
    EXPECT_EQ(reported[0], managed);
}

TEST(BaseObjectTest, EulerRotationOfAQuaternionRecord)
{
    Owned<DummyObject> object;
    const Quat q = kz::Quaternion<float>(Vec3(0, 0, 1), 0.5f);
    object->setRotation(q);
    // Turned into matrix angles: a turn about z shows in the third angle.
    EXPECT_TRUE(vecNear(object->getEulerRotation(), q.toEuler(), 0));
    // Angles set directly come back as stored. Going through a quaternion could give another
    // triple for the same rotation.
    object->setEulerRotation(Vec3(1, 2, 3));
    EXPECT_EQ(object->getEulerRotation(), Vec3(1, 2, 3));
}

} // namespace
