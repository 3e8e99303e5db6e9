/*
 * Decides which parts of an object are shown in a given mode and keeps the track's complexity
 * total. Visibility combines the object's own property with its track data flags, and building
 * seeds and glue objects get special treatment. The memory cost is summed over an object's tree,
 * or over the parts of a library entry that has not been placed, and accountObjectMemory adds it
 * to the total or takes it off.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/system/kzServiceRegistry.h"

#include <bit>

using kz::BaseObject;

namespace {

// Mode bits in which objects shown only in the editor views appear.
constexpr int32_t kEditorViewModes = 0x6;

// The shader of the first material of a mesh object: its container's own material of the first
// slot, else the material of the first mesh.
const kz::graphics::Shader* firstShaderOf(const BaseObject* object)
{
    // The cast is unchecked, so the object must be a mesh; hideImpostorMeshes collects nothing
    // else.
    const auto* mesh = static_cast<const kz::graphics::engine::MeshObject*>(object);
    const kz::graphics::PolygonMeshContainer* container = mesh->getMesh();
    if (container == nullptr || container->getSlotCount(0) == 0)
        return nullptr;
    const kz::graphics::Material* material = container->getMaterialOverride(0, 0);
    if (material == nullptr) {
        const kz::graphics::PolygonMesh* first = container->getMesh(0, 0);
        material = first != nullptr ? first->getMaterial() : nullptr;
    }
    return material != nullptr ? material->getShader() : nullptr;
}

bool isImpostorMesh(const BaseObject* object)
{
    // Computed once, on the first call. Both names go through the same path hash, so they are
    // compared in normalised form.
    static const uint32_t impostor = kz::hashNormalisedPath("shaders\\geometryparallaximpostorvtpc.sd");
    const kz::graphics::Shader* shader = firstShaderOf(object);
    return shader != nullptr && kz::hashNormalisedPath(shader->getName().getName().getData()) == impostor;
}

} // namespace

void Track::applyObjectVisibility(BaseObject* object, int32_t modeMask)
{
    if (object == nullptr)
        return;
    const TrackObjectData* data = TrackObjectData::of(object);
    const kz::DBValue* property = ObjectProperty::getValueForObject(object, ObjectKeys::gameVisibilityFlag);
    // Without the property all bits are set, which shows the object in any mode. The effect group
    // adds bit 1: a value of 2 becomes 3, while -1 stays -1.
    int32_t visibility = property != nullptr ? property->getIntegerValue() : -1;
    if (data != nullptr && data->entry != nullptr && (data->entry->gameGroupFlags & kEffectGroup) != 0)
        visibility |= 1;
    const uint16_t flags = data != nullptr ? data->flags : 0;
    const bool physics = (flags & TrackObjectData::FlagPhysicsOff) == 0;

    // The value -1 is tested on its own so that it also passes with a mode mask of 0. Otherwise
    // one shared bit is enough: visibility 2 is shown for mask 6 but not for mask 4.
    if (visibility == -1 || (modeMask & visibility) > 0) {
        if ((flags & TrackObjectData::FlagGhosted) != 0) {
            // A ghosted object needs an editor view as well: mask 2 or 4 shows it, mask 1 hides it
            // even if its own visibility allows that mode.
            const bool shown = (modeMask & kEditorViewModes) != 0;
            GameUtils::setPartsVisible(object, shown, false, physics);
            // Shown only to draw it see-through.
            GameUtils::setObjectTransparency(object, shown, 1.0f);
        } else {
            GameUtils::setPartsVisible(object, true, true, physics);
            GameUtils::setObjectTransparency(object, false, 1.0f);
        }
    } else if (findBuildingSeedOf(object) != nullptr && std::popcount(object->getVariation()) > 1) {
        hideImpostorMeshes(object);
    } else {
        GameUtils::setPartsVisible(object, false, false, physics);
    }

    // Children of a glue object are judged by their own properties, so they can differ from the
    // parent. This runs after the parent's branch, whose result they may override.
    if (data != nullptr && data->entry != nullptr && data->entry->m_id == librarytypes::kGlueObject &&
        (flags & TrackObjectData::FlagGhosted) == 0) {
        for (int32_t i = 0; i < object->getChildrenCount(); ++i)
            applyObjectVisibility(object->getChild(i), modeMask);
    }
}

// A building block standing for several variations keeps its real meshes and loses only the
// far-away stand-ins.
void Track::hideImpostorMeshes(BaseObject* object)
{
    kz::ObjectList meshes;
    object->collectObjectsOfKind(meshes, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_MESH, false,
                                 kz::OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < meshes.getCount(); ++i) {
        BaseObject* parent = meshes[i]->getParent();
        if (parent == nullptr || !isImpostorMesh(meshes[i]))
            continue;
        // The mesh's parent is hidden with its whole tree, and its physics goes off too. A mesh
        // without a parent is left as it is.
        GameUtils::setTreeVisible(parent, false);
        GameUtils::setPhysicsEnabledRecursive(parent, false);
    }
}

// The object must not be null. A top-level glue group member counts for itself alone; otherwise an
// object of cost 2 with children of 3 and 4 gives 9.
int32_t Track::getObjectTreeMemoryCost(BaseObject* object)
{
    int32_t cost = objectMemoryCost(object);
    if (object->getParent() == nullptr && isGlueGroupMember(object))
        return cost;
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        cost += getObjectTreeMemoryCost(object->getChild(i));
    return cost;
}

// A tree cost of 10 with multiplier 3 changes the total by 30. Adding and removing balance if the
// multiplier and the tree are the same both times.
void Track::accountObjectMemory(BaseObject* object, bool add, int32_t multiplier)
{
    const int32_t cost = multiplier * getObjectTreeMemoryCost(object);
    m_complexity += add ? cost : -cost;
    notifyEditorChanged(kEditorComplexityChanged);
}

// Gives the cost of an entry before an object of it exists, as a flat sum over its parts for that
// variation. A null entry or a missing collection service gives 0.
int32_t Track::getObjectTypeMemoryCost(LibraryEntry entry, uint32_t variation)
{
    auto* objects = kz::getService<kz::graphics::engine::ObjectCollection>();
    if (entry == nullptr || objects == nullptr)
        return 0;
    kz::ObjectList parts;
    objects->collectInstanceParts(parts, const_cast<TrackObjectData::Entry*>(entry), variation);
    int32_t cost = 0;
    for (int32_t i = 0; i < parts.getCount(); ++i)
        cost += objectMemoryCost(parts[i]);
    return cost;
}
