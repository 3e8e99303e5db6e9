#pragma once

#include "kz/graphics/engine/scene/kzGraphicsObject.h"

namespace kz::graphics::engine {

// A node without geometry that groups and places other objects. Its one property is "m_radius".
class DummyObject : public GraphicsObject {
public:
    explicit DummyObject(uint8_t subType = OBJECT_TYPE_DUMMY);
    ~DummyObject() override;

    // The copy keeps this object's variation; the mask only filters the children.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // No OBJECT_FLAG_DO_NOT_TRANSFORM test; an animated rotation is always normalised and only
    // OBJECT_FLAG_ANIMATED is cleared.
    void updateTransformMatrix() override;
    bool findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey) override;
};

} // namespace kz::graphics::engine
