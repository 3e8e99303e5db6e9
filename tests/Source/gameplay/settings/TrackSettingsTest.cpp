/*
 * Checks the values TrackSettings holds and derives without any preset file. Most setters tested
 * here store a raw byte or angle and work out a second value from it on the spot, so the tests
 * read both back; slider ranges come from the renderer's parameter tables, which must be set
 * before the slider. Medal limits are stored as given and brought into order only when validation
 * is called. No localisation, bike catalogue or score configuration is set up, so the results
 * without them are pinned too. The last test covers the reset of a TrackResult.
 */
#include "Source/gameplay/race/tTrackResult.h"
#include "Source/gameplay/settings/tEnvironmentParameterTables.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "kz/graphics/kzShaderData.h"
#include "tests/support/LogCapture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// The colour channels may be off by float rounding, but alpha must be exactly 1, as the three
// stored bytes carry no alpha.
void expectColor(const kz::Color& color, float r, float g, float b, const std::string& what)
{
    EXPECT_NEAR(color.r, r, 1e-6f) << what;
    EXPECT_NEAR(color.g, g, 1e-6f) << what;
    EXPECT_NEAR(color.b, b, 1e-6f) << what;
    EXPECT_EQ(color.a, 1.0f) << what;
}

// The bytes are hue, saturation and value in this order, each with 255 as its full scale. They are
// compared exactly.
void expectBytes(const uint8_t* bytes, uint8_t h, uint8_t s, uint8_t v, const std::string& what)
{
    EXPECT_EQ(bytes[0], h) << what;
    EXPECT_EQ(bytes[1], s) << what;
    EXPECT_EQ(bytes[2], v) << what;
}

TEST(TrackSettingsTest, ConstructorDefaults)
{
    const TrackSettings settings;
    const struct {
        const char* name;
        const kz::Color& rgba;
        const uint8_t* bytes;
    } colors[] = {
        {"sun", settings.getSunColorRgba(), settings.getSunColor()},
        {"sun light", settings.getSunLightColorRgba(), settings.getSunLightColor()},
        {"fog", settings.getFogColorRgba(), settings.getFogColor()},
        {"horizon", settings.getSkyHorizonColorRgba(), settings.getSkyHorizonColor()},
        {"mid", settings.getSkyMidColorRgba(), settings.getSkyMidColor()},
        {"zenith", settings.getSkyZenithColorRgba(), settings.getSkyZenithColor()},
        {"ground", settings.getSkyGroundColorRgba(), settings.getSkyGroundColor()},
        {"ambient", settings.getAmbientColorRgba(), settings.getAmbientColor()},
        {"ambient sky", settings.getAmbientSkyColorRgba(), settings.getAmbientSkyColor()},
        {"water", settings.getWaterColorRgba(), settings.getWaterColor()},
        {"substance", settings.getWaterSubstanceColorRgba(), settings.getWaterSubstanceColor()},
    };
    for (const auto& color : colors) {
        // On a fresh object the two forms are set independently: the colour is white, while the
        // bytes 255, 255, 255 passed through a setter would give red.
        expectColor(color.rgba, 1.0f, 1.0f, 1.0f, color.name);
        expectBytes(color.bytes, 255, 255, 255, color.name);
    }

    // Byte and derived value side by side, as a fresh track holds them.
    const struct {
        const char* name;
        int byte;
        float value;
        int expectedByte;
        float expectedValue;
    } pairs[] = {
        {"sun intensity", settings.getSunIntensity(), settings.getSunIntensityValue(), 40, 4.0f},
        {"cloud shadow", settings.getCloudShadowAlpha(), settings.getCloudShadowAlphaValue(), 70, 0.7f},
        {"substance fade", settings.getWaterSubstanceFade(), settings.getWaterSubstanceFadeValue(), 70, 0.7f},
        {"substance amount", settings.getWaterSubstanceAmount(), settings.getWaterSubstanceAmountValue(), 70, 0.7f},
        {"reflection", settings.getWaterReflection(), settings.getWaterReflectionValue(), 70, 0.7f},
        {"wave height", settings.getWaterWaveHeight(), settings.getWaterWaveHeightValue(), 70, 0.7f},
        {"sun size", settings.getSunSize(), settings.getSunSizeValue(), 0, 0.0f},
        {"fog exp", settings.getFogExp(), settings.getFogExpValue(), 0, 0.0f},
        {"wind", settings.getWindMagnitude(), settings.getWindMagnitudeValue(), 0, 0.0f},
    };
    // The fresh values are not always what a setter derives: intensity 40 stands beside 4.0 here,
    // but setSunIntensity(40) gives 8.0. Code that passes the stored byte through the setter again
    // therefore changes a fresh track.
    for (const auto& pair : pairs) {
        EXPECT_EQ(pair.byte, pair.expectedByte) << pair.name;
        EXPECT_FLOAT_EQ(pair.value, pair.expectedValue) << pair.name;
    }

    EXPECT_EQ(settings.getMaxViewDistance(), 6000.0f);
    EXPECT_EQ(settings.getMaxObjectViewDistance(), 1000.0f);
    // The starting direction 1, 1, 1 is not of unit length, unlike the computed ones; it lasts
    // until a longitude or angle is set.
    EXPECT_EQ(settings.getSunDirection().x, 1.0f);
    EXPECT_EQ(settings.getSunDirection().y, 1.0f);
    EXPECT_EQ(settings.getSunDirection().z, 1.0f);
    EXPECT_EQ(settings.isDay(), 1);
    EXPECT_EQ(settings.getMusicOn(), 1);
    EXPECT_EQ(settings.getShuffleOn(), 1);
    EXPECT_EQ(settings.getPlaylistType(), 0);
    EXPECT_EQ(settings.getGameMode(), 0);
    EXPECT_EQ(settings.getMedalLimitsChanged(), 0);
    EXPECT_EQ(settings.getAllowedBikes().getCount(), 0);
    EXPECT_EQ(settings.getPlaylist().getCapacity(), 2);
    EXPECT_EQ(settings.getEnvironmentPresets(), nullptr);
    // Rows are bronze, silver, gold, platinum and the copy of platinum. The first column is the
    // primary score, faults, and the second is the time.
    const int32_t limits[5][2] = {{0, 0}, {15, 90000}, {5, 60000}, {0, 50000}, {0, 50000}};
    for (int medal = 0; medal < 5; ++medal)
        for (int score = 0; score < 2; ++score)
            EXPECT_EQ(settings.getMedalLimit(medal, score), limits[medal][score]) << medal << "/" << score;
}

// Each byte is divided by 255 before the conversion, so hue 85 is a third of the circle, which is
// green.
TEST(TrackSettingsTest, ColourBytesConvertFromHueSaturationValue)
{
    const struct {
        uint8_t hsv[3];
        float r, g, b;
    } cases[] = {
        {{0, 0, 255}, 1.0f, 1.0f, 1.0f},
        {{0, 255, 255}, 1.0f, 0.0f, 0.0f},
        {{255, 255, 255}, 1.0f, 0.0f, 0.0f}, // hue 1.0 lies in the sixth sector
        {{85, 255, 255}, 0.0f, 1.0f, 0.0f},
        {{0, 0, 0}, 0.0f, 0.0f, 0.0f},
    };
    using Setter = void (TrackSettings::*)(const uint8_t*);
    using Reader = const kz::Color& (TrackSettings::*)() const;
    // Member pointers let the same five cases run through three separate colours, which shows that
    // each setter writes its own colour and bytes.
    const struct {
        Setter set;
        Reader rgba;
        const uint8_t* (TrackSettings::*bytes)() const;
    } members[] = {
        {&TrackSettings::setSunColor, &TrackSettings::getSunColorRgba, &TrackSettings::getSunColor},
        {&TrackSettings::setAmbientSkyColor, &TrackSettings::getAmbientSkyColorRgba, &TrackSettings::getAmbientSkyColor},
        {&TrackSettings::setWaterSubstanceColor, &TrackSettings::getWaterSubstanceColorRgba,
         &TrackSettings::getWaterSubstanceColor},
    };
    for (const auto& member : members) {
        for (const auto& c : cases) {
            // A new object for each case, so that no result can be left over from the case before.
            TrackSettings settings;
            (settings.*member.set)(c.hsv);
            const std::string what = std::to_string(c.hsv[0]) + "," + std::to_string(c.hsv[1]) + "," + std::to_string(c.hsv[2]);
            expectColor((settings.*member.rgba)(), c.r, c.g, c.b, what);
            // The bytes must come back as they were given and not be worked out again from the
            // colour: hue 255 and hue 0 both give red, but 255 has to stay 255.
            expectBytes((settings.*member.bytes)(), c.hsv[0], c.hsv[1], c.hsv[2], what);
        }
    }
}

// Parameter tables as the track renderer's sky and fog materials carry them.
class TestTables : public IEnvironmentParameterTables {
public:
    // The last two arguments of addParameter are the lower and upper bound of the range onto which
    // a slider is mapped.
    TestTables()
    {
        m_sky.addParameter("satelliteUVMul", 1, nullptr, 2.0f, 12.0f);
        m_sky.addParameter("horizonRamp", 1, nullptr, -1.0f, 3.0f);
        m_sky.addParameter("skyUvMul2", 1, nullptr, 10.0f, 20.0f);
        // This is the only fog entry, so the test below can use the fog exponent as a slider
        // without a range.
        m_fog.addParameter("fogStartDist", 1, nullptr, 100.0f, 600.0f);
    }
    const kz::graphics::ShaderData* getSkyParameters() const override { return &m_sky; }
    const kz::graphics::ShaderData* getFogParameters() const override { return &m_fog; }

private:
    kz::graphics::ShaderData m_sky;
    kz::graphics::ShaderData m_fog;
};

// The value is lower + byte / 100 * (upper - lower). The range ends at byte 100, not 255, and
// larger bytes are not clamped: fog start 150 gives 100 + 1.5 * 500 = 850. The sun size is
// mirrored, upper - byte / 100 * (upper - lower), so 150 gives 12 - 1.5 * 10 = -3.
TEST(TrackSettingsTest, SlidersMapOntoTheirParameterRange)
{
    using Setter = void (TrackSettings::*)(uint8_t);
    using Reader = float (TrackSettings::*)() const;
    const struct {
        const char* name;
        Setter set;
        Reader value;
        uint8_t byte;
        float expected;
    } cases[] = {
        {"fog start 0", &TrackSettings::setFogStartDistance, &TrackSettings::getFogStartDistanceValue, 0, 100.0f},
        {"fog start 100", &TrackSettings::setFogStartDistance, &TrackSettings::getFogStartDistanceValue, 100, 600.0f},
        {"fog start 150", &TrackSettings::setFogStartDistance, &TrackSettings::getFogStartDistanceValue, 150, 850.0f},
        {"ramp 25", &TrackSettings::setSkyHorizonRamp, &TrackSettings::getSkyHorizonRampValue, 25, 0.0f},
        {"low clouds 50", &TrackSettings::setLowCloudSize, &TrackSettings::getLowCloudSizeValue, 50, 15.0f},
        // The sun size runs from the upper bound down.
        {"sun size 0", &TrackSettings::setSunSize, &TrackSettings::getSunSizeValue, 0, 12.0f},
        {"sun size 100", &TrackSettings::setSunSize, &TrackSettings::getSunSizeValue, 100, 2.0f},
        {"sun size 150", &TrackSettings::setSunSize, &TrackSettings::getSunSizeValue, 150, -3.0f},
    };
    // Declared before the settings objects that are given its address, so it outlives them.
    TestTables tables;
    for (const auto& c : cases) {
        TrackSettings settings;
        // The renderer has to be set first, because the setter looks up the range when it is
        // called; setting a renderer afterwards is no substitute.
        settings.setRenderer(&tables);
        (settings.*c.set)(c.byte);
        EXPECT_NEAR((settings.*c.value)(), c.expected, 1e-4f) << c.name;
    }

    // No parameter (here: no such entry in the fog table; no renderer at all): the byte is stored
    // and the derived value stays.
    TrackSettings settings;
    settings.setRenderer(&tables);
    settings.setFogExp(60);
    EXPECT_EQ(settings.getFogExp(), 60);
    EXPECT_EQ(settings.getFogExpValue(), 0.0f);
    // With the tables still set, 30 would give 100 + 0.3 * 500 = 250; without a renderer the value
    // remains at its initial 0.
    settings.setRenderer(nullptr);
    settings.setFogStartDistance(30);
    EXPECT_EQ(settings.getFogStartDistance(), 30);
    EXPECT_EQ(settings.getFogStartDistanceValue(), 0.0f);
}

// These scales are fixed, so no renderer is needed: intensity is divided by 5, percentages by 100,
// the wind magnitude is taken as it is and the direction is turned from degrees into radians.
TEST(TrackSettingsTest, ScaledValuesAreWrittenWithTheirBytes)
{
    TrackSettings settings;
    settings.setSunIntensity(40);
    EXPECT_FLOAT_EQ(settings.getSunIntensityValue(), 8.0f);
    settings.setWindDirection(180);
    EXPECT_FLOAT_EQ(settings.getWindDirectionRadians(), 3.14159274f);
    settings.setWindMagnitude(33);
    EXPECT_EQ(settings.getWindMagnitudeValue(), 33.0f);
    settings.setCloudShadowAlpha(25);
    EXPECT_FLOAT_EQ(settings.getCloudShadowAlphaValue(), 0.25f);
    // Values above 100 are neither clamped nor refused, so 130 gives 1.3.
    settings.setWaterReflection(130);
    EXPECT_EQ(settings.getWaterReflection(), 130);
    EXPECT_FLOAT_EQ(settings.getWaterReflectionValue(), 1.3f);
    settings.setWaterWaveHeight(5);
    EXPECT_FLOAT_EQ(settings.getWaterWaveHeightValue(), 0.05f);
}

// The direction is x = cos(longitude) * cos(angle), y = -sin(angle), z = -sin(longitude) *
// cos(angle). At angles 90 and 270 the horizontal part vanishes, and x is then set to 0.001. For
// longitude 90 and angle 0 only x vanishes, so the guard does not apply and x stays about 0.
TEST(TrackSettingsTest, SunDirectionIsNeverVertical)
{
    const struct {
        uint16_t longitude, angle;
        float x, y, z;
    } cases[] = {
        {0, 90, 0.001f, -1.0f, 0.0f},
        {0, 270, 0.001f, 1.0f, 0.0f},
        {0, 0, 1.0f, 0.0f, 0.0f},
        {90, 0, 0.0f, 0.0f, -1.0f},
        {180, 45, -0.70710677f, -0.70710677f, 0.0f},
    };
    for (const auto& c : cases) {
        TrackSettings settings;
        settings.setSunPosition(c.longitude, c.angle);
        const kz::Vector3<float>& d = settings.getSunDirection();
        // The tolerance is needed because the cosine of 90 degrees does not come out as exactly 0
        // in float.
        EXPECT_NEAR(d.x, c.x, 1e-6f) << c.longitude << "/" << c.angle;
        EXPECT_NEAR(d.y, c.y, 1e-6f) << c.longitude << "/" << c.angle;
        EXPECT_NEAR(d.z, c.z, 1e-6f) << c.longitude << "/" << c.angle;
    }
    // The guard gives exactly the marker value, not a rounding of it.
    EXPECT_EQ(TrackSettings::computeSunDirection(0, 90).x, 0.001f);

    // Either setter alone recomputes with the other angle as it stands.
    TrackSettings settings;
    settings.setLongitude(90);
    settings.setSunAngle(90);
    EXPECT_EQ(settings.getSunDirection().x, 0.001f);
    // Leaving the vertical brings back the true direction: the longitude of 90 was kept, so z
    // becomes -1.
    settings.setSunAngle(0);
    EXPECT_NEAR(settings.getSunDirection().z, -1.0f, 1e-6f);
}

// A byte is scaled by 360 / 255 and the fraction is cut off, so 255 is a full turn of 360 and not
// 0.
TEST(TrackSettingsTest, SunPositionFromBytesSpansAFullTurn)
{
    // The cases tell cutting from rounding: 128 gives 180.7 and is stored as 180, 191 gives 269.6
    // and is stored as 269.
    const struct {
        uint8_t longitude, angle;
        uint16_t expectedLongitude, expectedAngle;
    } cases[] = {{255, 128, 360, 180}, {0, 1, 0, 1}, {64, 191, 90, 269}};
    for (const auto& c : cases) {
        TrackSettings settings;
        settings.setSunPositionFromBytes(c.longitude, c.angle);
        EXPECT_EQ(settings.getLongitude(), c.expectedLongitude) << int(c.longitude);
        EXPECT_EQ(settings.getSunAngle(), c.expectedAngle) << int(c.angle);
    }
}

TEST(TrackSettingsTest, MedalLimitsMarkChangesAndMirrorPlatinum)
{
    TrackSettings settings;
    // A bronze limit is stored like the others but does not count as a change.
    settings.setMedalLimit(TrackSettings::MedalBronze, TrackSettings::ScorePrimary, 99);
    EXPECT_EQ(settings.getMedalLimit(0, 0), 99);
    EXPECT_EQ(settings.getMedalLimitsChanged(), 0);
    // The default value of a slot is no change.
    settings.setMedalLimit(TrackSettings::MedalGold, TrackSettings::ScoreSecondary, 60000);
    EXPECT_EQ(settings.getMedalLimitsChanged(), 0);
    // 40000 differs from the default of 50000 and so sets the mark. Platinum is also written to
    // the entry after it, for the same score only.
    settings.setMedalLimit(TrackSettings::MedalPlatinum, TrackSettings::ScoreSecondary, 40000);
    EXPECT_EQ(settings.getMedalLimit(3, 1), 40000);
    EXPECT_EQ(settings.getMedalLimit(4, 1), 40000);
    EXPECT_EQ(settings.getMedalLimit(4, 0), 0);
    EXPECT_EQ(settings.getMedalLimitsChanged(), 1);

    // Indices outside the four medals and two scores change nothing.
    TrackSettings untouched;
    // Entry 4 can be read, but this setter reaches it only through platinum; used directly as an
    // index it is refused.
    untouched.setMedalLimit(4, 0, 7);
    untouched.setMedalLimit(1, 2, 7);
    untouched.setMedalLimit(-1, 0, 7);
    EXPECT_EQ(untouched.getMedalLimit(4, 0), 0);
    EXPECT_EQ(untouched.getMedalLimitsChanged(), 0);
}

// Validation works from silver to gold to platinum, each against the already corrected medal
// before it. Faults may be equal but not higher, while a time has to be lower by at least 1.
TEST(TrackSettingsTest, ValidationOrdersSilverGoldAndPlatinum)
{
    // In the third case gold 95000 is not below silver 90000 and becomes 89999; platinum 99000 is
    // then measured against that and becomes 89998, and its 9 faults drop to gold's 5. In the last
    // case there is no smaller number than INT32_MIN, so the times tie instead of wrapping round
    // to a large positive one.
    const struct {
        const char* name;
        int32_t silver[2], gold[2], platinum[2];
        int32_t expectedGold[2], expectedPlatinum[2];
    } cases[] = {
        {"gold time tied with silver", {15, 60000}, {5, 60000}, {0, 50000}, {5, 59999}, {0, 50000}},
        {"faults may tie", {3, 90000}, {5, 60000}, {0, 50000}, {3, 60000}, {0, 50000}},
        {"platinum pushed below gold", {15, 90000}, {5, 95000}, {9, 99000}, {5, 89999}, {5, 89998}},
        {"already in order", {15, 90000}, {5, 60000}, {0, 50000}, {5, 60000}, {0, 50000}},
        {"no wrap at the end of the range", {0, INT32_MIN}, {0, INT32_MIN}, {0, 0}, {0, INT32_MIN}, {0, INT32_MIN}},
    };
    for (const auto& c : cases) {
        TrackSettings settings;
        for (int score = 0; score < 2; ++score) {
            settings.setMedalLimit(1, score, c.silver[score]);
            settings.setMedalLimit(2, score, c.gold[score]);
            settings.setMedalLimit(3, score, c.platinum[score]);
        }
        // A bronze time far below silver's shows that bronze takes no part in the ordering.
        settings.setMedalLimit(0, 1, 123);
        settings.validateMedalLimits();
        // Validation changes platinum without updating its copy: in the third case entry 3 becomes
        // 89998 while entry 4 keeps 99000.
        for (int score = 0; score < 2; ++score) {
            EXPECT_EQ(settings.getMedalLimit(1, score), c.silver[score]) << c.name;
            EXPECT_EQ(settings.getMedalLimit(2, score), c.expectedGold[score]) << c.name;
            EXPECT_EQ(settings.getMedalLimit(3, score), c.expectedPlatinum[score]) << c.name;
            // The fifth entry keeps what platinum was set to.
            EXPECT_EQ(settings.getMedalLimit(4, score), c.platinum[score]) << c.name;
        }
        EXPECT_EQ(settings.getMedalLimit(0, 1), 123) << c.name;
    }
}

// In the skill game mode the limits depend on score configurations. Without them validation logs a
// line and leaves the limits alone, even when they are out of order.
TEST(TrackSettingsTest, SkillGameLimitsStayWithoutScoreConfigurations)
{
    TrackSettings settings;
    settings.setGameMode(TrackSettings::kGameModeSkillGame);
    EXPECT_EQ(settings.getGameMode(), 3);
    // In the other modes this gold time would be cut to 89999, as silver stands at 90000.
    settings.setMedalLimit(2, 1, 95000);
    // Started after the setters, so that only the lines of the validation are searched.
    zvtest::LogCapture log;
    settings.validateMedalLimits();
    const std::string lines = log.finish();
    EXPECT_EQ(settings.getMedalLimit(2, 1), 95000);
    EXPECT_NE(lines.find("No skill game score configuration"), std::string::npos) << lines;
}

// Types 0 and 1 have an event and a name of their own. Other numbers, negative ones included,
// count as custom and use the event of type 0.
TEST(TrackSettingsTest, MusicNamesFollowThePlaylistType)
{
    const struct {
        int32_t type;
        const char* event;
        const char* typeName;
    } cases[] = {
        {0, "ZorvanKVQ/Music/Ingame", "PLAYLIST_TYPE_0"},
        {1, "ZorvanKVQ/Music/Ingame-2", "PLAYLIST_TYPE_1"},
        {2, "ZorvanKVQ/Music/Ingame", "PLAYLIST_TYPE_CUSTOM"},
        {-1, "ZorvanKVQ/Music/Ingame", "PLAYLIST_TYPE_CUSTOM"},
    };
    for (const auto& c : cases) {
        TrackSettings settings;
        settings.setPlaylistType(c.type);
        EXPECT_STREQ(settings.getMusicEventName(), c.event) << c.type;
        // Without localisation the id stands for its text.
        EXPECT_STREQ(TrackSettings::getPlaylistTypeName(c.type).getData(), c.typeName) << c.type;
    }
}

// Each option is first moved away from its default, so that both the reset ones and the kept ones
// can be told apart from a fresh object.
TEST(TrackSettingsTest, ResetTrackOptionsKeepsEnvironmentAndLimits)
{
    TrackSettings settings;
    settings.setDescription(kz::String("short"));
    settings.setDetailedDescription(kz::String("long"));
    // The 1 is only the capacity: after one push the count is 1, not 2.
    kz::DynamicArray<int32_t> bikes(1);
    bikes.pushBack(7);
    settings.setAllowedBikes(bikes);
    EXPECT_EQ(settings.getAllowedBikes().getCount(), 1);
    settings.setPlaylistType(2);
    settings.setShuffleOn(0);
    settings.setMusicOn(0);
    settings.setMedalLimit(1, 0, 3);
    settings.setGameMode(2);
    settings.setDifficulty(4);
    settings.setFogExp(12);

    settings.resetTrackOptions();
    EXPECT_TRUE(settings.getDescription().isEmpty());
    EXPECT_TRUE(settings.getDetailedDescription().isEmpty());
    // No bike catalogue here.
    EXPECT_EQ(settings.getAllowedBikes().getCount(), 0);
    EXPECT_EQ(settings.getPlaylistType(), 0);
    EXPECT_EQ(settings.getShuffleOn(), 1);
    EXPECT_EQ(settings.getMusicOn(), 1);
    // The playlist is rebuilt from the loaded music entries, and none are loaded here.
    EXPECT_EQ(settings.getPlaylist().getCount(), 0);
    // The mark for changed limits goes back to 0, while the silver limit of 3 itself stays.
    EXPECT_EQ(settings.getMedalLimitsChanged(), 0);
    EXPECT_EQ(settings.getMedalLimit(1, 0), 3);
    EXPECT_EQ(settings.getGameMode(), 2);
    EXPECT_EQ(settings.getDifficulty(), 4);
    EXPECT_EQ(settings.getFogExp(), 12);
}

// The reset clears only the two middle flags and puts both indices back to -1, the value m_index0
// starts with.
TEST(TrackSettingsTest, TrackResultResetKeepsFirstAndLastFlags)
{
    TrackResult result;
    EXPECT_EQ(result.m_index0, -1);
    // All four flags are set to 1 beforehand, so the ones that reset leaves alone can be told from
    // the ones it clears.
    result.m_flag0 = result.m_flag1 = result.m_flag2 = result.m_flag3 = 1;
    result.m_index0 = result.m_index1 = 4;
    result.reset();
    EXPECT_EQ(result.m_flag0, 1);
    EXPECT_EQ(result.m_flag1, 0);
    EXPECT_EQ(result.m_flag2, 0);
    EXPECT_EQ(result.m_flag3, 1);
    EXPECT_EQ(result.m_index0, -1);
    EXPECT_EQ(result.m_index1, -1);
}

} // namespace
