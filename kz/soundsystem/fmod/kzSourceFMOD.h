#pragma once

// Runs on OpenAL Soft (platform/sound); named after the interface it stands in for.

#include "kz/base/kzVector3.h"
#include "kz/soundsystem/events/kzEventTypes.h"
#include "kz/soundsystem/kzSource.h"

#include <cstdint>

namespace kz::soundsystem {

class EventSystem;
class SoundSystemFMOD;

// A source over one instance of an event of the event system. Made by
// SoundSystemFMOD::createSource; it joins the service's live list at construction and leaves it at
// destruction. Without a service it binds nothing and every event operation is inactive.
// An event bound without blocking loads its data in the background: played before the data is
// there, the source starts at the first update that finds it loaded.
class SourceFMOD : public Source {
public:
    explicit SourceFMOD(SoundSystemFMOD* soundSystem);
    ~SourceFMOD() override;

    bool isEventLost() const override { return m_eventLost; }
    float getVolume() const override;
    Vector3<float> getPosition() const override { return m_position; }
    Vector3<float> getVelocity() const override;
    Vector3<float> getOrientation() const override;
    float getBaseVolume() const override { return m_baseVolume; }
    float getPitch() const override;
    int32_t getState() const override;
    bool isPlaying() const override;
    void setVolume(float volume) override;
    void setPosition(const Vector3<float>& position) override;
    void setVelocity(const Vector3<float>& velocity) override;
    void setOrientation(const Vector3<float>& orientation) override;
    void setPitch(float pitch) override;
    void setParameter(uint32_t parameterHash, float value) override;
    void setParameterSeekSpeed(uint32_t parameterHash, float speed) override;
    ParameterInfo getParameter(uint32_t parameterHash) const override;
    void getParameters(DynamicArray<HashKey>& names, DynamicArray<float>& values) const override;
    void play() override;
    void stop() override;
    void pause() override;
    void restart() override;
    void keyOff(const HashKey& parameterName) override;
    void setEvent(int32_t eventHash, bool blocking) override;
    int32_t getEventHash() const override { return m_eventHash; }
    void addFlags(uint32_t bits) override { m_flags |= bits; }
    void removeFlags(uint32_t bits) override { m_flags &= ~bits; }
    uint32_t getFlags() const override { return m_flags; }
    void setFlags(uint32_t bits) override { m_flags = bits; }
    void setUserValue(int32_t value) override { m_userValue = value; }
    int32_t getUserValue() const override { return m_userValue; }
    void update(float step) override;

    // The bound instance of the event system, 0 when none.
    EventHandle getEventInstance() const { return m_event; }

private:
    EventSystem& events() const;
    // The index of the bound event's parameter of that hash, or -1.
    int32_t findParameter(uint32_t parameterHash) const;
    void releaseBoundEvent();

    int32_t m_eventHash = 0;
    SoundSystemFMOD* m_soundSystem;
    uint32_t m_flags = 0;
    int32_t m_userValue = 0;
    float m_baseVolume = 1.0f;
    float m_pitch = 1.0f;
    int32_t m_state = StateNone;
    EventHandle m_event = 0;
    bool m_eventLost = false;
    // Played while the event's data was still loading: the service's next update that finds the
    // data ready starts it. Until then the source reads as playing.
    bool m_startWhenLoaded = false;
    Vector3<float> m_position;
};

} // namespace kz::soundsystem
