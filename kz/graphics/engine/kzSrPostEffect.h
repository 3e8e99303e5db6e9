#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

#include <cstdint>

namespace kz::graphics {

struct RecordPostEffect;

// "PostEffect": the track renderer's final combine. setupPass takes a RecordPostEffect and
// uploads the screen rectangle and a pixel block of the combine material's parameters, the tint,
// the camera's effect vector, its depth terms, the underwater amount and the time.
class SrPostEffect : public SrPassBase {
public:
    static constexpr uint32_t kPixelFloats = 28;
    static constexpr uint32_t kMaxPixelRegisters = 7;

    explicit SrPostEffect(Shader* shader) : SrPassBase(shader, 0) {}

    void setupPass(const void* record, uint8_t flag) override;

    // The pixel block of a record (floats nothing writes are zero).
    static void fillPixelBlock(const RecordPostEffect& record, float (&block)[kPixelFloats]);
};

} // namespace kz::graphics
