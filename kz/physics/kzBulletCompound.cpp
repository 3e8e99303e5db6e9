// Compound physics hierarchies: the outermost BulletObject of a tree owns the body, and the shapes
// of the nested leaf BulletObjects are merged into its compound shape; a bake rewrites its
// description as a compound of primitives and takes the nested objects out of the tree.

#include <cmath>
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
    BulletCollisionShape* bodyShape = m_shape;
    if (bodyShape != nullptr) {
        bodyShape->addRef();
    }
    BulletShapeCache* cache = shapeCacheService();
    BulletCollisionShape* shape = cache != nullptr ? cache->getShape(&m_data->m_shapeDesc) : nullptr;
    if (shape != nullptr && !cache->waitForShape(shape)) {
        shape->release();
        shape = nullptr;
    }
    if (m_shape != nullptr) {
        m_shape->release();
    }
    m_shape = shape;
    if (shape == nullptr) {
        // A body must not outlive the shape it collides with.
        if (m_body != nullptr) {
            const uint8_t inWorld = m_physicsFlags & InWorld;
            destroyBody();
            m_physicsFlags |= inWorld;
        }
        if (bodyShape != nullptr) {
            bodyShape->release();
        }
        return;
    }
    shape->getShape()->setUserPointer(static_cast<BaseObject*>(this));

    if ((m_physicsFlags & Merged) == 0) {
        std::vector<BaseObject*> children;
        for (int32_t i = 0; i < getChildrenCount(); ++i) {
            if (inVariation(getChild(i), getVariation())) {
                children.push_back(getChild(i));
            }
        }
        int merged = 0;
        for (BaseObject* child : children) {
            merged += mergeChildShapes(child);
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
    if (bodyShape != nullptr) {
        bodyShape->release();
    }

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
    BulletCollisionShape* created = BulletShapeCache::createCompound();
    auto* target = static_cast<btCompoundShape*>(created->getShape());
    if (compound && target != nullptr) {
        // A compound the cache (or a clone) shares is merged into as a private copy, so that no
        // other holder of the description sees this object's parts.
        const auto* source = static_cast<const btCompoundShape*>(current);
        for (int i = 0; i < source->getNumChildShapes(); ++i) {
            target->addChildShape(source->getChildTransform(i), const_cast<btCollisionShape*>(source->getChildShape(i)));
        }
        for (BulletCollisionShape* child : m_shape->getChildren()) {
            child->addRef();
            created->addChild(child);
        }
        created->updateRadius();
    }
    if (m_shape != nullptr) {
        m_shape->release();
    }
    m_shape = created;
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
            BulletCollisionShape* leafShape = leaf->m_shape;
            if (leafShape != nullptr && leafShape->getShape() != nullptr && m_shape != nullptr &&
                m_shape->getShape() != nullptr) {
                btCollisionShape* library = leafShape->getShape();
                if (library->isCompound()) {
                    auto* parts = static_cast<btCompoundShape*>(library);
                    std::vector<BulletCollisionShape*> wrappers;
                    for (BulletCollisionShape* part : leafShape->getChildren()) {
                        wrappers.push_back(part);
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

    part->addRef();
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        const btTransform& childTransform = compound->getChildTransform(i);
        btCollisionShape* childShape = compound->getChildShape(i);
        bool replace =
            childShape == shape && (childTransform * btVector3(kProbeDistance, 0, 0) - probe).length() <= kProbeTolerance;
        if (!replace) {
            btVector3 childMin, childMax;
            childShape->getAabb(childTransform, childMin, childMax);
            replace = childMin == newMin && childMax == newMax;
        }
        if (replace) {
            compound->removeChildShapeByIndex(i);
            compound->recalculateLocalAabb();
            if (m_shape->getChildren().findNode(part) != nullptr) {
                m_shape->removeChild(part);
                part->release();
            }
            break;
        }
    }
    compound->addChildShape(transform, shape);
    shape->setUserPointer(static_cast<BaseObject*>(leaf));
    m_shape->addChild(part);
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
        nested->addRef();
        Matrix<float> local;
        local.setRotationScaleTranslate(nested->BaseObject::getRotation(), nested->BaseObject::getScale(),
                                        nested->BaseObject::getPosition());
        while (nested->getChildrenCount() > 0) {
            BaseObject* child = nested->getChild(0);
            child->addRef();
            nested->BaseObject::removeChild(child);
            parent->addChild(child);
            if ((child->getFlags() & OBJECT_FLAG_ALWAYS_COPY) == 0) {
                child->setVariation(nested->getVariation());
            }
            child->setRotationScaleTranslate(child->getRotation() * nested->BaseObject::getRotation(),
                                             child->getScale() * nested->BaseObject::getScale(),
                                             local.transformVector(child->getPosition()));
            child->release();
        }
        parent->removeChild(nested);
        nested->release();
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
