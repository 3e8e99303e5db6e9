#pragma once

#include "kz/base/kzMatrix.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/kzFoliageRecords.h"
#include "kz/graphics/engine/kzFrameLight.h"
#include "kz/graphics/engine/kzWorldFrameJoins.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kz::graphics {
class Renderer;
class Shader;
class Texture;
class VertexBuffer;
} // namespace kz::graphics

namespace kz::graphics::engine {

class FoliageMap;
struct FoliageCellRecord;
class LightObject;
class SceneRenderer;
class TerrainObject;

// Draws the terrain's grass in two GPU steps a frame: the instances of every visible foliage cell
// go through the light-export pass into one stream-output buffer, then every grass type is drawn
// once, instanced from it. Render thread only, apart from the foliage map's cell locks.
class FoliageRenderer : public kz::graphics::FrameFoliage {
public:
    static constexpr int32_t kTypes = 31;
    static constexpr uint32_t kMaxInstances = 65536;
    static constexpr uint32_t kCellInstances = 1024;
    static constexpr uint32_t kMaxTypeVertices = 4096;
    static constexpr int32_t kPoolSize = 256;

    FoliageRenderer();
    ~FoliageRenderer() override;
    FoliageRenderer(const FoliageRenderer&) = delete;
    FoliageRenderer& operator=(const FoliageRenderer&) = delete;

    void setAtlasTexture(Texture* texture);
    // Null drops the light record; otherwise fills it from the light, its view position being the
    // light's position through the matrix (the renderer's view matrix).
    void setLight(LightObject* light, const Matrix<float>& matrix);
    void setCloudParameters(const Matrix<float>& inverseView, float density, float uvMultiplier,
                            float offsetMultiplier, const float* offset, Texture* texture);
    void render(SceneRenderer* frame, TerrainObject& terrain);

    // The deferred frame's side: its foliage source is the track's terrain.
    void setFrameShadow(Texture* map, const float* matrix) override;
    void setFrameLight(LightObject* light, const Matrix<float>& view) override { setLight(light, view); }
    const void* getFrameLightId() const override { return m_light != nullptr ? m_light->m_id : nullptr; }
    void setFrameClouds(const Matrix<float>& inverseView, float density, float uvMultiplier, float offsetMultiplier,
                        const float* offset, Texture* texture) override
    {
        setCloudParameters(inverseView, density, uvMultiplier, offsetMultiplier, offset, texture);
    }
    void renderSource(SceneRenderer* frame, void* source) override;

    // Written by the deferred frame each frame.
    Texture* m_shadowMap = nullptr; // not counted
    float m_shadowMatrix[16] = {};

    const FrameLight* getLight() const { return m_light.get(); }
    VertexBuffer* getGeometry(int32_t type) const { return m_types[size_t(type - 1)].m_geometry; }
    uint32_t getGeometryVertices(int32_t type) const { return m_types[size_t(type - 1)].m_vertexCount; }
    VertexBuffer* getStreamOutputBuffer() const { return m_streamOutput; }
    int32_t getPooledCount() const { return int32_t(m_pool.size()); }
    // The instance buffer this renderer gave the cell record, or null.
    VertexBuffer* getCellBuffer(const FoliageCellRecord& record) const;
    Shader* getExportPass() const { return m_exportPass.get(); }
    Shader* getRenderPass() const { return m_renderPass.get(); }
    // The instance starts of the last frame's types 1 to 32.
    uint32_t getTypeStart(int32_t type) const { return m_starts[size_t(type)]; }

private:
    // What a cell record's renderer object points at: one of this renderer's buffers and the
    // record it serves. The renderer owns every slot and buffer; a record pointing at a slot that is
    // not this renderer's (a renderer made before it) or that serves another record has none.
    struct CellSlot {
        VertexBuffer* m_buffer = nullptr;
        const FoliageCellRecord* m_record = nullptr;
    };

    struct TypeGeometry {
        VertexBuffer* m_geometry = nullptr;
        uint32_t m_vertexCount = 0;
        float m_scale[2] = {1.0f, 1.0f};
        Material* m_material = nullptr; // the first model's, not counted
    };

    CellSlot* slotOf(const FoliageCellRecord& record) const;
    bool drawableType(const TerrainObject& terrain, int32_t type) const;
    void buildGeometry(const TerrainObject& terrain);
    void buildType(const TerrainObject& terrain, int32_t type);
    uint32_t exportType(Renderer& context, TerrainObject& terrain, int32_t type, uint32_t start);
    void fillTypeWords(const TerrainObject& terrain, int32_t type);
    uint32_t exportCell(Renderer& context, FoliageMap& map, int32_t x, int32_t z, int32_t type, uint32_t start, bool first);
    void drawTypes(Renderer& context, const TerrainObject& terrain);
    void releaseTypes();

    kz::Ref<Shader> m_exportPass;
    kz::Ref<Shader> m_renderPass;
    VertexBuffer* m_streamOutput = nullptr;
    std::unique_ptr<FrameLight> m_light;
    std::array<TypeGeometry, kTypes> m_types;
    std::unique_ptr<CellSlot[]> m_slots;
    int32_t m_slotCount = 0;
    std::vector<CellSlot*> m_pool;
    kz::Ref<Texture> m_atlas;
    Matrix<float> m_inverseView;
    float m_cloudDensity = 0.0f;
    float m_cloudUvMultiplier = 0.0f;
    float m_cloudOffsetMultiplier = 0.0f;
    float m_cloudOffset[2] = {0.0f, 0.0f};
    kz::Ref<Texture> m_cloudTexture;
    FoliageExportRecord m_export;
    std::array<uint32_t, kTypes + 2> m_starts = {};
    float m_terrainSize = 0.0f;
    // Each clamp is logged once per renderer.
    bool m_loggedGeometry = false;
    bool m_loggedCell = false;
    bool m_loggedFrame = false;
    bool m_loggedIndex = false;
};

} // namespace kz::graphics::engine
