#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

#include <cstdint>

namespace kz::graphics {

// "GeometryProjectorShadowBlur": setupPass copies its record into the pixel part of its layout-0
// buffer (as many bytes as that part holds) and binds it; setupObject does nothing.
class SrProjectorShadowBlur : public SrPassBase {
public:
    explicit SrProjectorShadowBlur(Shader* shader) : SrPassBase(shader, 0) {}

    void setupPass(const void* record, uint8_t flag) override;
};

} // namespace kz::graphics
