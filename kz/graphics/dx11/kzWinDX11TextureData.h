#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/base/kzRef.h"
#include "kz/graphics/kzPixelInfo.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/thread/kzJob.h"
#include "platform/gfx/gfx.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kz::graphics {

class Texture;

// The device side of a texture of storage 0 to 3: its resource and views, made by the job body on a
// worker of the work manager (or at once on the caller's thread). Everything that needs the device
// objects waits until the body has run.
class WinDX11TextureData : public TextureData, public thread::Job {
public:
    // Texture flags read here.
    static constexpr uint32_t kFlagSamples2 = 0x1;
    static constexpr uint32_t kFlagSamples4 = 0x2;
    static constexpr uint32_t kFlagSamples8 = 0x4;
    static constexpr uint32_t kFlagFullMipChain = 0x80;
    static constexpr uint32_t kFlagStaging = 0x100;
    static constexpr uint32_t kFlagIntegerAccess = 0x200;
    static constexpr uint32_t kFlagCube = 0x800;
    static constexpr uint32_t kFlagSrgb = 0x8000;

    // Attaches itself as the texture's data. With asynchronous set the body is handed to the work
    // manager (service 28) and runs at once when there is none.
    WinDX11TextureData(Texture& texture, bool asynchronous);
    // Waits for the body, then releases the views and resources.
    ~WinDX11TextureData() override;

    // The format of a pixel format code; Unknown for a code the device has no format for.
    static gfx::Format toDxgiFormat(uint32_t code, bool integerAccess, bool srgb);
    // The first code whose format (plain or sRGB) it is; 0 for none.
    static uint32_t codeOfDxgiFormat(gfx::Format format);
    // Mips down to one pixel along the larger side.
    static uint32_t mipChainLength(uint32_t width, uint32_t height);
    // Block-compressed codes count rows of 4x4 blocks.
    static bool isBlockCode(uint32_t code);
    // A 1D (dimension 0 or 1), 2D or 3D texture; other dimensions make nothing.
    static gfx::Result createTexture(int32_t dimension, uint32_t width, uint32_t height, uint32_t depth,
                                     uint32_t mips, gfx::Format format, gfx::Usage usage, uint32_t cpuAccess,
                                     uint32_t bindFlags, const gfx::SubresourceData* initial, uint32_t miscFlags,
                                     uint32_t arraySize, uint32_t samples, gfx::Ref<gfx::Texture>& out);

    int32_t run() override;

    uint64_t getMemorySize() const override;
    const PixelInfo* getPixelInfo() const override { return &m_pixelInfo; }
    TextureLevel* getLevel0() override;
    TextureLevel* getLevel(int32_t level) override;
    TexturePalette* getPalette() override { return nullptr; }
    void setPalette(TexturePalette* palette) override;
    bool hasAlpha() const override;
    void updateRegion(const Rect* rect) override;
    uint8_t* lockLevel(int32_t level, uint32_t* pitch, uint32_t flags) override;
    void unlockLevel(int32_t level) override;
    bool isReady() const override { return isLoaded(); }
    bool isLoaded() const override { return m_loaded.load(std::memory_order_acquire); }
    void setTargetView(int32_t index) override { m_currentTarget = index; }

    // Returns once the body has run.
    void waitLoaded() const { waitUntilReady(); }
    gfx::ShaderView* getShaderView() const;
    gfx::Format getDxgiFormat() const { return m_format; }
    uint32_t getPixelCode() const { return m_pixelCode; }
    // Null before the body ran or when it made nothing.
    gfx::Texture* getResource() const { return m_resource.get(); }
    uint32_t getSampleCount() const override { return m_resource ? m_resource->desc().sampleCount : 0; }
    // The render-target view the renderer binds; null when there is none.
    gfx::TargetView* getCurrentTargetView() const;
    gfx::DepthView* getDepthView() const { return m_depthView.get(); }
    uint32_t getTargetViewCount() const { return uint32_t(m_targetViews.size()); }
    int32_t getSamplerIndex() const { return m_samplerIndex; }
    void applySamplingState() override;

private:
    void loadImage();
    void loadCpuTexture();
    void loadGpuTexture();
    void loadTarget();
    // Creates the image texture from the source's levels; the source stays the caller's.
    void createFromImage(Texture& source);
    void createShaderView(gfx::ViewKind kind, gfx::Format format);
    gfx::Device* device() const;
    gfx::Context* context() const;
    uint32_t levelPitch(uint32_t width) const;

    Texture& m_texture;
    PixelInfo m_pixelInfo;
    // The texture whose pixels the level records point into, when they are not this data's.
    kz::Ref<Texture> m_keptSource;
    std::vector<uint8_t> m_cpuBuffer;
    uint32_t m_pixelCode = 0;
    std::atomic<bool> m_loaded{false};
    TextureLevel m_level0;
    std::vector<TextureLevel> m_levels;
    int32_t m_samplerIndex = -1;
    gfx::Ref<gfx::Texture> m_resource;
    gfx::Format m_format = gfx::Format::Unknown;
    gfx::Ref<gfx::ShaderView> m_shaderView;
    std::vector<gfx::Ref<gfx::TargetView>> m_targetViews;
    gfx::Ref<gfx::DepthView> m_depthView;
    int32_t m_currentTarget = 0;
};

} // namespace kz::graphics
