#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

namespace kz::graphics {

// The editor's driving-line tint: the record (the fill colour) into the pixel part.
class SrDrivingLineFill : public SrPassBase {
public:
    explicit SrDrivingLineFill(Shader* shader) : SrPassBase(shader, 1) {}
    void setupPass(const void* record, uint8_t flag) override;
};

} // namespace kz::graphics
