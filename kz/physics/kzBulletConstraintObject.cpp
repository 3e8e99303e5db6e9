/*
 * Joins the parent's body to another body of the same tree, with a joint worked out from where
 * this object sits. A move only marks the joint as stale; the next update deletes, searches and
 * builds, so several moves between two updates cost one rebuild. Records hold the type but not the
 * joint, which is built anew after reading.
 */
#include "kz/physics/kzBulletConstraintObject.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/base/kzList.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzPhysicsRead.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz {

namespace {

constexpr float kFarAway = 1e38f;

} // namespace

BulletConstraintObject::BulletConstraintObject() : physics::PhysicsObject(OBJECT_TYPE_CONSTRAINT) {}

BulletConstraintObject::~BulletConstraintObject()
{
    delete m_constraint;
    m_constraint = nullptr;
}

BaseObject* BulletConstraintObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new BulletConstraintObject();
    copy->copyFrom(*this);
    if (withChildren) {
        copy->copyChildren(*this, variationMask);
    }
    // Both fields must be set before the rebuild, which reads them. Once an enabled copy has a
    // parent, its next update sees that the joint is missing and builds it.
    copy->m_type = m_type;
    copy->m_enabled = m_enabled;
    copy->rebuildConstraint();
    return copy;
}

void BulletConstraintObject::updateTransformMatrix()
{
    m_dirty = 1;
    BaseObject::updateTransformMatrix();
}

void BulletConstraintObject::update(float)
{
    // Catches changes to m_enabled that set no mark, from setEnabled or through a property link.
    // An enabled object that found no partner also searches again here on each update.
    if ((m_enabled != 0) != (m_constraint != nullptr)) {
        m_dirty = 1;
    }
    if (m_dirty != 0) {
        m_dirty = 0;
        rebuildConstraint();
    } else if (m_constraint != nullptr) {
        m_constraint->addToWorld();
    }
}

void BulletConstraintObject::rebuildConstraint()
{
    // The old joint goes first, so every early return below leaves the object without one.
    delete m_constraint;
    m_constraint = nullptr;
    BaseObject* parent = getParent();
    if (!BulletObject::isBulletObject(parent) || m_enabled == 0) {
        return;
    }
    auto* self = static_cast<BulletObject*>(parent);
    BaseObject* root = this;
    while (root->getParent() != nullptr) {
        root = root->getParent();
    }
    const Vector3<float> point = getTransformedPosition();
    float best = kFarAway;
    BulletObject* target = findNearestBody(root, point, best);
    if (target == nullptr) {
        return;
    }
    // The same world point in each body's space, so both anchors coincide at the start. With
    // unrotated, unscaled bodies at x = 0 and x = 4 and the point at x = 1, they are x = 1 and x =
    // -3.
    const Vector3<float> anchor0 = self->getTransformMatrix().getInverseAffine().transformVector(point);
    const Vector3<float> anchor1 = target->getTransformMatrix().getInverseAffine().transformVector(point);
    BulletWorld* world = getService<BulletWorld>();
    if (m_type == kTypeSpring) {
        m_constraint = new BulletSpring(world, self, target, anchor0, anchor1, 0.1f, 0.1f, 0.0f, 0.0f, true);
    } else if (m_type == kTypeHinge) {
        Quaternion<float> targetInverse = target->getTransformedRotation();
        targetInverse.invert();
        const Quaternion<float> rotation1 = targetInverse * getTransformedRotation();
        m_constraint = new BulletHinge(world, self, target, anchor0, anchor1, BaseObject::getRotation(), rotation1,
                                       0.0f, -1.0f, 0.1f, 0.5f, 1.0f, true);
    } else {
        return;
    }
    m_constraint->addToWorld();
}

BulletObject* BulletConstraintObject::findNearestBody(BaseObject* object, const Vector3<float>& point, float& best)
{
    BulletObject* result = nullptr;
    if (object != getParent() && BulletObject::isBulletObject(object)) {
        auto* candidate = static_cast<BulletObject*>(object);
        if (candidate->getBody() != nullptr) {
            const Vector3<float> local = candidate->getTransformMatrix().getInverseAffine().transformVector(point);
            // Negative when the point lies within the radius. A body 5 away with radius 2 scores 3
            // and beats one 4 away with radius 0.5, which scores 3.5; on a tie the first visited
            // stays.
            const float distance = local.getLength() - candidate->getRadius();
            if (distance < best) {
                best = distance;
                result = candidate;
            }
        }
    }
    for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
        // best only shrinks, so a body found in a later child is nearer than the current result
        // and replaces it.
        if (BulletObject* found = findNearestBody(object->getChild(i), point, best)) {
            result = found;
        }
    }
    return result;
}

bool BulletConstraintObject::findProperty(uint32_t nameHash, graphics::engine::AnimationValueLink& link, uint32_t)
{
    static const uint32_t s_enabledHash = hashString("m_enabled");
    if (nameHash != s_enabledHash) {
        return false;
    }
    link.m_owner = this;
    link.m_property = nameHash;
    link.m_valueType = graphics::engine::AnimationValueLink::VALUE_TYPE_INT;
    link.m_valueCount = 1;
    // The link points straight into this object, so it must not be used after the object is gone.
    link.m_data = &m_enabled;
    return true;
}

void BulletConstraintObject::listProperties(List<String>& list)
{
    list.pushBack(String("m_enabled"));
    list.pushBack(String("Constraint"));
    list.pushBack(String(static_cast<unsigned>(getName().getHash())));
}

bool BulletConstraintObject::write(OutputStream& out)
{
    if (!BaseObject::write(out) || !BaseObject::write(out)) {
        return false;
    }
    out.writeInt32(m_type);
    out.writeUInt8(physics::kTagEnd);
    return true;
}

bool BulletConstraintObject::read(InputStream& in)
{
    if (!BaseObject::read(in) || !BaseObject::read(in)) {
        return false;
    }
    physics::RecordReader reader(in, "kz::BulletConstraintObject::read");
    if (reader.need(4)) {
        reader.readInt32(m_type);
    }
    // Marks the joint, so the next update builds it with the type just read.
    updateTransformMatrix();
    // No tag carries a payload.
    uint8_t tag = 0;
    while (reader.nextTag(tag)) {
    }
    return reader.finish();
}

} // namespace kz
