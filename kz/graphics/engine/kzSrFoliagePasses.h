#pragma once

#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/kzSrPassBase.h"

#include <cstdint>

namespace kz::graphics {

// The foliage renderer's two GPU steps. "FoliageLightExport" lights every grass instance of the
// visible cells into the stream-output buffer: the per-frame parts of its three blocks come from
// setupObject, the per-type parts from a setupPass with flag 0 (kept through the per-cell calls with
// flag 1, which upload only block 2). "FoliageRender" draws one grass type instanced from that
// buffer. The record handed to setupPass is the foliage renderer's export or render record.

class SrFoliageLightExport : public SrPassBase {
public:
    static constexpr uint32_t kBlock0Registers = 21;
    static constexpr uint32_t kBlock1Registers = 14;
    static constexpr uint32_t kBlock2Registers = 2;

    explicit SrFoliageLightExport(Shader* shader);
    ~SrFoliageLightExport() override;

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object, PolygonMesh* meshPart,
                     int32_t reserved, uint32_t index, uint32_t frameId, uint32_t alreadyBound) override;
    // record: an engine::FoliageExportRecord.
    void setupPass(const void* record, uint8_t flag) override;

    // The instance texel scale: 1/32 on a device below tier 2 or with at most 450 MB of video
    // memory, else 1/64.
    static float texelScale();
    ShaderConstantBuffer* getLayoutBuffer(int32_t layout) const { return m_buffers[layout]; }
    const float* getBlock(int32_t layout) const;

private:
    void fillTypeParts(const float* words);

    ShaderConstantBuffer* m_buffers[3] = {};
    float m_block0[kBlock0Registers * 4] = {};
    float m_block1[kBlock1Registers * 4] = {};
    float m_block2[kBlock2Registers * 4] = {};
};

class SrFoliageRender : public SrPassBase {
public:
    static constexpr uint32_t kVertexRegisters = 10;
    static constexpr uint32_t kPixelRegisters = 1;

    explicit SrFoliageRender(Shader* shader) : SrPassBase(shader, 0) {}

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object, PolygonMesh* meshPart,
                     int32_t reserved, uint32_t index, uint32_t frameId, uint32_t alreadyBound) override;
    // record: an engine::FoliageRenderRecord.
    void setupPass(const void* record, uint8_t flag) override;

    const float* getVertexBlock() const { return m_vertex; }
    const float* getPixelBlock() const { return m_pixel; }

private:
    Matrix<float> m_view;
    Matrix<float> m_projection;
    float m_animationTime = 0.0f;
    float m_vertex[kVertexRegisters * 4] = {};
    float m_pixel[kPixelRegisters * 4] = {};
};

} // namespace kz::graphics
