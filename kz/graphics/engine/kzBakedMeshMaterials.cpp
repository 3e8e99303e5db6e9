/*
 * Chooses, for each shader, the source material that gives baked meshes their look, and turns it
 * into the shared material those meshes are drawn with. addRows walks the sources' containers and
 * passes each slot's shader and material to offer, which keeps one material per shader in m_best.
 * fetch only reads that table, so addRows has to run over the wanted rows before the first fetch.
 */
#include "kz/graphics/engine/kzBakedMeshMaterials.h"

#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShaderData.h"

#include <algorithm>
#include <string>

namespace kz::graphics::engine {

namespace {

int32_t filledTextureSlots(const Material& material)
{
    int32_t filled = 0;
    for (int32_t slot = 0; slot < Material::kTextureSlots; ++slot)
        filled += material.getTexture(slot) != nullptr ? 1 : 0;
    return filled;
}

} // namespace

BakedMeshMaterials::~BakedMeshMaterials()
{
    for (auto it = m_best.begin(); it.isValid(); it.next())
        it.getValue().reset();
}

void BakedMeshMaterials::addRows(const ObjectList& sources, uint32_t rowMask)
{
    for (int32_t i = 0; i < sources.getCount(); ++i) {
        // The cast is unchecked, so the list must hold nothing but mesh objects, as the one filled
        // by collectSourceMeshes does.
        const PolygonMeshContainer* container = static_cast<MeshObject*>(sources[i])->getMesh();
        if (container == nullptr)
            continue;
        for (int32_t row = 0; row < PolygonMeshContainer::kLayerCount; ++row) {
            if ((rowMask & (1u << row)) == 0)
                continue;
            for (int32_t slot = 0; slot < container->getSlotCount(row); ++slot) {
                Shader* shader = resolvedSlotShader(*container, row, slot);
                // An override on the slot wins over the material of the mesh itself, which is
                // asked for only when there is none.
                Material* material = container->getMaterialOverride(row, slot);
                if (material == nullptr)
                    material = container->getMesh(row, slot)->getMaterial();
                if (shader != nullptr && material != nullptr)
                    offer(shader, material);
            }
        }
    }
}

void BakedMeshMaterials::offer(Shader* shader, Material* material)
{
    Material* held = find(shader);
    // Only strictly more filled slots replace the held material: with 3 textures held, another
    // with 3 is turned away and one with 4 takes over, so ties go to whichever was offered first.
    if (held != nullptr && filledTextureSlots(*material) <= filledTextureSlots(*held))
        return;
    // The new material gains its reference before the one it replaces gives its own back.
    kz::Ref<Material> best(material);
    if (held != nullptr)
        m_best.erase(shader);
    m_best.insert(shader, std::move(best));
}

Material* BakedMeshMaterials::fetch(MaterialManager& materials, const String& shaderName, Shader* shader,
                                    const float (&placement)[4]) const
{
    // A null shader, or one that no source offered, leaves best null: the name is then the
    // shader's alone and no values or textures are copied.
    Material* best = shader != nullptr ? find(shader) : nullptr;
    std::string name = best != nullptr ? best->getName().getName().getData() : "";
    name += shaderName.getData();
    Material* material = materials.getMaterial(String(name.c_str()));
    // An earlier bake's meshes may be drawn with the shared material on the Render row meanwhile:
    // what already stands in it is not written again.
    if (!std::equal(placement, placement + 4, material->getPlacement()))
        material->setPlacement(placement[0], placement[1], placement[2], placement[3]);
    material->setShader(shader);
    if (best != nullptr) {
        if (material->getParameters() != nullptr && best->getParameters() != nullptr)
            material->getParameters()->copyValues(*best->getParameters());
        for (int32_t slot = 0; slot < Material::kTextureSlots; ++slot) {
            Texture* texture = best->getTexture(slot);
            // Slots that are empty in the best material are passed over, so a texture already
            // standing there in the shared material remains.
            if (texture != nullptr && material->getTexture(slot) != texture)
                material->setTexture(slot, texture);
        }
    }
    return material;
}

} // namespace kz::graphics::engine
