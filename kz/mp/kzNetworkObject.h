#pragma once

#include <cstdint>

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzSettings.h"
#include "kz/base/kzVector3.h"

namespace kz::mp {

// The unit of state replication between peers: an object with a tick-stamped motion record.
// Local objects sample something simulated here; remote objects rebuild the motion of something
// simulated on another peer. Time is counted in ticks of the 60 Hz game loop.
class NetworkObject {
public:
    // The motion record of replication.
    struct State {
        uint32_t m_status = 0; // StatusEmpty .. StatusInterpolated
        uint32_t m_tick = 0;
        Vector3<float> m_position;
        Vector3<float> m_linearVelocity; // units per second
        Vector3<float> m_secondVector;   // carried along; nothing here sets it
        Quaternion<float> m_rotation;
        Vector3<float> m_angularVelocity; // radians per second, in the object's own frame
        Vector3<float> m_fourthVector;    // carried along; nothing here sets it

        // This state minus other, component by component; keeps this status, the tick is the
        // difference of the ticks.
        State getDelta(const State& other) const;
        // Every field zero, the rotation's four components included.
        void clear();
    };

    static constexpr uint32_t StatusEmpty = 0;
    static constexpr uint32_t StatusLoaded = 1;
    static constexpr uint32_t StatusIntegrated = 2;
    static constexpr uint32_t StatusInterpolated = 4;

    // Bits of the type word.
    static constexpr uint32_t TypeRemote = 1;
    static constexpr uint32_t TypeComposite = 16;

    // The tick period of every integration step, in seconds.
    static constexpr float kTickPeriod = 1.0f / 60.0f;
    // Ticks between samples of composite members and the look-ahead of remote interpolation.
    static constexpr int32_t kInterpolationPeriod = 4;

    class Settings : public SettingsOf<Settings> {
    public:
        KZ_SETTING_ENUM(Option, OptionNone, OptionExtrapolationCap, OptionInterpolationPeriod,
                        OptionInterpolationDelay);

        SettingArray<SettingNumber> m_options;
        SettingValue m_name;

        static const SettingsSchema& schema();

        // 0 for an option never set.
        int32_t getOption(int option) const;
        void setOption(int option, int32_t value);
    };

    explicit NetworkObject(uint32_t type);
    virtual ~NetworkObject();

    NetworkObject(const NetworkObject&) = delete;
    NetworkObject& operator=(const NetworkObject&) = delete;

    // The interpolation period becomes 4 whatever the settings held; the current state takes the
    // tick and the last tick is four ticks before it.
    virtual void init(uint32_t tick);
    // Current state (rotation included) and last tick zero.
    virtual void reset();
    virtual void setTick(uint32_t tick) { m_lastTick = tick; }

    uint32_t getId() const { return m_id; }
    void setId(uint32_t id) { m_id = id; }
    uint32_t getNetworkType() const { return m_networkType; }
    bool isRemote() const { return (m_networkType & TypeRemote) != 0; }
    bool isComposite() const { return (m_networkType & TypeComposite) != 0; }
    const State& getCurrentState() const { return m_currentState; }
    State& getCurrentState() { return m_currentState; }
    uint32_t getLastTick() const { return m_lastTick; }
    Settings& getSettings() { return m_settings; }
    const Settings& getSettings() const { return m_settings; }

protected:
    int32_t option(int index) const { return m_settings.getOption(index); }

    uint32_t m_id = 0;
    uint32_t m_networkType;
    State m_currentState;
    uint32_t m_lastTick = 0;
    Settings m_settings;
};

} // namespace kz::mp
