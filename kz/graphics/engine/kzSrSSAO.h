#pragma once

#include "kz/base/kzRef.h"
#include "kz/graphics/engine/kzSrPassBase.h"

#include <cstdint>

namespace kz::graphics {

// "SSAO": the occlusion of the half-resolution depth and normals. setupObject takes the current
// camera's projection terms, setupPass (a RecordSsao) the two textures and the sample radius; the
// pass binds its own 32 x 32 noise of unit directions to PS 2.
class SrSSAO : public SrPassBase {
public:
    static constexpr int32_t kNoiseSize = 32;
    static constexpr uint32_t kBlockFloats = 11;

    // Makes the noise texture through the texture manager (service 14).
    explicit SrSSAO(Shader* shader);
    ~SrSSAO() override;

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                     PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                     uint32_t alreadyBound) override;
    void setupPass(const void* record, uint8_t flag) override;

    // 1 / P00, 1 / P11, the u row and the v row of the projection (floats 0-9).
    static void fillProjectionTerms(const Matrix<float>& projection, float* block);
    // The noise texels (RGBA, alpha 0) of the engine's random sequence from its default seed, rows
    // pitch bytes apart.
    static void fillNoise(uint8_t* texels, uint32_t pitch);

    Texture* getNoise() const { return m_noise.get(); }
    const float* getBlock() const { return m_block; }

private:
    kz::Ref<Texture> m_noise;
    float m_block[kBlockFloats] = {};
};

} // namespace kz::graphics
