#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrackLoadListener.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <limits>

using kz::BaseObject;

void Track::applyVisibilityMode(int32_t mode)
{
    for (BaseObject* object : m_objects)
        applyObjectVisibility(object, mode);
    notifyManagersVisibility(mode);
    // The checkpoints' line markers are the editor's: hidden in a race, shown in every other mode.
    const int32_t lanes = std::min(m_drivingLines.getLineCount(), static_cast<int32_t>(Checkpoint::kLines));
    for (Checkpoint* checkpoint : m_checkpoints) {
        for (int32_t lane = 0; lane < lanes; ++lane) {
            kz::BaseObject* marker = checkpoint->m_lineMarker[lane];
            kz::OctreeItem* group = marker != nullptr ? sceneGroupOf(marker) : nullptr;
            if (group == nullptr)
                continue;
            if (mode == 1)
                group->addFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
            else
                group->removeFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
        }
    }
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

// Every terrain object drops its collision blocks; the particle world drops its particles; the
// track renderer releases its per-track resources (the driving-line mesh, the underwater sound);
// the sound system stops the sources it released itself; GameBase forgets the debris it was to
// take away.
void Track::releaseWorldForMenus()
{
    for (kz::graphics::engine::TerrainObject* terrain : getTerrains())
        terrain->releaseAllBlocks();
    clearParticles();
    if (m_renderer != nullptr)
        m_renderer->releaseTrackResources();
    if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem())
        sound->stopAllSources(true);
    clearDebrisRemovalList();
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

// The emitters' particle world drops every pool and starts its random numbers from the beginning,
// so every run draws the same particle random numbers.
void Track::clearParticles()
{
    auto* world = kz::getService<kz::ParticleWorldSlot>();
    if (world == nullptr)
        return;
    world->clearAll();
    world->setRandomCursor(0);
}

// The particle world keeps no pools apart for static effects: their particles share the world's
// pools, so every pool goes and every effect, the static ones among them, starts again.
void Track::resetStaticParticles()
{
    constexpr int32_t kEditorTestDrive = 4;
    if (isEditorGameState() && editorTestDriveState() != kEditorTestDrive)
        clearParticles();
}

// Told of a visibility mode: the editor's icons, physics connections, the glue groups' handles,
// cameras, area forces, building seeds, the physics activation object, area conditions, area
// clear, then every local bike.
void Track::notifyManagersVisibility(int32_t mode)
{
    if (Editor* editor = Editor::current())
        editor->applyIconVisibility(mode);
    if (m_physicsConnections != nullptr)
        m_physicsConnections->applyPivotVisibility(mode);
    if (m_glueGroups != nullptr)
        m_glueGroups->setHandleVisibility(mode);
    if (m_cameraObjects != nullptr)
        m_cameraObjects->setDefaultCamerasHidden(mode);
    if (m_areaForces != nullptr)
        m_areaForces->onVisibilityModeChanged(mode);
    if (m_buildingSeeds != nullptr)
        m_buildingSeeds->applyGameVisibility(mode);
    if (m_physicsActivation != nullptr)
        m_physicsActivation->setDisplayMode(mode);
    if (m_areaConditions != nullptr)
        m_areaConditions->onVisibilityModeChanged();
    if (m_areaClear != nullptr)
        m_areaClear->onVisibilityModeChanged();
}
