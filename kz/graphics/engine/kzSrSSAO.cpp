/*
 * Prepares an occlusion pass. The constructor fills a small texture with random directions,
 * setupObject stores projection terms in m_block, and setupPass adds the radius, binds three
 * textures and uploads the block. setupObject has to come first, as setupPass uploads whatever
 * terms m_block holds. Both stages are cut from the same eleven floats, at different starting
 * points.
 */
#include "kz/graphics/engine/kzSrSSAO.h"

#include "kz/base/kzRandom.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/system/kzServiceRegistry.h"

#include <cmath>

namespace kz::graphics {

namespace {

// Point filter, clamped in u, v and w, levels 0 to 255.
constexpr SamplingState kNoiseSampling{0x0150, {0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}};
constexpr uint32_t kRGBA8 = code(kz::graphics::PixelFormat::Bgra8);

// Maps -1 to 1 onto 0 to 255 and drops the fraction: -1 gives 0, 0 gives 127 (from 127.5) and 1
// gives 255. Components must stay within that range.
uint8_t noiseByte(float component)
{
    return uint8_t(int32_t(float((double(component) * 0.5 + 0.5) * 255.0)));
}

} // namespace

SrSSAO::SrSSAO(Shader* shader) : SrPassBase(shader, 0)
{
    // Without the manager m_noise stays null, and setupPass then skips its bind.
    auto* textures = getService<TextureManager>();
    if (textures == nullptr)
        return;
    m_noise = kz::Ref<Texture>::adopt(textures->createTexture(kNoiseSize, kNoiseSize, kRGBA8, TextureStorageCpu, 0));
    if (m_noise == nullptr)
        return;
    m_noise->getSamplingState() = kNoiseSampling;
    // The wait comes before getData, whose result can still be null and is tested before each use.
    m_noise->waitForData(true);
    TextureData* data = m_noise->getData();
    if (data != nullptr)
        data->applySamplingState();
    uint32_t pitch = 0;
    if (uint8_t* texels = data != nullptr ? data->lockLevel(0, &pitch, 0) : nullptr) {
        fillNoise(texels, pitch);
        data->unlockLevel(0);
    }
}

SrSSAO::~SrSSAO()
{
    m_noise.reset();
}

void SrSSAO::fillNoise(uint8_t* texels, uint32_t pitch)
{
    // Formed in double and rounded to float where kept, so that every machine makes the same noise.
    const double pi = double(3.1415927f);
    // Both angles of a texel come from this one sequence, around first, so changing the order of
    // the draws or of the loops changes the whole texture.
    Random random;
    for (int32_t y = 0; y < kNoiseSize; ++y) {
        uint8_t* row = texels + size_t(y) * pitch;
        for (int32_t x = 0; x < kNoiseSize; ++x) {
            // A draw of 500 gives an angle of pi here, and 500 below gives an elevation of 0: the
            // direction is (0, -1, 0), stored as 127, 0, 127.
            const float around = float(double(random.nextInt(1000)) / 1000.0 * 2.0 * pi);
            const float elevation = float(double(random.nextInt(1000)) / 1000.0 * pi - pi / 2.0);
            const float d[3] = {float(std::sin(double(around)) * std::cos(double(elevation))),
                                float(std::cos(double(around)) * std::cos(double(elevation))),
                                float(std::sin(double(elevation)))};
            for (int32_t c = 0; c < 3; ++c)
                row[x * 4 + c] = noiseByte(d[c]);
            row[x * 4 + 3] = 0;
        }
    }
}

void SrSSAO::fillProjectionTerms(const Matrix<float>& p, float* block)
{
    // A zero scale gives 0 instead of a division by zero.
    block[0] = p.m[0][0] != 0.0f ? 1.0f / p.m[0][0] : 0.0f;
    block[1] = p.m[1][1] != 0.0f ? 1.0f / p.m[1][1] : 0.0f;
    // Each row turns a view position into a texture coordinate before the divide by w; the minus
    // sign flips v.
    for (int32_t r = 0; r < 4; ++r) {
        block[2 + r] = 0.5f * p.m[r][0];
        block[6 + r] = -0.5f * p.m[r][1];
    }
    // Adds half of w, taking w to equal view z, so that the result is centred: on the axis of a
    // symmetric projection u is 0.5 * z / z = 0.5.
    block[4] += 0.5f;
    block[8] += 0.5f;
}

void SrSSAO::setupObject(engine::SceneRenderer* renderer, Material*, GraphicsObject*, PolygonMesh*, int32_t,
                         uint32_t, uint32_t, uint32_t)
{
    if (renderer != nullptr)
        fillProjectionTerms(renderer->getPassState().m_projection, m_block);
}

void SrSSAO::setupPass(const void* data, uint8_t)
{
    const auto* record = static_cast<const RecordSsao*>(data);
    if (record == nullptr)
        return;
    bindPixelTexture(0, record->m_depth);
    bindPixelTexture(1, record->m_normals);
    bindPixelTexture(2, m_noise.get());
    // Float 10 belongs to setupPass alone; the projection terms end at float 9.
    m_block[10] = record->m_radius;
    if (m_buffer == nullptr)
        return;
    // The stages read three registers at most: the vertex part from float 0, the pixel part from
    // the u row on.
    float padded[12] = {};
    // Three registers read 12 floats but the block has 11, so it is copied into a zeroed array
    // first.
    std::copy(m_block, m_block + kBlockFloats, padded);
    writeRegisters(static_cast<float*>(m_buffer->mapVertex()), std::min(m_buffer->getVertexRegisters(), 3u), 0,
                   padded, 3);
    m_buffer->unmapVertex();
    float pixel[12] = {};
    // Starting at float 2 puts the u row in register 0, the v row in register 1 and the radius in
    // the first float of register 2. In the vertex part the radius is the third float of that
    // register.
    std::copy(m_block + 2, m_block + kBlockFloats, pixel);
    writeRegisters(static_cast<float*>(m_buffer->mapPixel()), std::min(m_buffer->getPixelRegisters(), 3u), 0, pixel,
                   3);
    m_buffer->unmapPixel();
    bindBuffer(m_buffer);
}

} // namespace kz::graphics
