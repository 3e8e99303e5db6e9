/*
 * Gives a menu test a set of graphics services that do no drawing and can be inspected afterwards.
 * A MenuServices object owns the doubles and registers them on construction. The state cache sizes
 * constant buffers from the shader's ranges and holds the current pixel textures. The renderer
 * shares that cache and, on each draw, copies the textures and the constants into a record. The
 * order of the members in MenuServices therefore matters, since some hold addresses of others.
 */
#pragma once

#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/GraphicsDoubles.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The services the menu render handler draws through, as doubles that keep what they are asked:
// constant buffers with memory behind both stages, a renderer that records each call with the
// bound textures and the draw constants of the moment, a texture manager whose textures get their
// data when waited for (keeping the texture they were filled from), and a display of 320 x 180.
namespace menutest {

using kz::graphics::Texture;

// Sizes count registers of four floats, so a pixel size of 6 gives 24 floats. The fill of -1 lets
// a test tell a value that was written from one left alone, as long as -1 itself is not written.
class MemoryBuffer : public kz::graphics::ShaderConstantBuffer {
public:
    MemoryBuffer(int32_t slot, uint32_t pixel, uint32_t vertex)
        : ShaderConstantBuffer(slot, pixel, vertex), m_pixel(pixel * 4, -1.0f), m_vertex(vertex * 4, -1.0f)
    {
    }
    // Mapping hands out the same memory again without clearing it, so values not rewritten carry
    // over from the previous map.
    void* mapPixel() override { return m_pixel.data(); }
    void* mapVertex() override { return m_vertex.data(); }
    std::vector<float> m_pixel, m_vertex;
};

class BindingCache : public kz::graphics::RenderStateCache {
public:
    kz::graphics::ShaderConstantBuffer* createShaderConstantBuffer(kz::graphics::Shader* shader, int32_t layout, int32_t) override
    {
        // The layout is both the index into the shader's ranges and the slot of the new buffer. An
        // index past the ranges throws from at() instead of reading outside them. The cache keeps
        // no pointer to the buffer it returns.
        const auto& range = shader->getConstantBufferRanges().at(size_t(layout));
        return new MemoryBuffer(layout, uint32_t(range.m_sizePS), uint32_t(range.m_sizeVS));
    }
    // Pixel-stage slot -> texture.
    void bindTexture(int32_t stage, int32_t slot, Texture* texture) override
    {
        // Bindings to other stages are dropped. Binding null keeps the slot in the map with a null
        // texture, which differs from a slot that was not bound at all.
        if (stage == 0)
            m_pixel[slot] = texture;
    }
    void bindConstantBuffer(kz::graphics::ShaderConstantBuffer* buffer, uint32_t) override { m_buffers.push_back(buffer); }
    std::map<int32_t, Texture*> m_pixel;
    std::vector<kz::graphics::ShaderConstantBuffer*> m_buffers;
};

// The map and the constants are copies, so later bindings and writes leave a record unchanged. The
// shader, vertex buffer and textures are plain pointers without a reference.
struct RecordedDraw {
    kz::graphics::Shader* shader = nullptr;
    int32_t technique = -1;
    kz::graphics::VertexBuffer* vertices = nullptr;
    int32_t kind = -1;
    int32_t count = 0;
    std::map<int32_t, Texture*> textures;
    std::vector<float> vertexConstants, pixelConstants;
};

class RecordingRenderer : public kz::graphics::Renderer {
public:
    explicit RecordingRenderer(BindingCache& cache) : m_cache(cache) {}
    void clear(uint32_t flags, kz::graphics::Colour8 colour, float depth, int32_t stencil) override
    {
        m_clears.push_back({flags, colour, depth, stencil});
    }
    bool bindShader(kz::graphics::Shader* shader) override
    {
        // True means the shader was already bound. The comparison has to come before the
        // assignment, or it would hold on each call.
        const bool same = shader == m_shader;
        m_shader = shader;
        return same;
    }
    void setViewport(const kz::graphics::PixelRect& rect) override { m_viewports.push_back(rect); }
    void setRenderTargets(uint32_t count, Texture* const* colour, Texture* depth) override
    {
        // One entry is added per call, but a texture is kept just for a single colour target
        // without depth; other combinations record null.
        m_targets.push_back(count == 1 && depth == nullptr ? colour[0] : nullptr);
    }
    void draw(kz::graphics::VertexBuffer* vertices, int32_t kind, uint32_t, int32_t count) override
    {
        RecordedDraw d;
        d.shader = m_shader;
        // The technique is read at the moment of the draw, because the shader object is shared and
        // may be switched to another one afterwards.
        d.technique = m_shader != nullptr ? m_shader->getTechnique() : -1;
        d.vertices = vertices;
        d.kind = kind;
        d.count = count;
        d.textures = m_cache.m_pixel;
        // Nothing in this class sets m_drawConstants. Until a test points it at the buffer it
        // wants to watch, both constant vectors of a record stay empty.
        if (m_drawConstants != nullptr) {
            d.vertexConstants = m_drawConstants->m_vertex;
            d.pixelConstants = m_drawConstants->m_pixel;
        }
        m_draws.push_back(d);
    }
    struct Clear {
        uint32_t flags;
        kz::graphics::Colour8 colour;
        float depth;
        int32_t stencil;
    };
    BindingCache& m_cache;
    MemoryBuffer* m_drawConstants = nullptr;
    kz::graphics::Shader* m_shader = nullptr;
    std::vector<Clear> m_clears;
    std::vector<kz::graphics::PixelRect> m_viewports;
    std::vector<Texture*> m_targets;
    std::vector<RecordedDraw> m_draws;
};

// Textures made here get software data when waited for; what they were linked to then is kept.
class LoadingTextures : public zvtest::IdleTextureManager, public kz::graphics::TextureDataLoadCallbackHandler {
public:
    ~LoadingTextures() override
    {
        // Balances the addRef made in requestData when the source was stored.
        for (auto& [texture, source] : m_sources)
            source->release();
    }
    Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        auto* texture = new Texture(storage, "", width, height, format, this, flags, 1);
        m_created.push_back(texture);
        return texture;
    }
    Texture* getTexture(const char* name, uint32_t, bool) override
    {
        // Null is turned into an empty key because a std::string must not be built from a null
        // pointer. The match is exact, with no change of case or slashes.
        const auto found = m_named.find(name != nullptr ? name : "");
        if (found == m_named.end())
            return nullptr;
        // The caller receives a reference of its own to release; the one held by whoever filled
        // m_named is untouched.
        found->second->addRef();
        return found->second;
    }
    void onTextureDataLoaded(Texture*) override {}
    void requestData(Texture* texture, bool) override
    {
        // Repeated requests stop here, so a texture that has its data does not take a second
        // reference to its source.
        if (texture->getData() != nullptr)
            return;
        // The added reference keeps the source alive for sourceOf until this manager is destroyed,
        // even if the texture is linked elsewhere later.
        if (Texture* linked = texture->getLinkedTexture()) {
            linked->addRef();
            m_sources[texture] = linked;
        }
        new kz::graphics::TextureDataSWRaw(*texture);
    }
    // Returns a borrowed pointer, or null if the texture had no link when its data was made.
    Texture* sourceOf(Texture* texture) const
    {
        const auto found = m_sources.find(texture);
        return found != m_sources.end() ? found->second : nullptr;
    }
    std::vector<Texture*> m_created; // not counted
    std::map<std::string, Texture*> m_named;
    std::map<Texture*, Texture*> m_sources;
};

class FixedDisplay : public kz::graphics::Display {
public:
    FixedDisplay(uint32_t width, uint32_t height)
        : Display(width, height),
          m_back(new Texture(kz::graphics::TextureStorageBackBuffer, "", int32_t(width), int32_t(height), 2, nullptr, 0, 1))
    {
    }
    ~FixedDisplay() override { m_back->release(); }
    void present(bool) override {}
    Texture* getBackBuffer() override { return m_back; }
    void resize(uint32_t, uint32_t) override {}
    Texture* m_back;
};

// Every service of the handler registered for the fixture's life; shaders carry the two menu
// layouts and their passes.
struct MenuServices {
    MenuServices()
    {
        backEnd.m_makeShader = [](const kz::String& name) {
            auto* shader = new kz::graphics::Shader(name);
            // The position in this list is the layout number that createShaderConstantBuffer looks
            // up: 0 for this range, 1 for the next.
            shader->getConstantBufferRanges().push_back({0, 0, 1, 8});
            shader->getConstantBufferRanges().push_back({0, 0, 6, 8});
            // The search is case-sensitive: a name containing "bitmap" gets FlashRenderBitmap, and
            // one with "Bitmap" alone gets FlashRender.
            const bool bitmap = std::string(name.getData()).find("bitmap") != std::string::npos;
            shader->setRendererName(kz::String(bitmap ? "FlashRenderBitmap" : "FlashRender"));
            shader->initialize();
            return shader;
        };
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(&cache), kz::ServiceRenderStateCache);
        kz::registerService(static_cast<kz::graphics::Renderer*>(&renderer), kz::ServiceRenderer);
        kz::registerService(static_cast<kz::graphics::TextureManager*>(&textures), kz::ServiceTextureManager);
        kz::registerService(static_cast<kz::graphics::Display*>(&display), kz::ServiceDisplay);
        kz::graphics::registerShaderRenderers(*materials);
        kz::registerService(materials.get(), kz::ServiceMaterialManager);
    }
    ~MenuServices()
    {
        // This runs before the members are destroyed, so no service still points at a double that
        // is gone.
        kz::unregisterService(kz::ServiceMaterialManager);
        kz::unregisterService(kz::ServiceDisplay);
        kz::unregisterService(kz::ServiceTextureManager);
        kz::unregisterService(kz::ServiceRenderer);
        kz::unregisterService(kz::ServiceRenderStateCache);
    }

    // Members are built in this order and destroyed in reverse: backEnd must precede materials,
    // which takes its address, and cache must precede renderer, which keeps a reference to it.
    kz::ServiceRegistry registry;
    zvtest::RecordingBackEnd backEnd;
    std::unique_ptr<kz::graphics::MaterialManager> materials = std::make_unique<kz::graphics::MaterialManager>(0, &backEnd);
    BindingCache cache;
    RecordingRenderer renderer{cache};
    LoadingTextures textures;
    FixedDisplay display{320, 180};
};

} // namespace menutest
