#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

#include <cstdint>

namespace kz::graphics {

// "DownsampleDepth": a depth reduction that also linearises. setupObject keeps P[3][2] and P[2][2]
// of the current camera; setupPass takes the depth texture itself as its record, binds it to PS 0
// and uploads (P[3][2], P[2][2]): a depth d is then the view distance P[3][2] / (d - P[2][2]).
class SrDownsampleDepth : public SrPassBase {
public:
    explicit SrDownsampleDepth(Shader* shader) : SrPassBase(shader, 0) {}

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                     PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                     uint32_t alreadyBound) override;
    void setupPass(const void* record, uint8_t flag) override;

    const float* getTerms() const { return m_terms; }

private:
    float m_terms[2] = {};
};

} // namespace kz::graphics
