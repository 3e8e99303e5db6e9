#include "kz/physics/kzBulletCollisionShape.h"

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
    addRef();
}

BulletCollisionShape::~BulletCollisionShape()
{
    while (!m_children.isEmpty()) {
        m_children.popFront()->release();
    }
    delete m_shape.load(std::memory_order_acquire);
}

void BulletCollisionShape::setShape(btCollisionShape* shape)
{
    m_radius = boundingRadiusOf(shape);
    delete m_shape.exchange(shape, std::memory_order_acq_rel);
    m_state.store(StateSettled, std::memory_order_release);
}

void BulletCollisionShape::updateRadius()
{
    m_radius = boundingRadiusOf(getShape());
}

void BulletCollisionShape::addChild(BulletCollisionShape* child)
{
    if (child != nullptr) {
        m_children.pushBack(child);
    }
}

void BulletCollisionShape::removeChild(BulletCollisionShape* child)
{
    if (auto* node = m_children.findNode(child)) {
        m_children.remove(node);
    }
}

} // namespace kz
