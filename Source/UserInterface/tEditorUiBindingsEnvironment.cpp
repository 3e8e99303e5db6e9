// The editor's track-settings pages for the environment and the music: the whole settings state of
// the edited track sent to the menus in one direct call, and written back page by page from
// delayed calls on row 0, after which the renderer takes the new environment at once.
#include "Source/UserInterface/tEditorUiBindings.h"

#include "Source/UserInterface/tMenuRecords.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/swf/fn_call.h"

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace editor_ui_environment {

// The kinds of the environment page's values and how each travels.
enum class FieldKind {
    Byte,     // a 0..100 slider byte; the menus' value keeps its low 8 bits
    Degrees,  // a 16-bit angle in degrees; the low 16 bits
    Color,    // three bytes as [r, g, b]
    Distance, // a view distance, sent as tenths
};

// One row per menu value. Only the accessor pair that matches the kind is set and the other six
// pointers stay null, so code must switch on kind before it calls through a member pointer, as
// fieldValue and storeField do. The name is both the member name the menus see and the key
// findField searches by.
struct EnvironmentField {
    const char* name;
    FieldKind kind;
    uint8_t (TrackSettings::*getByte)() const;
    void (TrackSettings::*setByte)(uint8_t);
    uint16_t (TrackSettings::*getDegrees)() const;
    void (TrackSettings::*setDegrees)(uint16_t);
    const uint8_t* (TrackSettings::*getColor)() const;
    void (TrackSettings::*setColor)(const uint8_t*);
    float (TrackSettings::*getDistance)() const;
    void (TrackSettings::*setDistance)(float);
    // These describe the slider to the menus and leave with the value through makeMenuRange. Color
    // rows keep them at 0, because makeMenuColor takes nothing but the three bytes.
    int32_t min, max, unit;
    // True for longitude and wind direction, whose 0..359 range closes on itself so that 359 is
    // followed by 0. The sun angle ends at 180 and does not wrap.
    bool looping;
};

// The four builders fill the struct by position, so their nulls and numbers must follow the
// declaration order above. A new member there has to be added to each of them. Byte rows share the
// fixed range 0..100.
constexpr EnvironmentField byteField(const char* name, uint8_t (TrackSettings::*get)() const,
                                     void (TrackSettings::*set)(uint8_t))
{
    return {name, FieldKind::Byte, get, set, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 100, 0, false};
}
// The maximum is a parameter because the angles differ: 180 for the sun, 359 for longitude and
// wind. The minimum is 0 for all of them.
constexpr EnvironmentField degreesField(const char* name, uint16_t (TrackSettings::*get)() const,
                                        void (TrackSettings::*set)(uint16_t), int32_t max, bool looping)
{
    return {name,   FieldKind::Degrees, nullptr, nullptr, get, set, nullptr, nullptr, nullptr, nullptr, 0, max, 0,
            looping};
}
constexpr EnvironmentField colorField(const char* name, const uint8_t* (TrackSettings::*get)() const,
                                      void (TrackSettings::*set)(const uint8_t*))
{
    return {name, FieldKind::Color, nullptr, nullptr, nullptr, nullptr, get, set, nullptr, nullptr, 0, 0, 0, false};
}
// The bounds are in the menus' tenths, not in the units of the settings. The minimum 320 stands
// for a stored 32.0, and a maximum of 60000 for a stored 6000.0.
constexpr EnvironmentField distanceField(const char* name, float (TrackSettings::*get)() const,
                                         void (TrackSettings::*set)(float), int32_t max)
{
    return {name, FieldKind::Distance, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, get, set, 320, max, 6,
            false};
}

using TS = TrackSettings;

// The page's values after its three lists, in the order the menus show them ("longitude" is sent
// between the time-of-day and weather lists, so it is not here).
const EnvironmentField kEnvironmentFields[] = {
    degreesField("sunAngle", &TS::getSunAngle, &TS::setSunAngle, 180, false),
    byteField("sunSize", &TS::getSunSize, &TS::setSunSize),
    colorField("sunColor", &TS::getSunColor, &TS::setSunColor),
    colorField("sunLightColor", &TS::getSunLightColor, &TS::setSunLightColor),
    byteField("sunIntensity", &TS::getSunIntensity, &TS::setSunIntensity),
    colorField("ambientColor", &TS::getAmbientColor, &TS::setAmbientColor),
    colorField("ambientSkyColor", &TS::getAmbientSkyColor, &TS::setAmbientSkyColor),
    colorField("skyHorizonColor", &TS::getSkyHorizonColor, &TS::setSkyHorizonColor),
    colorField("skyMidColor", &TS::getSkyMidColor, &TS::setSkyMidColor),
    colorField("skyZenithColor", &TS::getSkyZenithColor, &TS::setSkyZenithColor),
    colorField("skyGroundColor", &TS::getSkyGroundColor, &TS::setSkyGroundColor),
    byteField("skyHorizonRamp", &TS::getSkyHorizonRamp, &TS::setSkyHorizonRamp),
    byteField("skyHorizonHeight", &TS::getSkyHorizonHeight, &TS::setSkyHorizonHeight),
    byteField("skyHorizonLevel", &TS::getSkyHorizonLevel, &TS::setSkyHorizonLevel),
    byteField("starBrightness", &TS::getStarBrightness, &TS::setStarBrightness),
    colorField("fogColor", &TS::getFogColor, &TS::setFogColor),
    distanceField("maxViewDistance", &TS::getMaxViewDistance, &TS::setMaxViewDistance, 60000),
    distanceField("maxObjectViewDistance", &TS::getMaxObjectViewDistance, &TS::setMaxObjectViewDistance, 10000),
    byteField("fogFarDensity", &TS::getFogFarDensity, &TS::setFogFarDensity),
    byteField("fogSkyDensity", &TS::getFogSkyDensity, &TS::setFogSkyDensity),
    byteField("fogExp", &TS::getFogExp, &TS::setFogExp),
    byteField("fogStartDistance", &TS::getFogStartDistance, &TS::setFogStartDistance),
    degreesField("windDirection", &TS::getWindDirection, &TS::setWindDirection, 359, true),
    byteField("windMagnitude", &TS::getWindMagnitude, &TS::setWindMagnitude),
    byteField("highCloudSize", &TS::getHighCloudSize, &TS::setHighCloudSize),
    byteField("lowCloudSize", &TS::getLowCloudSize, &TS::setLowCloudSize),
    byteField("cloudAlpha", &TS::getCloudAlpha, &TS::setCloudAlpha),
    byteField("cloudShadowAlpha", &TS::getCloudShadowAlpha, &TS::setCloudShadowAlpha),
    byteField("cloudBrightness", &TS::getCloudBrightness, &TS::setCloudBrightness),
    byteField("waterReflection", &TS::getWaterReflection, &TS::setWaterReflection),
    byteField("waterWaveHeight", &TS::getWaterWaveHeight, &TS::setWaterWaveHeight),
    byteField("waterSubstanceAmount", &TS::getWaterSubstanceAmount, &TS::setWaterSubstanceAmount),
    byteField("waterSubstanceFade", &TS::getWaterSubstanceFade, &TS::setWaterSubstanceFade),
    colorField("waterColor", &TS::getWaterColor, &TS::setWaterColor),
    colorField("waterSubstanceColor", &TS::getWaterSubstanceColor, &TS::setWaterSubstanceColor),
};
// Kept out of the table because buildEnvironment sends the table in one run after the lists.
// findField checks this row separately, so the custom time page can still name it like any other
// field.
const EnvironmentField kLongitudeField = degreesField("longitude", &TS::getLongitude, &TS::setLongitude, 359, true);

// What the custom time page writes, in this order, after the day flag.
const char* const kCustomTimeFields[] = {
    "sunAngle",       "sunSize",         "longitude",        "sunColor",       "sunLightColor",  "sunIntensity",
    "ambientColor",   "ambientSkyColor", "skyHorizonColor",  "skyMidColor",    "skyZenithColor", "skyGroundColor",
    "skyHorizonRamp", "skyHorizonLevel", "skyHorizonHeight", "starBrightness",
};
// What the custom weather page writes, in this order.
const char* const kCustomWeatherFields[] = {
    "fogColor",
    "maxViewDistance",
    "maxObjectViewDistance",
    "fogFarDensity",
    "fogExp",
    "fogStartDistance",
    "fogSkyDensity",
    "windDirection",
    "windMagnitude",
    "highCloudSize",
    "lowCloudSize",
    "cloudAlpha",
    "cloudShadowAlpha",
    "cloudBrightness",
    "waterColor",
    "waterSubstanceColor",
    "waterReflection",
    "waterWaveHeight",
    "waterSubstanceFade",
    "waterSubstanceAmount",
};

// Positions of the two groups in the presets document, counted in elements from the first one.
// presetEntries takes that many steps, so these numbers must follow the order of the groups in the
// document.
constexpr int kTimeOfDayGroup = 0;
constexpr int kWeatherGroup = 1;
// Keys of the day and night list, which run opposite to the stored flag: day is key 0 while
// isDay() is nonzero for it. Both directions therefore compare against kDayKey instead of passing
// the number through.
constexpr int32_t kDayKey = 0;
constexpr int32_t kNightKey = 1;
// Playlist types are the numbers 0 to 2. buildPlaylist lists exactly these, and
// setPlaylistSettings accepts nothing outside them.
constexpr int32_t kPlaylistTypeCount = 3;

// The edited track, or null when there is no game or the game has no track. The callers test for
// null and return before they change anything.
Track* environmentTrack()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

// Compares the text of the names, not their addresses, and returns null for an unknown one. The
// names in the two custom page lists must match the table exactly, since storeFields passes over
// an unmatched name without a warning.
const EnvironmentField* findField(std::string_view name)
{
    if (name == kLongitudeField.name)
        return &kLongitudeField;
    for (const EnvironmentField& field : kEnvironmentFields)
        if (name == field.name)
            return &field;
    return nullptr;
}

// Turns one setting into the form the menus edit: a range with step 1 for bytes, angles and
// distances, or a colour array. storeField is its inverse, so a new kind needs a case in both.
gameswf::as_value fieldValue(const EnvironmentField& field, const TrackSettings& settings)
{
    switch (field.kind) {
    case FieldKind::Byte:
        return makeMenuRange((settings.*field.getByte)(), field.min, field.max, 1, field.unit, field.looping);
    case FieldKind::Degrees:
        return makeMenuRange((settings.*field.getDegrees)(), field.min, field.max, 1, field.unit, field.looping);
    case FieldKind::Color:
        return makeMenuColor((settings.*field.getColor)());
    case FieldKind::Distance:
        // Distances travel as whole tenths: a stored 500.0 is sent as 5000. Anything finer than a
        // tenth is cut off by the truncation. storeField multiplies by 0.1 on the way back.
        return makeMenuRange(kz::truncateToInt32((settings.*field.getDistance)() * 10.0f), field.min, field.max, 1,
                             field.unit, field.looping);
    }
    // Reached only when kind holds none of the four enumerators, as each case above returns.
    return gameswf::as_value();
}

// The colour's three elements, each truncated to its low 8 bits; false for anything that is not an
// array of at least three.
bool readMenuColor(const gameswf::as_value& value, uint8_t rgb[3])
{
    gameswf::as_object* object = value.to_object();
    // The is_array test has to come before the static_cast below, which checks nothing itself.
    // Both early returns leave rgb unwritten, so the caller may use it only after true.
    if (object == nullptr || !object->is_array())
        return false;
    const auto* array = static_cast<gameswf::as_array*>(object);
    if (array->size() < 3)
        return false;
    // Elements past the third are ignored. The cast keeps the low byte, so 255 stays 255 while 300
    // becomes 44.
    for (int i = 0; i < 3; ++i)
        rgb[i] = static_cast<uint8_t>(menuInteger(array->at(i)));
    return true;
}

// Writes one value from the menus into the settings through the setter of its kind. It neither
// marks the page custom nor informs the renderer; the callers do that around it.
void storeField(const EnvironmentField& field, TrackSettings& settings, const gameswf::as_value& value)
{
    switch (field.kind) {
    case FieldKind::Byte:
        (settings.*field.setByte)(static_cast<uint8_t>(getMenuRangeValue(value)));
        return;
    case FieldKind::Degrees:
        (settings.*field.setDegrees)(static_cast<uint16_t>(getMenuRangeValue(value)));
        return;
    case FieldKind::Color: {
        // Stays uninitialised when readMenuColor refuses the value, which is why setColor is
        // called only in the true branch and the old colour is kept otherwise.
        uint8_t rgb[3];
        if (readMenuColor(value, rgb))
            (settings.*field.setColor)(rgb);
        else
            KZ_LOG_WARNING("Environment colour %s is not three numbers; kept\n", field.name);
        return;
    }
    // Undoes the tenths of fieldValue: 5000 from the menus is stored as about 500.0.
    case FieldKind::Distance:
        (settings.*field.setDistance)(static_cast<float>(getMenuRangeValue(value)) * 0.1f);
        return;
    }
}

// Reads each named member of the page and stores it, calling the setters in the order of the names
// array. The table supplies the kind and the setter, so the lists need to hold names only.
void storeFields(TrackSettings& settings, const gameswf::as_value& page, const char* const* names, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (const EnvironmentField* field = findField(names[i]))
            storeField(*field, settings, menuMember(page, field->name));
}

// The presets of one group of the loaded presets document, in document order, by their "id" and
// localised "name".
std::vector<MenuOptionEntry> presetEntries(const TrackSettings& settings, int position)
{
    std::vector<MenuOptionEntry> entries;
    // Two steps down: the inner call takes the document's root element, the outer one the first
    // group inside it. The loop then moves on by position, so 0 stays on the first group and 1
    // reaches the second. It stops early at null if the document has fewer groups.
    const kz::DBNode* group = trackdata::firstElement(trackdata::firstElement(settings.getEnvironmentPresets()));
    for (int i = 0; i < position && group != nullptr; ++i)
        group = trackdata::nextElement(group);
    const kz::HashKey idKey("id");
    const kz::HashKey nameKey("name");
    for (const kz::DBNode* preset = trackdata::firstElement(group); preset != nullptr;
         preset = trackdata::nextElement(preset)) {
        // Made anew for each preset, so one that lacks an id or a name keeps the entry's defaults
        // instead of the previous preset's values. It is added to the list either way.
        MenuOptionEntry entry;
        if (const kz::DBValue* id = preset->findValue(idKey))
            entry.key = static_cast<int32_t>(id->getUInt());
        if (const kz::DBValue* name = preset->findValue(nameKey))
            entry.text = TrackSettings::localize(name->toString());
        entries.push_back(entry);
    }
    return entries;
}

// Builds the environment page as one menu object: the preset lists, longitude, the day and night
// list, then every row of the field table under its own name. A new table row is therefore sent
// without a change here.
gameswf::as_value buildEnvironment(const TrackSettings& settings)
{
    gameswf::as_object* environment = newMenuObject();
    if (environment == nullptr)
        return gameswf::as_value();
    // Holds a reference to the object while its members are created, and is also the value
    // returned.
    const gameswf::as_value held(environment);
    // The preset id and the custom flag are sent side by side. The list can thus name the last
    // chosen preset and still say that the values were made by hand.
    environment->set_member("timeOfDay",
                            makeMenuOptionList(presetEntries(settings, kTimeOfDayGroup), settings.getTimeOfDayPreset(),
                                               true, settings.isTimeOfDayCustom() != 0));
    environment->set_member("longitude", fieldValue(kLongitudeField, settings));
    environment->set_member("weatherCondition",
                            makeMenuOptionList(presetEntries(settings, kWeatherGroup), settings.getWeatherPreset(),
                                               false, settings.isWeatherCustom() != 0));
    const std::vector<MenuOptionEntry> time = {{kDayKey, TrackSettings::localize("TS_DAY")},
                                               {kNightKey, TrackSettings::localize("TS_NIGHT")}};
    environment->set_member("time",
                            makeMenuOptionList(time, settings.isDay() != 0 ? kDayKey : kNightKey, false, false));
    for (const EnvironmentField& field : kEnvironmentFields)
        environment->set_member(field.name, fieldValue(field, settings));
    return held;
}

// A song as its id and name. Only the id matters on the way back, where setPlaylistSettings looks
// the song up again in the music collection.
gameswf::as_value songValue(const TrackSettings::MusicEntry& song)
{
    gameswf::as_object* entry = newMenuObject();
    if (entry == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(entry);
    entry->set_member("id", gameswf::as_value(static_cast<int>(song.id)));
    entry->set_member("name", gameswf::as_value(std::string(song.name.getData())));
    return held;
}

// Sends the whole music collection as "fullList" and the track's own choice as "currentList", both
// made of the same song objects, so the menus can match them by id. The flags and the type list
// complete the page.
gameswf::as_value buildPlaylist(const TrackSettings& settings)
{
    gameswf::as_object* playlist = newMenuObject();
    gameswf::as_array* full = newMenuArray();
    gameswf::as_array* current = newMenuArray();
    if (playlist == nullptr || full == nullptr || current == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(playlist);
    const gameswf::as_value heldFull(full);
    const gameswf::as_value heldCurrent(current);
    for (const TrackSettings::MusicList::Node* node = settings.getMusicEntries().getHead(); node != nullptr;
         node = node->m_next)
        full->push(songValue(node->m_value));
    const kz::DynamicArray<TrackSettings::MusicEntry*>& songs = settings.getPlaylist();
    // Null slots in the playlist are skipped, so "currentList" can be shorter than getCount().
    for (int i = 0; i < songs.getCount(); ++i)
        if (songs[i] != nullptr)
            current->push(songValue(*songs[i]));
    playlist->set_member("fullList", heldFull);
    playlist->set_member("currentList", heldCurrent);
    playlist->set_member("musicOn", gameswf::as_value(settings.getMusicOn() != 0));
    playlist->set_member("shuffleOn", gameswf::as_value(settings.getShuffleOn() != 0));
    std::vector<MenuOptionEntry> types;
    // The key of each entry is the type number itself, so the selected key can be stored directly
    // once its range is checked.
    for (int32_t type = 0; type < kPlaylistTypeCount; ++type)
        types.push_back({type, TrackSettings::getPlaylistTypeName(type)});
    playlist->set_member("playlistType", makeMenuOptionList(types, settings.getPlaylistType(), false, false));
    return held;
}

// The renderer takes the settings now and relights the environment on the next frame.
void showEnvironment(Track& track, bool refreshFirst)
{
    TrackRenderer* renderer = track.getRenderer();
    // Without a renderer there is nothing to show, but the settings the caller has already stored
    // remain.
    if (renderer == nullptr)
        return;
    // Both calls are made exactly once in either case and only their order changes. The weather
    // preset is the one caller that asks for the refresh first; time presets, longitude and the
    // custom pages apply the settings and then request it.
    if (refreshFirst)
        renderer->requestEnvironmentRefresh();
    renderer->applyTrackEnvironment();
    if (!refreshFirst)
        renderer->requestEnvironmentRefresh();
}

// The choice of a list the menus sent back; false, with a warning, for one that names no item.
bool chosenKey(const gameswf::as_value& list, const char* what, int32_t& key)
{
    // The key may be used only after true. The callers give it a start value of their own, yet
    // they act on it only inside the successful branch.
    if (getSelectedOptionId(list, key))
        return true;
    KZ_LOG_WARNING("The %s list names no item; nothing changed\n", what);
    return false;
}

// ---- Direct function ----

void getTrackSettings(const gameswf::fn_call& call)
{
    Track* track = environmentTrack();
    gameswf::as_object* result = newMenuObject();
    // Returning here leaves call.result as it was, so the menus get no settings object at all
    // rather than a partly filled one.
    if (track == nullptr || result == nullptr)
        return;
    const gameswf::as_value held(result);
    const TrackSettings& settings = track->getSettings();
    result->set_member("gameMode", buildGameModePage(*track));
    result->set_member("environment", buildEnvironment(settings));
    result->set_member("playlist", buildPlaylist(settings));
    *call.result = held;
}

// ---- Delayed functions ----

// A preset of the list's choice applied; the weather's refresh comes before the renderer takes it.
void applyChosenPreset(const MenuCallArguments& call, bool weather)
{
    // Shared by the two preset functions. It pops the list, finds the chosen preset id, applies
    // that preset to the settings and has the renderer show it. A list without a choice ends the
    // call before any setting is touched.
    MenuArgumentStack arguments(call);
    Track* track = environmentTrack();
    int32_t id = 0;
    if (track == nullptr || !chosenKey(arguments.pop(), weather ? "weather" : "time-of-day", id))
        return;
    // The preset's values over hand-made ones: the list still says they were hand-made.
    TrackSettings& settings = track->getSettings();
    if (weather) {
        // Read before the preset is applied and written back afterwards, so the flag ends as it
        // began whatever applying the preset does to it. The time-of-day branch follows the same
        // three steps.
        const uint8_t custom = settings.isWeatherCustom();
        settings.applyWeatherPreset(static_cast<uint16_t>(id));
        settings.setWeatherCustom(custom);
    } else {
        const uint8_t custom = settings.isTimeOfDayCustom();
        settings.applyTimeOfDayPreset(static_cast<uint16_t>(id));
        settings.setTimeOfDayCustom(custom);
    }
    // The weather argument doubles as refreshFirst, so true requests the refresh before the
    // settings are applied.
    showEnvironment(*track, weather);
}

void setEnvironmentTimeOfDay(const MenuCallArguments& call)
{
    applyChosenPreset(call, false);
}

void setEnvironmentWeatherCondition(const MenuCallArguments& call)
{
    applyChosenPreset(call, true);
}

void setEnvironmentLongitude(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    Track* track = environmentTrack();
    if (track == nullptr)
        return;
    // Longitude is stored alone. Unlike the custom time page, which also carries it, this function
    // does not mark the time of day as custom.
    storeField(kLongitudeField, track->getSettings(), arguments.pop());
    showEnvironment(*track, false);
}

// A hand-made time or weather page stored whole and marked custom; the time page's day item
// sets the day flag first.
void storeCustomPage(const MenuCallArguments& call, bool weather)
{
    MenuArgumentStack arguments(call);
    const gameswf::as_value page = arguments.pop();
    Track* track = environmentTrack();
    if (track == nullptr)
        return;
    TrackSettings& settings = track->getSettings();
    if (weather) {
        settings.setWeatherCustom(1);
        storeFields(settings, page, kCustomWeatherFields, std::size(kCustomWeatherFields));
    } else {
        settings.setTimeOfDayCustom(1);
        // The start value only initialises the variable. If the page's list names no item, setDay
        // is not called and the track keeps its flag, while the other fields of the page are still
        // stored. A chosen night, key 1, becomes setDay(0).
        int32_t time = kDayKey;
        if (chosenKey(menuMember(page, "time"), "day and night", time))
            settings.setDay(time == kDayKey ? 1 : 0);
        storeFields(settings, page, kCustomTimeFields, std::size(kCustomTimeFields));
    }
    showEnvironment(*track, false);
}

void setEnvironmentCustomTimeSettings(const MenuCallArguments& call)
{
    storeCustomPage(call, false);
}

void setEnvironmentCustomWeatherSettings(const MenuCallArguments& call)
{
    storeCustomPage(call, true);
}

// Replaces the track's music settings with the page's. Nothing here concerns the environment, so
// showEnvironment is not called as in the other delayed functions.
void setPlaylistSettings(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const gameswf::as_value page = arguments.pop();
    Track* track = environmentTrack();
    if (track == nullptr)
        return;
    TrackSettings& settings = track->getSettings();
    settings.setMusicOn(menuMember(page, "musicOn").to_bool() ? 1 : 0);
    settings.setShuffleOn(menuMember(page, "shuffleOn").to_bool() ? 1 : 0);
    kz::DynamicArray<TrackSettings::MusicEntry*> songs(2);
    // The new playlist is built from nothing in the order of the page. A song listed twice is
    // added twice, and an empty list leaves songs empty, which setPlaylist then stores.
    if (const gameswf::as_array* array = menuArray(menuMember(page, "currentList"))) {
        for (int i = 0; i < array->size(); ++i) {
            // The playlist holds pointers to music entries, so an id has to be resolved through
            // findMusicEntry before it can be added. The name in the page is not read.
            const int32_t id = menuInteger(menuMember(array->at(i), "id"));
            if (TrackSettings::MusicEntry* song = settings.findMusicEntry(id))
                songs.pushBack(song);
            else
                KZ_LOG_WARNING("Playlist song %d is not in the music collection; left out\n", static_cast<int>(id));
        }
    }
    settings.setPlaylist(songs);
    int32_t type = 0;
    // Two separate checks: the list must name an item, and that item must be a type from 0 to 2.
    // Failing either one keeps the stored type and logs a warning.
    if (chosenKey(menuMember(page, "playlistType"), "playlist type", type)) {
        if (type >= 0 && type < kPlaylistTypeCount)
            settings.setPlaylistType(type);
        else
            KZ_LOG_WARNING("Playlist type %d is none of the three; kept\n", static_cast<int>(type));
    }
}

} // namespace editor_ui_environment

namespace eue = editor_ui_environment;

// Functions the menus call directly and that answer through call.result. The delayed table below
// holds those that change or save the track and return nothing.
const MenuNativeBinding kEditorEnvironmentNatives[] = {
    {"getTrackSettings", eue::getTrackSettings},
};
const uint32_t kEditorEnvironmentNativeCount = static_cast<uint32_t>(std::size(kEditorEnvironmentNatives));

// Pairs each menu name with its handler. The two without the eue prefix are defined outside this
// namespace: setGameModeSettings with the game-mode page and saveEnvironmentSettings with the
// export.
const MenuDelayedBinding kEditorEnvironmentDelayed[] = {
    {"setGameModeSettings", setGameModeSettings},
    {"setEnvironmentTimeOfDay", eue::setEnvironmentTimeOfDay},
    {"setEnvironmentLongitude", eue::setEnvironmentLongitude},
    {"setEnvironmentWeatherCondition", eue::setEnvironmentWeatherCondition},
    {"setEnvironmentCustomTimeSettings", eue::setEnvironmentCustomTimeSettings},
    {"setEnvironmentCustomWeatherSettings", eue::setEnvironmentCustomWeatherSettings},
    {"setPlaylistSettings", eue::setPlaylistSettings},
    {"saveEnvironmentSettings", saveEnvironmentSettings},
};
// Computed from the array, so adding or removing a row cannot leave the count behind.
const uint32_t kEditorEnvironmentDelayedCount = static_cast<uint32_t>(std::size(kEditorEnvironmentDelayed));
