#pragma once

#include "kz/graphics/engine/scene/kzGraphicsObject.h"

namespace kz::graphics::engine {

// Abstract base of the particle objects; never built by itself.
class SpecializedObject : public GraphicsObject {
public:
    explicit SpecializedObject(uint8_t subType = OBJECT_TYPE_SPECIALIZED) : GraphicsObject(subType) {}
    ~SpecializedObject() override = default;

    virtual void specialize(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                            uint32_t a6, uint32_t a7) = 0;
};

} // namespace kz::graphics::engine
