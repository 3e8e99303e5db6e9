// The editor's per-player options, copied from the active profile, and the world's time-of-day
// and weather presets that the editor steps through.

#include "Source/gameplay/Editor/tEditor.h"

#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzProfileSettings.h"

#include <memory>

namespace editor_options {

constexpr const char* kEditorMusic = "ZorvanKVQ/Music/Editor";
constexpr int32_t kLongitudeSteps = 360;
constexpr float kPercent = 0.01f;

// The one-byte option of the key in the profile.
uint8_t readByte(kz::system::IProfileSettings& settings, kz::system::Profile* profile, const char* name)
{
    const uint32_t key = ProfileStore::keyOf(name);
    uint8_t value = 0;
    settings.read(&key, &value, profile);
    return value;
}

// The sky, sun and weather are drawn anew from the track settings: the renderer blends to them
// from the next frame on instead of easing towards them.
void requestEnvironmentRefresh(Track* world)
{
    if (TrackRenderer* renderer = world != nullptr ? world->getRenderer() : nullptr)
        renderer->requestEnvironmentRefresh();
}

// The ids of every child element with an "id", in document order.
void collectPresetIds(const kz::DBNode* section, kz::DynamicArray<int32_t>& ids)
{
    static const kz::HashKey idKey("id");
    for (const kz::DBNode* preset = trackdata::firstElement(section); preset != nullptr;
         preset = trackdata::nextElement(preset)) {
        if (const kz::DBValue* id = preset->getValue(idKey))
            ids.pushBack(id->getInt());
    }
}

} // namespace editor_options
using namespace editor_options;

int32_t Editor::wrapStep(int32_t index, int32_t step, int32_t count)
{
    index += step;
    if (index >= count)
        return 0;
    if (index < 0)
        return count - 1;
    return index;
}

void Editor::applyProfileOptions()
{
    kz::system::ProfileManager* profiles = ProfileStore::getManager();
    kz::system::Profile* profile = profiles != nullptr ? profiles->getActiveProfile() : nullptr;
    kz::system::IProfileSettings* settings = ProfileStore::getSettings();
    if (profile == nullptr || settings == nullptr)
        return;
    const OptionsHandler* options = PlayerProfileData::gameOptions();
    m_musicOn = options != nullptr && options->m_editorMusicVolume > 0;

    m_tipsOn = readByte(*settings, profile, "editorTipsOn") != 0;
    m_minimapOn = readByte(*settings, profile, "editorMinimap") != 0;
    m_sensitivity = readByte(*settings, profile, "editorSensitivity");
    m_rotateDegrees = readByte(*settings, profile, "editorRotateDegrees");
    const uint8_t snappingAxes = readByte(*settings, profile, "editorSnapping");
    // A byte above 100 would make the line's opacity negative: it draws fully transparent.
    const int32_t hundredMinusAlpha = readByte(*settings, profile, "editorDrivingLineHundredMinusAlpha");
    m_drivingLineAlpha = hundredMinusAlpha >= 100 ? 0.0f : static_cast<float>(100 - hundredMinusAlpha) * kPercent;
    const uint32_t distanceKey = ProfileStore::keyOf("editorSnappingDistance");
    setSnapping(snappingAxes, static_cast<float>(settings->readInt(&distanceKey, profile)) * kPercent);
    applyEditorMusic();
}

void Editor::applyEditorMusic()
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr)
        return;
    if (m_musicOn)
        game->playMusic(kEditorMusic);
    else
        game->stopMusic();
}

void Editor::loadEnvironmentPresets(int32_t world)
{
    m_timeOfDayPresets.clear();
    m_weatherPresets.clear();
    const std::unique_ptr<kz::DBNode> tree =
        trackdata::loadFile(trackdata::fileName("environment_presets", static_cast<uint32_t>(world)));
    const kz::DBNode* timeOfDay = trackdata::firstElement(trackdata::firstElement(tree.get()));
    if (timeOfDay == nullptr)
        return;
    collectPresetIds(timeOfDay, m_timeOfDayPresets);
    if (const kz::DBNode* weather = trackdata::nextElement(timeOfDay))
        collectPresetIds(weather, m_weatherPresets);
}

// Without presets of the kind there is no id to apply: the index and the track stay as they are.
void Editor::stepTimeOfDay(int32_t step)
{
    if (m_timeOfDayPresets.isEmpty())
        return;
    m_timeOfDayIndex = wrapStep(m_timeOfDayIndex, step, m_timeOfDayPresets.getCount());
    if (Track* world = track())
        world->getSettings().applyTimeOfDayPreset(static_cast<uint16_t>(m_timeOfDayPresets[m_timeOfDayIndex]));
    requestEnvironmentRefresh(track());
}

void Editor::stepWeather(int32_t step)
{
    if (m_weatherPresets.isEmpty())
        return;
    m_weatherIndex = wrapStep(m_weatherIndex, step, m_weatherPresets.getCount());
    if (Track* world = track())
        world->getSettings().applyWeatherPreset(static_cast<uint16_t>(m_weatherPresets[m_weatherIndex]));
    requestEnvironmentRefresh(track());
}

void Editor::stepSunLongitude(int32_t step)
{
    m_sunLongitude = wrapStep(m_sunLongitude, step, kLongitudeSteps);
    if (Track* world = track())
        world->getSettings().setLongitude(static_cast<uint16_t>(m_sunLongitude));
    requestEnvironmentRefresh(track());
}
