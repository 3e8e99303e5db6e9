/*
 * Lets a scene object carry a sound: while the listener is near, or the object is marked always
 * active, it holds a source and plays its event on it, and otherwise it gives that source up.
 * update chooses between the two; updateNear then loads a changed event, makes the source, and
 * compares m_playValue, the wish, with m_playState, what was last acted on, to start or stop.
 * Parameter values live in a map of their own, so they outlast a source and are sent again at each
 * start. The object owns its sources and deletes them.
 */
#include "kz/soundsystem/kzSoundObject.h"

#include <btBulletDynamicsCommon.h>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/soundsystem/kzSource.h"

namespace kz::graphics::engine {

namespace {

constexpr uint32_t kSourceKey = 0;
constexpr float kInitialRadius = 10.0f;

// Record blocks after the fixed part.
constexpr uint8_t kBlockEnd = 0;
// These tags are part of stored records, so changing a number makes existing records fail or load
// into the wrong field.
constexpr uint8_t kBlockStreamFlag = 1;
constexpr uint8_t kBlockPlayValue = 2;
constexpr uint8_t kBlockPhysicsValue = 3;
constexpr uint8_t kBlockRotationSpeedMode = 4;

// Property name hashes.
constexpr uint32_t kPropertyPlayValue = 0x302E933E;
constexpr uint32_t kPropertyPhysicsValue = 0x6BC97C97;
constexpr uint32_t kPropertyPitchOffset = 0xCC4D961D;
constexpr uint32_t kPropertyVolume = 0xEE98805A;

// Activation states of a body that does not move by itself.
constexpr int kBodySleeping = ISLAND_SLEEPING;
constexpr int kBodySimulationDisabled = DISABLE_SIMULATION;

// A stored path in the engine's form: no leading separator, "/" between the parts.
String normalisedPath(const String& stored)
{
    const char* text = stored.getData();
    int length = stored.getLength();
    // Only one leading separator is dropped: "\sfx\door" becomes "sfx/door", while "//door"
    // becomes "/door". The length is tested first because an empty path has no first character to
    // look at.
    if (length > 0 && (text[0] == '/' || text[0] == '\\')) {
        ++text;
        --length;
    }
    String path;
    for (int i = 0; i < length; ++i) {
        const char c = text[i] == '\\' ? '/' : text[i];
        path.append(c);
    }
    return path;
}

// A key that carries only a hash can still name an event, so both parts must be missing.
bool isEmptyKey(const HashKey& key)
{
    return key.getHash() == 0 && key.getName().isEmpty();
}

} // namespace

SoundObject::SoundObject() : GraphicsObject(OBJECT_TYPE_SOUND)
{
    m_radius = kInitialRadius;
}

SoundObject::~SoundObject()
{
    releaseSources();
}

BaseObject* SoundObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new SoundObject();
    copy->copyFrom(*this);
    copy->m_eventName = m_eventName;
    copy->m_path = m_path;
    copy->m_volume = m_volume;
    copy->m_eventVolume = m_eventVolume;
    copy->m_pitchOffset = m_pitchOffset;
    copy->m_eventPitch = m_eventPitch;
    copy->m_playValue = m_playValue;
    copy->m_playState = m_playState;
    copy->m_physicsValue = m_physicsValue;
    copy->m_streamFlag = m_streamFlag;
    copy->m_rotationSpeedMode = m_rotationSpeedMode;
    copy->m_alwaysActive = m_alwaysActive;
    // The clone shares no source with the original. With no event id and the change mark set, its
    // first near update looks the event up itself, and the copied m_playState does not hold it
    // back, since a new source with a valid event resets that state.
    copy->m_eventId = -1;
    copy->m_eventChanged = true;
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

float SoundObject::getRadiusWithoutScale() const
{
    return 0.0f;
}

float SoundObject::getBoundingRadius(bool flag)
{
    return flag ? 0.0f : GraphicsObject::getBoundingRadius(false);
}

// The fixed part comes first, then blocks of a tag and a value, closed by kBlockEnd. Blocks carry
// no size, so read has to know each tag written here, and the fixed part must keep the same order
// in both methods.
bool SoundObject::write(OutputStream& stream)
{
    if (!GraphicsObject::write(stream))
        return false;
    ByteWriter out(stream);
    m_eventName.save(out);
    m_path.save(out);
    out.f32(m_volume).f32(m_pitchOffset);
    out.u8(kBlockStreamFlag).boolean(m_streamFlag);
    out.u8(kBlockPlayValue).f32(m_playValue);
    out.u8(kBlockPhysicsValue).f32(m_physicsValue);
    out.u8(kBlockRotationSpeedMode).boolean(m_rotationSpeedMode);
    out.u8(kBlockEnd);
    return out.ok();
}

bool SoundObject::read(InputStream& stream)
{
    if (!GraphicsObject::read(stream))
        return false;
    ByteReader in(stream);
    // A value that arrives non-finite keeps the field's current value.
    in.setNonFinite(NonFinite::Replace);
    HashKey eventName;
    HashKey path;
    // The 8 bytes are the two floats that follow. Both keys go to locals first, so a record that
    // ends here leaves the event and path untouched; a failure further down leaves the fields read
    // so far changed.
    if (!eventName.load(in) || !path.load(in) || !in.need(8))
        return false;
    m_eventName = eventName;
    m_eventChanged = true;
    in.readF32(m_volume);
    in.readF32(m_pitchOffset);
    // A key stored without its name has no text to normalise and is kept as it came.
    if (path.hasName())
        m_path.set(normalisedPath(path.getName()), true);
    else
        m_path = path;

    for (;;) {
        const uint8_t block = in.u8();
        // Tested before the switch, because a tag from a failed read means nothing and must not
        // pass for a real block.
        if (!in.ok())
            return false;
        switch (block) {
        case kBlockEnd:
            return true;
        case kBlockStreamFlag:
            m_streamFlag = in.boolean();
            break;
        case kBlockPlayValue:
            in.readF32(m_playValue);
            break;
        case kBlockPhysicsValue:
            in.readF32(m_physicsValue);
            break;
        case kBlockRotationSpeedMode:
            m_rotationSpeedMode = in.boolean();
            break;
        default:
            // The size of an unknown block is unknown, so nothing after it can be trusted.
            KZ_LOG_WARNING("unknown block %u in a sound object record\n", static_cast<unsigned>(block));
            return false;
        }
    }
}

void SoundObject::releaseViewData(uint32_t viewKey)
{
    // The source is deleted through the map's entry, so this must come before the erase. Under key
    // 0 it is the source updateNear plays on, which makes a new one on its next run.
    if (soundsystem::Source** source = m_sources.find(viewKey)) {
        delete *source;
        m_sources.erase(viewKey);
    }
    GraphicsObject::releaseViewData(viewKey);
}

bool SoundObject::findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t)
{
    static const uint32_t s_radiusHash = hashString("m_radius");
    float* field = nullptr;
    if (nameHash == kPropertyPlayValue)
        field = &m_playValue;
    else if (nameHash == kPropertyPhysicsValue)
        field = &m_physicsValue;
    else if (nameHash == s_radiusHash)
        field = &m_radius;
    else if (nameHash == kPropertyPitchOffset)
        field = &m_pitchOffset;
    else if (nameHash == kPropertyVolume)
        field = &m_volume;
    // The field is still null here when no hash matched. A bound field can change without any call
    // to this class, which is why updateNear compares m_playValue on each run.
    return bindFloatProperty(link, this, nameHash, field);
}

void SoundObject::setEventName(const char* name)
{
    m_eventName.set(name, true);
    m_eventChanged = true;
}

// Asks the first source only, and is false while the object holds none, as when the listener is
// far away.
bool SoundObject::isPlaying() const
{
    auto first = m_sources.begin();
    return first.isValid() && first.getValue()->getState() == soundsystem::Source::StatePlaying;
}

soundsystem::Source* SoundObject::getSource(uint32_t key) const
{
    return m_sources.findValue(key);
}

void SoundObject::keyOffParameter(const char* name)
{
    const HashKey key(name, true);
    for (auto it = m_sources.begin(); it.isValid(); it.next())
        it.getValue()->keyOff(key);
}

// The value is stored as well as sent, so one set while there is no source, or no event bound,
// still reaches the event at the next startEvent.
void SoundObject::setParameter(const char* name, float value)
{
    const HashKey key(name, true);
    for (auto it = m_sources.begin(); it.isValid(); it.next())
        it.getValue()->setParameter(key.getHash(), value);
    storeParameter(key, value);
}

float SoundObject::getParameter(const char* name) const
{
    const Parameter* parameter = m_parameters.find(hashString(name));
    return parameter != nullptr ? parameter->m_value : 0.0f;
}

void SoundObject::releaseSources()
{
    for (auto it = m_sources.begin(); it.isValid(); it.next())
        delete it.getValue();
    m_sources.clear();
}

void SoundObject::update(float)
{
    soundsystem::SoundSystem* sound = soundsystem::getActiveSoundSystem();
    if (sound == nullptr)
        return;
    // Taken before updateNear can load another event; the later steps compare against it to see
    // that the event changed in this update.
    const int32_t previousEventId = m_eventId;
    const Vector3<float> offset = getTransformedPosition() - sound->getListenerPosition();
    const float nearLimit = kNearDistance * kNearDistance;
    // Squared lengths are compared, which spares a square root: a distance of 3 against a limit of
    // 5 is tested as 9 < 25.
    if (offset.getLengthSQ() < nearLimit || m_alwaysActive)
        updateNear(*sound, previousEventId);
    else
        releaseNearSource();

    ++m_updateCount;
    // Starting from 0 the jitter goes to kJitterStep, and the next step passes the limit and falls
    // back to 0, so it alternates between the two.
    m_positionJitter += kJitterStep;
    if (m_positionJitter > kJitterStep)
        m_positionJitter = 0.0f;
}

void SoundObject::updateNear(soundsystem::SoundSystem& sound, int32_t previousEventId)
{
    bool eventIsNew = false;
    // Without an event name the mark stays set and the lookup waits for one. A lookup that yields
    // the same id does not count as new, so a playing sound is not restarted.
    if (m_eventChanged && !isEmptyKey(m_eventName)) {
        m_eventChanged = false;
        // The event is found by its name alone; the path names nothing the sound service needs.
        m_eventId = sound.loadEvent(m_eventName);
        eventIsNew = m_eventId != previousEventId;
    }

    bool sourceIsNew = false;
    soundsystem::Source* source = m_sources.findValue(kSourceKey);
    if (source == nullptr) {
        source = sound.createSource();
        if (source == nullptr)
            return;
        m_sources.insert(kSourceKey, source);
        sourceIsNew = true;
    }

    // A source just made has played nothing, and a new event has not been heard yet. Clearing the
    // state makes the start test at the end of this method succeed.
    if (m_playValue > 0.0f && (sourceIsNew || eventIsNew) && m_eventId != -1)
        m_playState = 0.0f;
    // The object's settings are laid over the values read when the event started: a start volume
    // of 1 with m_volume 0.5 gives 0.5, and a pitch offset is added. Doing this at each update
    // lets animated values be heard.
    if (source->getState() == soundsystem::Source::StatePlaying) {
        source->setPitch(m_eventPitch + m_pitchOffset);
        source->setVolume(m_eventVolume * m_volume);
    }
    // Acts once, when the wish falls: with m_playState 1 and m_playValue 0 the state becomes 0 and
    // the source stops, and the next update finds nothing to do. Raising m_playValue again then
    // starts the event anew.
    if (m_playValue <= 0.0f && m_playState > 0.0f) {
        m_playState = m_playValue;
        source->stop();
    }
    if (source->isPlaying())
        placeSource(sound, *source);

    updatePhysicsValue();

    // Hiding wins over the wish to play. The state is held at 0, so an object shown again with
    // m_playValue still above 0 starts its event once more.
    if ((m_flags & OBJECT_FLAG_HIDE) != 0) {
        m_playState = 0.0f;
        source->stop();
    } else if (m_playValue > 0.0f && m_playState <= 0.0f) {
        startEvent(sound, *source, previousEventId);
    }
}

void SoundObject::releaseNearSource()
{
    soundsystem::Source* source = m_sources.findValue(kSourceKey);
    if (source == nullptr)
        return;
    // Any value not above 0 marks the event as not started, so coming back into range starts it
    // again while m_playValue is above 0.
    m_playState = -1.0f;
    source->stop();
    delete source;
    m_sources.erase(kSourceKey);
}

// The order matters: the event is bound first, because parameters and position reach only a bound
// instance, and play comes last so that the sound begins with them in place. Recording m_playValue
// as the state keeps the next update from starting it again.
void SoundObject::startEvent(soundsystem::SoundSystem& sound, soundsystem::Source& source, int32_t previousEventId)
{
    m_playState = m_playValue;
    source.addFlags(soundsystem::Source::FlagReacquireByDistance);
    // Bound blocking: the event starts right below, and a source whose event data is still
    // loading would ignore the start.
    source.setEvent(m_eventId, true);
    if (m_eventId != previousEventId)
        reloadParameters(previousEventId == -1);
    applyParameters();
    m_eventVolume = source.getVolume();
    m_eventPitch = source.getPitch();
    source.setPosition(soundPosition(sound));
    source.play();
}

void SoundObject::placeSource(soundsystem::SoundSystem& sound, soundsystem::Source& source) const
{
    source.setPosition(soundPosition(sound));
    source.setVelocity(bodyVelocity());
}

Vector3<float> SoundObject::soundPosition(soundsystem::SoundSystem& sound) const
{
    // The jitter keeps the position changing, so that the sound service never sees a still source.
    if (m_alwaysActive)
        return sound.getListenerPosition() + sound.getListenerForward() * (1.0f + m_positionJitter);
    return getTransformedPosition() + m_positionJitter;
}

// Adds up the velocity of each physics body from this object up through its parents, taken at the
// sound's own position, so a turning body counts too. With no body on the way the result is zero.
Vector3<float> SoundObject::bodyVelocity() const
{
    const Vector3<float> point = getTransformedPosition();
    Vector3<float> velocity;
    for (const BaseObject* object = this; object != nullptr; object = object->getParent()) {
        if (BulletObject::isBulletObject(object))
            velocity += static_cast<const BulletObject*>(object)->getVelocityAtPoint(point);
    }
    return velocity;
}

void SoundObject::updatePhysicsValue()
{
    const BaseObject* parent = getParent();
    if (parent == nullptr || parent->getType() != OBJECT_TYPE_PHYSICS)
        return;
    float target = 0.0f;
    // Keeps a fixed share of the gap to the target at each update: with a factor of 0.9, a value
    // of 0 and a target of 10 it becomes 10 + (0 - 10) * 0.9 = 1. The other branch is the same
    // step towards 0, so the value fades out once the body rests.
    if (BulletObject::isBulletObject(parent) && bodyTarget(*static_cast<const BulletObject*>(parent), target))
        m_physicsValue = target + (m_physicsValue - target) * kPhysicsSmoothing;
    else
        m_physicsValue *= kPhysicsSmoothing;
}

bool SoundObject::bodyTarget(const BulletObject& body, float& target) const
{
    // The body's linear speed tells whether it moves, and is the value outside rotation-speed mode.
    const btRigidBody* rigid = body.getRigidBody();
    if (rigid == nullptr || (body.getPhysicsFlags() & BulletObject::InWorld) == 0)
        return false;
    const int activation = rigid->getActivationState();
    if (activation == kBodySleeping || activation == kBodySimulationDisabled)
        return false;
    const float speed = body.getLinearVelocity().getLength();
    // Written as a negation so that a speed that is not a number is turned away as well as zero;
    // it would otherwise stay in the smoothed value for good.
    if (!(speed > 0.0f))
        return false;
    // Angular speed times radius is the speed at the body's rim: 4 radians per second at radius
    // 0.5 gives 2.
    target = m_rotationSpeedMode ? body.getAngularVelocity().getLength() * body.getRadius() : speed;
    return true;
}

// Rebuilds the map from the parameters of the event now bound, so it must run after setEvent.
// Without keepStored, values left from the previous event are dropped.
void SoundObject::reloadParameters(bool keepStored)
{
    HashMap<uint32_t, Parameter> stored;
    if (keepStored)
        stored = m_parameters;
    m_parameters.clear();
    auto first = m_sources.begin();
    if (first.isValid()) {
        DynamicArray<HashKey> names;
        DynamicArray<float> values;
        first.getValue()->getParameters(names, values);
        const int count = names.getCount() < values.getCount() ? names.getCount() : values.getCount();
        for (int i = 0; i < count; ++i)
            storeParameter(names[i], values[i]);
    }
    // Values set before the object ever had an event are the caller's and win over the event's own.
    for (auto it = stored.begin(); it.isValid(); it.next())
        m_parameters.insert(it.getKey(), it.getValue());
}

// Sends each stored value to each source. A hash the bound event does not have is ignored by the
// source, so leftover values do no harm.
void SoundObject::applyParameters()
{
    for (auto source = m_sources.begin(); source.isValid(); source.next()) {
        for (auto parameter = m_parameters.begin(); parameter.isValid(); parameter.next())
            source.getValue()->setParameter(parameter.getKey(), parameter.getValue().m_value);
    }
}

// Filed under the name's hash, which is also the key applyParameters passes to the sources.
void SoundObject::storeParameter(const HashKey& name, float value)
{
    Parameter parameter;
    parameter.m_name = name;
    parameter.m_value = value;
    m_parameters.insert(name.getHash(), parameter);
}

namespace {

BaseObject* makeSound()
{
    return new SoundObject();
}

} // namespace

// Gives the factory the maker for this object type, so it has to run before sound objects are made
// through the factory.
void registerSoundObjectKinds()
{
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_SOUND, makeSound);
}

} // namespace kz::graphics::engine
