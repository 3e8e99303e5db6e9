#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/base/kzRadixSort.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/kzSrParticlePasses.h"
#include "kz/graphics/engine/kzParticleRenderer.h"
#include "kz/graphics/kzPixelFormat.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kz::graphics {

class IndexBuffer;
class Shader;
class Texture;
class VertexBuffer;

// The Direct3D 11 form of the particle renderer: four CPU buffers of one nine-word vertex per
// particle, batches per pool, an export pass into a stream-output buffer and an expansion pass.
class WinDX11ParticleRenderer : public ParticleRenderer {
public:
    static constexpr int32_t kCapacity = 16384;
    static constexpr int32_t kRingSize = 4;
    static constexpr int32_t kVertexWords = 9;
    static constexpr int32_t kIndexCapacity = 65536;
    static constexpr int32_t kTableEntries = 256;
    static constexpr uint32_t kTableFormat = code(PixelFormat::Rgba32F);
    // The export passes read four registers and "ParticleProcess" fills words 8 to 15.
    static constexpr int32_t kConstantFloats = int32_t(kParticleExportRecordFloats);
    // Batch shader modes: particles 0 point, 1 rotate, 2 stretch; billboards 0 simple, 1 mesh.
    enum ShaderMode : uint8_t { ModePoint = 0, ModeRotate = 1, ModeStretch = 2 };

    struct Batch {
        float m_centre[3] = {0.0f, 0.0f, 0.0f};
        float m_radius = 0.0f;
        uint16_t m_first = 0;
        uint16_t m_count = 0;
        uint8_t m_shaderMode = 0;
        // Particles: the lit flag (lighting multiplier above 0.1); billboards: 0.
        uint32_t m_flag = 0;
    };

    // What the expansion pass's shader renderer receives.
    using ExpansionRecord = ParticleExpansionRecord;

    explicit WinDX11ParticleRenderer(bool billboardMode);
    ~WinDX11ParticleRenderer() override;

    void renderExport(Renderer* context, engine::Camera* shadowCamera, bool shadowPass) override;
    void renderExpanded(Renderer* context, bool shadowPass) override;
    void fill() override;
    void uploadTable(const void* entries, int32_t count) override;
    int32_t getTableCount() const override { return m_tableCount; }
    void publish() override { m_drawIndex = m_publishedIndex; }

    bool isBillboardMode() const { return m_billboardMode; }
    int32_t getWriteIndex() const { return m_writeIndex; }
    int32_t getPublishedIndex() const { return m_publishedIndex; }
    int32_t getDrawIndex() const { return m_drawIndex; }
    int32_t getVertexCount(int32_t buffer) const { return m_vertexCounts[size_t(buffer)]; }
    int32_t getIndexedCount(int32_t buffer) const { return m_indexedCounts[size_t(buffer)]; }
    const uint32_t* getVertices(int32_t buffer) const { return m_vertices[size_t(buffer)].data(); }
    const uint16_t* getIndices(int32_t buffer) const { return m_indices[size_t(buffer)].data(); }
    const std::vector<Batch>& getBatches(int32_t buffer) const { return m_batches[size_t(buffer)]; }
    Shader* getExportShader(int32_t mode) const { return m_exportShaders[size_t(mode)].get(); }
    Shader* getExpansionShader(bool shadow) const { return m_expansionShaders[shadow ? 1 : 0].get(); }
    VertexBuffer* getExportBuffer() const { return m_exportBuffer; }
    VertexBuffer* getStreamOutputBuffer() const { return m_streamOutput; }
    IndexBuffer* getIndexBuffer() const { return m_indexBuffer; }
    Texture* getTableTexture() const { return m_table.get(); }

    // Colour components × 255 truncated; a result outside 0..255 becomes 255. R in the low byte.
    static uint32_t packColour(const float* rgba);
    // IEEE half, nearest even; magnitudes from 65520 up give 0x7FFF with the sign.
    static uint16_t packHalf(float value);
    // (c + 1) × 0.5 × 255 clamped, x in the low byte.
    static uint32_t packDirection(const Vector3<float>& direction);

private:
    void fillParticles(engine::ParticlePool& pool, int32_t buffer);
    void fillBillboards(engine::ParticlePool& pool, int32_t buffer);
    void appendBatch(const engine::ParticlePool& pool, int32_t buffer, int32_t first, int32_t count, uint8_t mode,
                     uint32_t flag);
    uint32_t* nextVertex(int32_t buffer, const Vector3<float>& position);
    void setupExport(Renderer* context, Shader* shader, const float* constants);
    void billboardConstants(const Batch& batch, engine::Camera* shadowCamera, bool shadowPass, float* out) const;

    bool m_billboardMode;
    std::array<kz::Ref<Shader>, 3> m_exportShaders;
    std::array<kz::Ref<Shader>, 2> m_expansionShaders;
    std::array<std::vector<uint32_t>, kRingSize> m_vertices;
    std::array<std::vector<uint16_t>, kRingSize> m_indices;
    std::array<int32_t, kRingSize> m_vertexCounts = {};
    std::array<int32_t, kRingSize> m_indexedCounts = {};
    std::array<std::vector<Batch>, kRingSize> m_batches;
    VertexBuffer* m_exportBuffer = nullptr;
    VertexBuffer* m_streamOutput = nullptr;
    IndexBuffer* m_indexBuffer = nullptr;
    kz::Ref<Texture> m_table;
    int32_t m_tableCount = -1;
    std::vector<float> m_keys;
    kz::RadixSort m_sorter;
    int32_t m_writeIndex = 0;
    int32_t m_publishedIndex = -1;
    int32_t m_drawIndex = -1;
    // Vertices written so far by the fill in progress.
    int32_t m_filling = 0;
};

// The particle instance (fed with the visible particle pools) and the billboard instance (fed with
// the two billboard pools); both load their shaders through the material manager.
ParticleRenderer* createParticleRenderer();
ParticleRenderer* createBillboardRenderer();

} // namespace kz::graphics
