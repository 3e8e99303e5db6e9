/*
 * Releases a light entry's two textures, here where Texture is complete.
 */
#include "kz/graphics/engine/kzRenderLight.h"

#include "kz/graphics/kzTexture.h"

namespace kz::graphics::engine {

RenderLight::~RenderLight()
{
    m_streakTexture.reset();
    m_secondTexture.reset();
}

} // namespace kz::graphics::engine
