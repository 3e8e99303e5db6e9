#include "Source/gameplay/track/tTrack.h"

#include <limits>

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/track/tTrackLoadListener.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/physics/kzBulletObject.h"

using kz::BaseObject;

void Track::applyVisibilityMode(int32_t mode)
{
    for (BaseObject* object : m_objects)
        applyObjectVisibility(object, mode);
    notifyManagersVisibility(mode);
    // [call site] For every checkpoint and every lane, the scene group of its line marker is
    // hidden in mode 1 and shown in every other mode.
}

void Track::recomputeComplexity()
{
    m_complexity = 0;
    for (BaseObject* object : m_objects) {
        m_complexity += getObjectTreeMemoryCost(object);
        notifyEditorChanged(kEditorComplexityChanged);
    }
    // The generated blocks of the track's own buildings are outside the main table; each costs
    // three times its tree.
    if (m_buildingSeeds != nullptr)
        for (const BuildingSeed* seed : m_buildingSeeds->getSeeds())
            if (!seed->isBase())
                for (BaseObject* block : seed->getObjects())
                    if (!m_objects.contains(block))
                        m_complexity += 3 * getObjectTreeMemoryCost(block);
}

// Without a trigger system no track uses another controller.
bool Track::isMultiControllerTrack() const
{
    const TriggerSystemManager* triggers = TriggerSystemManager::current();
    return triggers != nullptr && triggers->usesOtherControllers();
}

bool Track::removeLoadListener(ITrackLoadListener* listener)
{
    return m_loadListeners.removeValue(listener);
}

bool Track::removeCrashListener(IGamePlayListener* listener)
{
    return m_crashListeners.removeValue(listener);
}

void Track::notifyLoadListeners(int32_t value)
{
    // A listener may add or remove listeners from inside its notice.
    kz::List<ITrackLoadListener*> listeners(m_loadListeners);
    for (ITrackLoadListener* listener : listeners)
        listener->notifyTrackSaveResult(value);
}

void Track::resetObjectActivation(BaseObject* object)
{
    if (object == nullptr)
        return;
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        resetObjectActivation(object->getChild(i));
    if (object->getType() != kz::OBJECT_TYPE_PHYSICS)
        return;
    if (objectkinds::isRigidBody(object)) {
        auto* body = static_cast<kz::BulletObject*>(object);
        // Only a dynamic body follows its object without being forced.
        if (body->getPhysicsFlags() & kz::BulletObject::Dynamic)
            body->updateTransformMatrix();
        notifyBodyChangeListeners(object);
    }
    m_activatedObjects.erase(object);
    for (BaseObject* each = object; each != nullptr; each = each->getParent())
        m_pendingActivation.erase(each);
}

// The base world's objects are filed by id; a track normally holds one terrain.
kz::DynamicArray<kz::graphics::engine::TerrainObject*> Track::getTerrains() const
{
    kz::DynamicArray<kz::graphics::engine::TerrainObject*> terrains;
    for (ObjectsById::ConstIterator it = m_worldObjectsById.begin(); it.isValid(); it.next()) {
        if (auto* terrain = dynamic_cast<kz::graphics::engine::TerrainObject*>(it.getValue()))
            terrains.pushBack(terrain);
    }
    return terrains;
}

// The terrain's height at the point. Without one nothing lies under the terrain.
float Track::getTerrainHeight(const kz::Vector3<float>& point, bool flag) const
{
    const kz::DynamicArray<kz::graphics::engine::TerrainObject*> terrains = getTerrains();
    return terrains.getCount() > 0 ? terrains[0]->getHeightAt(point, flag) : std::numeric_limits<float>::lowest();
}

// Every terrain object drops its collision blocks; the particle world drops its particles.
// [call site] The track renderer releases its per-track mesh; the sound system stops event
// playback (1); GameBase empties its list of the world's objects.
void Track::releaseWorldForMenus()
{
    for (kz::graphics::engine::TerrainObject* terrain : getTerrains())
        terrain->releaseAllBlocks();
    clearParticles();
}

void Track::releaseSoundSources()
{
    for (BaseObject* object : m_soundObjects)
        GameUtils::stopSounds(object);
}

// The track's terrains release their built foliage cells.
void Track::releaseTerrainData()
{
    for (kz::graphics::engine::TerrainObject* terrain : getTerrains())
        terrain->releaseAllBuiltCells();
}

// Every terrain object takes the renderer's camera.
void Track::updateTerrainView(BaseObject* camera)
{
    for (kz::graphics::engine::TerrainObject* terrain : getTerrains())
        terrain->updateVisibility(camera);
}

// Every terrain object's per-frame update on the Render thread: its block manager uploads the
// blocks it moved.
void Track::updateTerrainFrame()
{
    for (kz::graphics::engine::TerrainObject* terrain : getTerrains())
        terrain->updateBlockManager();
}
