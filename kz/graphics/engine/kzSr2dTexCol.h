#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

namespace kz::graphics {

// A textured, coloured rectangle: a Record2dTexCol into layout 0.
class Sr2dTexCol : public SrPassBase {
public:
    explicit Sr2dTexCol(Shader* shader) : SrPassBase(shader, 0) {}
    void setupPass(const void* record, uint8_t flag) override;
};

} // namespace kz::graphics
