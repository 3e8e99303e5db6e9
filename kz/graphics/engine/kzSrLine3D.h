#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

namespace kz::graphics {

// Lines: the record (the shader's layout-0 vertex registers) into the vertex part.
class SrLine3D : public SrPassBase {
public:
    explicit SrLine3D(Shader* shader) : SrPassBase(shader, 0) {}
    void setupPass(const void* record, uint8_t flag) override;
};

} // namespace kz::graphics
