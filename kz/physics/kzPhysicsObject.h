#pragma once

#include <cstdint>

#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"

namespace kz::physics {

// The common base of the scene objects of type OBJECT_TYPE_PHYSICS; the sub-type picks the class.
class PhysicsObject : public BaseObject {
public:
    explicit PhysicsObject(uint8_t subType) : BaseObject(OBJECT_TYPE_PHYSICS, subType) {}

    BaseObject* clone(bool withChildren, uint32_t variationMask) override = 0;
    uint8_t getSubType() const override { return m_subType; }
};

} // namespace kz::physics
