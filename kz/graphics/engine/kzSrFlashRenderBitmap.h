#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

namespace kz::graphics {

// The menu player's bitmaps: binds the RecordFlashRenderBitmap's textures and buffers.
class SrFlashRenderBitmap : public SrPassBase {
public:
    explicit SrFlashRenderBitmap(Shader* shader) : SrPassBase(shader, -1) {}
    void setupPass(const void* record, uint8_t flag) override;
};

} // namespace kz::graphics
