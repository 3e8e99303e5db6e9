/*
 * Holds a material's textures, shader and parameter block as counted references and tells the
 * owning manager when the material dies. Shader and parameters change together, textures one slot
 * at a time.
 */
#include "kz/graphics/kzMaterial.h"

#include "kz/base/kzString.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"

namespace kz::graphics {

Material::Material() { addRef(); }

Material::~Material()
{
    m_shader.reset();
    m_parameters.reset();
    // The manager finds its entry by this material's name, so this must run while the name is
    // still intact.
    if (m_owner != nullptr)
        m_owner->releaseMaterial(this);
    for (kz::Ref<Texture>& texture : m_textures)
        texture.reset();
}

void Material::setTexture(int32_t slot, Texture* texture)
{
    if (slot < 0 || slot >= kTextureSlots) {
        KZ_LOG_ERROR("Texture slot %d out of range for material %s\n", static_cast<int>(slot),
                    m_name.getName().getData());
        return;
    }
    // Holding the old texture until the function ends means that setting the same texture again
    // cannot destroy it in between.
    const kz::Ref<Texture> previous = std::move(m_textures[slot]);
    m_textures[slot] = kz::Ref<Texture>(texture);
    m_flags |= FlagTexturesChanged;
}

Texture* Material::getTexture(int32_t slot) const
{
    return slot >= 0 && slot < kTextureSlots ? m_textures[slot].get() : nullptr;
}

void Material::setShader(Shader* shader)
{
    if (m_shader == shader)
        return;
    // The old block goes first, so it is never paired with the new shader. A null shader leaves
    // the material without parameters.
    m_parameters.reset();
    const kz::Ref<Shader> previous = std::move(m_shader);
    m_shader = kz::Ref<Shader>(shader);
    if (shader != nullptr)
        m_parameters = kz::Ref<ShaderData>::adopt(shader->getParameterTemplate()->clone());
}

void Material::setName(const String& name) { m_name.set(name, true); }

} // namespace kz::graphics
