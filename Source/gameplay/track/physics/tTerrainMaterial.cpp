/*
 * Turns a ground point on a terrain object into the surface "material" value: the virtual
 * texture's pick names a decal material, and that material's library entry holds the value.
 */
#include "Source/gameplay/track/physics/tTerrainMaterial.h"

#include "kz/base/kzArray.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/system/kzServiceRegistry.h"

namespace terrainmaterial {

const kz::DBValue* materialValueAt(const kz::BaseObject* terrain, const kz::Vector3<float>& point)
{
    const uint32_t pick = static_cast<const kz::graphics::engine::TerrainObject*>(terrain)->getVirtualTexturePick(point);
    auto* materials = kz::getService<kz::graphics::MaterialManager>();
    if (pick == 0 || materials == nullptr)
        return nullptr;
    // The adopted Ref lets go of the material on return. The value handed back lies in the library
    // entry's definition, so the caller holds a borrowed pointer.
    const kz::Ref<kz::graphics::Material> material =
        kz::Ref<kz::graphics::Material>::adopt(materials->getMaterial(kz::HashKey(pick)));
    if (!material)
        return nullptr;
    const kz::DBValue* value = nullptr;
    kz::Array<void*>& extra = material->getExtra();
    // The first extra slot is cast to ObjectInfo without a type check, so a decal material must
    // keep its library entry or null there.
    if (extra.getCount() > 0 && extra[0] != nullptr) {
        const auto* entry = static_cast<const kz::graphics::engine::ObjectCollection::ObjectInfo*>(extra[0]);
        static const kz::HashKey properties("properties", true);
        static const kz::HashKey materialKey("material", true);
        if (const kz::DBNode* layer = entry->m_definition.searchNode(properties))
            value = layer->getValue(materialKey);
    }
    return value;
}

} // namespace terrainmaterial
