#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

#include <cstdint>

namespace kz::graphics {

struct RecordBilateralBlur;

// "BilateralBlur": one direction of the depth-aware blur. setupPass (a RecordBilateralBlur) binds
// the source and the depth and uploads the texel offset and, for each range (lo, hi), the weight
// line a + b x = (hi - x) / (hi - lo), 1 at lo and 0 at hi.
class SrBilateralBlur : public SrPassBase {
public:
    static constexpr uint32_t kBlockFloats = 8;

    explicit SrBilateralBlur(Shader* shader) : SrPassBase(shader, 0) {}

    void setupPass(const void* record, uint8_t flag) override;

    // Offset x, offset y, 0, 0, a1, b1, a2, b2.
    static void fillBlock(const RecordBilateralBlur& record, float (&block)[kBlockFloats]);
};

} // namespace kz::graphics
