/*
 * Switches objects to a see-through look by drawing their visible meshes a second time with ghost
 * materials. The library's category tree is walked first, and each material with a ghost shader is
 * filed in a shared map under a key made from its textures. A later switch walks the object tree,
 * clones each mesh container, adds or removes the extra slots in the post layer and gives the
 * clone to the object. A container flag records whether the copies are there. The map has to be
 * filled before the first switch, or the lookup falls back to the ordinary material.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tGhostMaterialMap.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

using kz::graphics::Material;
using kz::graphics::PolygonMesh;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::ObjectCollection;

// Ghost materials of the object library; built when the track world starts, read afterwards.
GhostMaterialMap g_ghostMaterials;

// Removals are collected into a fixed list: a container holds at most this many ghost copies.
constexpr int kMaxRemovedCopies = 256;

// The numbers of the material's textures, one per texture input of its shader in order (0 for
// an empty slot), then "_" and the number of inputs. Materials over the same textures share it
// whatever their shader.
kz::String ghostKeyOf(const Material& material)
{
    // The shader is used without a check, so callers must have made sure that the material has
    // one.
    const auto& inputs = material.getShader()->getTextureInputs();
    // Capped at the material's slot count, so a shader with more inputs does not lead to reads
    // past the last slot.
    const int32_t count = std::min(static_cast<int32_t>(inputs.size()), Material::kTextureSlots);
    std::string key;
    // Three inputs whose textures hash to 1234, nothing and 77 give "1234077_3". An ordinary
    // material and its ghost meet in the map only if their textures sit in the same order and
    // their counts agree.
    for (int32_t slot = 0; slot < count; ++slot) {
        const kz::graphics::Texture* texture = material.getTexture(slot);
        key += std::to_string(texture != nullptr ? kz::HashKey(texture->getName()).getHash() : 0u);
    }
    key += '_';
    key += std::to_string(count);
    return kz::String(key.c_str());
}

bool isGhostShader(const kz::graphics::Shader& shader)
{
    // The word may stand anywhere in the shader's name.
    return kz::wildcardMatch(shader.getName().getName().getData(), "*ghost*");
}

// The object's own see-through meshes, which stay when the ghost copies go.
bool isPostTransparentShader(const kz::graphics::Shader& shader)
{
    std::string name(shader.getName().getName().getData());
    // Slashes and letter case are evened out before the comparison, so
    // "Shaders/GeometryPostTransparentPC.sd" matches too. The cast to unsigned char is needed
    // because tolower is undefined for negative char values.
    for (char& c : name)
        c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "shaders\\geometryposttransparentpc.sd";
}

void collectGhostMaterials(ObjectCollection::Category& category)
{
    // Subcategories are gathered first, to any depth, then the objects of this category.
    for (auto* node = category.firstChild(); node != nullptr; node = node->m_next)
        collectGhostMaterials(*node->m_value);
    for (auto* node = category.firstObject(); node != nullptr; node = node->m_next) {
        const ObjectCollection::ObjectInfo* entry = node->m_value;
        Material* material = entry->m_type == 1 ? entry->getMaterial() : nullptr;
        // The shader is checked first because both the name test and the key dereference it.
        if (material != nullptr && material->getShader() != nullptr && isGhostShader(*material->getShader()))
            g_ghostMaterials.insert(ghostKeyOf(*material), material);
    }
}

// The material a slot is drawn with: its override, else its mesh's.
Material* slotMaterial(const PolygonMeshContainer& container, int32_t layer, int32_t slot)
{
    if (Material* material = container.getMaterialOverride(layer, slot))
        return material;
    // Null when the slot has neither an override nor a mesh with a material; callers have to test
    // for it.
    const PolygonMesh* mesh = container.getMesh(layer, slot);
    return mesh != nullptr ? mesh->getMaterial() : nullptr;
}

void setColorAlpha(Material& material, float alpha)
{
    static const kz::HashKey colorKey("color");
    kz::graphics::ShaderData* parameters = material.getParameters();
    const kz::graphics::ShaderParameter* color =
        parameters != nullptr ? parameters->findParameter(colorKey.getHash()) : nullptr;
    // Alpha is the fourth value of the colour, so a parameter with fewer than four values is left
    // alone.
    if (color != nullptr && color->m_count >= 4)
        parameters->findParameterValue(colorKey.getHash())[3] = alpha;
}

void addGhostCopies(PolygonMeshContainer& copy, float visibility)
{
    const int32_t opaqueSlots = copy.getSlotCount(PolygonMeshContainer::LayerVisible);
    for (int32_t slot = 0; slot < opaqueSlots; ++slot) {
        PolygonMesh* mesh = copy.getMesh(PolygonMeshContainer::LayerVisible, slot);
        // Null only for a slot without a mesh, a material or a shader. A material with no ghost
        // counterpart comes back as itself, so its slot still gets a copy.
        Material* ghost = mesh != nullptr ? GameUtils::findGhostMaterial(
                                                slotMaterial(copy, PolygonMeshContainer::LayerVisible, slot))
                                          : nullptr;
        if (ghost == nullptr)
            continue;
        setColorAlpha(*ghost, visibility);
        // The copy takes over the near and far range of its source slot, so both are drawn over
        // the same distances.
        const PolygonMeshContainer::Range range = copy.getRange(PolygonMeshContainer::LayerVisible, slot);
        const int32_t added =
            copy.addMesh(PolygonMeshContainer::LayerPost, mesh, PolygonMeshContainer::VtRecord{}, range.m_near,
                         range.m_far, false);
        // The mesh is the same one the visible layer uses, so the ghost material goes in as an
        // override of the new slot and the mesh's own material stays as it is.
        copy.setMaterialOverride(PolygonMeshContainer::LayerPost, added, ghost, false);
    }
}

void removeGhostCopies(PolygonMeshContainer& copy)
{
    PolygonMesh* removed[kMaxRemovedCopies];
    int32_t count = 0;
    // The meshes are only collected here and removed afterwards, because removing during the walk
    // would change the slots being counted.
    for (int32_t slot = 0; slot < copy.getSlotCount(PolygonMeshContainer::LayerPost) && count < kMaxRemovedCopies;
         ++slot) {
        const Material* material = slotMaterial(copy, PolygonMeshContainer::LayerPost, slot);
        const kz::graphics::Shader* shader = material != nullptr ? material->getShader() : nullptr;
        // Slots with no material or shader are not taken for ghost copies and stay.
        if (shader != nullptr && !isPostTransparentShader(*shader))
            removed[count++] = copy.getMesh(PolygonMeshContainer::LayerPost, slot);
    }
    // A removal gives back the slot's reference: the meshes stay alive through their layer-0 slots.
    for (int32_t i = 0; i < count; ++i)
        if (removed[i] != nullptr)
            copy.removeMesh(PolygonMeshContainer::LayerPost, removed[i]);
}

// A placed object takes part only with a "visibility" value and without a cleared bit 0 of
// "gameVisibilityFlag"; other objects always do.
bool qualifiesForTransparency(const kz::BaseObject* object)
{
    if (TrackObjectData::of(object) == nullptr)
        return true;
    static const kz::HashKey visibilityKey("visibility", true);
    const kz::DBValue* flag = ObjectProperty::getValueForObject(object, ObjectKeys::gameVisibilityFlag);
    // A missing flag does not exclude the object. A flag of 2 has bit 0 cleared and ends here,
    // while 3 goes on to the visibility test.
    if (flag != nullptr && (flag->getIntegerValue() & 1) == 0)
        return false;
    // Only the presence of the value counts here; the strength used for drawing is the caller's
    // argument.
    return ObjectProperty::getValueForObject(object, visibilityKey) != nullptr;
}

void setMeshTransparency(MeshObject& meshObject, bool transparent, float visibility)
{
    PolygonMeshContainer* container = meshObject.getMesh();
    if (container == nullptr)
        return;
    // The flag makes the switch repeatable: asking for the state the container is already in does
    // nothing, so copies never pile up. The visibility is therefore read only on the change from
    // off to on.
    const bool hasCopies = (container->getFlags() & PolygonMeshContainer::FlagGhostCopies) != 0;
    if (hasCopies == transparent)
        return;
    // The container is shared with other objects and read by the renderer: the object takes a
    // changed copy instead.
    const kz::Ref<PolygonMeshContainer> copy = kz::Ref<PolygonMeshContainer>::adopt(container->clone());
    if (transparent)
        addGhostCopies(*copy, visibility);
    else
        removeGhostCopies(*copy);
    // Bounds and draw list depend on the slots, so they are rebuilt after the slots change and
    // before the object gets the copy. Until setMesh the object keeps its old container.
    copy->updateBounds();
    copy->buildDrawList();
    // Must follow the change in both directions, since the next call decides by this flag alone.
    copy->setFlag(PolygonMeshContainer::FlagGhostCopies, transparent);
    meshObject.setMesh(copy.get());
    meshObject.releaseConstantBuffers(transparent ? PolygonMeshContainer::LayerPost
                                                  : PolygonMeshContainer::LayerVisible);
}

} // namespace

void GameUtils::buildGhostMaterialMap()
{
    // Without the collection service the map stays as it was.
    if (auto* collection = kz::getService<ObjectCollection>())
        buildGhostMaterialMap(*collection);
}

void GameUtils::buildGhostMaterialMap(ObjectCollection& collection)
{
    if (ObjectCollection::Category* root = collection.getRootCategory())
        collectGhostMaterials(*root);
}

Material* GameUtils::findGhostMaterial(Material* material)
{
    if (material == nullptr || material->getShader() == nullptr)
        return nullptr;
    Material* ghost = g_ghostMaterials.find(ghostKeyOf(*material));
    return ghost != nullptr ? ghost : material;
}

// Works down the tree. An object that does not qualify ends the walk for its whole subtree, while
// one that qualifies but is no mesh is passed over and its children are still visited.
void GameUtils::setObjectTransparency(kz::BaseObject* object, bool transparent, float visibility)
{
    if (object == nullptr || !qualifiesForTransparency(object))
        return;
    if (objectkinds::isMeshKind(object, true))
        if (auto* mesh = dynamic_cast<MeshObject*>(object))
            setMeshTransparency(*mesh, transparent, visibility);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        setObjectTransparency(object->getChild(i), transparent, visibility);
}
