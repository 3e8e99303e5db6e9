// The environment chunk: the track's sun, sky, light, fog, wind, cloud and water values and the
// presets they started from, versions 0 to B; the current version written.
#include "Source/gameplay/trackfile/tTrackLoaderEnvironment.h"

#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/gameplay/trackfile/tTrackLoaderBodies.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"

namespace track_loader_environment {

// Moves the environment values between a chunk body and the track's settings. loadEnvironment
// turns the version character into a number and sends 0 and 1 to readOldEnvironment, 2 to 11 to
// readEnvironment. Both call the setters as they read, so a body that ends early leaves the values
// before that point changed. Nothing in a body names its fields, so reader and writer depend on
// the same order. saveEnvironment writes only the newest layout.
constexpr int kVersionB = 11;
// The body in bytes: 14 for presets, longitude and view distances, 34 for the time of day flag and
// group, 15 for the weather flag and group, 11 for cloud shadow and water.
constexpr int kCurrentSize = 74;

ColorTriple readColorTriple(kz::ByteReader& in)
{
    ColorTriple colour{{0, 0, 0}};
    colour.hsv[0] = in.u8();
    colour.hsv[1] = in.u8();
    colour.hsv[2] = in.u8();
    return colour;
}

// With null settings the same bytes are still read but nothing is set, which is how a dry run
// checks these versions. ByteSunLayout takes 20 bytes and DegreeSunLayout 22; the difference is
// the sun position, two bytes against two 16-bit values.
void readOldEnvironment(kz::ByteReader& in, OldLayout layout, TrackSettings* settings)
{
    // The padded layout has one more byte after each colour and after the sun position, and ends
    // with the fog far density.
    const bool padded = layout == OldLayout::OldestLayout;
    // Reading comes before the test for settings, so the position moves on equally in both cases.
    const auto colour = [&](void (TrackSettings::*setter)(const uint8_t*)) {
        const ColorTriple value = readColorTriple(in);
        if (padded)
            in.u8();
        if (settings != nullptr)
            (settings->*setter)(value.hsv);
    };
    const auto slider = [&](void (TrackSettings::*setter)(uint8_t)) {
        const uint8_t value = in.u8();
        if (settings != nullptr)
            (settings->*setter)(value);
    };
    colour(&TrackSettings::setAmbientColor);
    colour(&TrackSettings::setSunLightColor);
    if (layout == OldLayout::DegreeSunLayout) {
        const uint16_t longitude = in.u16();
        const uint16_t angle = in.u16();
        if (settings != nullptr)
            settings->setSunPosition(longitude, angle);
    } else {
        const uint8_t longitude = in.u8();
        const uint8_t angle = in.u8();
        if (padded)
            in.u8();
        if (settings != nullptr)
            settings->setSunPositionFromBytes(longitude, angle);
    }
    colour(&TrackSettings::setFogColor);
    slider(&TrackSettings::setFogFarDensity);
    if (padded)
        return;
    slider(&TrackSettings::setFogExp);
    colour(&TrackSettings::setSkyHorizonColor);
    colour(&TrackSettings::setSkyZenithColor);
    slider(&TrackSettings::setSkyHorizonRamp);
}

// Versions 2 to B: the fields a version carries, each set right after it is read; the presets
// first, so that every stored value overrides what they gave.
void readEnvironment(kz::ByteReader& in, int version, TrackSettings& settings)
{
    const auto colour = [&](void (TrackSettings::*setter)(const uint8_t*)) {
        const ColorTriple value = readColorTriple(in);
        (settings.*setter)(value.hsv);
    };
    const auto slider = [&](void (TrackSettings::*setter)(uint8_t)) { (settings.*setter)(in.u8()); };
    // Preset ids grew from one byte to two with version 4.
    const auto presetId = [&]() -> uint16_t { return version >= 4 ? in.u16() : in.u8(); };
    // From version 10 both groups are in the body whatever their flags say. Before that, a flag of
    // 0 means the group's bytes are absent and the preset's values stand. A version 2 body with
    // both flags 0 is just 6 bytes.
    const bool groupsAlways = version >= 10;

    settings.applyTimeOfDayPreset(presetId());
    settings.setLongitude(in.u16());
    settings.applyWeatherPreset(presetId());
    // From version 8 the view distances stand here, outside the weather group, so they are read
    // even when that group is absent.
    if (version >= 8) {
        settings.setMaxViewDistance(in.f32());
        settings.setMaxObjectViewDistance(in.f32());
    }
    const uint8_t timeOfDayCustom = in.u8();
    settings.setTimeOfDayCustom(timeOfDayCustom);
    if (groupsAlways || timeOfDayCustom != 0) {
        const uint8_t day = in.u8();
        // Versions 2 to 4 stored whether it is night.
        settings.setDay(version <= 4 ? (day == 0 ? 1 : 0) : day);
        settings.setSunAngle(in.u16());
        slider(&TrackSettings::setSunSize);
        colour(&TrackSettings::setSunColor);
        if (version >= 3)
            colour(&TrackSettings::setSunLightColor);
        if (version >= 6) {
            const uint8_t intensity = in.u8();
            // Versions 6 to 8 stored the intensity at twice today's scale: 200 in such a file
            // becomes 100.
            settings.setSunIntensity(version <= 8 ? static_cast<uint8_t>(intensity >> 1) : intensity);
        }
        colour(&TrackSettings::setAmbientColor);
        if (version >= 6)
            colour(&TrackSettings::setAmbientSkyColor);
        colour(&TrackSettings::setSkyHorizonColor);
        colour(&TrackSettings::setSkyMidColor);
        colour(&TrackSettings::setSkyZenithColor);
        colour(&TrackSettings::setSkyGroundColor);
        slider(&TrackSettings::setSkyHorizonRamp);
        slider(&TrackSettings::setSkyHorizonHeight);
        slider(&TrackSettings::setSkyHorizonLevel);
        slider(&TrackSettings::setStarBrightness);
    }
    const uint8_t weatherCustom = in.u8();
    settings.setWeatherCustom(weatherCustom);
    if (groupsAlways || weatherCustom != 0) {
        colour(&TrackSettings::setFogColor);
        slider(&TrackSettings::setFogExp);
        // This slot changed twice: up to version 6 it holds a byte that is dropped, in version 7
        // the view distance as a float, and from version 8 nothing. Reading the wrong width would
        // shift every field after it.
        if (version <= 6)
            in.u8();
        else if (version == 7)
            settings.setMaxViewDistance(in.f32());
        slider(&TrackSettings::setFogFarDensity);
        slider(&TrackSettings::setFogSkyDensity);
        // Older files lack this field, and the settings keep the value they had by then.
        if (version >= kVersionB)
            slider(&TrackSettings::setFogStartDistance);
        settings.setWindDirection(in.u16());
        slider(&TrackSettings::setWindMagnitude);
        slider(&TrackSettings::setHighCloudSize);
        slider(&TrackSettings::setLowCloudSize);
        slider(&TrackSettings::setCloudAlpha);
        slider(&TrackSettings::setCloudBrightness);
    }
    // Not tied to either flag; files before version 10 leave these settings as they are.
    if (version >= 10) {
        slider(&TrackSettings::setCloudShadowAlpha);
        colour(&TrackSettings::setWaterColor);
        colour(&TrackSettings::setWaterSubstanceColor);
        slider(&TrackSettings::setWaterSubstanceFade);
        slider(&TrackSettings::setWaterSubstanceAmount);
        slider(&TrackSettings::setWaterReflection);
        slider(&TrackSettings::setWaterWaveHeight);
    }
}

// Mirrors the version 11 path of readEnvironment. Both groups are written even when their flags
// are 0, as that reader expects them. A change here needs the same change there, and a new
// kCurrentSize if the length differs.
void writeEnvironment(kz::ByteWriter& out, const TrackSettings& settings)
{
    const auto colour = [&](const uint8_t* hsv) { out.u8(hsv[0]).u8(hsv[1]).u8(hsv[2]); };
    out.u16(settings.getTimeOfDayPreset()).u16(settings.getLongitude()).u16(settings.getWeatherPreset());
    out.f32(settings.getMaxViewDistance()).f32(settings.getMaxObjectViewDistance());
    out.u8(settings.isTimeOfDayCustom()).u8(settings.isDay()).u16(settings.getSunAngle()).u8(settings.getSunSize());
    colour(settings.getSunColor());
    colour(settings.getSunLightColor());
    out.u8(settings.getSunIntensity());
    colour(settings.getAmbientColor());
    colour(settings.getAmbientSkyColor());
    colour(settings.getSkyHorizonColor());
    colour(settings.getSkyMidColor());
    colour(settings.getSkyZenithColor());
    colour(settings.getSkyGroundColor());
    out.u8(settings.getSkyHorizonRamp()).u8(settings.getSkyHorizonHeight()).u8(settings.getSkyHorizonLevel());
    out.u8(settings.getStarBrightness()).u8(settings.isWeatherCustom());
    colour(settings.getFogColor());
    out.u8(settings.getFogExp()).u8(settings.getFogFarDensity()).u8(settings.getFogSkyDensity());
    out.u8(settings.getFogStartDistance()).u16(settings.getWindDirection()).u8(settings.getWindMagnitude());
    out.u8(settings.getHighCloudSize()).u8(settings.getLowCloudSize()).u8(settings.getCloudAlpha());
    out.u8(settings.getCloudBrightness()).u8(settings.getCloudShadowAlpha());
    colour(settings.getWaterColor());
    colour(settings.getWaterSubstanceColor());
    out.u8(settings.getWaterSubstanceFade()).u8(settings.getWaterSubstanceAmount());
    out.u8(settings.getWaterReflection()).u8(settings.getWaterWaveHeight());
}

} // namespace track_loader_environment
using namespace track_loader_environment;

// A dry run leaves the settings untouched. Versions 0 and 1 have fixed layouts, so for them size
// is only checked for being negative.
int TrackLoader::loadEnvironment(char version, kz::ByteReader& in, int32_t size, bool dryRun)
{
    const int number = versionNumber(version);
    if (number < 0 || number > kVersionB || size < 0)
        return kFormatError;
    TrackSettings& settings = m_track.getSettings();
    // These versions are read even in a dry run, with null settings in place of the track's.
    if (number <= 1) {
        readOldEnvironment(in, number == 0 ? OldLayout::ByteSunLayout : OldLayout::DegreeSunLayout,
                           dryRun ? nullptr : &settings);
        return in.ok() ? kOk : kFormatError;
    }
    // The body is only looked at when the track is really loaded.
    if (dryRun)
        return in.skip(size) ? kOk : kFormatError;
    // Taken before the first read, so that the end of the body can be compared with the chunk's
    // size.
    const int start = in.position();
    readEnvironment(in, number, settings);
    if (!in.ok()) {
        KZ_LOG_WARNING("Environment chunk ENV%c ends early\n", version);
        return kFormatError;
    }
    // Versions 2 to 5 pass once all their reads succeeded; from version 6 on the end must also
    // agree with size.
    return number < 6 || track_loader_bodies::endsAtSize(in, start, size) ? kOk : kFormatError;
}

int TrackLoader::saveEnvironment(kz::ByteWriter& out)
{
    // The tag's last letter is the version that loadEnvironment decodes, so it has to change
    // together with the layout.
    const int size = track_loader_bodies::writeChunk(
        out, "ENVB", true, [this](kz::ByteWriter& body) { writeEnvironment(body, m_track.getSettings()); });
    // Catches a change to writeEnvironment that was not carried over to kCurrentSize. It only
    // logs; the chunk is already written by then.
    if (size != kCurrentSize)
        KZ_LOG_ERROR("Environment chunk of %d bytes instead of %d\n", size, kCurrentSize);
    return kOk;
}
