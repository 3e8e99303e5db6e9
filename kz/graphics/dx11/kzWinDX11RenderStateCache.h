#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/graphics/dx11/kzWinDX11StateTable.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "platform/gfx/gfx.h"

#include <cstdint>
#include <memory>

namespace kz::thread {
class Mutex;
}

namespace kz::graphics {

// The render-state cache over the gfx device: four tables of state objects made once per key, the
// indices applied last, and the texture bound at each slot of the three stages.
class WinDX11RenderStateCache : public RenderStateCache {
public:
    explicit WinDX11RenderStateCache(gfx::Device& device);
    ~WinDX11RenderStateCache() override;
    WinDX11RenderStateCache(const WinDX11RenderStateCache&) = delete;
    WinDX11RenderStateCache& operator=(const WinDX11RenderStateCache&) = delete;

    ShaderConstantBuffer* createShaderConstantBuffer(Shader* shader, int32_t layoutIndex, int32_t flag) override;
    ShaderConstantBuffer* createConstantBuffer(int32_t slot, uint32_t pixelRegisters, uint32_t vertexRegisters) override;

    int32_t getRasterizerState(const RasterizerStateDesc& key) override;
    int32_t getBlendState(const BlendStateDesc& key) override;
    int32_t getDepthStencilState(const DepthStencilStateDesc& key) override;
    int32_t getSamplerState(const SamplerStateDesc& key) override;

    void setRasterizerState(int32_t index) override;
    void setBlendState(int32_t index) override;
    void setDepthStencilState(int32_t index) override;

    void bindTexture(int32_t stage, int32_t slot, Texture* texture) override;
    void unbindAllTextures() override;
    void bindConstantBuffer(ShaderConstantBuffer* buffer, uint32_t withGeometry) override;

    // The state object of an index; null for an index not handed out or a key the device refused.
    gfx::RasterizerState* getRasterizer(int32_t index) const;
    gfx::BlendState* getBlend(int32_t index) const;
    gfx::DepthStencilState* getDepthStencil(int32_t index) const;
    gfx::SamplerState* getSampler(int32_t index) const;
    uint32_t getSamplerCount() const { return m_samplers.size(); }
    Texture* getBoundTexture(int32_t stage, int32_t slot) const;

    // The descriptions the keys stand for.
    static gfx::RasterizerDesc describe(const RasterizerStateDesc& key);
    static gfx::BlendDesc describe(const BlendStateDesc& key);
    static gfx::DepthStencilDesc describe(const DepthStencilStateDesc& key);
    static gfx::SamplerDesc describe(const SamplerStateDesc& key);

private:
    template <typename Table, typename Key, typename Create>
    int32_t getOrCreate(Table& table, const Key& key, const char* kind, Create create);

    gfx::Ref<gfx::Device> m_device;
    gfx::Context* m_context;
    std::unique_ptr<thread::Mutex> m_lock;
    WinDX11StateTable<RasterizerStateDesc, gfx::RasterizerState> m_rasterizers;
    WinDX11StateTable<BlendStateDesc, gfx::BlendState> m_blends;
    WinDX11StateTable<DepthStencilStateDesc, gfx::DepthStencilState> m_depthStencils;
    WinDX11StateTable<SamplerStateDesc, gfx::SamplerState> m_samplers;
    int32_t m_currentRasterizer = -1;
    int32_t m_currentBlend = -1;
    int32_t m_currentDepthStencil = -1;
    Texture* m_bound[kStageCount][kTextureSlots] = {};
};

} // namespace kz::graphics
