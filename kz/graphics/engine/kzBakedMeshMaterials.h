#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzString.h"

#include <cstdint>

namespace kz {
struct ObjectList;
}

namespace kz::graphics {
class Material;
class MaterialManager;
class Shader;
} // namespace kz::graphics

namespace kz::graphics::engine {

// For each shader of the source meshes of a bake, the material whose textures a baked mesh of
// that shader takes: the first of the most textured materials drawn with it. Holds a reference on
// each material, so the table outlives the sources it was read from.
class BakedMeshMaterials {
public:
    BakedMeshMaterials() = default;
    ~BakedMeshMaterials();
    BakedMeshMaterials(const BakedMeshMaterials&) = delete;
    BakedMeshMaterials& operator=(const BakedMeshMaterials&) = delete;

    // Reads the slots of the rows in rowMask of every source mesh object's container.
    void addRows(const ObjectList& sources, uint32_t rowMask);
    Material* find(Shader* shader) const
    {
        const kz::Ref<Material>* best = m_best.find(shader);
        return best != nullptr ? best->get() : nullptr;
    }

    // The shared material a baked mesh of the shader is drawn with (one reference for the
    // caller): named by the best material's name and the shader's name, or the shader's name
    // alone; placed on the shared texture-coordinate range, drawn with the shader, and carrying the
    // best material's parameter values and textures.
    Material* fetch(MaterialManager& materials, const String& shaderName, Shader* shader,
                    const float (&placement)[4]) const;

private:
    void offer(Shader* shader, Material* material);

    HashMap<Shader*, kz::Ref<Material>> m_best;
};

} // namespace kz::graphics::engine
