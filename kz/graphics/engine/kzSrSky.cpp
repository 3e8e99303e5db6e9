/*
 * Fills and binds the constants and textures of a sky draw. Colours, ramps and the sun colour form
 * one block, built by the function handed to skyObjectConstants, while the cloud offset goes into
 * the pass's own buffer at every draw. kSkySlots ties parameter names to places in the block, and
 * copySkyParameter looks each up by the hash of its name. A parameter the material lacks stays
 * zero.
 */
#include "kz/graphics/engine/kzSrSky.h"

#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"

#include <algorithm>
#include <vector>

namespace kz::graphics {

namespace {

// Where each sky parameter goes: its first float at this position of the block, count floats.
struct SkySlot {
    // Hashed as written here, so a name that differs from the material's finds nothing and its
    // floats stay zero.
    const char* m_name;
    // Counted in floats, not registers: 28 is the first float of register 7.
    int32_t m_at;
    // An upper limit; a parameter with fewer values fills only the first floats of its slot.
    int32_t m_count;
};

// Floats 27 and 39 belong to no entry and stay zero, so that the four-float colours after them
// start on a register: 28 is 7 * 4 and 40 is 10 * 4. Entries must not overlap, as a later one
// would overwrite an earlier.
const SkySlot kSkySlots[] = {
    {"zenithColor", 0, 4},
    {"middleColor", 4, 4},
    {"horizonColor", 8, 4},
    {"groundColor", 12, 4},
    {"horizonRamp", 16, 1},
    {"horizonHeight", 17, 1},
    {"horizonLevel", 18, 1},
    {"skyTexFadeOffset", 19, 1},
    {"skyUvMul", 20, 1},
    {"skyUvMul2", 21, 1},
    {"skyUvMulStars", 22, 1},
    {"cloudAlpha", 23, 1},
    {"cloudColMul", 24, 1},
    {"starColMul", 25, 1},
    {"satelliteUVMul", 26, 1},
    {"satelliteColor", 28, 4},
    {"fogColor", 32, 4},
    {"satelliteGlareRadius", 36, 1},
    {"satelliteGlareRamp", 37, 1},
    {"satelliteGlareTransparency", 38, 1},
};
// The sun colour is register 10, so the block needs at least 11 registers.
constexpr int32_t kSunColourAt = 40;

// Up to count floats of the named parameter into destination; what it lacks stays as it was.
void copySkyParameter(const ShaderData* parameters, const char* name, float* destination, int32_t count)
{
    if (parameters == nullptr)
        return;
    const ShaderParameter* parameter = parameters->findParameter(String(name).hash());
    if (parameter == nullptr)
        return;
    // The smaller of the parameter's own count and what the value array holds past its offset: 4
    // floats at offset 10 of 12 values give 2.
    const int32_t available = std::min(int32_t(parameter->m_count), parameters->getValueCount() - int32_t(parameter->m_offset));
    const float* values = parameters->getValues() + parameter->m_offset;
    // The clamp makes a negative number of values an empty copy and keeps a long parameter from
    // running into the next slot.
    std::copy(values, values + std::clamp(available, 0, count), destination);
}

} // namespace

void SrSky::buildSkyBlock(const Material* material, const float* sunColour, float (&block)[kSkyRegisters * 4])
{
    // Cleared first because copySkyParameter leaves untouched whatever it cannot find.
    std::fill(block, block + kSkyRegisters * 4, 0.0f);
    const ShaderData* parameters = material != nullptr ? material->getParameters() : nullptr;
    for (const SkySlot& slot : kSkySlots)
        copySkyParameter(parameters, slot.m_name, block + slot.m_at, slot.m_count);
    // Four floats are read here, so a sun colour that is not null must have all four.
    if (sunColour != nullptr)
        std::copy(sunColour, sunColour + 4, block + kSunColourAt);
}

void SrSky::setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                        PolygonMesh* meshPart, int32_t, uint32_t, uint32_t, uint32_t)
{
    // The function captures this call's variables by reference, so it must not be kept and run
    // after setupObject returns.
    ShaderConstantBuffer* buffer = skyObjectConstants(meshPart, object, [&] {
        float block[kSkyRegisters * 4];
        buildSkyBlock(material, renderer != nullptr ? renderer->getPassState().m_sunColour : nullptr, block);
        return std::vector<float>(block, block + kSkyRegisters * 4);
    });
    // The cloud offset of this draw; a sky without one scrolls nowhere.
    float offset[4] = {};
    // Only the first two floats can be filled; the other two stay zero and complete the register.
    copySkyParameter(material != nullptr ? material->getParameters() : nullptr, "cloudUVOffset", offset, 2);
    if (m_buffer != nullptr) {
        if (auto* pixel = static_cast<float*>(m_buffer->mapPixel())) {
            writeRegisters(pixel, m_buffer->getPixelRegisters(), 0, offset, 1);
            m_buffer->unmapPixel();
        }
        // The vertex stage gets the same offset as the pixel stage, each cut to its own room, so a
        // stage without registers takes nothing.
        if (auto* vertex = static_cast<float*>(m_buffer->mapVertex())) {
            writeRegisters(vertex, m_buffer->getVertexRegisters(), 0, offset, 1);
            m_buffer->unmapVertex();
        }
        bindBuffer(m_buffer);
    }
    // Bound whatever the caller has bound already: the sky's textures are its own.
    if (material != nullptr)
        for (int32_t slot = 0; slot < 3; ++slot)
            bindPixelTexture(slot, material->getTexture(slot));
    bindBuffer(buffer);
}

} // namespace kz::graphics
