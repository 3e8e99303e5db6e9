/*
 * Checks how TrackSettings takes its values from XML files: the environment presets of a world and
 * the music collections of a content. Each test writes files into a scratch folder, which the
 * fixture makes the working directory of a file manager, then loads them by number and reads the
 * result back through the getters. Loading environment presets applies the water values at once,
 * while time of day and weather wait for an apply call with a preset id. The tests also pin what
 * stays untouched when a file, group, preset or key is absent, partly by searching the captured
 * log.
 */
#include "Source/gameplay/settings/tTrackSettings.h"
#include "kz/file/kzFileManager.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A preset file: a root element with the time-of-day group, the weather group and the water group.
// Indented with spaces, so that text lies between the elements as it does in hand-edited files.
std::string presetFile(const std::string& timeOfDay, const std::string& weather, const std::string& water)
{
    // The first two arguments are only the preset lines of their groups and may be empty. The
    // water argument is the whole element, because the water values are attributes of the group
    // itself.
    return "<presets>\n  <timeofday>\n" + timeOfDay + "  </timeofday>\n  <weather>\n" + weather +
           "  </weather>\n  " + water + "\n</presets>\n";
}

// Apart from "dir", each colour is three successive numbers (horizon 7, 8, 9), so a test can check
// a whole triple from its first byte. Despite the R, G and B in the keys, the numbers are stored
// as hue, saturation and value bytes.
const char* const kMorning =
    "    <preset id=\"4\" time=\"0\" angle=\"30\" sunSize=\"20\" sunColorR=\"10\" sunColorG=\"11\" sunColorB=\"12\""
    " dirR=\"0\" dirG=\"255\" dirB=\"255\" sunIntensity=\"55\" ambBottomR=\"1\" ambBottomG=\"2\" ambBottomB=\"3\""
    " ambTopR=\"4\" ambTopG=\"5\" ambTopB=\"6\" horizonR=\"7\" horizonG=\"8\" horizonB=\"9\" midR=\"10\""
    " midG=\"11\" midB=\"12\" zenithR=\"13\" zenithG=\"14\" zenithB=\"15\" groundR=\"16\" groundG=\"17\""
    " groundB=\"18\" horizonRamp=\"21\" horizonLevel=\"22\" horizonHeight=\"23\" starBrightness=\"24\"/>\n";
const char* const kNight =
    "    <preset id=\"9\" time=\"1\" angle=\"60\" sunSize=\"70\" sunColorR=\"0\" sunColorG=\"0\" sunColorB=\"128\""
    " dirR=\"0\" dirG=\"0\" dirB=\"255\" sunIntensity=\"5\" ambBottomR=\"0\" ambBottomG=\"0\" ambBottomB=\"0\""
    " ambTopR=\"0\" ambTopG=\"0\" ambTopB=\"0\" horizonR=\"0\" horizonG=\"0\" horizonB=\"0\" midR=\"0\""
    " midG=\"0\" midB=\"0\" zenithR=\"0\" zenithG=\"0\" zenithB=\"0\" groundR=\"0\" groundG=\"0\""
    " groundB=\"0\" horizonRamp=\"1\" horizonLevel=\"2\" horizonHeight=\"3\" starBrightness=\"90\"/>\n";
// The weather ids 2 and 6 differ from the time-of-day ids 4 and 9, so a lookup in the wrong group
// cannot succeed by chance.
const char* const kClear =
    "    <preset id=\"2\" fogR=\"0\" fogG=\"0\" fogB=\"200\" fogExp=\"11\" fogFarDensity=\"12\" fogSkyDensity=\"13\""
    " fogStartDist=\"14\" windDirection=\"270\" windMagnitude=\"15\" lowCloudSize=\"16\" highCloudSize=\"17\""
    " cloudAlpha=\"18\" cloudShadowAlpha=\"19\" cloudBrightness=\"20\"/>\n";
// Apart from the id, the fog colour and the wind direction, each number is the one in kClear plus
// 80 (fogExp 11 and 91), which shows at once which preset a value came from.
const char* const kStorm =
    "    <preset id=\"6\" fogR=\"0\" fogG=\"255\" fogB=\"255\" fogExp=\"91\" fogFarDensity=\"92\" fogSkyDensity=\"93\""
    " fogStartDist=\"94\" windDirection=\"45\" windMagnitude=\"95\" lowCloudSize=\"96\" highCloudSize=\"97\""
    " cloudAlpha=\"98\" cloudShadowAlpha=\"99\" cloudBrightness=\"100\"/>\n";
// Unlike the presets, the water holds fractions, and its colours are real red, green and blue
// parts that loading has to convert to hue, saturation and value bytes.
const char* const kWater =
    "<water basecolorR=\"1\" basecolorG=\"0\" basecolorB=\"0\" substanceColorR=\"0\" substanceColorG=\"0\""
    " substanceColorB=\"1\" substanceMul=\"0.705\" substancePow=\"0.3\" reflection=\"0.5\" waveHeight=\"0.25\"/>";

// Localised texts by id, as the localisation service answers.
class TestLocalizator : public kz::localization::Localizator {
public:
    explicit TestLocalizator(std::map<std::string, std::string> texts) : m_texts(std::move(texts)) {}
    bool reserved(int32_t, int32_t, void*, void*) override { return false; }
    bool setLanguage(int32_t, int32_t) override { return true; }
    bool setBasePath(const kz::String&) override { return true; }
    int32_t getLanguage() override { return 0; }
    void setVariableStore(kz::localization::VariableStore*) override {}
    void unload() override {}
    // An unknown id comes back as its own text. The reference points at m_last, so the next lookup
    // overwrites what an earlier one returned; a caller that needs two texts has to copy the
    // first.
    const kz::String& getString(const char* id) override
    {
        auto found = m_texts.find(id);
        m_last = found != m_texts.end() ? found->second.c_str() : id;
        return m_last;
    }
    const kz::String& getString(const kz::StringBase& id) override { return getString(id.getData()); }
    // The arguments to insert are ignored. The result is returned by value, so unlike getString it
    // survives the next lookup.
    kz::String formatString(const kz::StringBase& id, const kz::String&, const kz::String&) override
    {
        return getString(id);
    }
    kz::String formatString(const kz::StringBase& id, const kz::String&) override { return getString(id); }
    kz::String getExpandedString(const kz::StringBase& id) override { return getString(id); }
    bool hasString(const char* id) override { return m_texts.count(id) != 0; }
    bool hasString(const kz::StringBase& id) override { return hasString(id.getData()); }

private:
    std::map<std::string, std::string> m_texts;
    // Keeps the text alive after getString returns its reference.
    kz::String m_last;
};

// What the call logs.
template <typename F>
std::string logOf(F&& call)
{
    // The capture has to exist before the call runs, or the lines would be missed.
    zvtest::LogCapture log;
    call();
    return log.finish();
}

// Gives each test a folder of its own and a file manager that works in it.
class TrackSettingsPresetsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // No test hands the manager to TrackSettings. Creating it here and setting its working
        // directory is what lets the bare file names used by the loads resolve to the scratch
        // folder.
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
    }

    // A test may write the same name twice; the next load then reads the new text.
    void writePresets(const std::string& name, const std::string& text) { m_scratch.write(name, text); }

    // Declared before m_files and so destroyed after it: the file manager is gone before its
    // folder is.
    zvtest::ScratchFolder m_scratch{"track-settings"};
    std::unique_ptr<kz::file::FileManager> m_files;
};

// World 0 reads the name without a number, world 3 the name with a 3 before the extension. No
// apply call is needed for the water.
TEST_F(TrackSettingsPresetsTest, PresetFilesAreNamedByWorldAndHoldTheWaterLook)
{
    writePresets("environment_presets.xml", presetFile(kMorning, kClear, kWater));
    writePresets("environment_presets3.xml",
                 presetFile(kMorning, kClear, "<water basecolorR=\"0\" basecolorG=\"1\" basecolorB=\"0\"/>"));

    TrackSettings settings;
    settings.loadEnvironmentPresets(0);
    ASSERT_NE(settings.getEnvironmentPresets(), nullptr);
    const uint8_t* water = settings.getWaterColor();
    // Red (1, 0, 0) has hue 0 and full saturation and value, hence 0, 255, 255.
    EXPECT_EQ(water[0], 0);
    EXPECT_EQ(water[1], 255);
    EXPECT_EQ(water[2], 255);
    EXPECT_EQ(settings.getWaterColorRgba(), kz::Color(1.0f, 0.0f, 0.0f, 1.0f));
    // Blue lies at 240 of 360 degrees, so its hue byte is 255 * 240 / 360 = 170.
    const uint8_t* substance = settings.getWaterSubstanceColor();
    EXPECT_EQ(substance[0], 170); // hue 2/3
    EXPECT_EQ(substance[1], 255);
    EXPECT_EQ(substance[2], 255);
    // The substance keys cross over: "substanceMul" is the fade, "substancePow" the amount.
    EXPECT_EQ(settings.getWaterSubstanceFade(), 70);
    // The value follows the stored byte, not the file: 0.705 became 70, and 70 / 100 reads back as
    // 0.7.
    EXPECT_FLOAT_EQ(settings.getWaterSubstanceFadeValue(), 0.7f);
    EXPECT_EQ(settings.getWaterSubstanceAmount(), 30);
    EXPECT_FLOAT_EQ(settings.getWaterSubstanceAmountValue(), 0.3f);
    EXPECT_EQ(settings.getWaterReflection(), 50);
    EXPECT_EQ(settings.getWaterWaveHeight(), 25);
    EXPECT_FLOAT_EQ(settings.getWaterWaveHeightValue(), 0.25f);

    // World 3 has a file of its own; keys its water lacks keep their values.
    settings.loadEnvironmentPresets(3);
    EXPECT_EQ(settings.getWaterColorRgba(), kz::Color(0.0f, 1.0f, 0.0f, 1.0f));
    // Green lies at a third of the circle: 255 / 3 = 85.
    EXPECT_EQ(settings.getWaterColor()[0], 85);
    // The water of world 3 has no substance keys, so this is still the 70 loaded for world 0.
    EXPECT_EQ(settings.getWaterSubstanceFade(), 70);

    // A world without a file leaves no tree and the values as they were.
    const std::string lines = logOf([&] { settings.loadEnvironmentPresets(5); });
    EXPECT_EQ(settings.getEnvironmentPresets(), nullptr);
    EXPECT_EQ(settings.getWaterColorRgba(), kz::Color(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_NE(lines.find("No environment presets for world 5"), std::string::npos) << lines;
}

// The presets carry an angle but no longitude, so the longitude set beforehand has to survive both
// apply calls.
TEST_F(TrackSettingsPresetsTest, TimeOfDayPresetSetsSunAndSkyButNotTheLongitude)
{
    writePresets("environment_presets.xml", presetFile(std::string(kMorning) + kNight, kClear, kWater));
    TrackSettings settings;
    settings.loadEnvironmentPresets(0);
    settings.setLongitude(90);
    // Set to 1 first, so that the check below can see the preset clear it.
    settings.setTimeOfDayCustom(1);

    settings.applyTimeOfDayPreset(9);
    EXPECT_EQ(settings.getTimeOfDayPreset(), 9);
    EXPECT_EQ(settings.isTimeOfDayCustom(), 0);
    EXPECT_EQ(settings.isDay(), 0); // "time" 1 is night
    EXPECT_EQ(settings.getLongitude(), 90);
    EXPECT_EQ(settings.getSunAngle(), 60);
    // The direction must be recomputed from the kept longitude of 90 and the preset's angle of 60.
    const kz::Vector3<float> expected = TrackSettings::computeSunDirection(90, 60);
    EXPECT_EQ(settings.getSunDirection().x, expected.x);
    EXPECT_EQ(settings.getSunDirection().z, expected.z);
    EXPECT_EQ(settings.getSunSize(), 70);
    // The "dir" bytes are 0, 0, 255: with saturation 0 the hue does not matter and full value
    // gives white.
    EXPECT_EQ(settings.getSunLightColorRgba(), kz::Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(settings.getSunIntensity(), 5);
    // The intensity byte is divided by 5, so 5 gives 1.0.
    EXPECT_FLOAT_EQ(settings.getSunIntensityValue(), 1.0f);
    EXPECT_EQ(settings.getStarBrightness(), 90);

    settings.applyTimeOfDayPreset(4);
    EXPECT_EQ(settings.isDay(), 1);
    EXPECT_EQ(settings.getSunAngle(), 30);
    EXPECT_EQ(settings.getLongitude(), 90);
    // Filled after preset 4 was applied; "first" is the first of three successive numbers, so
    // zenith 13 stands for 13, 14, 15.
    const struct {
        const char* name;
        const uint8_t* bytes;
        uint8_t first;
    } colors[] = {
        {"sun", settings.getSunColor(), 10},        {"ambient", settings.getAmbientColor(), 1},
        {"ambient sky", settings.getAmbientSkyColor(), 4}, {"horizon", settings.getSkyHorizonColor(), 7},
        {"mid", settings.getSkyMidColor(), 10},     {"zenith", settings.getSkyZenithColor(), 13},
        {"ground", settings.getSkyGroundColor(), 16},
    };
    for (const auto& color : colors) {
        EXPECT_EQ(color.bytes[0], color.first) << color.name;
        EXPECT_EQ(color.bytes[1], color.first + 1) << color.name;
        EXPECT_EQ(color.bytes[2], color.first + 2) << color.name;
    }
    EXPECT_EQ(settings.getSkyHorizonRamp(), 21);
    EXPECT_EQ(settings.getSkyHorizonLevel(), 22);
    EXPECT_EQ(settings.getSkyHorizonHeight(), 23);
}

// The weather presets have no key for a view distance, so the two distances checked here come from
// the code and not from the file.
TEST_F(TrackSettingsPresetsTest, WeatherPresetResetsBothViewDistances)
{
    writePresets("environment_presets.xml", presetFile(kMorning, std::string(kClear) + kStorm, kWater));
    TrackSettings settings;
    settings.loadEnvironmentPresets(0);
    // Both distances are moved away from their defaults of 6000 and 1000, as otherwise a missing
    // reset would go unnoticed.
    settings.setMaxViewDistance(250.0f);
    settings.setMaxObjectViewDistance(80.0f);
    settings.setWeatherCustom(1);

    settings.applyWeatherPreset(6);
    EXPECT_EQ(settings.getWeatherPreset(), 6);
    EXPECT_EQ(settings.isWeatherCustom(), 0);
    EXPECT_EQ(settings.getMaxViewDistance(), 6000.0f);
    EXPECT_EQ(settings.getMaxObjectViewDistance(), 1000.0f);
    EXPECT_EQ(settings.getFogColorRgba(), kz::Color(1.0f, 0.0f, 0.0f, 1.0f));
    const struct {
        const char* name;
        int actual, expected;
    } bytes[] = {
        {"fogExp", settings.getFogExp(), 91},          {"fogFarDensity", settings.getFogFarDensity(), 92},
        {"fogSkyDensity", settings.getFogSkyDensity(), 93}, {"fogStartDist", settings.getFogStartDistance(), 94},
        {"windDirection", settings.getWindDirection(), 45}, {"windMagnitude", settings.getWindMagnitude(), 95},
        {"lowCloudSize", settings.getLowCloudSize(), 96}, {"highCloudSize", settings.getHighCloudSize(), 97},
        {"cloudAlpha", settings.getCloudAlpha(), 98},   {"cloudShadowAlpha", settings.getCloudShadowAlpha(), 99},
        {"cloudBrightness", settings.getCloudBrightness(), 100},
    };
    for (const auto& b : bytes)
        EXPECT_EQ(b.actual, b.expected) << b.name;
    // The factor is pi / 180: the 45 degrees of the file become about 0.785 radians.
    EXPECT_FLOAT_EQ(settings.getWindDirectionRadians(), 45.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(settings.getCloudShadowAlphaValue(), 0.99f);
    EXPECT_EQ(settings.getWindMagnitudeValue(), 95.0f);
}

// With a loaded group, an id that is not in it selects the first preset in file order. The getter
// then returns the id of the preset that was really applied, 4 and not 1234.
TEST_F(TrackSettingsPresetsTest, UnknownPresetIdFallsBackToTheFirstAndIsWrittenBack)
{
    writePresets("environment_presets.xml",
                 presetFile(std::string(kMorning) + kNight, std::string(kClear) + kStorm, kWater));
    TrackSettings settings;
    settings.loadEnvironmentPresets(0);
    settings.applyTimeOfDayPreset(1234);
    EXPECT_EQ(settings.getTimeOfDayPreset(), 4);
    EXPECT_EQ(settings.getSunAngle(), 30);
    settings.applyWeatherPreset(77);
    EXPECT_EQ(settings.getWeatherPreset(), 2);
    EXPECT_EQ(settings.getFogExp(), 11);
    // Ids compare as 16 bits: 65536 + 9 is no id of this file, but its low half is.
    settings.applyTimeOfDayPreset(static_cast<uint16_t>(65536 + 9));
    // 65545 modulo 65536 is 9, so the night preset is found and the fallback to 4 does not happen.
    EXPECT_EQ(settings.getTimeOfDayPreset(), 9);
}

// One settings object runs through all three stages, so the sky colour set here must still show
// through at the end.
TEST_F(TrackSettingsPresetsTest, MissingFileGroupOrKeyKeepsTheValues)
{
    TrackSettings settings;
    const uint8_t sky[3] = {3, 4, 5};
    settings.setSkyZenithColor(sky);
    settings.setSunAngle(12);

    // No preset file loaded: every value stays; the id asked for is kept so that the track saves it.
    std::string lines = logOf([&] {
        // Without a tree there is no first preset to fall back to, so the ids 9 and 6 are stored
        // as given instead of being replaced.
        settings.applyTimeOfDayPreset(9);
        settings.applyWeatherPreset(6);
    });
    EXPECT_NE(lines.find("No environment presets loaded"), std::string::npos) << lines;
    EXPECT_EQ(settings.getTimeOfDayPreset(), 9);
    EXPECT_EQ(settings.getWeatherPreset(), 6);
    EXPECT_EQ(settings.getSunAngle(), 12);
    EXPECT_EQ(settings.getSkyZenithColor()[0], 3);
    EXPECT_EQ(settings.getMaxViewDistance(), 6000.0f);

    // A weather group without presets.
    writePresets("environment_presets.xml", presetFile(kMorning, "", kWater));
    // A preset that is found would reset this to 6000, so a remaining 10 shows that the reset is
    // skipped as well.
    settings.setMaxViewDistance(10.0f);
    lines = logOf([&] {
        settings.loadEnvironmentPresets(0);
        settings.applyWeatherPreset(2);
    });
    EXPECT_NE(lines.find("group without presets"), std::string::npos) << lines;
    EXPECT_EQ(settings.getWeatherPreset(), 2);
    EXPECT_EQ(settings.getMaxViewDistance(), 10.0f);

    // A file with the time-of-day group only, whose preset lacks most keys.
    writePresets("environment_presets.xml",
                 "<presets><timeofday><preset id=\"1\" angle=\"45\" zenithG=\"200\"/></timeofday></presets>");
    // Counted from 0 in the order of presetFile, the absent weather group is 1 and the absent
    // water group is 2. Water is read by the load and weather by the apply call, so both run
    // inside the capture.
    lines = logOf([&] {
        settings.loadEnvironmentPresets(0);
        settings.applyWeatherPreset(2);
    });
    EXPECT_NE(lines.find("group 2 missing"), std::string::npos) << lines;
    EXPECT_NE(lines.find("group 1 missing"), std::string::npos) << lines;
    EXPECT_EQ(settings.getMaxViewDistance(), 10.0f);
    settings.applyTimeOfDayPreset(1);
    EXPECT_EQ(settings.getSunAngle(), 45);
    // Colour keys are taken one by one: only zenithG is present, so 3, 4, 5 becomes 3, 200, 5.
    EXPECT_EQ(settings.getSkyZenithColor()[0], 3);
    EXPECT_EQ(settings.getSkyZenithColor()[1], 200);
    EXPECT_EQ(settings.getSkyZenithColor()[2], 5);
    // A missing key has to skip the setter and not pass the old byte through it. The fresh pair is
    // 40 and 4.0, whereas setSunIntensity(40) would turn the value into 8.0.
    EXPECT_EQ(settings.getSunIntensity(), 40);
    EXPECT_EQ(settings.getSunIntensityValue(), 4.0f);
    EXPECT_EQ(settings.isDay(), 1);
}

// Covers two loads into one list: entries with a known id are overwritten where they stand, new
// ids are appended.
TEST_F(TrackSettingsPresetsTest, MusicCollectionsMergeByIdInPlace)
{
    // The track without an id is left out, which is why two entries are expected from three
    // elements.
    m_scratch.write("ingamemusiccollection.xml",
                    "<music>\n"
                    "  <track id=\"3\" name=\"MUSIC_DUST\" event=\"ZorvanKVQ/Music/Dust\"/>\n"
                    "  <track name=\"MUSIC_NOID\" event=\"ZorvanKVQ/Music/None\"/>\n"
                    "  <track id=\"5\" name=\"MUSIC_BASE\" event=\"ZorvanKVQ/Music/Base\"/>\n"
                    "</music>\n");
    // Lists the new id 8 before the known id 5, so that merging in place and plain appending give
    // different orders.
    m_scratch.write("ingamemusiccollection12.xml",
                    "<music><track id=\"8\" name=\"MUSIC_NEW\" event=\"ZorvanKVQ/Music/New\"/>"
                    "<track id=\"5\" name=\"MUSIC_PACK\" event=\"ZorvanKVQ/Music/Pack\"/></music>");
    kz::ServiceRegistry registry;
    // MUSIC_NEW has no text here, so its entry ends up named by the id itself.
    TestLocalizator localizator({{"MUSIC_DUST", "Dust"}, {"MUSIC_BASE", "Base"}, {"MUSIC_PACK", "Pack"}});
    // Has to come before the loads, since the entries are given their localised names there.
    kz::registerService(&localizator, kz::ServiceLocalizator);

    TrackSettings settings;
    settings.clearMusicCollection();
    settings.loadMusicCollection(0);
    ASSERT_EQ(settings.getMusicEntries().getCount(), 2);
    // Refills the playlist with the entries loaded so far, so it must follow the load.
    settings.resetTrackOptions();
    ASSERT_EQ(settings.getPlaylist().getCount(), 2);
    // The playlist holds pointers to entries, not copies. This one is kept across the second load
    // to show that the entry does not move.
    TrackSettings::MusicEntry* second = settings.getPlaylist()[1];

    settings.loadMusicCollection(12);
    std::vector<std::string> order;
    for (const TrackSettings::MusicEntry& entry : settings.getMusicEntries())
        order.push_back(std::to_string(entry.id) + " " + entry.name.getData() + " " + entry.event.getData());
    // Entry 3 is untouched, 5 has a new name and event in its old place, and 8 comes last although
    // its file lists it first.
    const std::vector<std::string> expected = {"3 Dust ZorvanKVQ/Music/Dust", "5 Pack ZorvanKVQ/Music/Pack",
                                               "8 MUSIC_NEW ZorvanKVQ/Music/New"};
    EXPECT_EQ(order, expected);
    ASSERT_NE(settings.findMusicEntry(5), nullptr);
    EXPECT_STREQ(settings.findMusicEntry(5)->event.getData(), "ZorvanKVQ/Music/Pack");
    EXPECT_EQ(settings.findMusicEntry(4), nullptr);
    // The playlist still points at the entry of id 5, which now holds the pack's.
    EXPECT_EQ(second, settings.findMusicEntry(5));
    EXPECT_STREQ(second->name.getData(), "Pack");

    // A content without a file adds nothing and leaves no tree.
    logOf([&] { settings.loadMusicCollection(4); });
    // The entries do not depend on the tree they were read from: the tree is gone and all three
    // remain.
    EXPECT_EQ(settings.getMusicCollection(), nullptr);
    EXPECT_EQ(settings.getMusicEntries().getCount(), 3);

    settings.clearMusicCollection();
    EXPECT_EQ(settings.getMusicEntries().getCount(), 0);
    EXPECT_EQ(settings.findMusicEntry(3), nullptr);
    // The playlist is emptied together with the entries, because its pointers would otherwise lead
    // to entries that no longer exist.
    EXPECT_EQ(settings.getPlaylist().getCount(), 0);
    // The localizator is a local object known to the registry by its address, so it is taken out
    // before it goes out of scope.
    kz::unregisterService(kz::ServiceLocalizator);
}

} // namespace
