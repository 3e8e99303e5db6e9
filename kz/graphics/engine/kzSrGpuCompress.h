#pragma once

#include "kz/base/kzRef.h"
#include "kz/graphics/engine/kzSrPassBase.h"
#include "kz/graphics/kzPixelFormat.h"

namespace kz::graphics {

// Block compression on the GPU: one texel of a 32 x 32 target receives one 4 x 4 block, so one
// quad encodes a 128 x 128 region. Technique 0 of its shader encodes BC3 into the 16-byte-block
// target, technique 1 BC4 into the 8-byte-block target; the caller then copies the target into
// the compressed texture.
class SrGpuCompress : public SrPassBase {
public:
    static constexpr int32_t kTargetSize = 32;
    static constexpr uint32_t kFormatBlock8 = code(PixelFormat::Rg32U);
    static constexpr uint32_t kFormatBlock16 = code(PixelFormat::Rgba32U);
    static constexpr int32_t kMode = 2;

    // Makes the two targets through the texture manager (service 14).
    explicit SrGpuCompress(Shader* shader);
    ~SrGpuCompress() override;

    // Nothing unless the mode is 2 and the source is not block-compressed; else selects the
    // technique and the target by the destination's format, binds the target alone and the
    // source to PS 0.
    void setupPass(const void* record, uint8_t flag) override;

    Texture* getBlock8Target() const { return m_block8.get(); }
    Texture* getBlock16Target() const { return m_block16.get(); }

private:
    kz::Ref<Texture> m_block8;
    kz::Ref<Texture> m_block16;
};

} // namespace kz::graphics
