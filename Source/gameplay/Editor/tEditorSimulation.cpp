// The editor's deferred updates: bits of the pending-update word raised during a frame and
// carried out once, in a fixed order, at the start of the next.
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"

namespace editor_simulation {

// Definition kinds "decal" and "heightdecal".
constexpr uint32_t kDecalKinds = 0x300;
constexpr int32_t kComplexityLimit = 10000000;
constexpr float kWarningSeconds = 3.0f;
// Reset flags: the simulation's start, its end, and the end of a simulated selection move.
constexpr uint32_t kSimulationStartReset = 0x40;
constexpr uint32_t kSimulationStopReset = 0x20;
// Contains the plain stop's bit: 0x820 is 0x800 together with 0x20.
constexpr uint32_t kSelectionMoveStopReset = 0x820;

bool isDecal(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    // Either of the two decal bits is enough; an object without track data or without an entry is
    // no decal.
    return data != nullptr && data->entry != nullptr && (data->entry->gameGroupFlags & kDecalKinds) != 0;
}

uint16_t gameFlagsOf(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    // An object without track data reads as having no flags, so isDynamic and isHeldBack are both
    // false for it.
    return data != nullptr ? data->flags : 0;
}

bool isDynamic(const kz::BaseObject* object)
{
    return (gameFlagsOf(object) & TrackObjectData::FlagDynamic) != 0;
}

// Dynamic, and never taking part in the physics activation.
bool isHeldBack(const kz::BaseObject* object)
{
    constexpr uint16_t kHeldBack = TrackObjectData::FlagDynamic | TrackObjectData::FlagNoActivation;
    // Compared with the whole mask because both bits must be set; a test against zero would also
    // accept an object with just one of them.
    return (gameFlagsOf(object) & kHeldBack) == kHeldBack;
}

bool holds(const kz::DynamicArray<kz::BaseObject*>& objects, const kz::BaseObject* object)
{
    for (const kz::BaseObject* held : objects)
        if (held == object)
            return true;
    return false;
}

} // namespace editor_simulation

void Editor::refreshMovedMembers(Track& world, uint32_t flags)
{
    AreaClearManager* clears = world.getAreaClearManager();
    TerrainModificationManager* terrain = world.getTerrainModificationManager();
    // The cast gives both list entries one pointer type, which the braced list needs. The
    // selection and the placement group are walked alike, and each member is tested against both
    // pending bits in a single pass.
    for (ObjectGroup* group : {static_cast<ObjectGroup*>(&m_selection), &m_placementGroup}) {
        for (kz::BaseObject* member : group->getMembers()) {
            if ((flags & PendingAreaClear) != 0 && clears != nullptr &&
                object_group::typeOf(member) == librarytypes::kAreaClear)
                clears->onObjectChanged(member);
            if ((flags & PendingDecals) != 0 && terrain != nullptr && editor_simulation::isDecal(member))
                terrain->refreshObject(member);
        }
    }
}

void Editor::applyPendingFlags(bool noReset)
{
    // The steps below test this copy. A bit raised by one of their calls is therefore not carried
    // out in this pass, and the reset at the end clears it as well.
    const uint32_t flags = m_pendingFlags;
    Track* world = track();
    // Without a track the world updates are skipped, but the interface calls below still run and
    // the bits are cleared all the same.
    if (world != nullptr) {
        // With three master points or fewer the line is not rebuilt.
        if ((flags & PendingDrivingLine) != 0 && world->getDrivingLines().getMasterPoints().getCount() > 3)
            world->getDrivingLines().update();
        // Sorting comes first, so that the types are updated on checkpoints already in their new
        // order.
        if ((flags & PendingCheckpointOrder) != 0) {
            world->sortCheckpoints();
            world->updateCheckpointTypes(noReset);
        }
        // The bike is moved after the refresh, so that it is placed by the refreshed checkpoints.
        if ((flags & PendingCheckpointPlacement) != 0) {
            world->refreshCheckpoints(noReset);
            moveBikeToCheckpoint(noReset);
        }
        if ((flags & (PendingAreaClear | PendingDecals)) != 0)
            refreshMovedMembers(*world, flags);
    }
    if ((flags & PendingButtonInfo) != 0)
        FlashCallBacks::setButtonInfo(*this);
    if ((flags & PendingCursorKind) != 0)
        FlashCallBacks::setEditorCursorType(m_cursor.kind);
    if ((flags & PendingCameraType) != 0)
        FlashCallBacks::setCameraType(m_cameraType);
    if ((flags & PendingSimulation) != 0)
        FlashCallBacks::setSimulationActive(m_simulationEnabled);
    // Without a track the usage is reported as 0 against the same limit.
    if ((flags & PendingComplexity) != 0)
        FlashCallBacks::setMemoryUsage(world != nullptr ? world->getComplexity() : 0, editor_simulation::kComplexityLimit);
    if ((flags & PendingGroupFull) != 0)
        FlashCallBacks::editorWarningMessage(GameModeRace::localize("EDITOR_UI_WARNING_TOO_MANY_OBJECTS_SELECTED"),
                                             editor_simulation::kWarningSeconds, false);
    m_pendingFlags = 0;
}


// ---- The simulation switch ----

Checkpoint* Editor::testDriveCheckpoint() const
{
    Track* world = track();
    if (world == nullptr)
        return nullptr;
    // Counts along the list because the checkpoint is stored as a position: 2 gives the third one.
    // A negative position, or one past the end, gives null.
    int32_t index = 0;
    for (Checkpoint* checkpoint : world->getCheckpoints())
        if (index++ == m_testDriveCheckpoint)
            return checkpoint;
    return nullptr;
}

void Editor::setSimulation(bool on, bool selectionMove, bool keepSimulatedPlaces)
{
    Track* world = track();
    // Asking for the state already in force does nothing at all, so deleteSelection and cancelMove
    // can ask for off without checking first.
    if (on == m_simulationEnabled || world == nullptr)
        return;
    m_freshCopy = false;
    Checkpoint* start = testDriveCheckpoint();
    if (on)
        startSimulation(*world, start);
    else
        stopSimulation(*world, start, selectionMove, keepSimulatedPlaces);
    // The track is paused exactly while the simulation is off.
    world->setPauseMode(!on);
    addPendingFlags(PendingSimulation);
    // A start in selection mode has already set this and a stop has already cleared it; for a
    // start in the other modes it is set here.
    m_simulationEnabled = on;
    if (on)
        updateGizmoMode();
    refreshToolbar();
}

// Starts one of two variants. Outside selection mode the whole track runs, apart from the objects
// held back; in selection mode the selected objects move while the other dynamic ones are frozen.
// Whatever is switched here is recorded in members, from which stopSimulation puts it back.
void Editor::startSimulation(Track& world, Checkpoint* start)
{
    // 1. The track runs from the test-drive checkpoint; the reset restarts it there and starts the
    // trigger nodes afresh.
    world.reset(editor_simulation::kSimulationStartReset, start);
    if (Bike* bike = world.getLocalBike(0))
        bike->notifyCurrentCheckpoint();
    if (m_mode != ModeSelection) {
        // 3. Everything that asks to be held back from the activation stays off.
        m_heldBackObjects.clear();
        for (kz::BaseObject* object : world.getActivatedObjects()) {
            kz::BaseObject* root = GameUtils::getTrackObjectRoot(object);
            // Several activated objects can share one root, so the list is searched first; each
            // root is recorded and switched off once.
            if (editor_simulation::isHeldBack(root) && !editor_simulation::holds(m_heldBackObjects, root)) {
                m_heldBackObjects.pushBack(root);
                world.updateObjectPhysicsState(root, false, false, false);
            }
        }
        return;
    }
    // 2. Only the selection moves: the flag at once, the rest of the dynamic objects frozen.
    m_simulationEnabled = true;
    m_frozenObjects.clear();
    for (kz::BaseObject* object : world.getObjects()) {
        if (editor_simulation::isDynamic(object) && !m_selection.contains(object)) {
            world.updateObjectPhysicsState(object, false, false, false);
            // Only the keys are read back, so the map serves as a set and the 1 carries no
            // meaning.
            m_frozenObjects.insert(object, 1);
        }
    }
    m_temporarilySimulated.clear();
    // The loop below switches physics on for the whole selection, static members included. They
    // are recorded here so that stopSimulation can switch them off again.
    m_selection.collectStaticMembers(m_temporarilySimulated, world.getGameMode() == Track::kGameModeSupercross);
    m_mutedForces.clear();
    ForceObjectManager* forces = world.getForceObjectManager();
    for (kz::BaseObject* member : m_selection.getMembers()) {
        world.updateObjectPhysicsState(member, true, false, false);
        muteForceOf(forces, member);
        // The children of a glue object can have forces of their own, so these are muted along
        // with the object's.
        if (object_group::typeOf(member) == librarytypes::kGlueObject)
            for (int32_t i = 0; i < member->getChildrenCount(); ++i)
                muteForceOf(forces, member->getChild(i));
    }
    m_selection.recordBodyOffsets();
    m_selection.translateByVelocity(kz::Vector3<float>());
}

void Editor::muteForceOf(ForceObjectManager* forces, kz::BaseObject* object)
{
    ForceObjectRecord* force = forces != nullptr ? forces->findForce(object) : nullptr;
    // A force already muted must not be recorded again. With an amount of 5, the first call saves
    // 5 and sets 0; a second would save 0, and the force would stay silent after the simulation.
    if (force == nullptr || m_mutedForces.contains(force))
        return;
    m_mutedForces.insert(force, force->getAmount());
    force->setAmount(0.0f, false);
}

// Undoes either variant of startSimulation without asking which one ran, since the lists of the
// other are empty. Simulated places are taken over before the world is reset, while those poses
// still stand, and the held-back objects are switched on only after it.
void Editor::stopSimulation(Track& world, Checkpoint* start, bool selectionMove, bool keepSimulatedPlaces)
{
    // 1-3.
    if (world.getGameMode() != Track::kGameModeSupercross)
        for (auto it = m_frozenObjects.begin(); it.isValid(); it.next())
            world.updateObjectPhysicsState(it.getKey(), true, false, false);
    // In supercross mode the frozen objects are forgotten here without having been switched on
    // again.
    m_frozenObjects.clear();
    for (auto it = m_temporarilySimulated.begin(); it.isValid(); it.next())
        world.updateObjectPhysicsState(it.getKey(), false, false, false);
    m_temporarilySimulated.clear();
    for (auto it = m_mutedForces.begin(); it.isValid(); it.next())
        it.getKey()->setAmount(it.getValue(), true);
    m_mutedForces.clear();
    // 4.
    if (keepSimulatedPlaces)
        m_selection.applySimulatedPoses();
    // 5.
    if (m_simulationEnabled) {
        // Cleared before the reset, so that anything reading the flag during it finds the
        // simulation off.
        m_simulationEnabled = false;
        // The caller's wish counts in selection mode only; in other modes the plain stop flags are
        // used.
        const bool moveVariant = m_mode == ModeSelection && selectionMove;
        world.reset(moveVariant ? editor_simulation::kSelectionMoveStopReset : editor_simulation::kSimulationStopReset, start);
    }
    // 6.
    for (kz::BaseObject* object : m_heldBackObjects)
        world.updateObjectPhysicsState(object, true, false, false);
    m_heldBackObjects.clear();
    // 7.
    moveBikeToCheckpoint(false);
    if (PhysicsActivationObject* activation = world.getPhysicsActivation()) {
        // The activation object is placed anew here, so if it is selected, its stored transform
        // must be taken again to match.
        activation->updatePosition(true);
        if (activation->getObject() != nullptr && m_selection.contains(activation->getObject()))
            m_selection.storeMemberTransform(activation->getObject());
    }
    updateDefaultCameras(true);
}

// ---- Per-frame upkeep ----

void Editor::tick()
{
    ++m_frameCounter;
    Track* world = track();
    if (world != nullptr) {
        // Without a camera a default vector serves as the centre.
        const kz::Vector3<float> camera = m_camera != nullptr ? m_camera->getPosition() : kz::Vector3<float>();
        const kz::Vector3<float> pivot = m_selection.getPivotPosition();
        // Picks the centre around which objects are activated. While simulating, it is the
        // selection's pivot in selection mode and the camera in the others. With the simulation
        // off it is the camera, or the pivot if the selection holds an area selector; modes not
        // named below activate nothing then.
        if (m_simulationEnabled) {
            if (m_mode == ModeSelection)
                world->activateObjectsInSphere(false, pivot, 90.0f, 0.0f, 90.0f, true, 90.0f, true, 0, false);
            else
                world->activateObjectsInSphere(false, camera, 90.0f, 1.0f, 90.0f, true, 90.0f, true, 0, false);
        } else if (m_mode == ModeFree || m_mode == ModeGrab || m_mode == ModeObjectPicker ||
                   m_mode == ModeNewTrackStart) {
            // A new track's start phase picks the ground its points go on: without its bodies
            // switched on around the camera, a new track's first click would find none.
            world->activateObjectsInSphere(false, camera, 90.0f, 0.0f, 90.0f, true, 0.0f, true, 0, false);
        } else if (m_mode == ModeSelection) {
            if (selectionHoldsAreaSelector())
                world->activateObjectsInSphere(false, pivot, 90.0f, 0.0f, 90.0f, true, 90.0f, true, 0, false);
            else
                world->activateObjectsInSphere(false, camera, 90.0f, 0.0f, 90.0f, true, 0.0f, true, 0, false);
        }
    }
    // Runs without a track too.
    updateLocationName();
}

bool Editor::selectionHoldsAreaSelector() const
{
    for (kz::BaseObject* member : m_selection.getMembers())
        if (object_group::typeOf(member) == librarytypes::kAreaSelector)
            return true;
    return false;
}

// ---- Objects leaving, loads, leaving the editor, UI commands ----

void Editor::onObjectRemoved(kz::BaseObject* object)
{
    if (object == nullptr)
        return;
    // 1-2, and the track's notice: the object also leaves the selection and the placement group.
    removeHighlight(object, false);
    // Members only: the selection's own gizmo objects leave the track through here too.
    for (ObjectGroup* group : {&m_hoverGroup, &m_pickerGroup, static_cast<ObjectGroup*>(&m_selection), &m_placementGroup})
        if (group->contains(object))
            group->removeMember(object);
    unlinkEditorIcon(object);
    // 3.
    m_temporarilySimulated.erase(object);
    // stopSimulation walks both maps, so an object left in them would have its physics switched
    // after it was gone.
    m_frozenObjects.erase(object);
    // 4.
    if (object == m_snapMarker) {
        // The pointer is dropped before snapping is reset, so the reset no longer finds the marker
        // that is leaving.
        m_snapMarker = nullptr;
        resetSnapping();
    }
    // 5-6.
    if (m_savedSelection.erase(object)) {
        // Later entries move down one place, because restoreSavedSelection depends on the order.
        // Removing B from A, B, C moves C to the second place and cuts the list to A, C. The
        // search runs only if the object was in the saved map.
        for (int32_t i = 0; i < m_savedOrder.getCount(); ++i) {
            if (m_savedOrder[i] == object) {
                for (int32_t j = i + 1; j < m_savedOrder.getCount(); ++j)
                    m_savedOrder[j - 1] = m_savedOrder[j];
                m_savedOrder.truncate(m_savedOrder.getCount() - 1);
                break;
            }
        }
    }
    // The hovered object and part are dropped as a pair, even if only one of them is leaving.
    if (m_hoveredObject == object || m_hoveredPart == object) {
        m_hoveredObject = nullptr;
        m_hoveredPart = nullptr;
    }
}

void Editor::prepareForTrackLoad()
{
    // References to the present track's objects are dropped first, before the early return below,
    // so this happens even without a bike or gear.
    clearHighlights(false);
    m_hoveredObject = nullptr;
    m_hoveredPart = nullptr;
    m_heldBackObjects.clear();
    Track* world = track();
    Bike* bike = world != nullptr ? world->getLocalBike(0) : nullptr;
    UserGearHandler* gear = PlayerProfileData::gameGear();
    if (bike == nullptr || gear == nullptr)
        return;
    // A bike the catalogue cannot build would stand without its configuration: the test drive
    // rides the free bike (or the first usable one) instead.
    const GameBase* game = GameBase::getInstance();
    const BikeInfoManager* catalogue = game != nullptr ? game->m_pBikeInfoManager : nullptr;
    // Read once into a local, so the lookup, the comparison and the warning all work with the same
    // number.
    const int32_t chosen = m_testDriveBikeId.load();
    // Without a catalogue the chosen bike is used unchecked.
    const int32_t bikeId = catalogue != nullptr ? catalogue->usableBikeId(chosen) : chosen;
    // Only this ride uses the other bike. The stored choice is not overwritten, so the next load
    // looks it up again.
    if (bikeId != chosen)
        KZ_LOG_WARNING("The test drive's bike %d is not in the catalogue; bike %d rides instead\n", chosen, bikeId);
    BikeGear setup;
    // The gear is fetched for the bike that will ride, not for the chosen one, so that setup and
    // bike belong together.
    gear->getGearSetup(setup, bikeId);
    bike->setBikeSettings(bikeId, setup);
}

void Editor::queueUICommand(const kz::String& command)
{
    // The command is only stored at the end of the list, in order of arrival; nothing is carried
    // out here.
    m_receivedUiCommands.pushBack(command);
}
