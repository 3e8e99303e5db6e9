#pragma once

#include "kz/base/kzColor.h"

#include <cstdint>

// The per-track bike and rider settings as a track file stored them, in the order the bikes
// receive them. Each setting records whether the stored version carried a value, gave only the
// setting's default (a value it reads and drops, or one it fixes), or left the setting alone.
// The track keeps the record of its last load until it is cleared; every local bike receives it.
class BikeSettingsRecord {
public:
    // In the order the setters run; switches hold 0 or 1.
    enum Setting : int32_t {
        RiderHidden,
        BikeHidden,
        RiderFreeze,
        BikeFreeze,
        RiderKeepMotion,
        BikeKeepMotion,
        RiderVibration,
        BikeVibration,
        RiderSounds,
        BikeSounds,
        RiderInvulnerability,
        BikeInvulnerability,
        Power,
        EngineBrake,
        FrontBrakePower,
        RearBrakePower,
        ReversePower,
        HeadlightIntensity,
        HeadlightColor,
        RiderToughness,
        EjectionForceMin,
        EjectionForceMax,
        BikeDurability,
        BikeLockToLine,
        RiderLockToLine,
        RiderBuoyancy,
        BikeMass,
        BikeFriction,
        BikeLinearDamping,
        BikeAngularDamping,
        BikeGlobalDampingDisabled,
        RiderLinearDamping,
        RiderAngularDamping,
        RiderGlobalDampingDisabled,
        BikeWorldGravityDisabled,
        BikeObjectGravity,
        BikeBuoyancy,
        RiderMass,
        RiderFriction,
        RiderWorldGravityDisabled,
        RiderObjectGravity,
        SettingCount
    };
    enum class Source : uint8_t { Skipped, Default, Stored };

    // What receives the settings: a local bike, through its setters in this order.
    class Target {
    public:
        virtual ~Target() = default;
        // Every setting but the headlight colour.
        virtual void applyBikeSetting(Setting setting, float value) = 0;
        virtual void applyHeadlightColor(const kz::Color& colour) = 0;
    };

    // A bike's own value of a setting before any track changes it: sounds and vibration on,
    // factors 1, the headlight white at intensity 1, everything else 0 or off.
    static float defaultValue(Setting setting)
    {
        switch (setting) {
        case RiderVibration:
        case BikeVibration:
        case RiderSounds:
        case BikeSounds:
        case Power:
        case EngineBrake:
        case FrontBrakePower:
        case RearBrakePower:
        case ReversePower:
        case HeadlightIntensity:
        case RiderToughness:
        case EjectionForceMin:
        case EjectionForceMax:
        case BikeDurability:
        case RiderBuoyancy:
        case BikeMass:
        case BikeFriction:
        case BikeBuoyancy:
        case RiderMass:
        case RiderFriction:
            return 1.0f;
        default:
            return 0.0f;
        }
    }

    // Nothing read: every setting skipped.
    void clear()
    {
        for (int32_t i = 0; i < SettingCount; ++i) {
            m_sources[i] = Source::Skipped;
            m_values[i] = defaultValue(static_cast<Setting>(i));
        }
        m_headlightColor = kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
        m_read = false;
    }
    BikeSettingsRecord() { clear(); }

    void store(Setting setting, float value, Source source = Source::Stored)
    {
        m_sources[setting] = source;
        m_values[setting] = value;
    }
    void storeHeadlightColor(const kz::Color& colour, Source source = Source::Stored)
    {
        m_sources[HeadlightColor] = source;
        m_headlightColor = colour;
    }
    void setRead(bool read) { m_read = read; }

    // Whether a bike-settings chunk was read since the track was cleared.
    bool isRead() const { return m_read; }
    Source source(Setting setting) const { return m_sources[setting]; }
    // The value a bike receives; a skipped setting answers its default.
    float value(Setting setting) const { return m_values[setting]; }
    bool flag(Setting setting) const { return m_values[setting] != 0.0f; }
    const kz::Color& headlightColor() const { return m_headlightColor; }

    // Calls the target's setters in order, leaving out the skipped settings.
    void applyTo(Target& target) const
    {
        for (int32_t i = 0; i < SettingCount; ++i) {
            if (m_sources[i] == Source::Skipped)
                continue;
            if (i == HeadlightColor)
                target.applyHeadlightColor(m_headlightColor);
            else
                target.applyBikeSetting(static_cast<Setting>(i), m_values[i]);
        }
    }

private:
    Source m_sources[SettingCount];
    float m_values[SettingCount];
    kz::Color m_headlightColor;
    bool m_read = false;
};
