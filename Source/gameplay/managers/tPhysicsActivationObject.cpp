#include "Source/gameplay/managers/tPhysicsActivationObject.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/managers/tObjectReferenceCodec.h"
#include "Source/gameplay/track/tGuideLineSink.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"

#include <cmath>

using kz::BaseObject;
using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

namespace {

// A starting place only: the first updatePosition that finds a reference replaces it. With the
// default offset and BehaviourKeepPosition, a reference at (10, 0, 0) puts the centre at (11.5, 0,
// 0).
const Vec3 kDefaultPosition(1.0f, 0.0f, 0.0f);
constexpr float kDefaultVolumeSize = 20.0f;
const Vec3 kDefaultOffset(1.5f, 0.0f, 0.0f);
const Vec2 kDefaultHeading(1.0f, 0.0f);
// The highest position behaviour and follow mode a current record may hold.
constexpr int32_t kLastBehaviour = PhysicsActivationObject::BehaviourStatic;
constexpr int32_t kLastFollowMode = PhysicsActivationObject::FollowCustomObject;
constexpr int32_t kGameCharacterBike = 1;
constexpr int32_t kGameCharacterObject = 2;
// The game mode in which the objects stay hidden, and the editor's editing display.
constexpr int32_t kGameModeHidden = 2;
constexpr int32_t kEditingDisplay = 2;
constexpr int32_t kScreenshotMode = 6;

} // namespace

// No scene object is created here; resetToDefaults, which load also calls, makes them.
PhysicsActivationObject::PhysicsActivationObject(Track& track) : m_track(track)
{
    m_referenceHeading = Vec2(0.0f, 0.0f);
}

PhysicsActivationObject::~PhysicsActivationObject()
{
    // Forgotten first: the removal's notices reach onObjectRemoved while the objects go.
    BaseObject* activation = m_activationObject;
    BaseObject* volume = m_volumeObject;
    m_activationObject = nullptr;
    m_volumeObject = nullptr;
    // Null matches no removed object, so onObjectRemoved does not run captureOffset while the
    // volume is being torn down.
    m_customObject = nullptr;
    m_track.removeObject(activation, true, true);
    m_track.removeObject(volume, true, true);
}

// Returns null when the library lacks the type, and callers go on without that part.
BaseObject* PhysicsActivationObject::createPart(uint32_t typeId)
{
    BaseObject* object = m_track.createObject(typeId, 1, false);
    if (object == nullptr) {
        // resetToDefaults tries again for a missing part each time it runs, so the flag, shared by
        // both parts, keeps the log to one warning per instance.
        if (!m_missingLogged)
            KZ_LOG_WARNING("The object library has no physics activation object 0x%08X; the activation volume "
                           "keeps its default centre and radius\n",
                           typeId);
        m_missingLogged = true;
        return nullptr;
    }
    m_track.activateObject(object, Track::KindUnfiled, false, true);
    return object;
}

// Parts that already exist are reused, so this can run repeatedly, as it does at the start of each
// load.
void PhysicsActivationObject::resetToDefaults()
{
    if (m_activationObject == nullptr)
        m_activationObject = createPart(librarytypes::kPhysicsActivation);
    if (m_volumeObject == nullptr) {
        m_volumeObject = createPart(librarytypes::kAreaClear);
        forgetEditorHighlight(m_volumeObject);
    }
    m_followMode = FollowGameCharacter;
    m_customObject = nullptr;
    m_offset = kDefaultOffset;
    m_referenceRotation = Quat();
    m_referenceHeading = kDefaultHeading;
    m_positionBehaviour = BehaviourDrivingLine;
    m_showVolumeAlways = false;
    // Kept equal to the object's default place, so getPosition gives the same centre with or
    // without the activation object.
    m_standInPosition = kDefaultPosition;
    if (m_activationObject != nullptr)
        m_track.applyObjectTransform(m_activationObject, kDefaultPosition, Quat(), m_activationObject->getScale());
    setVolumeSize(kDefaultVolumeSize);
    setHidden(m_activationObject, false);
    setHidden(m_volumeObject, true);
}

Vec3 PhysicsActivationObject::getPosition() const
{
    return m_activationObject != nullptr ? m_activationObject->getPosition() : m_standInPosition;
}

float PhysicsActivationObject::getVolumeSize() const
{
    // The radius lives only in the volume object's scale; there is no separate field that could
    // differ from it.
    return m_volumeObject != nullptr ? m_volumeObject->getScale().x : kDefaultVolumeSize;
}

// The volume returns to the default position even if the activation object stands elsewhere. The
// radius does not depend on that position, and refreshEditorDisplay moves the volume back onto the
// centre when it shows it. Without a volume object the size is dropped and getVolumeSize still
// answers 20.
void PhysicsActivationObject::setVolumeSize(float size)
{
    if (m_volumeObject != nullptr)
        m_track.applyObjectTransform(m_volumeObject, kDefaultPosition, Quat(), Vec3(size, size, size));
}

void PhysicsActivationObject::setPositionBehaviour(int32_t behaviour)
{
    m_positionBehaviour = behaviour;
    // A new capture makes the stored offset, rotation and heading belong to the object's present
    // place, so the new behaviour starts from there and not from an older capture.
    if (editorRecapturesOnBehaviour())
        captureOffset();
}

// ---- Following the reference ----

BaseObject* PhysicsActivationObject::followedObject() const
{
    // Custom mode without a custom object falls through to the game character's object. If the
    // character is not an object either, the result is null and the activation object stays where
    // it is.
    if (m_followMode == FollowCustomObject && m_customObject != nullptr)
        return m_customObject;
    return m_track.getGameCharacterType() == kGameCharacterObject ? m_track.getGameCharacterObject() : nullptr;
}

PhysicsActivationObject::Reference PhysicsActivationObject::referenceOf(BaseObject* object) const
{
    Reference reference;
    reference.position = getObjectWorldPosition(object, false);
    reference.rotation = GameUtils::getObjectOrientation(object);
    // The heading is looked up on the track at the object's position; the object's own rotation
    // does not enter it.
    reference.heading = m_track.getDrivingHeadingAt(reference.position);
    return reference;
}

// Leaves out untouched when it returns false, so callers can preset the values they want for the
// case without a reference.
bool PhysicsActivationObject::findReference(Reference& out, bool needDrivingLine) const
{
    // The bike goes first because it brings its own heading and so needs no driving line; the
    // check for control points below applies to followed objects alone.
    if (bikeReference(out))
        return true;
    if (needDrivingLine && m_track.getDrivingLines().getMasterLine().getControlPoints().isEmpty())
        return false;
    BaseObject* object = followedObject();
    if (object == nullptr)
        return false;
    out = referenceOf(object);
    return true;
}

bool PhysicsActivationObject::bikeReference(Reference& out) const
{
    Bike* bike = m_track.getLocalBike(0);
    if (m_followMode != FollowGameCharacter || bike == nullptr)
        return false;
    // An object character wins over the bike only if its object exists. Without one the bike still
    // serves, measured at the rider's head because the character type is not the bike.
    if (m_track.getGameCharacterType() == kGameCharacterObject && m_track.getGameCharacterObject() != nullptr)
        return false;
    out.position = bikePosition(*bike);
    out.rotation = bike->getBodyRotation();
    out.heading = bike->getLineHeading();
    return true;
}

// The bike's body when the game character is the bike, else the rider's head.
Vec3 PhysicsActivationObject::bikePosition(Bike& bike) const
{
    return m_track.getGameCharacterType() == kGameCharacterBike ? bike.getBikeBodyPosition() : bike.getHeadPosition();
}

// Example: an activation object at (5, 2, 0) and a reference at (3, 0, 0) give the offset (2, 2,
// 0). When the reference reaches (10, 0, 0), BehaviourKeepPosition puts the object at (12, 2, 0).
void PhysicsActivationObject::captureOffset()
{
    Reference reference;
    // Set before the search because a failed findReference leaves it as it is.
    reference.heading = Vec2(0.0f, 0.0f);
    findReference(reference, false);
    m_offset = getPosition() - reference.position;
    m_referenceRotation = reference.rotation;
    m_referenceHeading = reference.heading;
}

// Depends on the last capture: m_offset is meaningful only together with the rotation and heading
// stored with it.
Vec3 PhysicsActivationObject::computePosition(const Vec3& position, const Quat& rotation, const Vec2& heading) const
{
    switch (m_positionBehaviour) {
    case BehaviourDrivingLine:
        // The offset turns by the change from the captured heading to the current one, so it keeps
        // its place relative to the direction of travel.
        return position + GameUtils::turnOffsetByHeading(m_offset, m_referenceHeading, heading);
    case BehaviourGlueToTarget: {
        // Objects turn their points by the conjugate of their rotation; the offset turns as a
        // point of the reference does from the captured rotation to the current one.
        Quat captured = m_referenceRotation;
        // The conjugate is the inverse only for a unit quaternion, and a rotation read from a
        // record need not have unit length.
        captured.normalize();
        captured.conjugate();
        // If the reference has not turned since the capture, this product is the identity and the
        // offset is added unchanged.
        Quat turn = captured * rotation;
        turn.conjugate();
        return position + turn.rotate(m_offset);
    }
    case BehaviourKeepPosition:
        return position + m_offset;
    case BehaviourStatic:
        // Returning the present position makes the assignment in updatePosition a move to the same
        // place.
        return getPosition();
    default:
        // Reached by behaviours outside the enum, which load accepts from records before version
        // 3. save relies on this result when it writes such a value as a zero offset.
        return position;
    }
}

void PhysicsActivationObject::updatePosition(bool force)
{
    Reference reference;
    if (m_activationObject == nullptr) {
        if (findReference(reference, true))
            m_standInPosition = computePosition(reference.position, reference.rotation, reference.heading);
        return;
    }
    // While the object is selected in the editor, following would pull it away from where it is
    // being placed; force overrides this.
    if (!force && m_track.isEditorGameState() && editorSelects(m_activationObject))
        return;
    if (findReference(reference, true))
        m_activationObject->setPosition(computePosition(reference.position, reference.rotation, reference.heading));
    // Runs even when no reference was found and the position did not change.
    m_track.refreshObjectPhysics(m_activationObject);
}

void PhysicsActivationObject::onObjectMoved(BaseObject* object)
{
    // A move from outside becomes the new offset; otherwise the next updatePosition would put the
    // object back at its old place.
    if (object != nullptr && object == m_activationObject)
        captureOffset();
}

void PhysicsActivationObject::onObjectRemoved(BaseObject* object)
{
    if (object == nullptr)
        return;
    if (object == m_activationObject)
        m_activationObject = nullptr;
    if (object == m_volumeObject)
        m_volumeObject = nullptr;
    if (object == m_customObject) {
        // Cleared before the capture, so that followedObject cannot return the object being
        // removed.
        m_customObject = nullptr;
        captureOffset();
    }
}

// ---- Display in the editor ----

void PhysicsActivationObject::setHidden(BaseObject* object, bool hidden) const
{
    // The flag is set on the object's scene group; an object without a group is left as it is.
    kz::OctreeItem* group = object != nullptr ? m_track.sceneGroupOf(object) : nullptr;
    if (group == nullptr)
        return;
    if (hidden)
        group->addFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
    else
        group->removeFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
}

void PhysicsActivationObject::setDisplayMode(int32_t mode)
{
    const bool shown = m_track.getGameMode() != kGameModeHidden && mode == kEditingDisplay && isProEditor();
    setHidden(m_activationObject, !shown);
    setHidden(m_volumeObject, !shown);
    // Must follow the two setHidden calls: in the editor the volume is shown by selection or the
    // always-show setting, so this decides its visibility anew.
    if (m_track.isEditorGameState() && !editorTestDriving())
        refreshEditorDisplay();
}

void PhysicsActivationObject::refreshEditorDisplay()
{
    if (m_volumeObject == nullptr)
        return;
    const bool shown = editorMode() != kScreenshotMode && m_activationObject != nullptr &&
                       (m_showVolumeAlways || editorSelects(m_activationObject));
    // Only the position is taken over. The volume keeps its own scale, since that scale is the
    // radius.
    if (shown)
        m_track.applyObjectTransform(m_volumeObject, m_activationObject->getPosition(), m_volumeObject->getRotation(),
                                     m_volumeObject->getScale());
    setHidden(m_volumeObject, !shown);
}

void PhysicsActivationObject::drawEditorLink()
{
    if (m_activationObject == nullptr || !m_track.isEditorGameState() || editorTestDriving() || !isProEditor() ||
        m_track.getGameMode() == kGameModeHidden)
        return;
    const int32_t character = m_track.getGameCharacterType();
    BaseObject* from = nullptr;
    if (m_followMode == FollowCustomObject) {
        from = m_customObject;
        if (from == nullptr && character == kGameCharacterObject)
            from = m_track.getGameCharacterObject();
        // Custom mode never falls back to the bike, matching bikeReference, which refuses it in
        // that mode.
        if (from == nullptr)
            return;
    } else if (character != 0 && character != kGameCharacterBike) {
        // If this is null, the line starts at the bike below.
        from = m_track.getGameCharacterObject();
    }
    if (from != nullptr) {
        addEditorLine(getObjectWorldPosition(from, false), m_activationObject->getPosition());
        return;
    }
    // Otherwise the line starts at the first local bike; none without a bike.
    if (Bike* bike = m_track.getLocalBike(0))
        addEditorLine(bikePosition(*bike), m_activationObject->getPosition());
}

// ---- The record ----

void PhysicsActivationObject::save(kz::ByteWriter& out, IObjectReferenceCodec& references) const
{
    // Older records may hold a behaviour or follow mode that a current record refuses. Written as
    // they are, the track would no longer load: a behaviour that places the object on its
    // reference is written as keeping a zero offset, which places it there too, and an unknown
    // follow mode as following the game character.
    const bool behaviourKnown = m_positionBehaviour >= 0 && m_positionBehaviour <= kLastBehaviour;
    const bool followKnown = m_followMode >= 0 && m_followMode <= kLastFollowMode;
    // The order of the writes is the record format: load reads the same sequence, so a change here
    // needs a new version and a matching branch there.
    out.boolean(m_showVolumeAlways);
    // Example: behaviour 9 is written as 2 with a zero offset, and follow mode 7 as 0.
    out.u8(static_cast<uint8_t>(behaviourKnown ? m_positionBehaviour : BehaviourKeepPosition));
    out.u8(static_cast<uint8_t>(followKnown ? m_followMode : FollowGameCharacter));
    // Written in each follow mode, as version 3 expects; load reads it unconditionally from that
    // version on.
    references.writeReference(out, m_customObject);
    out.vector(behaviourKnown ? m_offset : Vec3());
    out.vector(getPosition());
    out.vector(m_volumeObject != nullptr ? m_volumeObject->getScale()
                                         : Vec3(kDefaultVolumeSize, kDefaultVolumeSize, kDefaultVolumeSize));
    out.quaternion(m_referenceRotation);
    out.f32(m_referenceHeading.x);
    out.f32(m_referenceHeading.y);
}

// Values are gathered in locals and reach the members only after the whole record was read, so a
// short record leaves the defaults from resetToDefaults.
int32_t PhysicsActivationObject::load(kz::ByteReader& in, IObjectReferenceCodec& references, int32_t version,
                                      bool skip)
{
    resetToDefaults();
    const bool showAlways = version >= 2 ? in.boolean() : m_showVolumeAlways;
    const int32_t behaviour = in.u8();
    const int32_t followMode = in.u8();
    // Older records pass with any value: computePosition, followedObject and save each handle
    // unknown ones.
    if (version >= 3 && (behaviour > kLastBehaviour || followMode > kLastFollowMode)) {
        KZ_LOG_WARNING("Physics activation record: position behaviour %d or follow mode %d out of range\n", behaviour,
                       followMode);
        return kReadError;
    }
    BaseObject* custom = nullptr;
    // Before version 3 the reference is present only in custom mode. Reading it in another mode
    // would shift each field after it.
    if (version >= 3 || followMode == FollowCustomObject)
        custom = references.readReference(in, skip);

    // Fields start from the defaults; a group holding a value that is not finite keeps them.
    in.setNonFinite(kz::NonFinite::Replace);
    // Clears the reader's count, so that the number taken below covers this record alone.
    in.takeReplacedCount();
    Vec3 offset = m_offset;
    Vec3 position = getPosition();
    Vec3 scale = m_volumeObject != nullptr ? m_volumeObject->getScale() : Vec3(kDefaultVolumeSize, kDefaultVolumeSize,
                                                                              kDefaultVolumeSize);
    Quat rotation = m_referenceRotation;
    float heading[2] = {m_referenceHeading.x, m_referenceHeading.y};
    in.readVector(offset);
    in.readVector(position);
    // Version 0 has no scale field; the volume then keeps the default size.
    if (version >= 1)
        in.readVector(scale);
    in.readQuaternion(rotation);
    in.readF32s(heading, 2);
    const int replaced = in.takeReplacedCount();
    // Restored before the check for a short record, so both exits leave the reader in the same
    // mode.
    in.setNonFinite(kz::NonFinite::Keep);
    if (!in.ok()) {
        KZ_LOG_WARNING("Physics activation record of version %d ends early\n", version);
        return kReadError;
    }
    if (replaced > 0)
        KZ_LOG_WARNING("Physics activation record holds %d values that are not finite; their defaults stay\n",
                       replaced);

    m_showVolumeAlways = showAlways;
    m_positionBehaviour = behaviour;
    m_followMode = followMode;
    m_offset = offset;
    m_referenceRotation = rotation;
    m_referenceHeading = Vec2(heading[0], heading[1]);
    if (skip)
        return 0;
    m_customObject = custom;
    // Set even when the activation object exists, so the centre falls back to the recorded place
    // if that object is removed later.
    m_standInPosition = position;
    if (m_activationObject != nullptr) {
        m_track.applyObjectTransform(m_activationObject, position, m_activationObject->getRotation(),
                                     m_activationObject->getScale());
        // The recorded scale is applied directly, because setVolumeSize would move the volume to
        // the default position and make its axes equal.
        if (version >= 1 && m_volumeObject != nullptr)
            m_track.applyObjectTransform(m_volumeObject, position, m_activationObject->getRotation(), scale);
    }
    return 0;
}

// ---- The editor's parts ----
// Until the editor is part of the game they answer as they do without one.

bool PhysicsActivationObject::editorSelects(BaseObject* object) const
{
    Editor* editor = Editor::current();
    return editor != nullptr && editor->getSelection().contains(object);
}

bool PhysicsActivationObject::editorTestDriving() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isTestDriving();
}

bool PhysicsActivationObject::isProEditor() const
{
    const Editor* editor = Editor::current();
    // Kind 0 does not count as the pro editor, so drawEditorLink draws nothing and setDisplayMode
    // hides both objects for it.
    return editor != nullptr && editor->getEditorKind() > 0;
}

// 0 without an editor.
int32_t PhysicsActivationObject::editorMode() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr ? editor->getMode() : 0;
}

// The object-properties state, or the main state in the object picker.
bool PhysicsActivationObject::editorRecapturesOnBehaviour() const
{
    const Editor* editor = Editor::current();
    if (editor == nullptr)
        return false;
    const int32_t type = editor->getStateType();
    return type == EditorState::TypeObjectProperties ||
           (type == EditorState::TypeMain && editor->getMode() == Editor::ModeObjectPicker);
}

// The object leaves the editor's highlight table.
void PhysicsActivationObject::forgetEditorHighlight(BaseObject* object) const
{
    if (Editor* editor = Editor::current())
        editor->removeHighlight(object, false);
}

// A blue line of the track renderer's guide-line batch; nothing without a renderer.
void PhysicsActivationObject::addEditorLine(const Vec3& from, const Vec3& to) const
{
    constexpr int32_t kGuideBatch = 10;
    constexpr float kLinkColour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    constexpr float kLinkWidth = 0.09f;
    if (GuideLineSink* lines = m_track.getGuideLines())
        lines->addLine(kGuideBatch, from, to, kLinkColour, kLinkWidth);
}
