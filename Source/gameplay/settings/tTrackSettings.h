#pragma once

#include "kz/base/kzColor.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <memory>

namespace kz {
class DBNode;
}

class IEnvironmentParameterTables;
class Track;
class GameModeSkillGame;

// Everything about a track that is not an object: its environment, view distances, game mode and
// medal limits, difficulty and descriptions, the bikes allowed on it and its in-game music.
//
// The environment is held twice: compact, as the track file and the editor menus use it (sliders
// as bytes on a 0..100 scale, colours as hue, saturation and value bytes, angles in whole
// degrees), and derived, as the floats the renderer reads. Every setter writes the compact value
// and recomputes the derived one at once; derived values are never written alone nor saved.
//
// The environment presets and the music collection come from data files of the loaded world and
// content packs (loadEnvironmentPresets, loadMusicCollection); the preset tree stays loaded so
// that presets can be applied by id at any time.
//
// No lock: its writers run on the main thread between frames.
class TrackSettings {
public:
    // One piece of in-game music: its id, its localised display name and its sound-event path.
    struct MusicEntry {
        int32_t id = 0;
        kz::String name;
        kz::String event;
    };

    using MusicList = kz::List<MusicEntry>;

    enum Medal : int32_t { MedalBronze = 0, MedalSilver = 1, MedalGold = 2, MedalPlatinum = 3, MedalFifth = 4 };
    static constexpr int32_t kMedalCount = 5;
    // Index of a score in a medal limit: the fault count (a skill game's first score) and the time
    // in milliseconds (its second).
    enum Score : int32_t { ScorePrimary = 0, ScoreSecondary = 1 };

    // A limit set to its default does not count as changed; bronze and the fifth entry never do.
    static constexpr int32_t kDefaultMedalLimits[kMedalCount][2] = {
        {0, 0}, {15, 90000}, {5, 60000}, {0, 50000}, {0, 50000}};
    static constexpr int32_t kPlaylistCustom = 2;
    static constexpr int32_t kGameModeSkillGame = 3;
    static constexpr float kDefaultMaxViewDistance = 6000.0f;
    static constexpr float kDefaultMaxObjectViewDistance = 1000.0f;

    TrackSettings();
    virtual ~TrackSettings();
    TrackSettings(const TrackSettings&) = delete;
    TrackSettings& operator=(const TrackSettings&) = delete;

    // The sliders take their ranges from these tables; without them a slider stores its byte and
    // keeps its derived value.
    void setRenderer(IEnvironmentParameterTables* renderer) { m_renderer = renderer; }
    // The track that holds these settings: it takes the game mode and its water objects take the
    // water values. Standing alone (null) the settings keep both to themselves.
    void setOwner(Track* owner) { m_owner = owner; }

    // Setters of single values.
    void setMaxViewDistance(float distance) { m_maxViewDistance = distance; }
    void setMaxObjectViewDistance(float distance) { m_maxObjectViewDistance = distance; }
    void setSunIntensity(uint8_t value);
    void setWindDirection(uint16_t degrees);
    void setWindMagnitude(uint8_t value);
    void setCloudShadowAlpha(uint8_t value);
    void setLongitude(uint16_t degrees);
    void setSunAngle(uint16_t degrees);
    void setSunPosition(uint16_t longitude, uint16_t angle);
    // Each byte spans a full turn: degrees = truncate(byte x 1.4117647).
    void setSunPositionFromBytes(uint8_t longitude, uint8_t angle);

    // Colour setters: three bytes hue, saturation, value.
    void setSunColor(const uint8_t* hsv);
    void setSunLightColor(const uint8_t* hsv);
    void setFogColor(const uint8_t* hsv);
    void setSkyHorizonColor(const uint8_t* hsv);
    void setSkyMidColor(const uint8_t* hsv);
    void setSkyZenithColor(const uint8_t* hsv);
    void setSkyGroundColor(const uint8_t* hsv);
    void setAmbientColor(const uint8_t* hsv);
    void setAmbientSkyColor(const uint8_t* hsv);

    // Slider setters: the byte maps linearly onto the range of a shader parameter (0 the lower
    // bound, 100 the upper; the sun size the other way round). Bytes above 100 extrapolate.
    void setFogFarDensity(uint8_t value);
    void setFogExp(uint8_t value);
    void setFogStartDistance(uint8_t value);
    void setFogSkyDensity(uint8_t value);
    void setSkyHorizonRamp(uint8_t value);
    void setSkyHorizonHeight(uint8_t value);
    void setSkyHorizonLevel(uint8_t value);
    void setStarBrightness(uint8_t value);
    void setHighCloudSize(uint8_t value);
    void setLowCloudSize(uint8_t value);
    void setCloudBrightness(uint8_t value);
    void setCloudAlpha(uint8_t value);
    void setSunSize(uint8_t value);

    // Water setters: stored and derived, then written to every water object of the world.
    void setWaterColor(const uint8_t* hsv);
    void setWaterSubstanceColor(const uint8_t* hsv);
    void setWaterSubstanceFade(uint8_t value);
    void setWaterSubstanceAmount(uint8_t value);
    void setWaterReflection(uint8_t value);
    void setWaterWaveHeight(uint8_t value);

    void setTimeOfDayCustom(uint8_t custom) { m_timeOfDayCustom = custom; }
    void setWeatherCustom(uint8_t custom) { m_weatherCustom = custom; }
    void setDay(uint8_t day) { m_day = day; }
    void setDifficulty(int32_t difficulty) { m_difficulty = difficulty; }
    void setMusicOn(uint8_t on) { m_musicOn = on; }
    void setShuffleOn(uint8_t on) { m_shuffleOn = on; }
    void setPlaylistType(int32_t type) { m_playlistType = type; }

    // Also the track's own game mode; mode 3 makes the skill game choose its scoring afresh.
    void setGameMode(int32_t mode);
    // Medal 0..3, score 0..1; platinum also writes the fifth entry. Other indices are ignored.
    void setMedalLimit(int32_t medal, int32_t score, int32_t value);
    // Puts silver, gold and platinum in order: better medals need strictly better scores (faults
    // outside a skill game may tie).
    void validateMedalLimits();
    // The five limit pairs as an old track file stored them, and the flag as it stored it.
    void setStoredMedalLimits(const int32_t (&limits)[kMedalCount][2])
    {
        for (int32_t medal = 0; medal < kMedalCount; ++medal) {
            m_medalLimits[medal][ScorePrimary] = limits[medal][ScorePrimary];
            m_medalLimits[medal][ScoreSecondary] = limits[medal][ScoreSecondary];
        }
    }
    void setMedalLimitsChanged(uint8_t changed) { m_medalLimitsChanged = changed; }
    // The skill game whose score configurations' ascending flags order a skill game's limits and
    // whose selected track a change to mode 3 clears; null while the track has none.
    void setSkillGame(GameModeSkillGame* skillGame) { m_skillGame = skillGame; }
    GameModeSkillGame* getSkillGame() const { return m_skillGame; }

    // Count and entries are copied; the storage grows only when it is too small.
    void setPlaylist(const kz::DynamicArray<MusicEntry*>& playlist) { m_playlist = playlist; }
    void setAllowedBikes(const kz::DynamicArray<int32_t>& bikes) { m_allowedBikes = bikes; }
    void setDescription(const kz::StringBase& text) { m_description = text; }
    void setDetailedDescription(const kz::StringBase& text) { m_detailedDescription = text; }

    // The per-track options a cleared track starts with: no descriptions, every catalogue bike
    // allowed, the first fixed music with shuffle, the whole collection as the custom playlist, no
    // changed medal limits. The environment, medal limits, game mode and difficulty stay.
    void resetTrackOptions();

    // A slider's value from the range of the named parameter of the renderer's sky (sky) or fog
    // material, as the settings' own sliders derive theirs; false, value untouched, without the
    // renderer or the parameter.
    bool deriveSliderValue(bool sky, const char* parameter, bool reversed, uint8_t slider, float& value) const;

    // The sun's light direction for a longitude in degrees and an elevation in degrees; never
    // exactly vertical.
    static kz::Vector3<float> computeSunDirection(float longitude, float angle);

    // Environment presets and music (the data files of the world and the content packs).
    void loadEnvironmentPresets(uint32_t world);
    void applyTimeOfDayPreset(uint16_t id);
    void applyWeatherPreset(uint16_t id);
    // Also empties the custom playlist, whose entries belong to the collection.
    void clearMusicCollection();
    void loadMusicCollection(uint32_t content);

    // Localised name of a playlist type (anything but 0 and 1 is the custom list).
    static kz::String getPlaylistTypeName(int32_t type);
    // The fixed music event of the current playlist type.
    const char* getMusicEventName() const;
    // The entry of a music id, or null.
    MusicEntry* findMusicEntry(int32_t id) const;

    // Getters.
    const kz::Color& getSunColorRgba() const { return m_sunColorRgba; }
    const uint8_t* getSunColor() const { return m_sunColor; }
    const kz::Color& getSunLightColorRgba() const { return m_sunLightColorRgba; }
    const uint8_t* getSunLightColor() const { return m_sunLightColor; }
    float getSunIntensityValue() const { return m_sunIntensityValue; }
    uint8_t getSunIntensity() const { return m_sunIntensity; }
    const kz::Vector3<float>& getSunDirection() const { return m_sunDirection; }
    uint16_t getLongitude() const { return m_longitude; }
    uint16_t getSunAngle() const { return m_sunAngle; }
    float getSunSizeValue() const { return m_sunSizeValue; }
    uint8_t getSunSize() const { return m_sunSize; }
    const kz::Color& getFogColorRgba() const { return m_fogColorRgba; }
    const uint8_t* getFogColor() const { return m_fogColor; }
    float getFogFarDensityValue() const { return m_fogFarDensityValue; }
    uint8_t getFogFarDensity() const { return m_fogFarDensity; }
    float getFogExpValue() const { return m_fogExpValue; }
    uint8_t getFogExp() const { return m_fogExp; }
    float getFogStartDistanceValue() const { return m_fogStartDistanceValue; }
    uint8_t getFogStartDistance() const { return m_fogStartDistance; }
    float getMaxViewDistance() const { return m_maxViewDistance; }
    float getMaxObjectViewDistance() const { return m_maxObjectViewDistance; }
    float getFogSkyDensityValue() const { return m_fogSkyDensityValue; }
    uint8_t getFogSkyDensity() const { return m_fogSkyDensity; }
    float getSkyHorizonRampValue() const { return m_skyHorizonRampValue; }
    uint8_t getSkyHorizonRamp() const { return m_skyHorizonRamp; }
    float getSkyHorizonLevelValue() const { return m_skyHorizonLevelValue; }
    uint8_t getSkyHorizonLevel() const { return m_skyHorizonLevel; }
    float getSkyHorizonHeightValue() const { return m_skyHorizonHeightValue; }
    uint8_t getSkyHorizonHeight() const { return m_skyHorizonHeight; }
    const kz::Color& getSkyHorizonColorRgba() const { return m_skyHorizonColorRgba; }
    const uint8_t* getSkyHorizonColor() const { return m_skyHorizonColor; }
    const kz::Color& getSkyMidColorRgba() const { return m_skyMidColorRgba; }
    const uint8_t* getSkyMidColor() const { return m_skyMidColor; }
    const kz::Color& getSkyZenithColorRgba() const { return m_skyZenithColorRgba; }
    const uint8_t* getSkyZenithColor() const { return m_skyZenithColor; }
    const kz::Color& getSkyGroundColorRgba() const { return m_skyGroundColorRgba; }
    const uint8_t* getSkyGroundColor() const { return m_skyGroundColor; }
    float getStarBrightnessValue() const { return m_starBrightnessValue; }
    uint8_t getStarBrightness() const { return m_starBrightness; }
    const kz::Color& getAmbientColorRgba() const { return m_ambientColorRgba; }
    const uint8_t* getAmbientColor() const { return m_ambientColor; }
    const kz::Color& getAmbientSkyColorRgba() const { return m_ambientSkyColorRgba; }
    const uint8_t* getAmbientSkyColor() const { return m_ambientSkyColor; }
    float getWindDirectionRadians() const { return m_windDirectionRadians; }
    uint16_t getWindDirection() const { return m_windDirection; }
    float getWindMagnitudeValue() const { return m_windMagnitudeValue; }
    uint8_t getWindMagnitude() const { return m_windMagnitude; }
    float getHighCloudSizeValue() const { return m_highCloudSizeValue; }
    uint8_t getHighCloudSize() const { return m_highCloudSize; }
    float getLowCloudSizeValue() const { return m_lowCloudSizeValue; }
    uint8_t getLowCloudSize() const { return m_lowCloudSize; }
    float getCloudAlphaValue() const { return m_cloudAlphaValue; }
    uint8_t getCloudAlpha() const { return m_cloudAlpha; }
    float getCloudBrightnessValue() const { return m_cloudBrightnessValue; }
    uint8_t getCloudBrightness() const { return m_cloudBrightness; }
    float getCloudShadowAlphaValue() const { return m_cloudShadowAlphaValue; }
    uint8_t getCloudShadowAlpha() const { return m_cloudShadowAlpha; }
    const kz::Color& getWaterColorRgba() const { return m_waterColorRgba; }
    const uint8_t* getWaterColor() const { return m_waterColor; }
    const kz::Color& getWaterSubstanceColorRgba() const { return m_waterSubstanceColorRgba; }
    const uint8_t* getWaterSubstanceColor() const { return m_waterSubstanceColor; }
    float getWaterSubstanceFadeValue() const { return m_waterSubstanceFadeValue; }
    uint8_t getWaterSubstanceFade() const { return m_waterSubstanceFade; }
    float getWaterSubstanceAmountValue() const { return m_waterSubstanceAmountValue; }
    uint8_t getWaterSubstanceAmount() const { return m_waterSubstanceAmount; }
    float getWaterReflectionValue() const { return m_waterReflectionValue; }
    uint8_t getWaterReflection() const { return m_waterReflection; }
    float getWaterWaveHeightValue() const { return m_waterWaveHeightValue; }
    uint8_t getWaterWaveHeight() const { return m_waterWaveHeight; }

    int32_t getGameMode() const { return m_gameMode; }
    int32_t getMedalLimit(int32_t medal, int32_t score) const { return m_medalLimits[medal][score]; }
    uint8_t getMedalLimitsChanged() const { return m_medalLimitsChanged; }
    const kz::DBNode* getEnvironmentPresets() const { return m_environmentPresets.get(); }
    const kz::DBNode* getMusicCollection() const { return m_musicCollection.get(); }
    uint16_t getTimeOfDayPreset() const { return m_timeOfDayPreset; }
    uint8_t isTimeOfDayCustom() const { return m_timeOfDayCustom; }
    uint16_t getWeatherPreset() const { return m_weatherPreset; }
    uint8_t isWeatherCustom() const { return m_weatherCustom; }
    uint8_t isDay() const { return m_day; }
    int32_t getDifficulty() const { return m_difficulty; }
    kz::String getDescription() const { return m_description; }
    kz::String getDetailedDescription() const { return m_detailedDescription; }
    kz::DynamicArray<int32_t> getAllowedBikes() const { return m_allowedBikes; }
    const kz::DynamicArray<MusicEntry*>& getPlaylist() const { return m_playlist; }
    const MusicList& getMusicEntries() const { return m_musicEntries; }
    uint8_t getMusicOn() const { return m_musicOn; }
    uint8_t getShuffleOn() const { return m_shuffleOn; }
    int32_t getPlaylistType() const { return m_playlistType; }
    // The localised text of the id; without localisation (tools, tests) the id stands for its text.
    static kz::String localize(const kz::String& id);

private:
    enum class ParameterTable { Sky, Fog };
    enum class WaterProperty { BaseColor, SubstanceColor, SubstancePow, SubstanceMul, Refraction };

    static void storeColor(uint8_t* bytes, kz::Color& rgba, const uint8_t* hsv);
    void storeSlider(uint8_t& byte, float& value, uint8_t b, ParameterTable table, const char* parameter,
                     bool reversed);
    // The lower and upper bound of a shader parameter of the renderer's sky or fog material.
    bool findParameterRange(ParameterTable table, const char* parameter, float& lower, float& upper) const;
    void storeWaterValue(uint8_t& byte, float& value, uint8_t b, WaterProperty property, int component);
    void updateSunDirection() { m_sunDirection = computeSunDirection(m_longitude, m_sunAngle); }
    // Silver, gold and platinum of one score each strictly better than the one before.
    void orderStrictly(int32_t score, bool lowerIsBetter);

    // Preset helpers (the preset file's group at a position, the preset of an id in a group).
    const kz::DBNode* findPresetGroup(int position, const char* function) const;
    const kz::DBNode* selectPreset(const kz::DBNode* group, uint16_t& id) const;
    void applyWaterValues();

    // Joins with the track world, the skill game and the bike catalogue.
    void copyGameModeToTrack();
    void forgetSkillGameTrack();
    bool findSkillScoreAscending(int32_t score, bool& ascending) const;
    void collectCatalogueBikes();
    void pushToWaterObjects(WaterProperty property, const float* values, int first, int count);

    IEnvironmentParameterTables* m_renderer = nullptr;
    Track* m_owner = nullptr;

    kz::Color m_sunColorRgba{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_sunColor[3] = {255, 255, 255};
    kz::Color m_sunLightColorRgba{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_sunLightColor[3] = {255, 255, 255};
    // Not sunIntensity x 0.2: a fresh track starts with this pair until its first setter runs.
    float m_sunIntensityValue = 4.0f;
    uint8_t m_sunIntensity = 40;
    kz::Vector3<float> m_sunDirection{1.0f, 1.0f, 1.0f};
    uint16_t m_longitude = 0;
    uint16_t m_sunAngle = 0;
    float m_sunSizeValue = 0.0f;
    uint8_t m_sunSize = 0;
    kz::Color m_fogColorRgba{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_fogColor[3] = {255, 255, 255};
    float m_fogFarDensityValue = 0.0f;
    uint8_t m_fogFarDensity = 0;
    float m_fogExpValue = 0.0f;
    uint8_t m_fogExp = 0;
    float m_fogStartDistanceValue = 0.0f;
    uint8_t m_fogStartDistance = 0;
    float m_maxViewDistance = kDefaultMaxViewDistance;
    float m_maxObjectViewDistance = kDefaultMaxObjectViewDistance;
    float m_fogSkyDensityValue = 0.0f;
    uint8_t m_fogSkyDensity = 0;
    float m_skyHorizonRampValue = 0.0f;
    uint8_t m_skyHorizonRamp = 0;
    float m_skyHorizonLevelValue = 0.0f;
    uint8_t m_skyHorizonLevel = 0;
    float m_skyHorizonHeightValue = 0.0f;
    uint8_t m_skyHorizonHeight = 0;
    kz::Color m_skyHorizonColorRgba{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_skyHorizonColor[3] = {255, 255, 255};
    kz::Color m_skyMidColorRgba{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_skyMidColor[3] = {255, 255, 255};
    kz::Color m_skyZenithColorRgba{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_skyZenithColor[3] = {255, 255, 255};
    kz::Color m_skyGroundColorRgba{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_skyGroundColor[3] = {255, 255, 255};
    float m_starBrightnessValue = 0.0f;
    uint8_t m_starBrightness = 0;
    kz::Color m_ambientColorRgba{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_ambientColor[3] = {255, 255, 255};
    kz::Color m_ambientSkyColorRgba{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_ambientSkyColor[3] = {255, 255, 255};
    float m_windDirectionRadians = 0.0f;
    uint16_t m_windDirection = 0;
    float m_windMagnitudeValue = 0.0f;
    uint8_t m_windMagnitude = 0;
    float m_highCloudSizeValue = 0.0f;
    uint8_t m_highCloudSize = 0;
    float m_lowCloudSizeValue = 0.0f;
    uint8_t m_lowCloudSize = 0;
    float m_cloudAlphaValue = 0.0f;
    uint8_t m_cloudAlpha = 0;
    float m_cloudBrightnessValue = 0.0f;
    uint8_t m_cloudBrightness = 0;
    float m_cloudShadowAlphaValue = 0.7f;
    uint8_t m_cloudShadowAlpha = 70;
    kz::Color m_waterColorRgba{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_waterColor[3] = {255, 255, 255};
    kz::Color m_waterSubstanceColorRgba{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_waterSubstanceColor[3] = {255, 255, 255};
    float m_waterSubstanceFadeValue = 0.7f;
    uint8_t m_waterSubstanceFade = 70;
    float m_waterSubstanceAmountValue = 0.7f;
    uint8_t m_waterSubstanceAmount = 70;
    float m_waterReflectionValue = 0.7f;
    uint8_t m_waterReflection = 70;
    float m_waterWaveHeightValue = 0.7f;
    uint8_t m_waterWaveHeight = 70;

    int32_t m_gameMode = 0;
    // Per medal (bronze, silver, gold, platinum, fifth) the primary and secondary score.
    int32_t m_medalLimits[kMedalCount][2];
    uint8_t m_medalLimitsChanged = 0;
    GameModeSkillGame* m_skillGame = nullptr;
    std::unique_ptr<kz::DBNode> m_environmentPresets;
    std::unique_ptr<kz::DBNode> m_musicCollection;
    uint16_t m_timeOfDayPreset = 0;
    uint8_t m_timeOfDayCustom = 0;
    uint16_t m_weatherPreset = 0;
    uint8_t m_weatherCustom = 0;
    uint8_t m_day = 1;
    int32_t m_difficulty = 0;
    kz::String m_description;
    kz::String m_detailedDescription;
    kz::DynamicArray<int32_t> m_allowedBikes{2};
    kz::DynamicArray<MusicEntry*> m_playlist{2};
    kz::HashMap<int32_t, MusicList::Node*> m_musicIndex;
    MusicList m_musicEntries;
    uint8_t m_musicOn = 1;
    uint8_t m_shuffleOn = 1;
    int32_t m_playlistType = 0;
};
