#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/tGameBase.h"

#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"

// The track's calls into the editor, the track renderer, the building seeds, the managers and
// the bodies' change listeners. Until each of them is part of the game the track answers as it
// does when that neighbour is absent (no editor, no renderer, no seed). The glue groups' own
// neighbours are in tTrackGlue.cpp.

// GameBase's editor, when one exists.
bool Track::editorExists() const
{
    return Editor::current() != nullptr;
}

// The type of the editor's current state (1 and 4 are read); 0 without an editor.
int32_t Track::editorTestDriveState() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->getState() != nullptr ? editor->getStateType() : 0;
}

// Whether GameBase runs the editor game state.
bool Track::isEditorGameState() const
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->isEditorState();
}

// [call site] Editor::createEditorIcons (object).
void Track::createEditorIcons(kz::BaseObject* object)
{
    (void)object;
}

// [call site] The editor's icon move for the object.
void Track::moveEditorIcon(kz::BaseObject* object)
{
    (void)object;
}

// The editor's notice that an object goes: its highlight is dropped before any colour could be
// sent for it again. [call site] Editor simulation and deferred updates: selection, group
// membership and icon are dropped too.
void Track::editorForgetObject(kz::BaseObject* object)
{
    if (Editor* editor = Editor::current())
        editor->removeHighlight(object, false);
}

// The change bits are the editor's pending-update bits, carried out by its next frame.
void Track::notifyEditorChanged(uint32_t changeBits)
{
    if (Editor* editor = Editor::current())
        editor->addPendingFlags(changeBits);
}

// [call site] The emitter list of the track renderer (m_renderer).
void Track::addRendererEmitter(kz::BaseObject* emitter)
{
    (void)emitter;
}

void Track::removeRendererEmitter(kz::BaseObject* emitter)
{
    (void)emitter;
}

const void* Track::findBuildingSeedOf(kz::BaseObject* object) const
{
    return m_buildingSeeds != nullptr ? m_buildingSeeds->findSeedOfObject(object) : nullptr;
}

// [call site] kz::BaseObject::notifyChangeListeners of a body leaving the physics tables, once
// scene objects keep change listeners.
void Track::notifyBodyChangeListeners(kz::BaseObject* body)
{
    (void)body;
}

// Told of an object entering the track, each with the object and its source, in this order: physics connections, forces, area forces, terrain modification, sounds, area clear (also
// given fromFile), area conditions, glue groups (only with glue), object groups, cameras,
// vibration, particles; then the trigger system.
void Track::notifyManagersAdded(kz::BaseObject* object, kz::BaseObject* source, bool fromFile, bool glue)
{
    if (m_physicsConnections != nullptr)
        m_physicsConnections->onObjectAdded(object, source);
    if (m_forceObjectManager != nullptr)
        m_forceObjectManager->addObject(object, source);
    if (m_areaForces != nullptr)
        m_areaForces->addObject(object, source);
    if (m_terrainModification != nullptr)
        m_terrainModification->addObject(object, source);
    if (m_soundObjectManager != nullptr)
        m_soundObjectManager->addObject(object, source);
    if (m_areaClear != nullptr)
        m_areaClear->addObject(object, source, fromFile);
    if (m_areaConditions != nullptr)
        m_areaConditions->addObject(object, source);
    if (glue && m_glueGroups != nullptr)
        m_glueGroups->onObjectAdded(object, source);
    if (m_objectGroups != nullptr)
        m_objectGroups->onObjectAdded(object, source);
    if (m_cameraObjects != nullptr)
        m_cameraObjects->onObjectAdded(object, source);
    if (m_vibrationObjects != nullptr)
        m_vibrationObjects->addObject(object, source);
    if (m_particleEffects != nullptr)
        m_particleEffects->addObject(object, source);
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->addObject(object, source);
}

// [call site] Told of a moved object in this order: glue groups (only with notifyGlue), physics
// connections (only with notifyConnections), forces, cameras, the physics activation object,
// particles, the editor, the trigger system.
void Track::notifyManagersMoved(kz::BaseObject* object, bool notifyConnections, bool notifyGlue)
{
    if (notifyGlue && m_glueGroups != nullptr)
        m_glueGroups->onObjectMoved(object);
    if (notifyConnections && m_physicsConnections != nullptr)
        m_physicsConnections->onObjectMoved(object);
    if (m_forceObjectManager != nullptr)
        m_forceObjectManager->onObjectMoved(object);
    if (m_cameraObjects != nullptr)
        m_cameraObjects->onObjectMoved(object);
    if (m_physicsActivation != nullptr)
        m_physicsActivation->onObjectMoved(object);
    if (m_particleEffects != nullptr)
        m_particleEffects->onObjectMoved(object);
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->notifyObjectMoved(object);
}

// Told that an object goes: the trigger system, then physics connections, building
// seeds, forces, area forces, terrain modification, sound objects, area clear, area conditions,
// object groups, cameras, the physics activation object, vibration objects, particle objects.
void Track::notifyManagersRemoved(kz::BaseObject* object)
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->removeObject(object);
    if (m_physicsConnections != nullptr)
        m_physicsConnections->removeObject(object);
    if (m_buildingSeeds != nullptr) {
        m_buildingSeeds->removeSeedOfMarker(object);
        m_buildingSeeds->forgetUserBlock(object);
    }
    if (m_forceObjectManager != nullptr)
        m_forceObjectManager->removeObject(object);
    if (m_areaForces != nullptr)
        m_areaForces->removeObject(object);
    if (m_terrainModification != nullptr)
        m_terrainModification->removeObject(object);
    if (m_soundObjectManager != nullptr)
        m_soundObjectManager->removeObject(object);
    if (m_areaClear != nullptr)
        m_areaClear->removeObject(object);
    if (m_areaConditions != nullptr)
        m_areaConditions->removeObject(object);
    if (m_objectGroups != nullptr)
        m_objectGroups->removeObject(object);
    if (m_cameraObjects != nullptr)
        m_cameraObjects->onObjectRemoved(object);
    if (m_physicsActivation != nullptr)
        m_physicsActivation->onObjectRemoved(object);
    if (m_vibrationObjects != nullptr)
        m_vibrationObjects->removeObject(object);
    if (m_particleEffects != nullptr)
        m_particleEffects->removeObject(object);
}

// [call site] Told of a visibility mode: the editor, physics connections, the glue groups' handles,
// cameras, area forces, building seeds, the physics activation object, area conditions, area
// clear, then every local bike.
void Track::notifyManagersVisibility(int32_t mode)
{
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

// [call site] The managers are cleared in this order: the building seeds hear whether a player's
// track is loaded; area clear, area conditions, the trigger system, glue groups, then the driving
// lines (with their gap), object groups, terrain modification, forces (nothing), cameras, physics
// connections and the physics activation object.
void Track::clearManagers()
{
    if (m_areaClear != nullptr)
        m_areaClear->clear();
    if (m_areaConditions != nullptr)
        m_areaConditions->clear();
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->clear();
    if (m_glueGroups != nullptr)
        m_glueGroups->clear();
    m_drivingLines.reset(true);
    if (m_objectGroups != nullptr)
        m_objectGroups->clear();
    if (m_terrainModification != nullptr)
        m_terrainModification->clear();
    if (m_forceObjectManager != nullptr)
        m_forceObjectManager->clear();
    // The placed cameras go with their objects; the default cameras stay and are reset.
    if (m_cameraObjects != nullptr)
        m_cameraObjects->createDefaultCameras();
    if (m_physicsConnections != nullptr)
        m_physicsConnections->clear();
    if (m_physicsActivation != nullptr)
        m_physicsActivation->resetToDefaults();
}

// The object's checkpoint record goes before the glue groups hear of the removal.
void Track::removeCheckpointOf(kz::BaseObject* object)
{
    forgetCheckpointObject(object);
}

// [call site] Whether the editor lets supercross objects move; it never does without an editor.
bool Track::editorAllowsSupercrossPhysics() const
{
    return false;
}

// [call site] The editor's play-visibility option.
bool Track::editorPlayVisibility() const
{
    return false;
}

// The editor's copy shows the object's base colours, not its highlight; without an editor a
// plain duplicate.
kz::BaseObject* Track::editorCloneObject(kz::BaseObject* object)
{
    return Editor::cloneTrackObject(*this, object);
}

// [call site] Whether the track loader holds a player's track or the editor's track number is
// 65000; secondary objects are then cleared too.
bool Track::isPlayerTrackForSeeds() const
{
    return false;
}

// [call site] The editor hears that the driving lines changed.
void Track::notifyEditorLinesChanged() {}
