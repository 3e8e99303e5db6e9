/*
 * Plays one event instance at a time for its caller, turning volume, place, pitch and parameter
 * calls into calls on the event system. setEvent binds an instance and counts it with the service,
 * play starts it or leaves the start to update while the data is loading, and releaseBoundEvent
 * gives both back. A handle of 0 in m_event means nothing is bound, and the event system is
 * reached only after that test. update has to be called regularly: delayed starts happen there,
 * lost instances are noticed there and the distance parameter is fed there.
 */
#include "kz/soundsystem/fmod/kzSourceFMOD.h"

#include "kz/base/kzHashKey.h"
#include "kz/soundsystem/events/kzEventSystem.h"
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"

#include <string>

namespace kz::soundsystem {

namespace {

Vector3<float> toVector(const float v[3]) { return {v[0], v[1], v[2]}; }

} // namespace

SourceFMOD::SourceFMOD(SoundSystemFMOD* soundSystem) : m_soundSystem(soundSystem)
{
    if (m_soundSystem != nullptr)
        m_soundSystem->addSource(this);
}

SourceFMOD::~SourceFMOD()
{
    if (m_event != 0) {
        events().stop(m_event, true);
        releaseBoundEvent();
    }
    if (m_soundSystem != nullptr)
        m_soundSystem->removeSource(this);
}

EventSystem& SourceFMOD::events() const
{
    // Only reached with an event bound, which needs the service.
    return *m_soundSystem->getEventSystem();
}

// Gives back two things: the instance, and this source's share in the service's count of the
// event's users. The count is found by m_eventHash, so a caller must not overwrite the hash before
// this has run.
void SourceFMOD::releaseBoundEvent()
{
    events().releaseEvent(m_event);
    m_event = 0;
    m_soundSystem->releaseEvent(this, m_eventHash, false);
}

// Undoes the scaling of setVolume, so callers read their own factor: with a base volume of 0.5,
// setVolume(0.8) sends 0.4 and this returns 0.4 / 0.5 = 0.8. With nothing bound it returns the
// base volume itself.
float SourceFMOD::getVolume() const
{
    if (m_event == 0)
        return m_baseVolume;
    float volume = 0.0f;
    events().getVolume(m_event, &volume);
    return volume / m_baseVolume;
}

Vector3<float> SourceFMOD::getVelocity() const
{
    if (m_event == 0)
        return {};
    float position[3] = {};
    float velocity[3] = {};
    events().get3DAttributes(m_event, position, velocity);
    return toVector(velocity);
}

Vector3<float> SourceFMOD::getOrientation() const
{
    // The event system places events without an orientation: it reads as none.
    return {};
}

float SourceFMOD::getPitch() const
{
    if (m_event == 0)
        return m_pitch;
    float pitch = 0.0f;
    events().getPitch(m_event, &pitch);
    return pitch;
}

int32_t SourceFMOD::getState() const
{
    if (m_event == 0)
        return m_state;
    // The instance has not been started yet, so its bits alone would read as stopped and a polling
    // caller could take the sound for finished.
    if (m_startWhenLoaded)
        return StatePlaying;
    uint32_t bits = 0;
    if (events().getState(m_event, &bits) != EventOk)
        return StateStopped;
    const bool channelsActive = (bits & kEventStateChannelsActive) != 0;
    const bool playingWhileLoading = (bits & kEventStatePlaying) != 0 && (bits & kEventStateLoading) != 0;
    return channelsActive || playingWhileLoading ? StatePlaying : StateStopped;
}

// Stricter than getState: a start still waiting for its data counts as playing there, but not
// here.
bool SourceFMOD::isPlaying() const
{
    uint32_t bits = 0;
    return m_event != 0 && events().getState(m_event, &bits) == EventOk && (bits & kEventStatePlaying) != 0;
}

void SourceFMOD::setVolume(float volume)
{
    if (m_event != 0)
        events().setVolume(m_event, m_baseVolume * volume);
}

void SourceFMOD::setPosition(const Vector3<float>& position)
{
    if (m_event != 0) {
        float place[3] = {};
        float velocity[3] = {};
        // Position and velocity are written together, so the current velocity is read first and
        // passed back unchanged.
        events().get3DAttributes(m_event, place, velocity);
        const float moved[3] = {position.x, position.y, position.z};
        events().set3DAttributes(m_event, moved, velocity);
    }
    // Kept with or without an event, because update measures the listener distance from it.
    // Binding does not send it to the new instance, so callers set the position after setEvent.
    m_position = position;
}

void SourceFMOD::setVelocity(const Vector3<float>& velocity)
{
    if (m_event == 0)
        return;
    float place[3] = {};
    float old[3] = {};
    events().get3DAttributes(m_event, place, old);
    const float moving[3] = {velocity.x, velocity.y, velocity.z};
    events().set3DAttributes(m_event, place, moving);
}

void SourceFMOD::setOrientation(const Vector3<float>&)
{
    // The event system's 3D attributes are a position and a velocity: an orientation has no place.
}

void SourceFMOD::setPitch(float pitch)
{
    if (m_event == 0)
        return;
    events().setPitch(m_event, pitch);
    m_pitch = pitch;
}

int32_t SourceFMOD::findParameter(uint32_t parameterHash) const
{
    // The -1 also covers an unbound source, so the index test in the callers keeps them from
    // reaching events() without an instance.
    if (m_event == 0)
        return -1;
    return m_soundSystem->findEventParameter(m_eventHash, static_cast<int32_t>(parameterHash));
}

void SourceFMOD::setParameter(uint32_t parameterHash, float value)
{
    const int32_t index = findParameter(parameterHash);
    EventParameterHandle parameter;
    if (index >= 0 && events().getParameterByIndex(m_event, index, &parameter) == EventOk)
        events().setParameterValue(parameter, value);
}

void SourceFMOD::setParameterSeekSpeed(uint32_t parameterHash, float speed)
{
    const int32_t index = findParameter(parameterHash);
    EventParameterHandle parameter;
    if (index >= 0 && events().getParameterByIndex(m_event, index, &parameter) == EventOk)
        events().setParameterSeekSpeed(parameter, speed);
}

Source::ParameterInfo SourceFMOD::getParameter(uint32_t parameterHash) const
{
    ParameterInfo info;
    const int32_t index = findParameter(parameterHash);
    EventParameterHandle parameter;
    if (index >= 0 && events().getParameterByIndex(m_event, index, &parameter) == EventOk) {
        events().getParameterRange(parameter, &info.m_min, &info.m_max);
        events().getParameterValue(parameter, &info.m_value);
    }
    return info;
}

// Appends to both arrays in step, so each name has its value at the same index; a parameter that
// cannot be read is left out of both.
void SourceFMOD::getParameters(DynamicArray<HashKey>& names, DynamicArray<float>& values) const
{
    if (m_event == 0)
        return;
    int32_t count = 0;
    events().getNumParameters(m_event, &count);
    for (int32_t i = 0; i < count; ++i) {
        EventParameterHandle parameter;
        std::string name;
        if (events().getParameterByIndex(m_event, i, &parameter) != EventOk
            || events().getParameterInfo(parameter, nullptr, &name) != EventOk)
            continue;
        float value = 0.0f;
        events().getParameterValue(parameter, &value);
        names.pushBack(HashKey(name.c_str(), true));
        values.pushBack(value);
    }
}

void SourceFMOD::play()
{
    if (m_event == 0)
        return;
    uint32_t bits = 0;
    events().getState(m_event, &bits);
    // A pause that caught a running instance is lifted here without a new start. One that caught a
    // delayed start finds no playing bit and falls through to the start below.
    if (m_state == StatePaused && (bits & kEventStatePlaying) != 0) {
        events().setPaused(m_event, false);
        m_state = StatePlaying;
        return;
    }
    if ((bits & kEventStatePlaying) != 0 || m_startWhenLoaded)
        return;
    m_eventLost = false;
    m_state = StatePlaying;
    // Its data still loading: started by the update that finds it loaded.
    if ((bits & kEventStateReady) == 0) {
        // Data that is neither ready nor loading is not on its way, so the state falls back to
        // stopped instead of waiting for a start that would not come.
        m_startWhenLoaded = (bits & kEventStateLoading) != 0;
        if (!m_startWhenLoaded)
            m_state = StateStopped;
        return;
    }
    events().start(m_event);
}

void SourceFMOD::stop()
{
    m_eventLost = false;
    m_startWhenLoaded = false;
    if (m_event == 0)
        return;
    events().stop(m_event, false);
    m_state = StateStopped;
}

void SourceFMOD::pause()
{
    m_eventLost = false;
    if (m_state != StatePlaying)
        return;
    // Not started yet: a later play starts it from its beginning.
    m_startWhenLoaded = false;
    if (m_event != 0)
        events().setPaused(m_event, true);
    m_state = StatePaused;
}

void SourceFMOD::restart()
{
    if (m_event == 0)
        return;
    events().stop(m_event, false);
    events().start(m_event);
}

void SourceFMOD::keyOff(const HashKey& parameterName)
{
    EventParameterHandle parameter;
    if (m_event != 0 && events().getParameter(m_event, parameterName.getName().getData(), &parameter) == EventOk)
        events().keyOffParameter(parameter);
}

void SourceFMOD::setEvent(int32_t eventHash, bool blocking)
{
    // Asking again for the bound event changes nothing, so a playing sound goes on. After a lost
    // instance m_event is 0, and the same hash then binds a fresh one.
    if (m_event != 0 && eventHash == m_eventHash)
        return;
    m_eventLost = false;
    m_startWhenLoaded = false;
    if (m_event != 0) {
        events().stop(m_event, false);
        releaseBoundEvent();
    }
    if (m_soundSystem != nullptr)
        m_event = m_soundSystem->getEventInstance(eventHash, blocking);
    // A handle of 0, as for a hash that is not indexed, leaves the source unbound: the new hash is
    // still recorded and the base volume keeps its earlier value.
    if (m_event != 0) {
        m_soundSystem->acquireEvent(this, eventHash);
        events().getVolume(m_event, &m_baseVolume);
        events().setVolume(m_event, m_baseVolume);
    }
    m_eventHash = eventHash;
    m_state = StateStopped;
}

void SourceFMOD::update(float)
{
    if (m_event == 0)
        return;
    uint32_t bits = 0;
    if (events().getState(m_event, &bits) != EventOk) {
        // The event system took the instance back (its maximum playbacks): reported, kept hash.
        m_state = StateStopped;
        m_eventLost = true;
        m_startWhenLoaded = false;
        releaseBoundEvent();
        return;
    }
    // Loading has ended, so the waiting start is settled now: either the data is ready and the
    // event starts, or the source goes to stopped.
    if (m_startWhenLoaded && (bits & kEventStateLoading) == 0) {
        m_startWhenLoaded = false;
        if ((bits & kEventStateReady) == 0) {
            m_state = StateStopped;
            return;
        }
        events().start(m_event);
        // The bits read above predate the start. Reading them again lets the distance be set in
        // this same update rather than one later.
        events().getState(m_event, &bits);
    }
    if ((bits & kEventStatePlaying) == 0)
        return;
    EventParameterHandle distance;
    // Events without this parameter are passed over. For a source at (3, 0, 4) and a listener at
    // the origin the value is 5.
    if (events().getParameter(m_event, "(distance)", &distance) == EventOk)
        events().setParameterValue(distance, (m_position - m_soundSystem->getListenerPosition()).getLength());
}

} // namespace kz::soundsystem
