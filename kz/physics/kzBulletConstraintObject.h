#pragma once

#include <cstdint>

#include "kz/base/kzVector3.h"
#include "kz/base/kzList.h"
#include "kz/physics/kzPhysicsObject.h"

namespace kz {

class BulletConstraint;
class BulletObject;

// Placed as a child of a BulletObject, joins that parent's body to the nearest other body of the
// same tree with a spring or a hinge anchored at its own world position. The joint is rebuilt on
// the next update after the object moves or is switched on or off.
class BulletConstraintObject : public physics::PhysicsObject {
public:
    // Kind codes of BulletConstraint that this object builds; other values build nothing.
    static constexpr int32_t kTypeSpring = 0;
    static constexpr int32_t kTypeHinge = 2;

    BulletConstraintObject();
    ~BulletConstraintObject() override;

    // The copy rebuilds at once, which builds nothing while it has no parent.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // Marks the joint for a rebuild, then the base transform update.
    void updateTransformMatrix() override;
    // The base record twice, the type, an empty tag list.
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    // Rebuilds when marked or when the enabled state and the joint disagree; otherwise makes sure
    // the joint is in the world. Children are not updated.
    void update(float seconds) override;
    bool findProperty(uint32_t nameHash, graphics::engine::AnimationValueLink& link, uint32_t objectKey) override;
    void listProperties(List<String>& list) override;

    void rebuildConstraint();
    // The object of X's subtree, other than this object's parent, whose body is nearest to the
    // point (measured in its own space, less its radius) and nearer than best; best is updated.
    BulletObject* findNearestBody(BaseObject* object, const Vector3<float>& point, float& best);

    BulletConstraint* getConstraint() const { return m_constraint; }
    int32_t getConstraintType() const { return m_type; }
    void setConstraintType(int32_t type) { m_type = type; }
    bool isEnabled() const { return m_enabled != 0; }
    void setEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    bool isDirty() const { return m_dirty != 0; }

private:
    BulletConstraint* m_constraint = nullptr;
    int32_t m_type = kTypeHinge;
    uint8_t m_dirty = 0;
    // 32 bits wide: bound as an integer property.
    int32_t m_enabled = 1;
};

} // namespace kz
