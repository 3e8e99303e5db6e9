#pragma once

#include "kz/base/kzColor.h"
#include "kz/base/kzVector3.h"

class TrackSettings;

// The environment values the renderer draws with, in the order the area conditions blend them:
// colours as four floats, sliders as their derived values, the wind direction in radians.
struct AreaEnvironment {
    kz::Color ambientBottom;
    kz::Color ambientTop;
    kz::Color sunLight;
    kz::Color sun;
    float sunIntensity = 0.0f;
    float sunSize = 0.0f;
    kz::Color fog;
    float maxViewDistance = 0.0f;
    float maxObjectViewDistance = 0.0f;
    float fogFarDensity = 0.0f;
    float fogSkyDensity = 0.0f;
    float fogExp = 0.0f;
    float fogStartDistance = 0.0f;
    float windDirection = 0.0f;
    float windMagnitude = 0.0f;
    kz::Vector3<float> sunDirection;
    float horizonRamp = 0.0f;
    float horizonLevel = 0.0f;
    float horizonHeight = 0.0f;
    kz::Color skyHorizon;
    kz::Color skyMid;
    kz::Color skyZenith;
    float starBrightness = 0.0f;
    float highCloudSize = 0.0f;
    float lowCloudSize = 0.0f;
    float cloudAlpha = 0.0f;
    float cloudBrightness = 0.0f;
    float cloudShadowAlpha = 0.0f;
    bool night = false;
    bool applied = false;

    // The track's own environment.
    static AreaEnvironment ofTrack(const TrackSettings& settings);
    // Every value but the flags moves towards the zone's by the weight (0 keeps, 1 takes the zone's);
    // the sun direction as a vector, not normalised.
    void blendTowards(const AreaEnvironment& zone, float weight);
};
