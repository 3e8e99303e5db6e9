#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

namespace kz::graphics {

// The menu player's shapes: binds the RecordFlashRender's textures and buffers.
class SrFlashRender : public SrPassBase {
public:
    explicit SrFlashRender(Shader* shader) : SrPassBase(shader, -1) {}
    void setupPass(const void* record, uint8_t flag) override;
};

} // namespace kz::graphics
