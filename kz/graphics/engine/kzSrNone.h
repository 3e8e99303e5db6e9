#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

namespace kz::graphics {

// The pass of shaders that need nothing: both operations do nothing.
class SrNone : public SrPassBase {
public:
    explicit SrNone(Shader* shader) : SrPassBase(shader, -1) {}
    void setupPass(const void*, uint8_t) override {}
};

} // namespace kz::graphics
