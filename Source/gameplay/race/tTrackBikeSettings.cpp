// The track file's bike settings and the local bikes: a record read from a track reaches every
// local bike through its setters; a saved record is taken from the first local bike.
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/bike/tBike.h"

namespace {

using Setting = BikeSettingsRecord::Setting;

// A bike as the receiver of a record: each setting through the bike's own setter, switches of
// appearance with mode 1.
class BikeSettingsTarget : public BikeSettingsRecord::Target {
public:
    // The target keeps a reference to the bike, so it must not outlive it; applyBikeSettingsRecord
    // builds one on the stack for each bike.
    explicit BikeSettingsTarget(Bike& bike) : m_bike(bike) {}

    // The colour comes through its own call because applyBikeSetting carries a single float; the
    // switch there has no case for HeadlightColor.
    void applyHeadlightColor(const kz::Color& colour) override { m_bike.setHeadlightColor(colour); }

    // Settings arrive here one at a time as floats. A setting added to the record needs a case
    // here and a value at the matching place in captureBikeSettings, or it is lost in one of the
    // two directions.
    void applyBikeSetting(Setting setting, float value) override
    {
        // Switches travel as floats, and any non-zero value counts as on: 1.0 and 0.5 both switch
        // on, 0.0 switches off. It is worked out for numeric settings too, whose cases pass on
        // value instead.
        const bool on = value != 0.0f;
        Bike& b = m_bike;
        switch (setting) {
        case BikeSettingsRecord::RiderHidden: b.setRiderHidden(on, 1); break;
        case BikeSettingsRecord::BikeHidden: b.setBikeHidden(on, 1); break;
        case BikeSettingsRecord::RiderFreeze: b.setRiderFreezed(on); break;
        case BikeSettingsRecord::BikeFreeze: b.setBikeFreezed(on); break;
        // The keep-motion, vibration, sound and lock-to-line switches are plain fields of the
        // bike, so writing them runs no setter code.
        case BikeSettingsRecord::RiderKeepMotion: b.m_riderFreezeKeepMotion = on; break;
        case BikeSettingsRecord::BikeKeepMotion: b.m_bikeFreezeKeepMotion = on; break;
        case BikeSettingsRecord::RiderVibration: b.m_riderVibration = on; break;
        case BikeSettingsRecord::BikeVibration: b.m_bikeVibration = on; break;
        case BikeSettingsRecord::RiderSounds: b.m_riderSounds = on; break;
        case BikeSettingsRecord::BikeSounds: b.m_bikeSounds = on; break;
        case BikeSettingsRecord::RiderInvulnerability: b.setRiderInvulnerability(on); break;
        case BikeSettingsRecord::BikeInvulnerability: b.setBikeInvulnerability(on); break;
        case BikeSettingsRecord::Power: b.setPower(value); break;
        case BikeSettingsRecord::EngineBrake: b.setEngineBrake(value); break;
        case BikeSettingsRecord::FrontBrakePower: b.setFrontBrakePower(value); break;
        case BikeSettingsRecord::RearBrakePower: b.setRearBrakePower(value); break;
        case BikeSettingsRecord::ReversePower: b.setReversePower(value); break;
        case BikeSettingsRecord::HeadlightIntensity: b.setHeadlightIntensity(value); break;
        case BikeSettingsRecord::RiderToughness: b.setRiderToughness(value); break;
        case BikeSettingsRecord::EjectionForceMin: b.setRiderEjectionForceMin(value); break;
        case BikeSettingsRecord::EjectionForceMax: b.setRiderEjectionForceMax(value); break;
        case BikeSettingsRecord::BikeDurability: b.setBikeDurability(value); break;
        case BikeSettingsRecord::BikeLockToLine: b.m_bikeLockToDrivingLine = on; break;
        case BikeSettingsRecord::RiderLockToLine: b.m_riderLockToDrivingLine = on; break;
        case BikeSettingsRecord::RiderBuoyancy: b.setRiderBuoyancyFactor(value); break;
        case BikeSettingsRecord::BikeMass: b.setBikeMassFactor(value); break;
        case BikeSettingsRecord::BikeFriction: b.setBikeFrictionFactor(value); break;
        case BikeSettingsRecord::BikeLinearDamping: b.setBikeLinearDampingFactor(value); break;
        case BikeSettingsRecord::BikeAngularDamping: b.setBikeAngularDampingFactor(value); break;
        case BikeSettingsRecord::BikeGlobalDampingDisabled: b.setBikeDisableGlobalDamping(on); break;
        case BikeSettingsRecord::RiderLinearDamping: b.setRiderLinearDampingFactor(value); break;
        case BikeSettingsRecord::RiderAngularDamping: b.setRiderAngularDampingFactor(value); break;
        case BikeSettingsRecord::RiderGlobalDampingDisabled: b.setRiderDisableGlobalDamping(on); break;
        case BikeSettingsRecord::BikeWorldGravityDisabled: b.setBikeDisableWorldGravity(on); break;
        case BikeSettingsRecord::BikeObjectGravity: b.setBikeObjectGravity(value); break;
        case BikeSettingsRecord::BikeBuoyancy: b.setBikeBuoyancyFactor(value); break;
        case BikeSettingsRecord::RiderMass: b.setRiderMassFactor(value); break;
        case BikeSettingsRecord::RiderFriction: b.setRiderFrictionFactor(value); break;
        case BikeSettingsRecord::RiderWorldGravityDisabled: b.setRiderDisableWorldGravity(on); break;
        case BikeSettingsRecord::RiderObjectGravity: b.setRiderObjectGravity(value); break;
        // A setting without a case, HeadlightColor among them, is dropped silently and leaves the
        // bike as it was.
        default: break;
        }
    }

private:
    // Borrowed from the track's table; the target never deletes it.
    Bike& m_bike;
};

// The inverse of the non-zero test in applyBikeSetting, so a switch that is captured and applied
// again keeps its state.
float flagValue(bool on)
{
    return on ? 1.0f : 0.0f;
}

} // namespace

// Reaches the bikes in the local table at the time of the call; a bike added later keeps its own
// values until this runs again.
void Track::applyBikeSettingsRecord()
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        // A new target for each pass, since its reference cannot be moved to another bike.
        BikeSettingsTarget target(*m_localBikes[i]);
        m_bikeSettingsRecord.applyTo(target);
    }
}

// Returns false and leaves the record untouched when there is no local bike. Otherwise the old
// contents are replaced by the state of the bike in slot 0, whatever the other local bikes hold.
bool Track::captureBikeSettings(BikeSettingsRecord& record) const
{
    const Bike* bike = getLocalBike(0);
    if (bike == nullptr)
        return false;
    record.clear();
    const Bike& b = *bike;
    // The position in this list decides which setting a value belongs to, so the order must be
    // that of the Setting enumerators. A value left out shifts those after it and fills the end
    // with 0.0 without a compile error. The bare 0.0f keeps the place of the headlight colour,
    // which is no float.
    const float values[BikeSettingsRecord::SettingCount] = {
        flagValue(b.m_riderHidden), flagValue(b.m_bikeHidden), flagValue(b.m_riderFreezed),
        flagValue(b.m_bikeFreezed), flagValue(b.m_riderFreezeKeepMotion), flagValue(b.m_bikeFreezeKeepMotion),
        flagValue(b.m_riderVibration), flagValue(b.m_bikeVibration), flagValue(b.m_riderSounds),
        flagValue(b.m_bikeSounds), flagValue(b.m_riderInvulnerable), flagValue(b.m_bikeInvulnerable),
        b.m_powerFactor, b.m_engineBrakeFactor, b.m_frontBrakePowerFactor, b.m_rearBrakePowerFactor,
        b.m_reversePowerFactor, b.m_headlightIntensity, 0.0f, b.m_riderToughness, b.m_ejectionForceMinFactor,
        b.m_ejectionForceFactor, b.m_bikeDurability, flagValue(b.m_bikeLockToDrivingLine),
        flagValue(b.m_riderLockToDrivingLine), b.m_riderBuoyancyFactor, b.m_bikeMassFactor, b.m_bikeFrictionFactor,
        b.m_bikeLinearDamping, b.m_bikeAngularDamping, flagValue(b.m_bikeDisableGlobalDamping),
        b.m_riderLinearDamping, b.m_riderAngularDamping, flagValue(b.m_riderDisableGlobalDamping),
        flagValue(b.m_bikeDisableWorldGravity), b.m_bikeObjectGravity, b.m_bikeBuoyancyFactor, b.m_riderMassFactor,
        b.m_riderFrictionFactor, flagValue(b.m_riderDisableWorldGravity), b.m_riderObjectGravity,
    };
    for (int32_t i = 0; i < BikeSettingsRecord::SettingCount; ++i) {
        // The placeholder must not be stored as a setting; the real colour follows after the loop.
        if (i != BikeSettingsRecord::HeadlightColor)
            record.store(static_cast<Setting>(i), values[i]);
    }
    record.storeHeadlightColor(b.m_headlightColor);
    // Set last, when the settings and the colour are both in the record.
    record.setRead(true);
    return true;
}
