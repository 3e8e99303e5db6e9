/*
 * Copies a dummy node, with or without its children, and exposes its radius to animation links by
 * hashed property name.
 */
#include "kz/graphics/engine/scene/kzDummyObject.h"

#include "kz/graphics/engine/scene/kzAnimationValueLink.h"

namespace kz::graphics::engine {

DummyObject::DummyObject(uint8_t subType) : GraphicsObject(subType) {}

DummyObject::~DummyObject() = default;

BaseObject* DummyObject::clone(bool withChildren, uint32_t variationMask)
{
    DummyObject* copy = new DummyObject(OBJECT_TYPE_DUMMY);
    copy->copyFrom(*this);
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

void DummyObject::updateTransformMatrix()
{
    updateTransformWith(TransformRules{false, false, false});
}

// A mismatch still leaves owner, hash and value type in the link, but not m_valueCount or m_data.
// After a match m_data points into this object, so the link must not outlive it.
bool DummyObject::findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t)
{
    static const uint32_t s_radiusHash = hashString("m_radius");
    link.m_owner = this;
    link.m_property = nameHash;
    link.m_valueType = AnimationValueLink::VALUE_TYPE_FLOAT;
    if (nameHash != s_radiusHash)
        return false;
    link.m_valueCount = 1;
    link.m_data = &m_radius;
    return true;
}

} // namespace kz::graphics::engine
