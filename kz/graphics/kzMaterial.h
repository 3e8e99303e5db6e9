#pragma once

#include "kz/base/kzArray.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzRef.h"

#include <array>
#include <cstdint>

namespace kz {
class String;
}

namespace kz::graphics {

class MaterialManager;
class Shader;
class ShaderData;
class Texture;

// What a mesh is drawn with: a shader with this material's values of its parameters, up to eight
// textures and the material's place in an atlas texture. Shared by name through the material
// manager; a new material holds its creator's reference.
class Material : public ReferenceCounted {
public:
    static constexpr int32_t kTextureSlots = 8;
    // Set whenever a texture slot is replaced and when the material's definition is (re)read.
    static constexpr uint32_t FlagTexturesChanged = 4;

    Material();
    // Releases the shader and parameters, leaves the manager, then releases the textures.
    ~Material() override;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Slots 0 to 7; the new texture gains a reference before the old one loses its own. Other
    // slots are refused with an error line.
    void setTexture(int32_t slot, Texture* texture);
    Texture* getTexture(int32_t slot) const;

    // Changes shader and parameter block together: the block is made from the shader's parameter
    // template. Setting the current shader changes nothing.
    void setShader(Shader* shader);
    Shader* getShader() const { return m_shader.get(); }
    ShaderData* getParameters() const { return m_parameters.get(); }

    void setName(const HashKey& name) { m_name = name; }
    void setName(const String& name);
    const HashKey& getName() const { return m_name; }

    // Used only by the material manager.
    void setOwner(MaterialManager* owner) { m_owner = owner; }
    MaterialManager* getOwner() const { return m_owner; }

    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    // Written by the object library: element 0 is the material's library entry.
    Array<void*>& getExtra() { return m_extra; }

    const float* getPlacement() const { return m_placement.data(); }
    void setPlacement(float x, float y, float z, float w) { m_placement = {x, y, z, w}; }

private:
    HashKey m_name;
    MaterialManager* m_owner = nullptr; // view
    kz::Ref<Texture> m_textures[kTextureSlots];
    uint32_t m_flags = 0;
    Array<void*> m_extra;
    kz::Ref<Shader> m_shader;
    kz::Ref<ShaderData> m_parameters;
    std::array<float, 4> m_placement = {0.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace kz::graphics
