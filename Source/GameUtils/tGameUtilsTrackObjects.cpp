/*
 * Works on objects placed in the track: finds the object a scene node belongs to, switches
 * activity and visibility, and answers whether physics applies, where an object is and how large
 * it is. The setters and the type-dependent queries start from the object's TrackObjectData, whose
 * entry gives the type id and group flags that pick the case. The setters leave an object without
 * data alone, while the queries fall back to a default or to the object's own geometry. The
 * physics query also reads ObjectKeys, so GameUtils::initObjectKeys has to run first.
 */
#include "Source/GameUtils/tGameUtils.h"

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"

#include <algorithm>
#include <cmath>

namespace {

using objectkinds::isSerialized;

uint32_t typeIdOf(const TrackObjectData* data)
{
    // Zero stands for no data or no definition; no id in librarytypes is zero, so later
    // comparisons with them simply fail.
    return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0u;
}

// Whether the first rigid body of the entry's prototype, for the variation, has physics off.
bool firstPrototypeBodyPhysicsOff(const TrackObjectData* data, uint32_t variation)
{
    if (data == nullptr || data->entry == nullptr)
        return false;
    kz::BaseObject* prototype = data->entry->getPrototypeObject();
    if (prototype == nullptr)
        return false;
    kz::ObjectList bodies;
    prototype->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, variation);
    // The count is tested first because a prototype without rigid bodies leaves nothing to index;
    // that case counts as physics on.
    return bodies.getCount() > 0 && (bodies[0]->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE) != 0;
}

// Whether the editor made the object as the icon of another one; such icons take no part in
// physics.
bool isEditorIcon(const kz::BaseObject* object)
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isEditorIcon(const_cast<kz::BaseObject*>(object));
}

} // namespace

kz::BaseObject* GameUtils::getTrackObjectRoot(kz::BaseObject* object)
{
    if (object == nullptr)
        return nullptr;
    kz::BaseObject* o = object;
    // Climbs to the nearest serialized node with game data, beginning with the object itself. For
    // a mesh under a serialized track object under a glue body, the result is the track object,
    // not the body. If no such node is met, the parentless top is returned without being tested.
    while (o->getParent() != nullptr) {
        if (isSerialized(o) && o->getGameData() != nullptr)
            return o;
        o = o->getParent();
    }
    return o;
}

kz::BaseObject* GameUtils::resolveContactObject(kz::BaseObject* object, kz::BaseObject* other)
{
    static const kz::HashKey sceneObject("SceneObject");
    // Against an object named SceneObject the contact keeps the exact part passed in; with another
    // name, or a null other, it is raised to the track object's root.
    if (other != nullptr && other->getName().getHash() == sceneObject.getHash())
        return object;
    return getTrackObjectRoot(object);
}

void GameUtils::setObjectActive(kz::BaseObject* object, bool active)
{
    TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr)
        return;
    // The runtime value restarts from zero on deactivation as well as on activation.
    data->runtimeValue = 0.0f;
    setFlag16(data->flags, active, TrackObjectData::ActiveBits);
    setFlag16(data->animationFlags, active, TrackObjectData::ActiveBits);
    setEmittersVisible(object, active);
    if (!active)
        stopSounds(object);
    setLightsVisible(object, active);
}

void GameUtils::setObjectVisibilityMode(kz::BaseObject* object, int mode, bool updateGlueGroup, bool throughTrack)
{
    TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr)
        return;
    // The old flags are an input here, so this has to happen before data->flags is overwritten
    // below.
    const uint16_t flags =
        visibilityModeFlags(data->flags, mode, typeIdOf(data), firstPrototypeBodyPhysicsOff(data, object->getVariation()),
                            object->getChildrenCount() > 0);
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    // Without a track, a request to go through it falls back to this direct write, which touches
    // the flag word and, if asked, the glue group's centre of mass.
    if (!throughTrack || track == nullptr) {
        data->flags = flags;
        GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
        GlueGroup* group = updateGlueGroup && glue != nullptr ? glue->findGroupOfObjectOrParent(object) : nullptr;
        if (group != nullptr)
            group->recomputeCentreOfMass(object->getParent() != nullptr ? object : nullptr, false);
        return;
    }
    // The track re-applies physics, visibility and the glue group for the bits that change.
    ObjectModification modification(object);
    // data->flags is not written on this path; the new bits travel only in the modification.
    modification.setObjectFlags(flags);
    track->modifyObject(object, &modification, false, updateGlueGroup);
}

bool GameUtils::isPhysicsEnabledObject(kz::BaseObject* object)
{
    if (isEditorIcon(object))
        return false;
    const TrackObjectData* data = TrackObjectData::of(object);
    const uint32_t type = typeIdOf(data);
    // When serialized, these two are refused before their definition is read, so no property can
    // switch physics on for them.
    if (isSerialized(object) && (type == librarytypes::kDefaultCamera || type == librarytypes::kGlueHandle))
        return false;
    const kz::DBNode* objectNode =
        data != nullptr ? ObjectProperty::findObjectNode(ObjectProperty::definitionOf(data->entry)) : nullptr;
    if (objectNode == nullptr)
        return true;
    static const kz::HashKey physics("physics");
    // Only a true value settles the question; a false or missing one passes it on to the game
    // visibility flag.
    if (const kz::DBValue* value = objectNode->getValue(physics); value != nullptr && value->getBooleanValue())
        return true;
    // Bit 0 decides: a value of 3 gives true, 2 gives false. A definition without this value
    // counts as enabled.
    if (const kz::DBValue* value = objectNode->getValue(ObjectKeys::gameVisibilityFlag))
        return (value->getIntegerValue() & 1) != 0;
    return true;
}

uint32_t GameUtils::definitionTypeOf(const kz::BaseObject* object)
{
    return typeIdOf(TrackObjectData::of(object));
}

kz::Vector3<float> GameUtils::getObjectPosition(kz::BaseObject* object, bool local)
{
    return getObjectPosition(object, definitionTypeOf(object), local);
}

namespace {

constexpr uint32_t kDefinitionWideRadius = (1u << 8) | (1u << 9);
constexpr uint32_t kDefinitionSmallRadius = 1u << 13;

uint32_t definitionFlagsOf(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr ? data->entry->gameGroupFlags : 0u;
}

// The world position of the object's topmost ancestor, the climb stopping below a root that is
// a physics object of kind 0.
kz::Vector3<float> reachOrigin(const kz::BaseObject* object)
{
    const kz::BaseObject* top = object;
    while (const kz::BaseObject* parent = top->getParent()) {
        // Only a parentless node can stop the climb. With a mesh under a body under such a root,
        // the mesh is measured from the body; with another kind of root, from the root itself.
        const bool stopRoot = parent->getParent() == nullptr && parent->getType() == kz::OBJECT_TYPE_PHYSICS &&
                              parent->getSubType() == 0;
        if (stopRoot)
            break;
        top = parent;
    }
    return top->getTransformedPosition();
}

// The farthest any part of the tree reaches from its top: its distance from there plus its own
// radius. Lights reach nothing; a part of a small-radius definition counts 4 and ends its branch.
float reachRadius(const kz::BaseObject* object)
{
    // Returning here also leaves out whatever hangs below the light.
    if (objectkinds::isGraphicsKind(object, kz::OBJECT_TYPE_LIGHT))
        return 0.0f;
    // Measured from the top rather than from the direct parent, so distances don't add up along a
    // branch.
    const float distance = (object->getTransformedPosition() - reachOrigin(object)).getLength();
    if ((definitionFlagsOf(object) & kDefinitionSmallRadius) != 0)
        return distance + 4.0f;
    // A part 3 away with radius 2 reaches 5; a small-radius part at the same distance has already
    // returned 7.
    float reach = distance + object->getRadius();
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        reach = std::max(reach, reachRadius(object->getChild(i)));
    return reach;
}

// The largest half bounding-box diagonal of the tree's meshes, in world scale.
float boxRadius(kz::BaseObject* object)
{
    float radius = 0.0f;
    objectkinds::forEachInTree(object, [&](kz::BaseObject* o) {
        if (!objectkinds::isMeshKind(o, false))
            return;
        const auto* mesh = dynamic_cast<const kz::graphics::engine::MeshObject*>(o);
        const kz::graphics::PolygonMeshContainer* container = mesh != nullptr ? mesh->getMesh() : nullptr;
        if (container == nullptr)
            return;
        const kz::Vector3<float> extent = container->getMaximum() - container->getMinimum();
        // An empty container's box is inverted: it has no extent.
        if (extent.x < 0.0f || extent.y < 0.0f || extent.z < 0.0f)
            return;
        const kz::Vector3<float> scale = o->getTransformedScale();
        // Absolute values are taken because a mirrored mesh has a negative scale; the largest axis
        // keeps the radius from coming out too small under uneven scaling.
        const float largest = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
        // An extent of (3, 4, 12) has a diagonal of 13, so a largest scale of 2 gives 0.5 * 13 * 2
        // = 13. The mesh's offset from the object is not counted.
        radius = std::max(radius, 0.5f * extent.getLength() * largest);
    });
    return radius;
}

} // namespace

// The first matching case wins: a fixed radius from the definition, then the node's own radius if
// it has a parent, and a walk over the tree for parentless objects. The object must not be null.
float GameUtils::getObjectRadius(kz::BaseObject* object)
{
    if (TrackObjectData::of(object) != nullptr) {
        const uint32_t flags = definitionFlagsOf(object);
        // Either wide bit is enough, and they are tested first, so a definition with both wide and
        // small bits gets 5.
        if ((flags & kDefinitionWideRadius) != 0)
            return 5.0f;
        if ((flags & kDefinitionSmallRadius) != 0)
            return 4.0f;
    }
    if (object->getParent() != nullptr)
        return object->getRadius();
    // A glue object holds parts spread around it, so their offsets count here, unlike in
    // boxRadius.
    if (definitionTypeOf(object) == librarytypes::kGlueObject)
        return reachRadius(object);
    return boxRadius(object);
}
