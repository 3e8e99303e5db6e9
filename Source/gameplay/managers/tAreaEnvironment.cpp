/*
 * Gathers the track's environment into one set of values and moves such a set towards a zone's.
 * ofTrack supplies the starting values of a new zone, and blendTowards runs once for each zone
 * that applies, in place, so its result is the input for the next. The night flag is not blended
 * and the sun direction is not normalised here; the zone manager does both after mixing.
 */
#include "Source/gameplay/managers/tAreaEnvironment.h"

#include "Source/gameplay/settings/tTrackSettings.h"

namespace {

float mix(float value, float zone, float weight)
{
    // Weight 0 keeps the value and weight 1 gives the zone's: 100 towards 20 at 0.25 is 75 + 5 =
    // 80.
    return value * (1.0f - weight) + zone * weight;
}

void mixColour(kz::Color& value, const kz::Color& zone, float weight)
{
    value.r = mix(value.r, zone.r, weight);
    value.g = mix(value.g, zone.g, weight);
    value.b = mix(value.b, zone.b, weight);
    // Alpha is mixed like the other channels, so a zone colour with alpha 0 at weight 0.5 halves
    // it.
    value.a = mix(value.a, zone.a, weight);
}

} // namespace

AreaEnvironment AreaEnvironment::ofTrack(const TrackSettings& settings)
{
    AreaEnvironment e;
    e.ambientBottom = settings.getAmbientColorRgba();
    e.ambientTop = settings.getAmbientSkyColorRgba();
    e.sunLight = settings.getSunLightColorRgba();
    e.sun = settings.getSunColorRgba();
    e.sunIntensity = settings.getSunIntensityValue();
    e.sunSize = settings.getSunSizeValue();
    e.fog = settings.getFogColorRgba();
    e.maxViewDistance = settings.getMaxViewDistance();
    e.maxObjectViewDistance = settings.getMaxObjectViewDistance();
    e.fogFarDensity = settings.getFogFarDensityValue();
    e.fogSkyDensity = settings.getFogSkyDensityValue();
    e.fogExp = settings.getFogExpValue();
    e.fogStartDistance = settings.getFogStartDistanceValue();
    // In radians, as a zone's own wind direction is; both sides of a blend must share the unit.
    e.windDirection = settings.getWindDirectionRadians();
    e.windMagnitude = settings.getWindMagnitudeValue();
    e.sunDirection = settings.getSunDirection();
    e.horizonRamp = settings.getSkyHorizonRampValue();
    e.horizonLevel = settings.getSkyHorizonLevelValue();
    e.horizonHeight = settings.getSkyHorizonHeightValue();
    e.skyHorizon = settings.getSkyHorizonColorRgba();
    e.skyMid = settings.getSkyMidColorRgba();
    e.skyZenith = settings.getSkyZenithColorRgba();
    e.starBrightness = settings.getStarBrightnessValue();
    e.highCloudSize = settings.getHighCloudSizeValue();
    e.lowCloudSize = settings.getLowCloudSizeValue();
    e.cloudAlpha = settings.getCloudAlphaValue();
    e.cloudBrightness = settings.getCloudBrightnessValue();
    e.cloudShadowAlpha = settings.getCloudShadowAlphaValue();
    e.night = settings.isDay() == 0;
    return e;
}

void AreaEnvironment::blendTowards(const AreaEnvironment& zone, float weight)
{
    // A braced list holds a single type, so colours and floats need separate loops. A member added
    // to the struct must join one of them, or zones will have no effect on it.
    for (auto member : {&AreaEnvironment::ambientBottom, &AreaEnvironment::ambientTop, &AreaEnvironment::sunLight,
                        &AreaEnvironment::sun, &AreaEnvironment::fog, &AreaEnvironment::skyHorizon,
                        &AreaEnvironment::skyMid, &AreaEnvironment::skyZenith})
        mixColour(this->*member, zone.*member, weight);
    for (auto member : {&AreaEnvironment::sunIntensity, &AreaEnvironment::sunSize, &AreaEnvironment::maxViewDistance,
                        &AreaEnvironment::maxObjectViewDistance, &AreaEnvironment::fogFarDensity,
                        &AreaEnvironment::fogSkyDensity, &AreaEnvironment::fogExp, &AreaEnvironment::fogStartDistance,
                        &AreaEnvironment::windDirection, &AreaEnvironment::windMagnitude, &AreaEnvironment::horizonRamp,
                        &AreaEnvironment::horizonLevel, &AreaEnvironment::horizonHeight,
                        &AreaEnvironment::starBrightness, &AreaEnvironment::highCloudSize,
                        &AreaEnvironment::lowCloudSize, &AreaEnvironment::cloudAlpha, &AreaEnvironment::cloudBrightness,
                        &AreaEnvironment::cloudShadowAlpha})
        this->*member = mix(this->*member, zone.*member, weight);
    // Mixed component by component, which can leave the vector shorter than 1.
    sunDirection.x = mix(sunDirection.x, zone.sunDirection.x, weight);
    sunDirection.y = mix(sunDirection.y, zone.sunDirection.y, weight);
    sunDirection.z = mix(sunDirection.z, zone.sunDirection.z, weight);
}
