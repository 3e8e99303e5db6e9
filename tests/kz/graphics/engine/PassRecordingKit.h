/*
 * Stands in for the render-state cache and its buffers so that what a pass writes lands in plain
 * memory. The cache sizes each buffer from the shader's range list, the pass maps it and writes
 * into the float vectors, and the test reads them afterwards. Binds are appended in call order and
 * pile up until the test clears the lists.
 */
#pragma once

// What the pass tests record a shader pass doing: its constant buffers' stage parts (filled with
// -1 until written) and every texture and buffer it binds through the render-state cache.
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zvtest {

class RecordedPassBuffer : public kz::graphics::ShaderConstantBuffer {
public:
    // Sizes count registers of four floats, so 4 registers give 16 floats.
    RecordedPassBuffer(int32_t slot, uint32_t pixel, uint32_t vertex)
        : ShaderConstantBuffer(slot, pixel, vertex), m_pixel(pixel * 4, -1.0f), m_vertex(vertex * 4, -1.0f)
    {
    }
    void* mapPixel() override { return m_pixel.data(); }
    void* mapVertex() override { return m_vertex.data(); }
    std::vector<float> m_pixel, m_vertex;
};

struct RecordedPassBind {
    int32_t stage, slot;
    kz::graphics::Texture* texture;
    // Textures compare by address, so a test must expect the very object it handed in.
    bool operator==(const RecordedPassBind&) const = default;
};

class PassBindingCache : public kz::graphics::RenderStateCache {
public:
    kz::graphics::ShaderConstantBuffer* createShaderConstantBuffer(kz::graphics::Shader* shader, int32_t layout,
                                                                   int32_t) override
    {
        // The layout is used as an index without a range check, so the shader needs an entry for
        // it beforehand.
        const auto& range = shader->getConstantBufferRanges()[size_t(layout)];
        return new RecordedPassBuffer(layout, uint32_t(range.m_sizePS), uint32_t(range.m_sizeVS));
    }
    void bindTexture(int32_t stage, int32_t slot, kz::graphics::Texture* texture) override
    {
        m_textures.push_back({stage, slot, texture});
    }
    void bindConstantBuffer(kz::graphics::ShaderConstantBuffer* buffer, uint32_t withGeometry) override
    {
        m_buffers.push_back({buffer, withGeometry});
    }
    std::vector<RecordedPassBind> m_textures;
    std::vector<std::pair<kz::graphics::ShaderConstantBuffer*, uint32_t>> m_buffers;
};

} // namespace zvtest
