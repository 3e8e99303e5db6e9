/*
 * Wraps a Bullet shape with its bounding radius, its build state and counted holds on the wrappers
 * of merged parts. A compound's parts stay alive through those holds, because the compound itself
 * only points at their library shapes.
 */
#include "kz/physics/kzBulletCollisionShape.h"

#include <algorithm>

#include <btBulletCollisionCommon.h>

namespace kz {

void setShapeContactResponse(btCollisionShape* shape, uint8_t response)
{
    if (shape != nullptr) {
        shape->setUserIndex(response);
    }
}

int getShapeContactResponse(const btCollisionShape* shape)
{
    return shape != nullptr ? shape->getUserIndex() : -1;
}

namespace {

float boundingRadiusOf(const btCollisionShape* shape)
{
    if (shape == nullptr) {
        return 0.0f;
    }
    btVector3 centre;
    btScalar radius = 0.0f;
    shape->getBoundingSphere(centre, radius);
    return radius;
}

} // namespace

BulletCollisionShape::BulletCollisionShape(btCollisionShape* shape)
{
    m_shape.store(shape, std::memory_order_relaxed);
    m_radius = boundingRadiusOf(shape);
    // This first reference belongs to the creator, which passes it to Ref::adopt.
    addRef();
}

BulletCollisionShape::~BulletCollisionShape()
{
    m_children.clear();
    // Bullet's compound destructor leaves child shapes alone; each is deleted by its own wrapper.
    delete m_shape.load(std::memory_order_acquire);
}

void BulletCollisionShape::setShape(btCollisionShape* shape)
{
    m_radius = boundingRadiusOf(shape);
    delete m_shape.exchange(shape, std::memory_order_acq_rel);
    // Stored last with release order, so a thread that sees the pending state end also sees the
    // new shape and radius.
    m_state.store(StateSettled, std::memory_order_release);
}

void BulletCollisionShape::updateRadius()
{
    m_radius = boundingRadiusOf(getShape());
}

void BulletCollisionShape::addChild(Ref<BulletCollisionShape> child)
{
    if (child) {
        m_children.push_back(std::move(child));
    }
}

bool BulletCollisionShape::removeChild(BulletCollisionShape* child)
{
    auto found = std::find_if(m_children.begin(), m_children.end(),
                              [child](const Ref<BulletCollisionShape>& held) { return held.get() == child; });
    if (found == m_children.end()) {
        return false;
    }
    // Drops one entry only: a part placed three times is still held twice.
    m_children.erase(found);
    return true;
}

bool BulletCollisionShape::hasChild(const BulletCollisionShape* child) const
{
    return std::any_of(m_children.begin(), m_children.end(),
                       [child](const Ref<BulletCollisionShape>& held) { return held.get() == child; });
}

} // namespace kz
