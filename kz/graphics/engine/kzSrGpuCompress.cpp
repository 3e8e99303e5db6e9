#include "kz/graphics/engine/kzSrGpuCompress.h"

#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics {

namespace {

constexpr uint32_t kBC1 = 12, kBC2 = 13, kBC3 = 14, kBC4 = 33, kBC5 = 34;

bool isBlockCompressed(uint32_t format)
{
    return format == kBC1 || format == kBC2 || format == kBC3 || format == kBC4 || format == kBC5;
}

Texture* makeTarget(uint32_t format)
{
    auto* textures = getService<TextureManager>();
    if (textures == nullptr)
        return nullptr;
    // Sampled with the default key (0, 0xFF): point filtering, wrapping, levels up to 255.
    return textures->createTexture(SrGpuCompress::kTargetSize, SrGpuCompress::kTargetSize, format, TextureStorageTarget,
                                   0);
}

} // namespace

SrGpuCompress::SrGpuCompress(Shader* shader)
    : SrPassBase(shader, 0), m_block8(kz::Ref<Texture>::adopt(makeTarget(kFormatBlock8))),
      m_block16(kz::Ref<Texture>::adopt(makeTarget(kFormatBlock16)))
{
}

SrGpuCompress::~SrGpuCompress()
{
    m_block8.reset();
    m_block16.reset();
}

void SrGpuCompress::setupPass(const void* record, uint8_t flag)
{
    const auto& r = *static_cast<const RecordGpuCompress*>(record);
    if (r.m_mode != uint32_t(kMode) || r.m_source == nullptr || isBlockCompressed(r.m_source->getFormat()))
        return;
    const uint32_t destination = r.m_destination != nullptr ? r.m_destination->getFormat() : 0;
    Texture* target = flag != 0 ? m_block16.get() : m_block8.get();
    switch (destination) {
    case kBC1:
        target = m_block8.get();
        break;
    case kBC3:
        m_shader->setTechnique(0);
        target = m_block16.get();
        break;
    case kBC4:
        m_shader->setTechnique(1);
        target = m_block8.get();
        break;
    case kBC5:
        target = m_block16.get();
        break;
    default:
        break;
    }
    if (auto* renderer = getService<Renderer>())
        renderer->setRenderTargets(1, &target, nullptr);
    bindPixelTexture(0, r.m_source);
}

} // namespace kz::graphics
