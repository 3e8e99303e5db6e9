#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

namespace kz::graphics {

// The virtual texture's page copy: a RecordPageBlitVT's vertex constants and textures.
class SrPageBlitVT : public SrPassBase {
public:
    explicit SrPageBlitVT(Shader* shader) : SrPassBase(shader, 0) {}
    void setupPass(const void* record, uint8_t flag) override;
};

} // namespace kz::graphics
