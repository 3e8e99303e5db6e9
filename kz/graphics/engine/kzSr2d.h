#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

namespace kz::graphics {

// Two-dimensional drawing: a Record2d into layout 0, its textures to PS 0 upward.
class Sr2d : public SrPassBase {
public:
    explicit Sr2d(Shader* shader) : SrPassBase(shader, 0) {}
    void setupPass(const void* record, uint8_t flag) override;
};

} // namespace kz::graphics
