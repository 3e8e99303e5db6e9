// The bike-settings chunk: the track's bike and rider settings, versions 0 to D, read into the
// track's bike settings record; the current version written from it.
#include "Source/gameplay/trackfile/tTrackLoader.h"

#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoaderBodies.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"

namespace track_loader_bike {

using Setting = BikeSettingsRecord::Setting;
using Source = BikeSettingsRecord::Source;

// The version is the hexadecimal digit that ends the chunk id, so A is 10. From this version on
// readFields keeps the factors it reads.
constexpr int kVersionA = 10;
// The highest version loadBikeSettings accepts and the layout writeFields produces. A new field
// needs a higher number here, a version test in readFields and a write at the same place in
// writeFields.
constexpr int kVersionD = 13;

// The fields of one version, in stream order, into the record. Before version A the engine and
// physics factors are read and dropped: the setting then gets its default.
void readFields(kz::ByteReader& in, int version, BikeSettingsRecord& record)
{
    const bool factorsApplied = version >= kVersionA;
    // For values that count in each version that has them, unlike those that go through factor.
    const auto stored = [&](Setting setting) { record.store(setting, in.f32()); };
    const auto flag = [&](Setting setting) { record.store(setting, in.boolean() ? 1.0f : 0.0f); };
    // The float is taken from the stream in either case, or the fields after it would be read from
    // the wrong place. A power of 0.5 in a version 9 chunk gives the record's default, marked
    // Source::Default; in a version 10 chunk it gives 0.5.
    const auto factor = [&](Setting setting) {
        const float value = in.f32();
        if (factorsApplied)
            record.store(setting, value);
        else
            record.store(setting, BikeSettingsRecord::defaultValue(setting), Source::Default);
    };
    // The gravity value is in the stream only when the switch before it is true. With the switch
    // off the field is a single boolean and the record gets 0.
    const auto gravity = [&](Setting switchSetting, Setting valueSetting) {
        const bool disabled = in.boolean();
        record.store(switchSetting, disabled ? 1.0f : 0.0f);
        record.store(valueSetting, disabled ? in.f32() : 0.0f);
    };

    // The tests follow the stream, not the version numbers, so they must not be sorted: the
    // version 13 pair stands between those of 9 and 11. A version 11 chunk starts with eight
    // flags: hidden, freeze, vibration and invulnerability, two each.
    if (version >= 8) {
        flag(BikeSettingsRecord::RiderHidden);
        flag(BikeSettingsRecord::BikeHidden);
    }
    if (version >= 9) {
        flag(BikeSettingsRecord::RiderFreeze);
        flag(BikeSettingsRecord::BikeFreeze);
    }
    if (version >= 13) {
        flag(BikeSettingsRecord::RiderKeepMotion);
        flag(BikeSettingsRecord::BikeKeepMotion);
    }
    if (version >= 11) {
        flag(BikeSettingsRecord::RiderVibration);
        flag(BikeSettingsRecord::BikeVibration);
    }
    if (version >= 12) {
        flag(BikeSettingsRecord::RiderSounds);
        flag(BikeSettingsRecord::BikeSounds);
    }
    if (version >= 1) {
        flag(BikeSettingsRecord::RiderInvulnerability);
        flag(BikeSettingsRecord::BikeInvulnerability);
    } else {
        // Version 0 lacks these flags, so they are stored as off and marked as defaults. Most
        // later fields have no such branch: when the version lacks them, the record keeps what it
        // was constructed with.
        record.store(BikeSettingsRecord::RiderInvulnerability, 0.0f, Source::Default);
        record.store(BikeSettingsRecord::BikeInvulnerability, 0.0f, Source::Default);
    }
    // These five are in the stream from version 0 on, in the order of this list.
    for (Setting setting : {BikeSettingsRecord::Power, BikeSettingsRecord::EngineBrake,
                            BikeSettingsRecord::FrontBrakePower, BikeSettingsRecord::RearBrakePower,
                            BikeSettingsRecord::ReversePower})
        factor(setting);
    if (version >= 2) {
        stored(BikeSettingsRecord::HeadlightIntensity);
    } else {
        // Versions 0 and 1 have neither intensity nor colour and get a white light of intensity 1.
        // From version 2 the colour is read at the very end of the body.
        record.store(BikeSettingsRecord::HeadlightIntensity, 1.0f, Source::Default);
        record.storeHeadlightColor(kz::Color(1.0f, 1.0f, 1.0f, 1.0f), Source::Default);
    }
    if (version >= 3)
        stored(BikeSettingsRecord::RiderToughness);
    if (version >= 7)
        factor(BikeSettingsRecord::EjectionForceMin);
    // Version 6 has the maximum alone; from version 7 the minimum stands in front of it.
    if (version >= 6)
        factor(BikeSettingsRecord::EjectionForceMax);
    if (version >= 3)
        stored(BikeSettingsRecord::BikeDurability);
    if (version >= 4) {
        // Here the bike comes before the rider, the reverse of the flag pairs above.
        flag(BikeSettingsRecord::BikeLockToLine);
        flag(BikeSettingsRecord::RiderLockToLine);
    }
    if (version >= 5) {
        factor(BikeSettingsRecord::RiderBuoyancy);
        factor(BikeSettingsRecord::BikeMass);
        factor(BikeSettingsRecord::BikeFriction);
    }
    // This block splits the version 5 fields in two: in versions 5 and 6 the bike's friction is
    // followed directly by its gravity switch.
    if (version >= 7) {
        stored(BikeSettingsRecord::BikeLinearDamping);
        stored(BikeSettingsRecord::BikeAngularDamping);
        flag(BikeSettingsRecord::BikeGlobalDampingDisabled);
        stored(BikeSettingsRecord::RiderLinearDamping);
        stored(BikeSettingsRecord::RiderAngularDamping);
        flag(BikeSettingsRecord::RiderGlobalDampingDisabled);
    }
    if (version >= 5) {
        gravity(BikeSettingsRecord::BikeWorldGravityDisabled, BikeSettingsRecord::BikeObjectGravity);
        factor(BikeSettingsRecord::BikeBuoyancy);
        factor(BikeSettingsRecord::RiderMass);
        factor(BikeSettingsRecord::RiderFriction);
        gravity(BikeSettingsRecord::RiderWorldGravityDisabled, BikeSettingsRecord::RiderObjectGravity);
    }
    if (version >= 2)
        record.storeHeadlightColor(TrackLoader::readColorRGB(in));
}

// The version D body; settings the record skipped are written with their defaults.
void writeFields(kz::ByteWriter& out, const BikeSettingsRecord& record)
{
    const auto flag = [&](Setting setting) { out.boolean(record.flag(setting)); };
    const auto value = [&](Setting setting) { out.f32(record.value(setting)); };
    // Walks the enumeration, so the enumerators in this range must stand in the order readFields
    // takes them: hidden, freeze, keep motion, vibration, sounds, invulnerability, each rider
    // first. One inserted or moved here changes the file format.
    for (Setting setting = BikeSettingsRecord::RiderHidden; setting <= BikeSettingsRecord::BikeInvulnerability;
         setting = static_cast<Setting>(setting + 1))
        flag(setting);
    for (Setting setting : {BikeSettingsRecord::Power, BikeSettingsRecord::EngineBrake,
                            BikeSettingsRecord::FrontBrakePower, BikeSettingsRecord::RearBrakePower,
                            BikeSettingsRecord::ReversePower, BikeSettingsRecord::HeadlightIntensity,
                            BikeSettingsRecord::RiderToughness, BikeSettingsRecord::EjectionForceMin,
                            BikeSettingsRecord::EjectionForceMax, BikeSettingsRecord::BikeDurability})
        value(setting);
    flag(BikeSettingsRecord::BikeLockToLine);
    flag(BikeSettingsRecord::RiderLockToLine);
    value(BikeSettingsRecord::RiderBuoyancy);
    value(BikeSettingsRecord::BikeMass);
    value(BikeSettingsRecord::BikeFriction);
    value(BikeSettingsRecord::BikeLinearDamping);
    value(BikeSettingsRecord::BikeAngularDamping);
    flag(BikeSettingsRecord::BikeGlobalDampingDisabled);
    value(BikeSettingsRecord::RiderLinearDamping);
    value(BikeSettingsRecord::RiderAngularDamping);
    flag(BikeSettingsRecord::RiderGlobalDampingDisabled);
    // Leaves the value out when the switch is off, because the reader takes the float only after a
    // true switch.
    const auto gravity = [&](Setting switchSetting, Setting valueSetting) {
        flag(switchSetting);
        if (record.flag(switchSetting))
            value(valueSetting);
    };
    gravity(BikeSettingsRecord::BikeWorldGravityDisabled, BikeSettingsRecord::BikeObjectGravity);
    value(BikeSettingsRecord::BikeBuoyancy);
    value(BikeSettingsRecord::RiderMass);
    value(BikeSettingsRecord::RiderFriction);
    gravity(BikeSettingsRecord::RiderWorldGravityDisabled, BikeSettingsRecord::RiderObjectGravity);
    TrackLoader::writeColorRGB(out, record.headlightColor());
}

} // namespace track_loader_bike
using namespace track_loader_bike;

// Reads into a record of its own and hands it to the track only once the stream has proved good,
// so a chunk that ends early leaves the track's record and bikes untouched.
int TrackLoader::loadBikeSettings(char version, kz::ByteReader& in, int32_t size, bool dryRun)
{
    const int number = versionNumber(version);
    if (number < 0 || number > kVersionD || size < 0)
        return kFormatError;
    if (dryRun)
        return in.skip(size) ? kOk : kFormatError;
    // Kept for endsAtSize, since this chunk is read in place and not through a body reader of its
    // own.
    const int start = in.position();
    BikeSettingsRecord record;
    readFields(in, number, record);
    // One test covers all the reads in readFields, which does not look at the stream's state
    // itself.
    if (!in.ok()) {
        KZ_LOG_WARNING("Bike settings chunk BIK%c ends early\n", version);
        return kFormatError;
    }
    // Marked before the copy, because saveBikeSettings writes a chunk only for a record that
    // answers isRead.
    record.setRead(true);
    BikeSettingsRecord& kept = m_track.getBikeSettingsRecord();
    kept = record;
    // Every local bike receives the record in slot order, through its setters (hidden with
    // appearance mode 1). The freeze flags come before the keep-motion switches, so a freeze
    // applied here uses the keep-motion values the bike had before.
    m_track.applyBikeSettingsRecord();
    // Versions 0 to 8 are accepted whatever size they state. From version 9 the fields must end
    // exactly at the stated size; the settings are already applied by then, and a mismatch does
    // not take them back.
    if (number < 9)
        return kOk;
    return track_loader_bodies::endsAtSize(in, start, size) ? kOk : kFormatError;
}

bool TrackLoader::writeBikeSettingsChunk(kz::ByteWriter& out, const BikeSettingsRecord& record)
{
    track_loader_bodies::writeChunk(out, "BIKD", true, [&record](kz::ByteWriter& body) { writeFields(body, record); });
    return out.ok();
}

int TrackLoader::saveBikeSettings(kz::ByteWriter& out)
{
    // With a local bike the record is taken from the track's first local bike. Without one the
    // record the last load read is written again, and no chunk when none was read, so that every
    // bike keeps its own defaults.
    BikeSettingsRecord fromBike;
    const BikeSettingsRecord& record = m_track.captureBikeSettings(fromBike) ? fromBike : m_track.getBikeSettingsRecord();
    // Having nothing to write is a success. The test covers a captured record too, so
    // captureBikeSettings has to leave it marked as read.
    if (!record.isRead())
        return kOk;
    writeBikeSettingsChunk(out, record);
    return kOk;
}
