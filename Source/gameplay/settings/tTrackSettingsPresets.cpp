// The environment presets and the in-game music collection of TrackSettings: the data files of the
// loaded world and of the content packs.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tMaterialNames.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMathDefs.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"

#include <memory>

namespace {

// Positions of the groups in the preset file's root element.
constexpr int kTimeOfDayGroup = 0;
// Groups are found by position, not by name, so a group put ahead of these in the preset file
// would shift them all.
constexpr int kWeatherGroup = 1;
constexpr int kWaterGroup = 2;

using trackdata::firstElement;
using trackdata::nextElement;

// Readers of one key; a missing key leaves the target as it is.
bool readByte(const kz::DBNode& node, const char* key, uint8_t& target)
{
    // The result tells a stored 0 from a missing key, which the target alone could not show.
    const kz::DBValue* value = node.findValue(kz::HashKey(key));
    if (value != nullptr)
        target = static_cast<uint8_t>(value->getUInt());
    return value != nullptr;
}

bool readFloat(const kz::DBNode& node, const char* key, float& target)
{
    const kz::DBValue* value = node.findValue(kz::HashKey(key));
    if (value != nullptr)
        target = value->getFloat();
    return value != nullptr;
}

const char* const kColorSuffixes[3] = {"R", "G", "B"};

// The keys prefix + "R", "G", "B" over the three bytes; true when any of them is present.
bool readColorBytes(const kz::DBNode& node, const char* prefix, uint8_t* bytes)
{
    // The |= below evaluates its right side every time, so one channel found does not stop the
    // others from being read. With R and B present and G missing, byte 1 keeps its value and the
    // result is true.
    bool found = false;
    for (int i = 0; i < 3; ++i)
        found |= readByte(node, (kz::String(prefix) + kColorSuffixes[i]).getData(), bytes[i]);
    return found;
}

// The same keys as floats over red, green and blue.
bool readColorFloats(const kz::DBNode& node, const char* prefix, kz::Color& color)
{
    // Pointers to the members let one loop fill them; alpha is not among them and is left to the
    // caller.
    float* channels[3] = {&color.r, &color.g, &color.b};
    bool found = false;
    for (int i = 0; i < 3; ++i)
        found |= readFloat(node, (kz::String(prefix) + kColorSuffixes[i]).getData(), *channels[i]);
    return found;
}

// Byte slider from a fraction: 0.705 gives 70.
uint8_t percentByte(float fraction)
{
    return static_cast<uint8_t>(kz::truncateToInt32(fraction * 100.0f));
}

uint8_t unitByte(float fraction)
{
    return static_cast<uint8_t>(kz::truncateToInt32(fraction * 255.0f));
}

} // namespace

// Swaps in the preset tree of a world and takes the water values from it at once; time of day and
// weather wait in the tree for their apply methods. After a failed load the tree is null, and
// those methods then log and change nothing but the stored preset id.
void TrackSettings::loadEnvironmentPresets(uint32_t world)
{
    // Released before the load, so the old and the new tree are not held at the same time.
    m_environmentPresets.reset();
    m_environmentPresets = trackdata::loadFile(trackdata::fileName("environment_presets", world));
    if (!m_environmentPresets) {
        KZ_LOG_WARNING("No environment presets for world %u\n", world);
        return;
    }
    applyWaterValues();
}

// Each water colour is kept as RGBA floats and as three bytes, each slider as a byte and a
// fraction. Both forms are written together or not at all, which keeps them in step when a key is
// missing.
void TrackSettings::applyWaterValues()
{
    const kz::DBNode* water = findPresetGroup(kWaterGroup, "TrackSettings::loadEnvironmentPresets");
    if (water == nullptr)
        return;
    // Stored only: the water objects take these when the water setters run.
    const struct {
        const char* prefix;
        kz::Color& rgba;
        uint8_t* bytes;
    } colors[2] = {{materialnames::kBaseColor, m_waterColorRgba, m_waterColor},
                   {materialnames::kSubstanceColor, m_waterSubstanceColorRgba, m_waterSubstanceColor}};
    for (const auto& color : colors) {
        // One channel is enough to go on: a channel without a key keeps its earlier value, and the
        // bytes are worked out from the mixed colour.
        if (!readColorFloats(*water, color.prefix, color.rgba))
            continue;
        color.rgba.a = 1.0f;
        // The bytes hold hue, saturation and value, not red, green and blue. Pure red therefore
        // ends as 0, 255, 255.
        const GameUtils::Hsv hsv = GameUtils::rgbToHsv(color.rgba);
        color.bytes[0] = unitByte(hsv.h);
        color.bytes[1] = unitByte(hsv.s);
        color.bytes[2] = unitByte(hsv.v);
    }
    // "substanceMul" fills the fade, whose setter drives the property "substancePow", and the
    // other way round.
    const struct {
        const char* key;
        uint8_t& byte;
        float& value;
    } sliders[4] = {{materialnames::kSubstanceMul, m_waterSubstanceFade, m_waterSubstanceFadeValue},
                    {materialnames::kSubstancePow, m_waterSubstanceAmount, m_waterSubstanceAmountValue},
                    {"reflection", m_waterReflection, m_waterReflectionValue},
                    {"waveHeight", m_waterWaveHeight, m_waterWaveHeightValue}};
    for (const auto& slider : sliders) {
        const kz::DBValue* value = water->findValue(kz::HashKey(slider.key));
        if (value == nullptr)
            continue;
        // The float is taken back from the byte, so both describe the same whole percent: 0.705 in
        // the file becomes byte 70 and value 0.70.
        slider.byte = percentByte(value->getFloat());
        slider.value = static_cast<float>(slider.byte) * 0.01f;
    }
}

// Goes from the document to its root element and on to the first group, then steps to the next
// sibling position times; the water group at 2 takes two steps. Null means the caller must keep
// its values. The node belongs to m_environmentPresets and is valid until the next load.
const kz::DBNode* TrackSettings::findPresetGroup(int position, const char* function) const
{
    const kz::DBNode* group = firstElement(firstElement(m_environmentPresets.get()));
    for (int i = 0; i < position && group != nullptr; ++i)
        group = nextElement(group);
    // The log call is written out so that it can carry the caller's name in place of this
    // function's. The text tells a tree that was not loaded from one with too few groups.
    if (group == nullptr)
        ::kz::logMessage(1, 1, 3, __FILE__, function, __LINE__,
                        m_environmentPresets ? "Environment preset group %d missing; values kept\n"
                                             : "No environment presets loaded (group %d); values kept\n",
                        position);
    return group;
}

// The id is both input and output. Asking for 9 in a group holding 1, 2 and 3 returns preset 1 and
// sets id to 1, so the member the caller passes names the preset really applied. If several
// presets share an id, the first one wins.
const kz::DBNode* TrackSettings::selectPreset(const kz::DBNode* group, uint16_t& id) const
{
    const kz::HashKey idKey("id");
    const kz::DBNode* first = firstElement(group);
    for (const kz::DBNode* preset = first; preset != nullptr; preset = nextElement(preset)) {
        const kz::DBValue* value = preset->findValue(idKey);
        if (value != nullptr && static_cast<uint16_t>(value->getUInt()) == id)
            return preset;
    }
    // An unknown id falls back to the first preset, whose id is the one applied.
    if (first == nullptr) {
        KZ_LOG_WARNING("Environment preset group without presets; values kept\n");
        return nullptr;
    }
    // A first preset without an id is still returned, and the requested id then stands.
    if (const kz::DBValue* value = first->findValue(idKey))
        id = static_cast<uint16_t>(value->getUInt());
    return first;
}

namespace {

using ByteSetter = void (TrackSettings::*)(uint8_t);
using ColorSetter = void (TrackSettings::*)(const uint8_t*);

// A preset's value runs through its setter; a key the preset lacks leaves the setting alone.
void applyByte(TrackSettings& settings, const kz::DBNode& preset, const char* key, ByteSetter set)
{
    uint8_t byte = 0;
    if (readByte(preset, key, byte))
        (settings.*set)(byte);
}

// The current bytes fill in for channels the preset lacks: with 10, 20, 30 and a lone G key of 99,
// the setter gets 10, 99, 30.
void applyColor(TrackSettings& settings, const kz::DBNode& preset, const char* prefix, const uint8_t* current,
                ColorSetter set)
{
    // Copied because current points at the setting itself, which is to change through the setter
    // and not here.
    uint8_t bytes[3] = {current[0], current[1], current[2]};
    if (readColorBytes(preset, prefix, bytes))
        (settings.*set)(bytes);
}

} // namespace

void TrackSettings::applyTimeOfDayPreset(uint16_t id)
{
    // Stored before the lookup because selectPreset takes the member by reference and corrects it
    // on a fallback. With no group or preset the requested id stays stored while the other
    // settings keep their values.
    m_timeOfDayPreset = id;
    const kz::DBNode* group = findPresetGroup(kTimeOfDayGroup, "TrackSettings::applyTimeOfDayPreset");
    const kz::DBNode* preset = group != nullptr ? selectPreset(group, m_timeOfDayPreset) : nullptr;
    if (preset == nullptr)
        return;
    // The sense is inverted: a true "time" stores 0 and a false one stores 1.
    if (const kz::DBValue* time = preset->findValue(kz::HashKey("time")))
        m_day = time->getBool() ? 0 : 1;
    // The longitude is the track's own; the preset only raises or lowers the sun.
    if (const kz::DBValue* angle = preset->findValue(kz::HashKey("angle")))
        setSunAngle(static_cast<uint16_t>(angle->getUInt()));
    applyByte(*this, *preset, "sunSize", &TrackSettings::setSunSize);
    applyColor(*this, *preset, "sunColor", m_sunColor, &TrackSettings::setSunColor);
    applyColor(*this, *preset, "dir", m_sunLightColor, &TrackSettings::setSunLightColor);
    applyByte(*this, *preset, "sunIntensity", &TrackSettings::setSunIntensity);
    applyColor(*this, *preset, "ambBottom", m_ambientColor, &TrackSettings::setAmbientColor);
    applyColor(*this, *preset, "ambTop", m_ambientSkyColor, &TrackSettings::setAmbientSkyColor);
    applyColor(*this, *preset, "horizon", m_skyHorizonColor, &TrackSettings::setSkyHorizonColor);
    applyColor(*this, *preset, "mid", m_skyMidColor, &TrackSettings::setSkyMidColor);
    applyColor(*this, *preset, "zenith", m_skyZenithColor, &TrackSettings::setSkyZenithColor);
    applyColor(*this, *preset, "ground", m_skyGroundColor, &TrackSettings::setSkyGroundColor);
    applyByte(*this, *preset, "horizonRamp", &TrackSettings::setSkyHorizonRamp);
    applyByte(*this, *preset, "horizonLevel", &TrackSettings::setSkyHorizonLevel);
    applyByte(*this, *preset, "horizonHeight", &TrackSettings::setSkyHorizonHeight);
    applyByte(*this, *preset, "starBrightness", &TrackSettings::setStarBrightness);
    // Cleared last, so the flag ends at 0 whatever the setters above do to it. The early return
    // leaves it as it was.
    m_timeOfDayCustom = 0;
}

// Runs like applyTimeOfDayPreset on the weather group, except that the view distances are reset
// even though the preset has no keys for them.
void TrackSettings::applyWeatherPreset(uint16_t id)
{
    m_weatherPreset = id;
    const kz::DBNode* group = findPresetGroup(kWeatherGroup, "TrackSettings::applyWeatherPreset");
    const kz::DBNode* preset = group != nullptr ? selectPreset(group, m_weatherPreset) : nullptr;
    if (preset == nullptr)
        return;
    applyColor(*this, *preset, "fog", m_fogColor, &TrackSettings::setFogColor);
    // Every weather starts from the default view distances, however they were edited.
    m_maxViewDistance = kDefaultMaxViewDistance;
    m_maxObjectViewDistance = kDefaultMaxObjectViewDistance;
    applyByte(*this, *preset, "fogExp", &TrackSettings::setFogExp);
    applyByte(*this, *preset, "fogFarDensity", &TrackSettings::setFogFarDensity);
    applyByte(*this, *preset, "fogSkyDensity", &TrackSettings::setFogSkyDensity);
    applyByte(*this, *preset, "fogStartDist", &TrackSettings::setFogStartDistance);
    // The direction is 16 bits wide, so it cannot go through applyByte, which would lose
    // everything above 255.
    if (const kz::DBValue* direction = preset->findValue(kz::HashKey("windDirection")))
        setWindDirection(static_cast<uint16_t>(direction->getUInt()));
    applyByte(*this, *preset, "windMagnitude", &TrackSettings::setWindMagnitude);
    applyByte(*this, *preset, "lowCloudSize", &TrackSettings::setLowCloudSize);
    applyByte(*this, *preset, "highCloudSize", &TrackSettings::setHighCloudSize);
    applyByte(*this, *preset, "cloudAlpha", &TrackSettings::setCloudAlpha);
    applyByte(*this, *preset, "cloudShadowAlpha", &TrackSettings::setCloudShadowAlpha);
    applyByte(*this, *preset, "cloudBrightness", &TrackSettings::setCloudBrightness);
    m_weatherCustom = 0;
}

// Empties from the outside in: the playlist, then the index with its node pointers, then the list
// that holds the nodes. The reverse order would leave pointers to freed entries for a while.
void TrackSettings::clearMusicCollection()
{
    // The custom playlist points into the collection.
    m_playlist.clear();
    m_musicIndex.clear();
    m_musicEntries.clear();
}

// Adds one file's entries to those already held, so several content packs can be loaded in turn.
// It does not clear first; a fresh start needs clearMusicCollection. A failed load leaves the
// earlier entries in place, while m_musicCollection keeps just the latest file.
void TrackSettings::loadMusicCollection(uint32_t content)
{
    m_musicCollection.reset();
    m_musicCollection = trackdata::loadFile(trackdata::fileName("ingamemusiccollection", content));
    if (!m_musicCollection) {
        KZ_LOG_WARNING("No music collection for content %u\n", content);
        return;
    }
    const kz::HashKey idKey("id");
    const kz::HashKey nameKey("name");
    const kz::HashKey eventKey("event");
    for (const kz::DBNode* element = firstElement(firstElement(m_musicCollection.get())); element != nullptr;
         element = nextElement(element)) {
        const kz::DBValue* id = element->findValue(idKey);
        // Without an id the entry could not be indexed or replaced later, so the element is
        // skipped.
        if (id == nullptr)
            continue;
        const int32_t entryId = static_cast<int32_t>(id->getUInt());
        // Built afresh for each element, so a replacement that lacks a name or event does not
        // inherit the earlier entry's.
        MusicEntry entry;
        entry.id = entryId;
        if (const kz::DBValue* name = element->findValue(nameKey))
            entry.name = localize(name->toString());
        if (const kz::DBValue* event = element->findValue(eventKey))
            entry.event = event->toString();
        // A later file's entry takes the place of the earlier one of its id. The node keeps its
        // value's address, so playlist pointers to it see the new entry.
        if (MusicList::Node** node = m_musicIndex.find(entryId))
            (*node)->m_value = std::move(entry);
        else
            m_musicIndex.insert(entryId, m_musicEntries.pushBack(std::move(entry)));
    }
}
