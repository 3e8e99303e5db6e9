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
    if (m_shader != nullptr)
        m_shader->release();
    if (m_parameters != nullptr)
        m_parameters->release();
    if (m_owner != nullptr)
        m_owner->releaseMaterial(this);
    for (Texture*& texture : m_textures) {
        if (texture != nullptr)
            texture->release();
        texture = nullptr;
    }
}

void Material::setTexture(int32_t slot, Texture* texture)
{
    if (slot < 0 || slot >= kTextureSlots) {
        KZ_LOG_ERROR("Texture slot %d out of range for material %s\n", static_cast<int>(slot),
                    m_name.getName().getData());
        return;
    }
    Texture* previous = m_textures[slot];
    m_textures[slot] = texture;
    m_flags |= FlagTexturesChanged;
    if (texture != nullptr)
        texture->addRef();
    if (previous != nullptr)
        previous->release();
}

Texture* Material::getTexture(int32_t slot) const
{
    return slot >= 0 && slot < kTextureSlots ? m_textures[slot] : nullptr;
}

void Material::setShader(Shader* shader)
{
    if (shader == m_shader)
        return;
    if (m_parameters != nullptr)
        m_parameters->release();
    m_parameters = nullptr;
    Shader* previous = m_shader;
    m_shader = shader;
    if (shader != nullptr) {
        shader->addRef();
        m_parameters = shader->getParameterTemplate()->clone();
    }
    if (previous != nullptr)
        previous->release();
}

void Material::setName(const String& name) { m_name.set(name, true); }

} // namespace kz::graphics
