#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

#include <cstdint>

namespace kz::graphics {

// The passes of the particle and billboard renderers' two GPU steps: the export shaders, which
// light or expand the instances into the stream-output buffer, and the render shaders that draw
// them. Each keeps one buffer of layout 1; the values of the last setupObject serve every later
// setupPass (the frame calls setupObject once a frame before the renderer draws).

// The export record the particle and billboard renderers hand to an export pass: four registers.
constexpr uint32_t kParticleExportRecordFloats = 16;

// The record of the expansion (render) passes: the atlas's rectangle table texture.
struct ParticleExpansionRecord {
    Texture* m_table = nullptr;
};

// "BillboardProcess": the caller's export record into the vertex part.
class SrBillboardProcess : public SrPassBase {
public:
    explicit SrBillboardProcess(Shader* shader) : SrPassBase(shader, 1) {}
    void setupPass(const void* record, uint8_t flag) override;
};

// "ParticleProcess": the sun colour and the ambient average written into words 8 to 15 of the
// caller's record (the record is changed), which then goes into the vertex part.
class SrParticleProcess : public SrPassBase {
public:
    explicit SrParticleProcess(Shader* shader) : SrPassBase(shader, 1) {}
    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object, PolygonMesh* meshPart,
                     int32_t reserved, uint32_t index, uint32_t frameId, uint32_t alreadyBound) override;
    void setupPass(const void* record, uint8_t flag) override;

    const float* getTerms() const { return m_terms; }

private:
    // Sun colour, ambient average.
    float m_terms[8] = {};
};

// "ParticleRender": the ambient average, the sun term and the two projection terms the soft
// particles use, the atlas pair of the object library and, with particle depth on, the scene depth.
class SrParticleRender : public SrPassBase {
public:
    explicit SrParticleRender(Shader* shader) : SrPassBase(shader, 1) {}
    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object, PolygonMesh* meshPart,
                     int32_t reserved, uint32_t index, uint32_t frameId, uint32_t alreadyBound) override;
    // record: a ParticleExpansionRecord, or null.
    void setupPass(const void* record, uint8_t flag) override;

    const float* getTerms() const { return m_terms; }
    // Each of x, y, z times 0.1, rounded to single precision, plus 0.001; w as it is.
    static void sunTerm(const float (&colour)[4], float (&term)[4]);

private:
    // Ambient average; sun term; P[2][2], P[3][2].
    float m_terms[10] = {};
};

// "BillboardShadowRender": the renderer's depth range for the shadow quads and the shadow atlas.
class SrBillboardShadowRender : public SrPassBase {
public:
    explicit SrBillboardShadowRender(Shader* shader) : SrPassBase(shader, 1) {}
    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object, PolygonMesh* meshPart,
                     int32_t reserved, uint32_t index, uint32_t frameId, uint32_t alreadyBound) override;
    void setupPass(const void* record, uint8_t flag) override;
};

// The ambient average of the renderer's lighting ((top + bottom) / 2, zeros for a missing one).
void particleAmbientAverage(const engine::SceneRenderer& renderer, float (&average)[4]);
// Entry index of the object library's material input textures (the output of that atlas), or null.
Texture* libraryMaterialInputTexture(int32_t index);

} // namespace kz::graphics
