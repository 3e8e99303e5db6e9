// The bike: construction and teardown, part look-up, the accessors and the race flags.
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeRemoteImage.h"
#include "Source/Velby/tVelbyWrapper.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tEventInfo.h"
#include "Source/content/tTrackInfo.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzTime.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/input/kzXboxPads.h"
#include "kz/online/kzGameSession.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <cmath>

using kz::BaseObject;
using kz::BulletObject;

namespace {

// Controller indices run from 0 to 3; setControllersVibrationOff sweeps them all.
constexpr int kControllers = 4;

// Every object of the tree, depth first, the object itself first.
template <typename Visit>
void forEachObject(BaseObject* object, Visit& visit)
{
    if (object == nullptr)
        return;
    visit(object);
    // Children are taken by index and the count is read again each step, so a visitor must not add
    // or remove children while the walk runs.
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        forEachObject(object->getChild(i), visit);
}

} // namespace

Bike::Bike(Track& track, int32_t drivingLine) : m_track(&track)
{
    m_constraintState = new kz::MemoryStream(kz::BaseStream::FLAG_BINARY);
    m_initialState = new kz::MemoryStream(kz::BaseStream::FLAG_BINARY);
    // Looks the line up through m_track, which the initialiser list has already set.
    setDrivingLine(drivingLine);
    setTypeDefaults();
    loadBikeConfig();
    createSounds();
    createAttachedEffects();
}

// The order matters: effects are taken off the track and their parents while the tree still
// stands, and the tree goes before the remote image, the sounds and the two streams.
Bike::~Bike()
{
    leaveSynchronization();
    if (m_simulated)
        releaseContactEffects();
    releaseAttachedEffects();
    deleteGrabSprings();
    destroyObjects(true);
    // A tree that never reached the track is not released by destroyObjects.
    deleteRoot();
    releaseRemoteImage();
    deleteSounds();
    delete m_constraintState;
    delete m_initialState;
}

void Bike::createSounds()
{
    // Without an active sound system no sources are made, which is why stopSounds tests each
    // pointer before use.
    kz::soundsystem::SoundSystem* sounds = kz::soundsystem::getActiveSoundSystem();
    if (sounds == nullptr)
        return;
    m_engineSound = sounds->createSource();
    m_backWheelSound = sounds->createSource();
    m_frontWheelSound = sounds->createSource();
    m_windSound = sounds->createSource();
}

void Bike::deleteSounds()
{
    // Walks the addresses of the members, not copies, so each one is really cleared and a second
    // call deletes only null.
    for (kz::soundsystem::Source** sound : {&m_engineSound, &m_backWheelSound, &m_frontWheelSound, &m_windSound}) {
        delete *sound;
        *sound = nullptr;
    }
}

void Bike::createAttachedEffects()
{
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    if (library == nullptr)
        return;
    for (int i = 0; i < 4; ++i) {
        // The Ref takes over the reference createObject hands out, so resetting it in
        // releaseAttachedEffects is what gives the effect up.
        m_attachedEffects[i] = kz::Ref<BaseObject>::adopt(library->createObject(kAttachedEffectIds[i], 1, true));
        flattenEffect(m_attachedEffects[i].get());
    }
}

void Bike::releaseAttachedEffects()
{
    for (kz::Ref<BaseObject>& effect : m_attachedEffects) {
        // An effect with a parent is in use: it leaves the track's register first, then the
        // parent. One without a parent only loses its reference.
        if (effect && effect->getParent() != nullptr) {
            m_track->unregisterObject(effect.get());
            effect->getParent()->removeChild(effect.get());
        }
        effect.reset();
    }
}

void Bike::deleteGrabSprings()
{
    for (kz::BulletSpring*& spring : m_grabSprings) {
        delete spring;
        spring = nullptr;
    }
}

void Bike::stopSounds()
{
    for (kz::soundsystem::Source* sound : {m_engineSound, m_backWheelSound, m_frontWheelSound, m_windSound}) {
        if (sound != nullptr)
            sound->stop();
    }
}

void Bike::setControllersVibrationOff()
{
    for (int32_t controller = 0; controller < kControllers; ++controller) {
        if (controllerConnected(controller))
            setControllerVibration(controller, 0.0f, 0.0f);
    }
}

void Bike::dropWantedEffect(ContactSlot& slot)
{
    slot.wantedEffect.reset();
}

// Takes a playing effect out of the track and out of whichever place holds it, the root group or a
// parent object. The raw pointer stays valid throughout because the slot keeps its own reference
// until the last line.
void Bike::dropActiveEffect(ContactSlot& slot)
{
    BaseObject* effect = slot.activeEffect.get();
    if (effect == nullptr)
        return;
    m_track->unregisterObject(effect);
    // detachObject is called only for an effect the group really holds; otherwise the release
    // below would give back a reference that was never returned to us.
    if (m_root != nullptr && m_root->getAttachedObjects().contains(effect)) {
        m_root->detachObject(effect); // the group's reference comes back to us, given back here
        effect->release();
    }
    if (effect->getParent() != nullptr)
        effect->getParent()->removeChild(effect);
    slot.activeEffect.reset();
}

// Empties the contact slots for any bike, but silences the pads and unhooks the attached effects
// only for a simulated one. An image bike has no say over this machine's controllers.
void Bike::releaseContactEffects()
{
    for (ContactSlot& slot : m_contacts) {
        dropWantedEffect(slot);
        dropActiveEffect(slot);
    }
    if (!m_simulated)
        return;
    setControllersVibrationOff();
    // The effects are unhooked but their references stay in m_attachedEffects, so they can be
    // given a parent again later; releaseAttachedEffects is the one that lets them go.
    for (const kz::Ref<BaseObject>& held : m_attachedEffects) {
        BaseObject* effect = held.get();
        if (effect == nullptr || effect->getParent() == nullptr)
            continue;
        m_track->unregisterObject(effect);
        effect->getParent()->removeChild(effect);
    }
}

void Bike::releaseCollisionListener()
{
    if (m_model == nullptr)
        return;
    auto visit = [this](BaseObject* object) {
        if (!BulletObject::isBulletObject(object))
            return;
        auto* body = static_cast<BulletObject*>(object);
        // Only bodies that report to this bike are cleared; a listener set by someone else stays.
        if (body->getCollisionCallback() == this)
            body->setCollisionCallback(nullptr);
    };
    forEachObject(m_model, visit);
}

// Takes the bike out of the scene. With full false the tree, its part cache and m_lineBodies
// survive, so the same objects can be registered again; with full true they go too. The slots,
// grab springs and collision listeners are dropped either way, even when the tree was never added
// to the track.
void Bike::destroyObjects(bool full)
{
    for (ContactSlot& slot : m_contacts) {
        dropWantedEffect(slot);
        dropActiveEffect(slot);
    }
    deleteGrabSprings();
    // The bodies are counted and may outlive the bike: none keeps it as its listener.
    releaseCollisionListener();
    if (m_root == nullptr || !m_addedToTrack)
        return;
    setControllersVibrationOff();
    stopSounds();
    // Cleared here so that a second call stops at the check above and does not unregister the
    // group twice.
    m_addedToTrack = false;
    m_track->unregisterGroupFromScene(m_root);
    if (!full)
        return;
    m_lineBodies.clear();
    // The slots are already empty at this point; what this call still does is unhook the attached
    // effects from their parents before deleteRoot takes those parents away.
    if (m_simulated)
        releaseContactEffects();
    deleteRoot();
}

void Bike::deleteRoot()
{
    // The networked image samples the tree that goes now.
    m_networkedImage.leaveSynchronization();
    // The cache holds counted references to parts and the two pointers below lead into the same
    // tree, so all are dropped before it is deleted. Otherwise findPart could answer with a part
    // of the old tree.
    clearPartCache();
    m_light = nullptr;
    m_model = nullptr;
    if (m_root == nullptr)
        return;
    // The group's objects go first, then the group itself.
    m_root->deleteAttachedObjects();
    delete m_root;
    m_root = nullptr;
}

// ---- Parts ----

void Bike::clearPartCache()
{
    m_partCache.clear();
}

// Looks in the cache first, then searches the attached objects in order, where the first match
// wins. Only hits are stored, so a missing part is searched for again on each call. A cached part
// is returned without checking that it is still in the tree, so whoever changes the tree must call
// clearPartCache.
BaseObject* Bike::findPart(uint32_t hash)
{
    if (m_root == nullptr)
        return nullptr;
    if (const kz::Ref<BaseObject>* cached = m_partCache.find(hash))
        return cached->get();
    for (BaseObject* top : m_root->getAttachedObjects()) {
        if (BaseObject* part = top->findObject(hash)) {
            m_partCache.insert(hash, kz::Ref<BaseObject>(part));
            return part;
        }
    }
    return nullptr;
}

BaseObject* Bike::findPart(const char* name)
{
    return findPart(kz::hashString(name));
}

bool Bike::hasPart(BaseObject* object)
{
    // The match is by name hash, not by pointer.
    return object != nullptr && findPart(object->getName().getHash()) != nullptr;
}

// True when at least one joint of the body still holds: it is a Bullet joint, not disabled, and
// added to the world. Other kinds of constraint are passed over.
bool Bike::hasActiveConstraint(BaseObject* object)
{
    if (!BulletObject::isBulletObject(object))
        return false;
    for (kz::WorldConstraint* constraint : static_cast<BulletObject*>(object)->getConstraints()) {
        auto* joint = dynamic_cast<kz::BulletConstraint*>(constraint);
        if (joint == nullptr || joint->isDisabled() || !joint->isAdded())
            continue;
        const btTypedConstraint* library = joint->getLibraryConstraint();
        // Bullet switches a constraint off itself when its impulse exceeds the breaking threshold,
        // so this catches a joint that broke while its wrapper still counts as added. A joint with
        // no library constraint passes on the wrapper's word alone.
        if (library == nullptr || library->isEnabled())
            return true;
    }
    return false;
}

kz::BulletConstraint* Bike::findConstraint(uint32_t hash)
{
    BaseObject* holder = findPart(kPartSceneObject);
    auto* scene = dynamic_cast<kz::graphics::engine::SceneObject*>(holder);
    if (scene == nullptr)
        return nullptr;
    for (kz::graphics::engine::SceneConstraint* constraint : scene->getConstraints()) {
        // The first constraint with this name decides: if it is not a Bullet joint the answer is
        // null and the search does not go on.
        if (constraint->getFirstName().getHash() == hash)
            return dynamic_cast<kz::BulletConstraint*>(constraint);
    }
    return nullptr;
}

kz::BulletConstraint* Bike::findConstraint(const char* name)
{
    return findConstraint(kz::hashString(name));
}

// ---- Accessors ----

bool Bike::partPosition(uint32_t hash, kz::Vector3<float>& position)
{
    if (m_physicsFault)
        return false; // the bodies are out of the world until the reset
    BaseObject* part = findPart(hash);
    if (part == nullptr)
        return false;
    // A simulated bike is read from the physics body itself, an image bike or a part without a
    // body from its place in the scene. When the result is false, position is left untouched and
    // callers use their last known value.
    if (m_simulated && BulletObject::isBulletObject(part))
        position = static_cast<BulletObject*>(part)->getPosition();
    else
        position = part->getTransformedPosition();
    return true;
}

kz::Vector3<float> Bike::getBikeBodyPosition()
{
    kz::Vector3<float> position;
    return partPosition(kPartBikeBody, position) ? position : m_lastBodyPosition;
}

kz::Quaternion<float> Bike::getBodyRotation()
{
    // As with the positions, a physics fault answers with the last known value, not with zero.
    if (m_physicsFault)
        return m_lastBodyRotation;
    BaseObject* part = findPart(kPartBikeBody);
    if (part == nullptr)
        return m_lastBodyRotation;
    if (m_simulated && BulletObject::isBulletObject(part))
        return static_cast<BulletObject*>(part)->getRotation();
    return part->getTransformedRotation();
}

kz::Vector3<float> Bike::getHeadPosition()
{
    kz::Vector3<float> position;
    return partPosition(kPartHead, position) ? position : m_lastHeadPosition;
}

// An image bike answers from its remote image.
kz::Vector3<float> Bike::getVelocity()
{
    // A velocity has no remembered value to fall back on: during a physics fault the bike counts
    // as standing still.
    if (m_physicsFault)
        return kz::Vector3<float>();
    if (!m_simulated)
        return imageVelocity(false);
    BaseObject* part = findPart(kPartBikeBody);
    if (!BulletObject::isBulletObject(part))
        return kz::Vector3<float>();
    return static_cast<BulletObject*>(part)->getLinearVelocity();
}

kz::Vector3<float> Bike::getHeadVelocity()
{
    if (m_physicsFault)
        return kz::Vector3<float>();
    if (!m_simulated)
        return imageVelocity(true);
    BaseObject* part = findPart(kPartHead);
    if (!BulletObject::isBulletObject(part))
        return kz::Vector3<float>();
    return static_cast<BulletObject*>(part)->getLinearVelocity();
}

void Bike::setDrivingLine(int32_t line)
{
    m_drivingLine = line;
    // The record is kept beside the number, so the line must be changed through this method or the
    // two drift apart.
    m_drivingLineRecord = m_track->getDrivingLines().getLine(line);
}

int32_t Bike::getCheckpointIndex() const
{
    // Having no checkpoint also gives 0, so a caller that must tell the difference asks
    // hasCheckpoint.
    return m_checkpoint != nullptr && m_checkpoint->m_value != nullptr ? m_checkpoint->m_value->m_index : 0;
}

bool Bike::hasCheckpoint() const
{
    return m_checkpoint != nullptr && m_checkpoint->m_value != nullptr && m_checkpoint->m_value->m_object != nullptr;
}

uint32_t Bike::getCheckpointTime() const
{
    if (m_checkpoint == nullptr || m_checkpoint->m_value == nullptr)
        return 0;
    // The head of the list is the start, where no split has been ridden yet, so its time is 0.
    if (m_checkpoint == m_track->getCheckpoints().getHead())
        return 0;
    // The line indexes m_splitTime below, so a number outside the array gives 0.
    if (m_drivingLine < 0 || m_drivingLine >= Checkpoint::kLines)
        return 0;
    return m_checkpoint->m_value->m_splitTime[m_drivingLine];
}

void Bike::stepBackFromFinishCheckpoint()
{
    // Only the tail is stepped back from, so calling this twice moves the bike by one checkpoint,
    // not two.
    if (m_checkpoint != nullptr && m_checkpoint == m_track->getCheckpoints().getTail())
        m_checkpoint = m_checkpoint->m_prev;
}

void Bike::notifyCheckpointTrigger(int32_t value)
{
    if (m_simulated && hasCheckpoint())
        notifyTriggerCheckpoint(m_checkpoint->m_value->m_object, value);
}

void Bike::notifyCurrentCheckpoint()
{
    // The value is 1 at the start checkpoint and 0 at any later one; notifyTriggerCheckpoint
    // passes it on as true or false.
    if (m_simulated && hasCheckpoint())
        notifyTriggerCheckpoint(m_checkpoint->m_value->m_object, m_checkpoint == m_track->getCheckpoints().getHead());
}

bool Bike::isBodyJointIntact()
{
    // An image bike has no joints of its own to test, so it counts as intact.
    if (!m_simulated)
        return true;
    BaseObject* body = findPart(kPartBikeBody);
    if (!BulletObject::isBulletObject(body))
        return false;
    const auto& constraints = static_cast<BulletObject*>(body)->getConstraints();
    if (constraints.isEmpty())
        return false;
    // Only the first constraint in the body's list is judged, where hasActiveConstraint accepts
    // any of them. The result therefore depends on which joint was put at the head.
    auto* joint = dynamic_cast<kz::BulletConstraint*>(constraints.getHead()->m_value);
    if (joint == nullptr || joint->isDisabled() || !joint->isAdded())
        return false;
    const btTypedConstraint* library = joint->getLibraryConstraint();
    return library == nullptr || library->isEnabled();
}

bool Bike::isMultiplayerRace() const
{
    return m_track->getGameType() != Track::GameTypeSinglePlayer;
}

bool Bike::bailoutRuleOn() const
{
    int32_t rule = 0;
    // The order of the tests matters: onlineSessionState fills rule before it is compared, and
    // single player never asks the session.
    return isMultiplayerRace() && onlineSessionState(rule) && rule == 1;
}

bool Bike::nextCheckpointIsFinish() const
{
    const kz::List<Checkpoint*>::Node* next = m_checkpoint != nullptr ? m_checkpoint->m_next : nullptr;
    if (next == nullptr)
        return true;
    const kz::List<Checkpoint*>::Node* last = m_track->getCheckpoints().getTail();
    // The last two checkpoints both count as the finish. With checkpoints 0 to 5, a bike at 3
    // (next is 4) or at 4 (next is 5) gives true, one at 2 (next is 3) gives false. No current or
    // no next checkpoint gives true as well, decided above.
    return next == last || (last != nullptr && next == last->m_prev);
}

bool Bike::bailedOutAtFinish() const
{
    return bailoutRuleOn() && (m_flags & (FlagBailedOut | FlagForcedBailout)) != 0 && nextCheckpointIsFinish();
}

bool Bike::isOutUnderBailout() const
{
    return (m_flags & FlagCrashProcessed) != 0 && bailoutRuleOn() && nextCheckpointIsFinish();
}

void Bike::setRaceOver(bool over)
{
    if (over)
        m_flags |= FlagRaceOver;
    else
        m_flags &= ~FlagRaceOver;
    // Stamped in both directions, so after setRaceOver(false) it holds the tick at which the flag
    // was cleared.
    m_raceOverTick = m_track->getRaceTicks();
}

void Bike::killRider()
{
    if (!m_riderInvulnerable)
        m_flags |= FlagRiderDetached | FlagUnconscious;
}

// A bike that is out or finished is not racing, and one whose crash is not yet processed is. After
// a processed crash it still counts as racing for kBailoutGraceMs from m_lastActiveMs, but only
// when it bailed out at the finish under the bail-out rule.
bool Bike::isRacing() const
{
    if ((m_flags & (FlagOutOfRace | FlagRaceOver)) != 0)
        return false;
    if ((m_flags & FlagCrashProcessed) == 0)
        return true;
    return bailedOutAtFinish() && kz::time::getMilliseconds32() - m_lastActiveMs < kBailoutGraceMs;
}

bool Bike::faultWarningFor(uint32_t faults, uint32_t& faultsLeft, bool& urgent)
{
    // Above the limit the subtraction would wrap round to a huge unsigned number, so the count
    // left is held at 0. Both outputs are written even when the result is false.
    faultsLeft = faults <= kMaxFaults ? kMaxFaults - faults : 0;
    // From 490 up to and including the limit each count warns, the last one with 0 faults left.
    // Below that only the listed counts do: 450 warns, 449 and 451 do not.
    urgent = faults >= 490 && faults <= kMaxFaults;
    if (urgent)
        return true;
    switch (faults) {
    case 250:
    case 400:
    case 450:
    case 460:
    case 470:
    case 480:
        return true;
    default:
        return false;
    }
}

void Bike::setFaults(uint32_t count)
{
    // Must run before m_faults is overwritten: the check reads the old count, and only a step up
    // from zero can earn the achievement.
    if (count != 0)
        checkFaultAchievement();
    m_faults = count;
    if (count != 0 && isMultiplayerRace())
        markPlayerFaultedInSession();
    uint32_t faultsLeft = 0;
    bool urgent = false;
    // Judged on the value alone, not on a change, so setting 400 twice shows the warning twice.
    if (faultWarningFor(m_faults, faultsLeft, urgent))
        showFaultsLeftWarning(faultsLeft, urgent);
}

void Bike::checkFaultAchievement()
{
    const int32_t state = currentGameStateKind();
    if (state == 4 || state == 2)
        return;
    if (m_track->isUserTrack() || !eventAllowsFaultAchievement() || m_faults != 0)
        return;
    // The rider must have reached the last checkpoint without a fault; the fault being counted now
    // is the first.
    if (m_checkpoint != nullptr && m_checkpoint == m_track->getCheckpoints().getTail())
        unlockAchievement(6);
}

void Bike::setModelOpacity(float opacity)
{
    // Kept even when there is no model to apply it to.
    m_modelOpacity = opacity;
    if (m_model != nullptr)
        GameUtils::setMeshInstanceValue3(m_model, opacity);
}

void Bike::pulseModelOpacity()
{
    constexpr float kTwoPi = 6.2831853f;
    // One step per call, so the speed of the pulse follows the call rate. From phase 0, the 63rd
    // call reaches about 6.3, passes two pi and starts again at 0.
    m_opacityPhase += 0.1f;
    if (m_opacityPhase > kTwoPi)
        m_opacityPhase = 0.0f;
    // The sine runs from -1 to 1, so the value swings between 0.25 and 1.25 and is 0.75 at phase
    // 0; the model never fades out completely.
    setModelOpacity((std::sin(m_opacityPhase) + 1.5f) * 0.5f);
}

// The checkpoint trigger of the object hears whether it was reached.
void Bike::notifyTriggerCheckpoint(kz::BaseObject* checkpointObject, int32_t value)
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->notifyCheckpoint(checkpointObject, value != 0);
}

// The bail-out rule of the race flow's game session (its game settings' option 0); false without
// a session or without the option.
bool Bike::onlineSessionState(int32_t& state) const
{
    // Set before any early return, so the caller reads 0 and not a leftover when the result is
    // false.
    state = 0;
    MPGameProcessor* processor = MPGameProcessor::getCurrent();
    kz::online::GameSession* session = processor != nullptr ? processor->getSession() : nullptr;
    if (session == nullptr)
        return false;
    const kz::SettingArray<kz::SettingNumber>& options = session->getSessionSettings().m_game.m_options;
    if (options.getCount() == 0 || !options[0].isSet())
        return false;
    state = options[0].value;
    return true;
}

// The race flow's session counts a fault of the bike's player, when that player is a joined member
// playing on this machine (the bike number is the member id). Without a session nothing happens.
void Bike::markPlayerFaultedInSession()
{
    kz::online::GameSession* session = MPGameProcessor::currentSession();
    // The bike number is used as a slot index below, so it is checked against the member count
    // first.
    if (session == nullptr || m_bikeNumber >= session->getMemberCount())
        return;
    const kz::network::MessagingGroup::Member& member = session->getSlot(static_cast<int>(m_bikeNumber));
    const kz::online::User* user = kz::online::GameSession::userOf(member);
    if (user == nullptr || member.isRemote() || member.m_state < kz::online::GameSession::kMemberJoined)
        return;
    session->faultUser(static_cast<int>(user->getLocalIndex()));
}

// The localised "FAULTS_LEFT" warning in the menus, queued for the Menu row.
void Bike::showFaultsLeftWarning(uint32_t faultsLeft, bool urgent)
{
    worldNotices().faultsLeftWarning(faultsLeft, urgent);
}

// The event of the track's catalogue entry (the first event that lists the track) is an ordinary
// event or a licence test (type 0 or 1) of hard difficulty or above (level 3 or more). A track
// without an entry or an event allows nothing.
bool Bike::eventAllowsFaultAchievement() const
{
    constexpr int32_t kLowestLevel = 3;
    const GameBase* game = GameBase::getInstance();
    const TrackInfoManager* catalogue = game != nullptr ? game->m_pTrackInfoManager : nullptr;
    const TrackInfo* info = catalogue != nullptr ? catalogue->getTrackInfo(m_track->getTrackId()) : nullptr;
    // An info that is not null proves the catalogue is not null either, so it is used here without
    // another test.
    const EventInfo* event = info != nullptr ? catalogue->getEventInfo(info->eventId) : nullptr;
    return event != nullptr && (event->type == 0 || event->type == 1) && event->difficulty >= kLowestLevel;
}

// Without the platform nothing happens.
void Bike::unlockAchievement(int32_t index)
{
    VelbyWrapper::unlockIfRunning(index);
}

bool Bike::controllerConnected(int32_t controller) const
{
    // A negative index is refused before the cast, which would turn -1 into 4294967295.
    return controller >= 0 && kz::event::isXboxPadConnected(static_cast<uint32_t>(controller));
}

// The pad's two motors are set at once through the track, which keeps the vibration option.
void Bike::setControllerVibration(int32_t controller, float low, float high)
{
    m_track->setPadVibration(controller, low, high);
}
