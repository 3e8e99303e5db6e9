#include "kz/graphics/engine/kzRenderLight.h"

#include "kz/graphics/kzTexture.h"

namespace kz::graphics::engine {

RenderLight::~RenderLight()
{
    holdTexture(m_streakTexture, nullptr);
    holdTexture(m_secondTexture, nullptr);
}

void RenderLight::holdTexture(Texture*& slot, Texture* texture)
{
    if (texture != nullptr)
        texture->addRef();
    if (slot != nullptr)
        slot->release();
    slot = texture;
}

} // namespace kz::graphics::engine
