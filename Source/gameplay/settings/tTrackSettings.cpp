/*
 * Turns compact track values (bytes and whole degrees) into derived floats, and keeps the medal
 * limits, allowed bikes and music options consistent. Simple values are scaled by the constants
 * below, while shader sliders go through storeSlider, which asks the sky or fog table for the
 * parameter's range, so setRenderer has to come before a slider setter that should derive
 * anything. Water setters go one step further and write into the objects the owner track lists at
 * that moment. setGameMode hands the mode to the track and the skill game, and validateMedalLimits
 * later picks its ordering rule from that stored mode.
 */
#include "Source/gameplay/settings/tTrackSettings.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tMaterialNames.h"
#include "Source/gameplay/settings/tEnvironmentParameterTables.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// 360 / 255, so a byte covers the full turn with both ends included: 0 gives 0 degrees and 255
// gives 360.
constexpr float kByteToDegrees = 1.4117647f;
// Maps the 0..100 scale to 0..1; nothing clamps the byte first, so 255 becomes 2.55.
constexpr float kSliderScale = 0.01f;
constexpr float kSunIntensityScale = 0.2f;

const char* const kMusicEventFirst = "ZorvanKVQ/Music/Ingame";
const char* const kMusicEventSecond = "ZorvanKVQ/Music/Ingame-2";

} // namespace

TrackSettings::TrackSettings()
{
    // m_medalLimits has no initialiser in the class, so this copy gives it its first values. Both
    // arrays are kMedalCount pairs of int32_t, which is what makes a single block copy valid.
    std::memcpy(m_medalLimits, kDefaultMedalLimits, sizeof(m_medalLimits));
}

// Defined here, where kz::DBNode is complete: the unique_ptr members must be able to delete their
// trees, and the header only forward-declares the type.
TrackSettings::~TrackSettings() = default;

// 50 gives 10.0. Storing the initial 40 again gives 8.0 rather than the initial 4.0, because only
// the setter applies the scale.
void TrackSettings::setSunIntensity(uint8_t value)
{
    m_sunIntensity = value;
    m_sunIntensityValue = static_cast<float>(value) * kSunIntensityScale;
}

// Degrees are not wrapped: 90 gives about 1.571 and 450 gives about 7.854 radians.
void TrackSettings::setWindDirection(uint16_t degrees)
{
    m_windDirection = degrees;
    m_windDirectionRadians = static_cast<float>(degrees) * kDegreesToRadians;
}

void TrackSettings::setWindMagnitude(uint8_t value)
{
    m_windMagnitude = value;
    m_windMagnitudeValue = static_cast<float>(value);
}

void TrackSettings::setCloudShadowAlpha(uint8_t value)
{
    m_cloudShadowAlpha = value;
    m_cloudShadowAlphaValue = static_cast<float>(value) * kSliderScale;
}

// The direction depends on both angles, so the new longitude must be stored before
// updateSunDirection combines it with the elevation already held.
void TrackSettings::setLongitude(uint16_t degrees)
{
    m_longitude = degrees;
    updateSunDirection();
}

void TrackSettings::setSunAngle(uint16_t degrees)
{
    m_sunAngle = degrees;
    updateSunDirection();
}

// Stores both angles before the one recomputation, so no direction is derived from a new longitude
// paired with an old elevation.
void TrackSettings::setSunPosition(uint16_t longitude, uint16_t angle)
{
    m_longitude = longitude;
    m_sunAngle = angle;
    updateSunDirection();
}

void TrackSettings::setSunPositionFromBytes(uint8_t longitude, uint8_t angle)
{
    // In single precision: 255 comes out as exactly 360.
    const float longitudeDegrees = static_cast<float>(longitude) * kByteToDegrees;
    const float angleDegrees = static_cast<float>(angle) * kByteToDegrees;
    // The casts drop the fraction: byte 128 is about 180.7 degrees and is stored as 180, so
    // converting back to a byte need not return the original.
    setSunPosition(static_cast<uint16_t>(longitudeDegrees), static_cast<uint16_t>(angleDegrees));
}

// Longitude 0 with elevation 0 gives (1, 0, 0), longitude 90 turns that to about (0, 0, -1), and
// elevation 30 at longitude 0 gives about (0.866, -0.5, 0). The result has unit length except in
// the vertical case, where x is replaced without normalising again. The exact comparison works
// because the sine of 90 degrees rounds to 1 in single precision.
kz::Vector3<float> TrackSettings::computeSunDirection(float longitude, float angle)
{
    // (0, -1, 0) turned by the pitch of the elevation and the yaw of the longitude.
    const float l = longitude * kDegreesToRadians;
    const float a = angle * kDegreesToRadians;
    kz::Vector3<float> direction(std::cos(a) * std::cos(l), -std::sin(a), -(std::cos(a) * std::sin(l)));
    // A direction straight down or up has no azimuth, which the shadow set-up cannot take.
    if (direction.y == 1.0f || direction.y == -1.0f)
        direction.x = 0.001f;
    return direction;
}

// Keeps the three HSV bytes as given and derives the colour from them, with 255 becoming 1.0 for
// each part. hsv must point to three readable bytes; it may be the destination itself, since each
// byte is then only copied onto itself.
void TrackSettings::storeColor(uint8_t* bytes, kz::Color& rgba, const uint8_t* hsv)
{
    bytes[0] = hsv[0];
    bytes[1] = hsv[1];
    bytes[2] = hsv[2];
    GameUtils::Hsv converted;
    converted.h = static_cast<float>(hsv[0]) / 255.0f;
    converted.s = static_cast<float>(hsv[1]) / 255.0f;
    converted.v = static_cast<float>(hsv[2]) / 255.0f;
    rgba = GameUtils::hsvToRgb(converted);
}

// These nine colours are only stored and derived. Unlike the water colours below, they are not
// written to any world object, so a reader has to fetch them through the getters.
void TrackSettings::setSunColor(const uint8_t* hsv) { storeColor(m_sunColor, m_sunColorRgba, hsv); }
void TrackSettings::setSunLightColor(const uint8_t* hsv) { storeColor(m_sunLightColor, m_sunLightColorRgba, hsv); }
void TrackSettings::setFogColor(const uint8_t* hsv) { storeColor(m_fogColor, m_fogColorRgba, hsv); }
void TrackSettings::setSkyHorizonColor(const uint8_t* hsv) { storeColor(m_skyHorizonColor, m_skyHorizonColorRgba, hsv); }
void TrackSettings::setSkyMidColor(const uint8_t* hsv) { storeColor(m_skyMidColor, m_skyMidColorRgba, hsv); }
void TrackSettings::setSkyZenithColor(const uint8_t* hsv) { storeColor(m_skyZenithColor, m_skyZenithColorRgba, hsv); }
void TrackSettings::setSkyGroundColor(const uint8_t* hsv) { storeColor(m_skyGroundColor, m_skyGroundColorRgba, hsv); }
void TrackSettings::setAmbientColor(const uint8_t* hsv) { storeColor(m_ambientColor, m_ambientColorRgba, hsv); }
void TrackSettings::setAmbientSkyColor(const uint8_t* hsv) { storeColor(m_ambientSkyColor, m_ambientSkyColorRgba, hsv); }

// The byte is stored even when no range is found, so byte and float can disagree for a while.
// setRenderer derives nothing by itself; a slider set before it must be set again to update its
// float.
void TrackSettings::storeSlider(uint8_t& byte, float& value, uint8_t b, ParameterTable table, const char* parameter,
                                bool reversed)
{
    byte = b;
    // Without its parameter (no renderer, a headless run) the slider keeps its derived value.
    deriveSliderValue(table == ParameterTable::Sky, parameter, reversed, b, value);
}

// Interpolates between the parameter's bounds, swapping the ends when reversed. With a range of
// 2..10, slider 25 gives 2 + 8 x 0.25 = 4, or 10 - 8 x 0.25 = 8 reversed; slider 150 is not
// clamped and gives 14.
bool TrackSettings::deriveSliderValue(bool sky, const char* parameter, bool reversed, uint8_t slider,
                                      float& value) const
{
    float lower = 0.0f;
    float upper = 0.0f;
    if (!findParameterRange(sky ? ParameterTable::Sky : ParameterTable::Fog, parameter, lower, upper))
        return false;
    const float from = reversed ? upper : lower;
    const float to = reversed ? lower : upper;
    value = from + (to - from) * (static_cast<float>(slider) * kSliderScale);
    return true;
}

// Reads the bounds from the material's table on every call, so nothing here goes stale when the
// renderer changes. On false, lower and upper are left as they were, whether the renderer, the
// table or the entry was absent.
bool TrackSettings::findParameterRange(ParameterTable table, const char* parameter, float& lower, float& upper) const
{
    if (m_renderer == nullptr)
        return false;
    const kz::graphics::ShaderData* parameters =
        table == ParameterTable::Sky ? m_renderer->getSkyParameters() : m_renderer->getFogParameters();
    const kz::graphics::ShaderParameter* entry =
        parameters != nullptr ? parameters->findParameter(kz::hashString(parameter)) : nullptr;
    if (entry == nullptr)
        return false;
    lower = entry->m_min;
    upper = entry->m_max;
    return true;
}

void TrackSettings::setFogFarDensity(uint8_t value)
{
    // The literal is the lookup key in the material's parameter table. If it stops matching,
    // nothing is reported: the byte is still stored and the float stays at its previous value.
    storeSlider(m_fogFarDensity, m_fogFarDensityValue, value, ParameterTable::Fog, "fogFarDensity", false);
}

void TrackSettings::setFogExp(uint8_t value)
{
    storeSlider(m_fogExp, m_fogExpValue, value, ParameterTable::Fog, "fogExp", false);
}

void TrackSettings::setFogStartDistance(uint8_t value)
{
    storeSlider(m_fogStartDistance, m_fogStartDistanceValue, value, ParameterTable::Fog, "fogStartDist", false);
}

void TrackSettings::setFogSkyDensity(uint8_t value)
{
    storeSlider(m_fogSkyDensity, m_fogSkyDensityValue, value, ParameterTable::Fog, "fogSkyDensity", false);
}

void TrackSettings::setSkyHorizonRamp(uint8_t value)
{
    storeSlider(m_skyHorizonRamp, m_skyHorizonRampValue, value, ParameterTable::Sky, "horizonRamp", false);
}

void TrackSettings::setSkyHorizonHeight(uint8_t value)
{
    storeSlider(m_skyHorizonHeight, m_skyHorizonHeightValue, value, ParameterTable::Sky, "horizonHeight", false);
}

void TrackSettings::setSkyHorizonLevel(uint8_t value)
{
    storeSlider(m_skyHorizonLevel, m_skyHorizonLevelValue, value, ParameterTable::Sky, "horizonLevel", false);
}

void TrackSettings::setStarBrightness(uint8_t value)
{
    storeSlider(m_starBrightness, m_starBrightnessValue, value, ParameterTable::Sky, "starColMul", false);
}

void TrackSettings::setHighCloudSize(uint8_t value)
{
    // The two cloud sizes use separate parameters, skyUvMul here and skyUvMul2 for the low clouds.
    // Neither is reversed, so slider 100 yields the parameter's upper bound.
    storeSlider(m_highCloudSize, m_highCloudSizeValue, value, ParameterTable::Sky, "skyUvMul", false);
}

void TrackSettings::setLowCloudSize(uint8_t value)
{
    storeSlider(m_lowCloudSize, m_lowCloudSizeValue, value, ParameterTable::Sky, "skyUvMul2", false);
}

void TrackSettings::setCloudBrightness(uint8_t value)
{
    storeSlider(m_cloudBrightness, m_cloudBrightnessValue, value, ParameterTable::Sky, "cloudColMul", false);
}

void TrackSettings::setCloudAlpha(uint8_t value)
{
    storeSlider(m_cloudAlpha, m_cloudAlphaValue, value, ParameterTable::Sky, "cloudAlpha", false);
}

void TrackSettings::setSunSize(uint8_t value)
{
    // A larger slider gives a smaller texture scale, which draws a larger sun disc.
    storeSlider(m_sunSize, m_sunSizeValue, value, ParameterTable::Sky, "satelliteUVMul", true);
}

void TrackSettings::setWaterColor(const uint8_t* hsv)
{
    storeColor(m_waterColor, m_waterColorRgba, hsv);
    const float rgb[3] = {m_waterColorRgba.r, m_waterColorRgba.g, m_waterColorRgba.b};
    // Only the first three components are sent, because the fourth component of this property
    // carries the wave height and must survive a colour change.
    pushToWaterObjects(WaterProperty::BaseColor, rgb, 0, 3);
}

void TrackSettings::setWaterSubstanceColor(const uint8_t* hsv)
{
    storeColor(m_waterSubstanceColor, m_waterSubstanceColorRgba, hsv);
    const float rgba[4] = {m_waterSubstanceColorRgba.r, m_waterSubstanceColorRgba.g, m_waterSubstanceColorRgba.b,
                           m_waterSubstanceColorRgba.a};
    // Here the fourth component belongs to the colour, so the alpha from the conversion is sent as
    // well.
    pushToWaterObjects(WaterProperty::SubstanceColor, rgba, 0, 4);
}

// Water values use the fixed 0.01 scale and no shader range, so they are derived without a
// renderer too: 70 gives 0.7. The float is stored first and then passed on as a one-element array
// aimed at the given component.
void TrackSettings::storeWaterValue(uint8_t& byte, float& value, uint8_t b, WaterProperty property, int component)
{
    byte = b;
    value = static_cast<float>(b) * kSliderScale;
    pushToWaterObjects(property, &value, component, 1);
}

void TrackSettings::setWaterSubstanceFade(uint8_t value)
{
    storeWaterValue(m_waterSubstanceFade, m_waterSubstanceFadeValue, value, WaterProperty::SubstancePow, 0);
}

void TrackSettings::setWaterSubstanceAmount(uint8_t value)
{
    storeWaterValue(m_waterSubstanceAmount, m_waterSubstanceAmountValue, value, WaterProperty::SubstanceMul, 0);
}

void TrackSettings::setWaterReflection(uint8_t value)
{
    storeWaterValue(m_waterReflection, m_waterReflectionValue, value, WaterProperty::Refraction, 0);
}

void TrackSettings::setWaterWaveHeight(uint8_t value)
{
    // The wave height rides in the fourth component of the base colour.
    storeWaterValue(m_waterWaveHeight, m_waterWaveHeightValue, value, WaterProperty::BaseColor, 3);
}

// The medal limits are not reordered here. As validateMedalLimits branches on the stored mode, it
// has to run after this call to apply the new mode's rule. Setting mode 3 again still clears the
// skill game's selected track.
void TrackSettings::setGameMode(int32_t mode)
{
    m_gameMode = mode;
    copyGameModeToTrack();
    if (mode == kGameModeSkillGame)
        forgetSkillGameTrack();
}

void TrackSettings::setMedalLimit(int32_t medal, int32_t score, int32_t value)
{
    // The fifth entry is refused as a target of its own; it changes here only as a copy of
    // platinum.
    if (medal < MedalBronze || medal > MedalPlatinum || score < ScorePrimary || score > ScoreSecondary)
        return;
    m_medalLimits[medal][score] = value;
    if (medal == MedalPlatinum)
        m_medalLimits[MedalFifth][score] = value;
    // The flag is only ever raised here: gold faults of 4 set it, and going back to the default 5
    // does not clear it.
    if (medal != MedalBronze && value != kDefaultMedalLimits[medal][score])
        m_medalLimitsChanged = 1;
}

// Silver is the fixed point and bronze is not looked at. Gold is corrected against silver first,
// then platinum against the corrected gold, so the order matters: with lower better, silver 60000,
// gold 65000 and platinum 59999 become 60000, 59999 and 59998. At the end of the int32_t range the
// neighbour's value is reused, giving a tie instead of a signed overflow.
void TrackSettings::orderStrictly(int32_t score, bool lowerIsBetter)
{
    int32_t& silver = m_medalLimits[MedalSilver][score];
    int32_t& gold = m_medalLimits[MedalGold][score];
    int32_t& platinum = m_medalLimits[MedalPlatinum][score];
    // The limits come from track files; the step past a neighbour stops at the end of the range.
    if (lowerIsBetter) {
        if (gold >= silver)
            gold = silver == INT32_MIN ? silver : silver - 1;
        if (platinum >= gold)
            platinum = gold == INT32_MIN ? gold : gold - 1;
    } else {
        if (gold <= silver)
            gold = silver == INT32_MAX ? silver : silver + 1;
        if (platinum <= gold)
            platinum = gold == INT32_MAX ? gold : gold + 1;
    }
}

void TrackSettings::validateMedalLimits()
{
    if (m_gameMode == kGameModeSkillGame) {
        for (int32_t score = ScorePrimary; score <= ScoreSecondary; ++score) {
            bool ascending = false;
            // Each score has its own direction, so one may be ordered upwards and the other
            // downwards. Without a skill game this already fails at the first score, before any
            // limit is altered.
            if (!findSkillScoreAscending(score, ascending)) {
                KZ_LOG_WARNING("No skill game score configuration; medal limits kept as they are\n");
                return;
            }
            orderStrictly(score, ascending);
        }
        return;
    }
    int32_t& silverFaults = m_medalLimits[MedalSilver][ScorePrimary];
    int32_t& goldFaults = m_medalLimits[MedalGold][ScorePrimary];
    int32_t& platinumFaults = m_medalLimits[MedalPlatinum][ScorePrimary];
    // Faults may tie, so a worse value is only pulled down to its neighbour: silver 5, gold 8,
    // platinum 6 become 5, 5, 5. Gold must be settled first because platinum is compared with the
    // result.
    goldFaults = std::min(goldFaults, silverFaults);
    platinumFaults = std::min(platinumFaults, goldFaults);
    orderStrictly(ScoreSecondary, true);
}

void TrackSettings::resetTrackOptions()
{
    m_description = "";
    m_detailedDescription = "";
    // collectCatalogueBikes only appends, so without this clear a second reset would list every
    // bike twice.
    m_allowedBikes.clear();
    collectCatalogueBikes();
    m_playlistType = 0;
    m_shuffleOn = 1;
    m_musicOn = 1;
    m_playlist.clear();
    // The playlist holds pointers to entries owned by m_musicEntries, so it must be emptied before
    // those entries are destroyed.
    for (MusicEntry& entry : m_musicEntries)
        m_playlist.pushBack(&entry);
    m_medalLimitsChanged = 0;
}

kz::String TrackSettings::getPlaylistTypeName(int32_t type)
{
    return localize(type == 0 ? "PLAYLIST_TYPE_0" : type == 1 ? "PLAYLIST_TYPE_1" : "PLAYLIST_TYPE_CUSTOM");
}

kz::String TrackSettings::localize(const kz::String& id)
{
    auto* localizator = kz::getService<kz::localization::Localizator>();
    // Without localisation (tools, tests) the id stands for its text.
    return localizator != nullptr ? kz::localization::shownText(localizator, id.getData()) : id;
}

const char* TrackSettings::getMusicEventName() const
{
    // The custom type also gets the first event, so the returned name alone does not tell type 0
    // from type 2.
    return m_playlistType == 1 ? kMusicEventSecond : kMusicEventFirst;
}

TrackSettings::MusicEntry* TrackSettings::findMusicEntry(int32_t id) const
{
    // The index maps an id to a list node and find returns a pointer to that stored node pointer,
    // hence the double dereference. Index and list must change together, or a lookup could reach a
    // node that is gone.
    MusicList::Node* const* node = m_musicIndex.find(id);
    return node != nullptr ? &(*node)->m_value : nullptr;
}

void TrackSettings::copyGameModeToTrack()
{
    // setOwner does not send the mode, so an owner attached later receives it at the next
    // setGameMode.
    if (m_owner != nullptr)
        m_owner->setGameMode(m_gameMode);
}

// The skill game's remembered track id is cleared, so that it chooses its score configuration
// afresh for the next track.
void TrackSettings::forgetSkillGameTrack()
{
    if (m_skillGame != nullptr)
        m_skillGame->clearSelectedTrack();
}

// The skill game's score configuration of the same index carries the direction: ascending means
// lower is better.
bool TrackSettings::findSkillScoreAscending(int32_t score, bool& ascending) const
{
    // Keeps getScoreConfig within 0..kCount - 1; on false, ascending is left unchanged.
    if (m_skillGame == nullptr || score < 0 || score >= ScoreValueConfig::kCount)
        return false;
    ascending = m_skillGame->getScoreConfig(score).sortAscending;
    return true;
}

// The id of every catalogue bike, in sorted order, appended to m_allowedBikes. Without a catalogue
// the list stays empty.
void TrackSettings::collectCatalogueBikes()
{
    GameBase* game = GameBase::getInstance();
    const BikeInfoManager* catalogue = game != nullptr ? game->m_pBikeInfoManager : nullptr;
    if (catalogue == nullptr)
        return;
    kz::DynamicArray<BikeInfo*> bikes;
    // Only the ids are copied out of these entries, so m_allowedBikes keeps no pointer into the
    // catalogue.
    catalogue->getSortedBikeInfos(bikes);
    for (int i = 0; i < bikes.getCount(); ++i)
        m_allowedBikes.pushBack(bikes[i]->m_id);
}

// Components first .. first + count - 1 of the property are replaced, the others kept as the
// object holds them; a water object without the property is passed over.
void TrackSettings::pushToWaterObjects(WaterProperty property, const float* values, int first, int count)
{
    if (m_owner == nullptr)
        return;
    // Indexed by the WaterProperty value, so the names must stay in the order of its enumerators.
    static const char* const kPropertyNames[] = {materialnames::kBaseColor, materialnames::kSubstanceColor, materialnames::kSubstancePow, materialnames::kSubstanceMul,
                                                 materialnames::kRefraction};
    const uint32_t name = kz::hashString(kPropertyNames[static_cast<int>(property)]);
    using kz::graphics::engine::AnimationValueLink;
    for (auto it = m_owner->getFlaggedWorldObjects().begin(); it.isValid(); it.next()) {
        kz::BaseObject* object = it.getKey();
        // A fresh link for each object, so that nothing found on the previous one carries over.
        AnimationValueLink link;
        link.prepare();
        // findProperty fills the link, so its data and type can only be tested afterwards. Values
        // of another type are passed over because the copy below treats them as floats.
        if (object == nullptr || !object->findProperty(name, link, 0) || link.m_data == nullptr ||
            link.m_valueType != AnimationValueLink::VALUE_TYPE_FLOAT)
            continue;
        float data[4] = {};
        // Limits the copy to the four floats data can hold, even if the property reports more.
        const int held = std::clamp(static_cast<int>(link.m_valueCount), 0, 4);
        std::memcpy(data, link.m_data, static_cast<size_t>(held) * sizeof(float));
        // Components the object does not have are dropped: a wave height (component 3) sent to a
        // three-component colour changes nothing.
        for (int i = 0; i < count && first + i < held; ++i)
            data[first + i] = values[i];
        // The merged values go back as a whole, with the size in bytes: for a four-component base
        // colour, a wave height of 70 writes the object's own r, g, b and 0.7 as 16 bytes.
        object->setPropertyData(link, data, held * static_cast<int32_t>(sizeof(float)));
    }
}
