// The content screens' menu functions: track, event and bike descriptions, lock queries, the
// career and multiplayer track lists with their orderings, worlds and the editor's tips.

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/content/tDLCHandler.h"
#include "Source/content/tEditorTips.h"
#include "Source/content/tEventInfo.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/content/tWorldInfo.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/sharing/tUGCDataLoader.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzProfileSettings.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace {

// The orders a script can ask for. Career order follows the sorted events and the tracks inside
// each; a number that is none of the three, such as 1, leaves the order the track manager gives.
constexpr int32_t kCareerOrder = 3;
constexpr int32_t kSortByName = 0;
constexpr int32_t kSortByDifficulty = 2;
// These type numbers are compared with or looked up by a track's mode. Skill game and endurance
// tracks are kept out of the career list, and the supercross number selects the multiplayer
// tracks.
constexpr int32_t kSkillGameType = 3;
constexpr int32_t kEnduranceType = 4;
constexpr int32_t kSupercrossType = 2;
// First id outside the career and multiplayer lists: track 999 can be listed, track 1000 cannot.
constexpr uint16_t kFirstNonCareerId = 1000;
// The largest 16-bit id, used by getBikeInfos to mean "no particular track".
constexpr uint16_t kAllBikes = 65535;
// Compared with an event's type, not with its licence level.
constexpr int32_t kLicenceEvent = 1;
// The highest licence level that isListedForLicence tells apart; a player at or above it sees a
// different set of events.
constexpr uint8_t kTopLicence = 5;
// Event 101 is shown under the name of event 14.
constexpr uint16_t kRenamedEvent = 101;
constexpr uint16_t kRenamedEventSource = 14;
// The bikes the local multiplayer lobby offers.
constexpr uint16_t kLocalMPBikes[] = {2, 3, 4};

// Null before the game object exists or while it has no track manager, so callers test the result
// before they use it.
TrackInfoManager* tracks()
{
    return GameBase::getInstance() != nullptr ? GameBase::getInstance()->m_pTrackInfoManager : nullptr;
}

BikeInfoManager* bikes()
{
    return GameBase::getInstance() != nullptr ? GameBase::getInstance()->m_pBikeInfoManager : nullptr;
}

// The format must take exactly one unsigned number. The width in it is a minimum:
// "TRACK_PRAISE_%02u" gives "TRACK_PRAISE_07" for 7 and "TRACK_PRAISE_123" for 123. A key longer
// than 63 characters would be cut by snprintf and so name another text.
std::string localizedId(const char* format, unsigned id)
{
    char key[64];
    std::snprintf(key, sizeof(key), format, id);
    return GameModeRace::localize(key).getData();
}

void set(gameswf::as_object& object, const char* name, const gameswf::as_value& value)
{
    object.set_member(name, value);
}

gameswf::as_value text(const std::string& value)
{
    return gameswf::as_value(value);
}

// Name order with letters folded to lower case byte by byte, as the C locale folds them.
bool nameLess(const TrackInfo* a, const TrackInfo* b)
{
    // Read as unsigned so that bytes from 128 up, as in UTF-8 letters outside ASCII, sort after
    // the ASCII letters. As signed characters they would be negative and sort first.
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a->name.getData());
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b->name.getData());
    for (;; ++x, ++y) {
        const int fx = (*x >= 'A' && *x <= 'Z') ? *x + ('a' - 'A') : *x;
        const int fy = (*y >= 'A' && *y <= 'Z') ? *y + ('a' - 'A') : *y;
        // Decides at the first difference or at the common end. For "Ab" and "abc" the first two
        // letters match and then 0 meets 'c', so the shorter name comes first. Names that are
        // equal after folding give false in both directions, which std::sort requires.
        if (fx != fy || fx == 0)
            return fx < fy;
    }
}

bool difficultyThenNameLess(const TrackInfo* a, const TrackInfo* b)
{
    // The name only breaks ties, so tracks of equal difficulty are listed alphabetically.
    if (a->difficulty != b->difficulty)
        return a->difficulty < b->difficulty;
    return nameLess(a, b);
}

// A mode other than name or difficulty leaves the list as it came; getMPTrackInfos relies on this
// for its default. std::sort is not stable, so entries that compare equal may change places.
void sortTracks(std::vector<TrackInfo*>& list, int32_t mode)
{
    if (mode == kSortByName)
        std::sort(list.begin(), list.end(), nameLess);
    else if (mode == kSortByDifficulty)
        std::sort(list.begin(), list.end(), difficultyThenNameLess);
}

// An empty vector gives an empty array, so a script can loop over the result without a special
// case. Undefined comes back only when the menu array cannot be created.
gameswf::as_value arrayOf(const std::vector<gameswf::as_object*>& objects)
{
    gameswf::as_array* array = newMenuArray();
    if (array == nullptr)
        return gameswf::as_value();
    for (gameswf::as_object* object : objects)
        array->push(gameswf::as_value(object));
    return gameswf::as_value(array);
}

} // namespace

// The name is taken from the track description, while createMPTrackInfoObject looks it up among
// the localised texts. An event id of 0 means the track belongs to no event, and the event name is
// then empty.
void fillTrackInfoObject(gameswf::as_object& object, const TrackInfo& track)
{
    set(object, "name", text(track.name.getData()));
    set(object, "desc", text(localizedId("TRACK_DESCRIPTION_%02u", track.id)));
    set(object, "id", gameswf::as_value(static_cast<int>(track.id)));
    set(object, "type", gameswf::as_value(static_cast<int>(track.mode)));
    set(object, "licenseNeeded", gameswf::as_value(static_cast<int>(track.licence)));
    set(object, "difficulty", gameswf::as_value(static_cast<int>(track.difficulty)));
    set(object, "packId", gameswf::as_value(static_cast<int>(track.pack)));
    set(object, "x", gameswf::as_value(static_cast<int>(track.x)));
    set(object, "y", gameswf::as_value(static_cast<int>(track.y)));
    set(object, "eventID", gameswf::as_value(static_cast<int>(track.eventId)));
    set(object, "eventName", text(track.eventId != 0 ? localizedId("EVENT_NAME_XLAST_%02u", track.eventId) : ""));
}

void fillEventInfoObject(gameswf::as_object& object, const EventInfo& event)
{
    KZ_LOG_INFO("Dorrik eventid %d\n", static_cast<int>(event.id));
    // Only the name uses the replaced id: event 101 gets the text of "EVENT_NAME_XLAST_14", while
    // its "id" and the medal queries below keep 101.
    const uint16_t nameId = event.id == kRenamedEvent ? kRenamedEventSource : event.id;
    set(object, "name", text(localizedId("EVENT_NAME_XLAST_%02u", nameId)));
    set(object, "id", gameswf::as_value(static_cast<int>(event.id)));
    set(object, "showButtonInfo", gameswf::as_value(event.showButtonInfo != 0));
    set(object, "wx", gameswf::as_value(static_cast<int>(event.worldX)));
    set(object, "wy", gameswf::as_value(static_cast<int>(event.worldY)));
    set(object, "medalsNeeded", gameswf::as_value(static_cast<int>(event.medalsToUnlock)));
    set(object, "licenseNeeded", gameswf::as_value(static_cast<int>(event.licence)));
    set(object, "type", gameswf::as_value(static_cast<int>(event.type)));
    set(object, "part", gameswf::as_value(static_cast<int>(event.part)));
    // Filled only when medal data exists; otherwise the script gets the contents this object was
    // constructed with.
    MedalManager::EventProgress progress;
    const MedalManager* medals = PlayerProfileData::gameMedals();
    if (medals != nullptr)
        medals->getEventProgress(event.id, progress);
    set(object, "currentMedal", gameswf::as_value(static_cast<int>(progress.lowest)));
    gameswf::as_array* trackMedals = newMenuArray();
    // Bounded by the reported count and by the size of the medal array, so a larger count cannot
    // lead past its end. The null test belongs to the condition because the array may not have
    // been created.
    for (int32_t i = 0; trackMedals != nullptr && i < progress.medalCount && i < MedalManager::kMaxProgressMedals; ++i)
        trackMedals->push(gameswf::as_value(static_cast<int>(progress.medals[i])));
    set(object, "trackMedals", gameswf::as_value(trackMedals));
    set(object, "progress", gameswf::as_value(static_cast<int>(progress.percent)));
    set(object, "newContent", gameswf::as_value(medals != nullptr && medals->hasNewTracks(event.id)));
}

// Sets "unlockString" for locked bikes only, so a script has to look at "locked" before it reads
// the string.
void fillBikeInfoObject(gameswf::as_object& object, const BikeInfo& bike)
{
    const BikeInfoManager* manager = bikes();
    // State 0 means not locked. It is also used when there is no bike manager, unlike
    // bikeLockState, which reports 3 in that case.
    const int32_t locked = manager != nullptr ? manager->getBikeLockState(bike.m_id) : 0;
    set(object, "id", gameswf::as_value(static_cast<int>(bike.m_id)));
    // The description holds the name localised when the bike list was read.
    set(object, "name", text(bike.m_name.getData()));
    set(object, "license", gameswf::as_value(static_cast<int>(bike.m_licence)));
    set(object, "locked", gameswf::as_value(static_cast<int>(locked)));
    if (locked != 0) {
        std::string unlock = GameModeRace::localize("GARAGE_LOCKED_BIKE_UNLOCK_INFO").getData();
        const std::string licence = localizedId("LICENSE_NAME_%02u", bike.m_licence);
        const std::string marker = "%LICENSE%";
        // The search goes on behind the inserted name, so a licence name that itself contained the
        // marker could not keep the loop running. With the marker at 6 and a name of 3 bytes, the
        // next search starts at 9.
        for (size_t at = unlock.find(marker); at != std::string::npos; at = unlock.find(marker, at + licence.size()))
            unlock.replace(at, marker.size(), licence);
        set(object, "unlockString", text(unlock));
    }
    set(object, "topSpeed", gameswf::as_value(static_cast<int>(bike.m_topSpeed)));
    set(object, "acceleration", gameswf::as_value(static_cast<int>(bike.m_acceleration)));
    set(object, "agility", gameswf::as_value(static_cast<int>(bike.m_agility)));
    set(object, "difficulty", gameswf::as_value(static_cast<int>(bike.m_difficulty)));
    set(object, "icon", text(bike.m_icon.getData()));
}

void fillEditorTipObject(gameswf::as_object& object, uint32_t tip)
{
    // The tip number and the id in the text keys are different things: idOf translates one into
    // the other. An id of 7 then gives "EDITOR_TIP_TITLE_007".
    const unsigned id = EditorTips::idOf(tip);
    set(object, "title", text(localizedId("EDITOR_TIP_TITLE_%03u", id)));
    set(object, "text", text(localizedId("EDITOR_TIP_TEXT_%03u", id)));
}

// Null for a null track and also when no menu object can be made, so callers have one case to
// handle. This is a shorter description than fillTrackInfoObject gives, without event, licence or
// map position.
gameswf::as_object* createMPTrackInfoObject(const TrackInfo* track)
{
    gameswf::as_object* object = track != nullptr ? newMenuObject() : nullptr;
    if (object == nullptr)
        return nullptr;
    set(*object, "id", gameswf::as_value(static_cast<int>(track->id)));
    set(*object, "name", text(localizedId("TRACK_NAME_XLAST_%02u", track->id)));
    set(*object, "desc", text(localizedId("TRACK_DESCRIPTION_%02u", track->id)));
    set(*object, "type", gameswf::as_value(static_cast<int>(track->mode)));
    set(*object, "difficulty", gameswf::as_value(static_cast<int>(track->difficulty)));
    set(*object, "isuser", gameswf::as_value(0));
    return object;
}

// A missing track manager and an id without a description both end as a null track, which
// createMPTrackInfoObject answers with null.
gameswf::as_object* createMPTrackInfoObjectById(uint16_t trackId)
{
    return createMPTrackInfoObject(tracks() != nullptr ? tracks()->getTrackInfo(trackId) : nullptr);
}

namespace {

// A new menu object filled from one description; null without the menu player.
template <typename Description>
gameswf::as_object* filledObject(const Description& description,
                                 void (*fill)(gameswf::as_object&, const Description&))
{
    gameswf::as_object* object = newMenuObject();
    if (object != nullptr)
        fill(*object, description);
    return object;
}

gameswf::as_object* trackObject(const TrackInfo& track)
{
    return filledObject(track, fillTrackInfoObject);
}

gameswf::as_object* eventObject(const EventInfo& event)
{
    return filledObject(event, fillEventInfoObject);
}

gameswf::as_object* bikeObject(const BikeInfo& bike)
{
    return filledObject(bike, fillBikeInfoObject);
}

void getTrackInfo(const gameswf::fn_call& call)
{
    // The script's number is cut to 16 bits before the lookup, so 65537 would ask for track 1.
    const TrackInfo* track =
        tracks() != nullptr ? tracks()->getTrackInfo(static_cast<uint16_t>(menuInteger(call.arg(0), 0))) : nullptr;
    // An unknown id leaves the call's result as it was; no empty object is returned, as
    // getBikeInfo would do.
    if (track != nullptr)
        call.result->set_object(trackObject(*track));
}

void getTrackInfos(const gameswf::fn_call& call)
{
    std::vector<gameswf::as_object*> objects;
    const uint16_t eventId = static_cast<uint16_t>(menuInteger(call.arg(0), 0));
    const EventInfo* event = tracks() != nullptr ? tracks()->getEventInfo(eventId) : nullptr;
    const MedalManager* medals = PlayerProfileData::gameMedals();
    // A found event implies that the track manager exists, so it is used without another test
    // inside the loop.
    for (int32_t i = 0; event != nullptr && i < event->tracks.getCount(); ++i) {
        const TrackInfo* track = tracks()->getTrackInfo(event->tracks[i].id);
        gameswf::as_object* object = track != nullptr ? trackObject(*track) : nullptr;
        // Skipping does not disturb the numbering: i stays the position in the event's own track
        // list, which is what isEventTrackNew is asked with. An index into the finished list would
        // be wrong after the first skipped track.
        if (object == nullptr)
            continue;
        set(*object, "newContent", gameswf::as_value(medals != nullptr && medals->isEventTrackNew(eventId, i)));
        objects.push_back(object);
    }
    *call.result = arrayOf(objects);
}

// A career track has an id below 1000, belongs to an event, is no tutorial and is neither a skill
// game nor an endurance track. Supercross tracks pass if they meet the rest, so they can appear in
// the career and multiplayer lists alike.
bool isCareerTrack(const TrackInfo& track)
{
    return track.id < kFirstNonCareerId && track.tutorialId == 0 && track.mode != kSkillGameType &&
           track.mode != kEnduranceType && track.eventId != 0;
}

void getCareerTrackInfos(const gameswf::fn_call& call)
{
    const int32_t mode = menuInteger(call.arg(0), kCareerOrder);
    std::vector<TrackInfo*> list;
    if (TrackInfoManager* manager = tracks()) {
        // Career order comes from walking the events, not from a comparison of tracks. A track
        // that two events name therefore appears twice, and ids without a description are left
        // out.
        if (mode == kCareerOrder) {
            kz::DynamicArray<EventInfo*> events;
            manager->getSortedEventInfos(events);
            for (int32_t e = 0; e < events.getCount(); ++e)
                for (int32_t t = 0; t < events[e]->tracks.getCount(); ++t)
                    if (TrackInfo* track = manager->getTrackInfo(events[e]->tracks[t].id))
                        list.push_back(track);
        } else {
            kz::DynamicArray<TrackInfo*> sorted;
            manager->getSortedInfos(sorted);
            // Copied into a vector of its own, so sorting rearranges only this list. Mode 1, for
            // instance, matches no comparison and keeps the order of getSortedInfos.
            list.assign(sorted.getData(), sorted.getData() + sorted.getCount());
            sortTracks(list, mode);
        }
    }
    // Filtering comes last so that one rule serves both ways of building the list.
    std::vector<gameswf::as_object*> objects;
    for (const TrackInfo* track : list)
        if (isCareerTrack(*track))
            objects.push_back(trackObject(*track));
    *call.result = arrayOf(objects);
}

// Lists the supercross tracks with the id and tutorial limits of the career list, but does not ask
// for an event. Career order, the default, has no event walk here: it keeps the order in which the
// manager returned the tracks.
void getMPTrackInfos(const gameswf::fn_call& call)
{
    const int32_t mode = menuInteger(call.arg(0), kCareerOrder);
    std::vector<TrackInfo*> list;
    if (TrackInfoManager* manager = tracks()) {
        kz::DynamicArray<TrackInfo*> ofMode;
        manager->getTrackInfosForMode(ofMode, kSupercrossType);
        for (int32_t i = 0; i < ofMode.getCount(); ++i)
            if (ofMode[i]->id < kFirstNonCareerId && ofMode[i]->tutorialId == 0)
                list.push_back(ofMode[i]);
    }
    sortTracks(list, mode);
    std::vector<gameswf::as_object*> objects;
    for (const TrackInfo* track : list)
        objects.push_back(trackObject(*track));
    *call.result = arrayOf(objects);
}

void getEventInfo(const gameswf::fn_call& call)
{
    const EventInfo* event =
        tracks() != nullptr ? tracks()->getEventInfo(static_cast<uint16_t>(menuInteger(call.arg(0), 0))) : nullptr;
    if (event != nullptr)
        call.result->set_object(eventObject(*event));
}

// Below the top licence, events that need level 5 are hidden unless they are licence events. At
// the top it turns round: everything is listed except the licence event of level 5. A player at
// level 4 thus sees that licence event but no other level 5 event, and at level 5 the reverse
// holds.
bool isListedForLicence(const EventInfo& event, int32_t licence)
{
    if (licence >= kTopLicence)
        return !(event.type == kLicenceEvent && event.licence == kTopLicence);
    return event.type == kLicenceEvent || event.licence < kTopLicence;
}

void getEventInfos(const gameswf::fn_call& call)
{
    const int32_t world = menuInteger(call.arg(0), 0);
    const bool excludeLicenceEvents = call.arg(1).to_bool();
    const int32_t part = menuInteger(call.arg(2), 0);
    const MedalManager* medals = PlayerProfileData::gameMedals();
    // Without medal data the player counts as having no licence, so the list is the one for
    // players below the top.
    const int32_t licence = medals != nullptr ? medals->getLicenseLevel() : 0;
    std::vector<gameswf::as_object*> objects;
    if (TrackInfoManager* manager = tracks()) {
        kz::DynamicArray<EventInfo*> events;
        manager->getSortedEventInfos(events);
        for (int32_t i = 0; i < events.getCount(); ++i) {
            const EventInfo& event = *events[i];
            // For world and part, -1 means no restriction. The two are tested separately, so a
            // script can ask for one part across the worlds.
            if ((world != -1 && world != event.world) || (part != -1 && part != event.part) ||
                (excludeLicenceEvents && event.type == kLicenceEvent) || !isListedForLicence(event, licence))
                continue;
            objects.push_back(eventObject(event));
        }
    }
    *call.result = arrayOf(objects);
}

void getBikeInfo(const gameswf::fn_call& call)
{
    const BikeInfo* bike =
        bikes() != nullptr ? bikes()->getBikeInfo(static_cast<uint16_t>(menuInteger(call.arg(0), 0))) : nullptr;
    // The result is set even for an unknown bike, then to an object without members, so a script
    // can read fields from it and find them undefined.
    call.result->set_object(bike != nullptr ? bikeObject(*bike) : newMenuObject());
}

// Gives the full sorted list when no particular track is asked for or when the second argument is
// true; the track id is then not looked up at all. Otherwise it gives the bikes the track lists,
// in the track's own order.
void getBikeInfos(const gameswf::fn_call& call)
{
    const int32_t trackId = menuInteger(call.arg(0), kAllBikes);
    const bool allBikes = call.arg(1).to_bool();
    KZ_LOG_INFO("Bike infos for track %d (%d)\n", static_cast<int>(trackId), allBikes ? 1 : 0);
    std::vector<gameswf::as_object*> objects;
    BikeInfoManager* manager = bikes();
    // The id is compared before it is cut to 16 bits, so only 65535 itself selects the full list
    // by number.
    if (manager != nullptr && (trackId == kAllBikes || allBikes)) {
        kz::DynamicArray<BikeInfo*> sorted;
        manager->getSortedBikeInfos(sorted);
        for (int32_t i = 0; i < sorted.getCount(); ++i)
            objects.push_back(bikeObject(*sorted[i]));
    } else if (manager != nullptr) {
        const TrackInfo* track = tracks() != nullptr ? tracks()->getTrackInfo(static_cast<uint16_t>(trackId)) : nullptr;
        if (track == nullptr) {
            KZ_LOG_FATAL("Invalid track id %u -- missing track info\n", static_cast<unsigned>(trackId));
        } else {
            // A listed id without a bike description is skipped.
            for (int32_t i = 0; i < track->bikes.getCount(); ++i)
                if (const BikeInfo* bike = manager->getBikeInfo(track->bikes[i]))
                    objects.push_back(bikeObject(*bike));
        }
    }
    *call.result = arrayOf(objects);
}

// The lobby gets id, name and icon only, in the order of kLocalMPBikes. The lock state is not
// included, so a locked bike is offered like the others.
void getLocalMPBikes(const gameswf::fn_call& call)
{
    std::vector<gameswf::as_object*> objects;
    for (uint16_t id : kLocalMPBikes) {
        const BikeInfo* bike = bikes() != nullptr ? bikes()->getBikeInfo(id) : nullptr;
        gameswf::as_object* object = bike != nullptr ? newMenuObject() : nullptr;
        if (object == nullptr)
            continue;
        set(*object, "id", gameswf::as_value(static_cast<int>(bike->m_id)));
        set(*object, "name", text(bike->m_name.getData()));
        set(*object, "icon", text(bike->m_icon.getData()));
        objects.push_back(object);
    }
    *call.result = arrayOf(objects);
}

// State 3 when there is no bike manager: a value other than 0, so the bike counts as locked and
// not as free.
int32_t bikeLockState(uint16_t id)
{
    return bikes() != nullptr ? bikes()->getBikeLockState(id) : 3;
}

// The result is the lock state as a number, not a boolean: 0 means not locked, and other values
// tell the states apart.
void isBikeLocked(const gameswf::fn_call& call)
{
    call.result->set_number(static_cast<float>(bikeLockState(static_cast<uint16_t>(menuInteger(call.arg(0), 0)))));
}

void getBikeLockStatus(const gameswf::fn_call& call)
{
    call.result->set_number(static_cast<float>(bikeLockState(static_cast<uint8_t>(menuInteger(call.arg(0), 0)))));
}

// Without medal data the event is reported as MissingOrUnfinished, so a missing profile does not
// open events. The result is again a number and not a boolean.
void isEventLocked(const gameswf::fn_call& call)
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    const uint16_t eventId = static_cast<uint16_t>(menuInteger(call.arg(0), 0));
    call.result->set_number(
        static_cast<float>(medals != nullptr ? medals->isEventLockedById(eventId) : MedalManager::MissingOrUnfinished));
}

void isEventTrackLocked(const gameswf::fn_call& call)
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    const uint16_t eventId = static_cast<uint16_t>(menuInteger(call.arg(0), 0));
    const int32_t index = menuInteger(call.arg(1), 0);
    call.result->set_number(static_cast<float>(
        medals != nullptr ? medals->getEventTrackLockState(eventId, index) : MedalManager::MissingOrUnfinished));
}

// The writing side of the "newContent" flags that the track, event and world lists report. It
// needs medal data that can be changed, where the queries make do with const access.
void clearNewContent(const gameswf::fn_call& call)
{
    if (MedalManager* medals = PlayerProfileData::gameMedals())
        medals->markEventTracksSeen(static_cast<uint16_t>(menuInteger(call.arg(0), 0)));
}

// Whether some event of the world part, in any world, has tracks the player has not seen.
bool partHasNewContent(uint16_t part)
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    if (medals == nullptr || tracks() == nullptr)
        return false;
    kz::DynamicArray<EventInfo*> events;
    // Collected anew on each call, and getWorldInfos calls once for each world it lists, so the
    // cost grows with worlds times events.
    tracks()->getSortedEventInfos(events);
    for (const EventInfo* event : events) {
        if (event->part == part && medals->hasNewTracks(event->id))
            return true;
    }
    return false;
}

// The content handler's worlds: the two parts of the built-in world, then one world per content
// pack; the active one is the track's loaded world with its active part. Without the content
// handler no world is listed.
void getWorldInfos(const gameswf::fn_call& call)
{
    const GameBase* game = GameBase::getInstance();
    const DLCHandler* packs = game != nullptr ? game->m_pDLCHandler : nullptr;
    const Track* track = game != nullptr ? game->m_pTrack : nullptr;
    std::vector<gameswf::as_object*> objects;
    if (packs != nullptr) {
        kz::DynamicArray<WorldInfo> worlds;
        packs->getWorldInfos(worlds);
        for (const WorldInfo& world : worlds) {
            gameswf::as_object* object = newMenuObject();
            if (object == nullptr)
                continue;
            set(*object, "id", gameswf::as_value(static_cast<int>(world.world)));
            set(*object, "part", gameswf::as_value(static_cast<int>(world.flag)));
            set(*object, "name", text(world.name.getData()));
            set(*object, "newContent", gameswf::as_value(partHasNewContent(world.flag)));
            // The description's flag holds the part number. Both numbers have to match, because
            // the built-in world is listed once per part under one world number; comparing the
            // world alone would mark both entries active.
            const bool active =
                track != nullptr && track->getWorldNumber() == world.world && track->getActivePart() == world.flag;
            set(*object, "active", gameswf::as_value(active));
            objects.push_back(object);
        }
    }
    *call.result = arrayOf(objects);
}

void getActiveWorld(const gameswf::fn_call& call)
{
    // World 0 is reported while no track object exists.
    const Track* track = GameBase::getInstance() != nullptr ? GameBase::getInstance()->m_pTrack : nullptr;
    call.result->set_number(static_cast<float>(track != nullptr ? track->getWorldNumber() : 0));
}

// Whether the content handler offers the world with that part.
bool worldOffered(int32_t world, int32_t part)
{
    const GameBase* game = GameBase::getInstance();
    const DLCHandler* packs = game != nullptr ? game->m_pDLCHandler : nullptr;
    if (packs == nullptr)
        return false;
    kz::DynamicArray<WorldInfo> worlds;
    packs->getWorldInfos(worlds);
    return std::any_of(worlds.begin(), worlds.end(),
                       [&](const WorldInfo& info) { return info.world == world && info.flag == part; });
}

// The loaded world: only its active part changes. Another world: its building seeds go, the
// track is cleared, the world loads, the part becomes the active one and the world's base track
// loads. A world the content handler does not offer changes nothing: the loaded world stays.
void loadWorld(const MenuCallArguments& call)
{
    const int32_t world = menuInteger(call.get(0), 0);
    const int32_t part = menuInteger(call.get(1), 0);
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    // Checked before anything is touched, so a refused switch leaves the current world intact. The
    // part is checked too: an existing world with a part it does not offer is refused.
    if (track == nullptr || !worldOffered(world, part)) {
        KZ_LOG_WARNING("World switch to %d part %d refused: no such world\n", static_cast<int>(world),
                       static_cast<int>(part));
        return;
    }
    // Returning here keeps a change of part cheap and preserves the loaded track; going on would
    // clear and reload a world that is already there.
    if (world == track->getWorldNumber()) {
        track->setActivePart(part);
        return;
    }
    // The seeds are reset while the old track is still in place, before clearTrack. The steps
    // below depend on their order, so keep the clearing ahead of the load.
    if (BuildingSeedManager* seeds = track->getBuildingSeedManager())
        seeds->reset(true);
    track->clearTrack();
    track->loadDlcWorld(world);
    // Has to be recorded with the load: the next call compares against this number to decide
    // whether a reload is needed.
    track->setWorldNumber(world);
    track->setActivePart(part);
    // Without a track loader the world and part are still switched, but no base track follows.
    if (game->m_pTrackLoader != nullptr)
        game->m_pTrackLoader->loadBaseTrack(world);
}

// One text of the title-managed ticker for the main menu (row 0, on the main thread).
void getTickerMessage(const MenuCallArguments&)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pTMSHandler != nullptr)
        game->m_pTMSHandler->getTicker().sendRandomMessage();
}

void getTrackImage(const gameswf::fn_call& call)
{
    const int32_t id = menuInteger(call.arg(0), 0);
    // The lookup only confirms that the track exists; the description is not used. For an unknown
    // id the result stays unset, so the script gets no path to an image.
    if (tracks() == nullptr || tracks()->getTrackInfo(static_cast<uint16_t>(id)) == nullptr)
        return;
    char path[48];
    // The same 16-bit id as in the lookup is printed with at least three digits: track 7 gives
    // "images/tracks/Track007.png". The longest result, with five digits, has 28 characters and
    // fits the buffer.
    std::snprintf(path, sizeof(path), "images/tracks/Track%03d.png", static_cast<int>(static_cast<uint16_t>(id)));
    call.result->set_string(path);
}

void getTrackPraise(const gameswf::fn_call& call)
{
    const int32_t id = menuInteger(call.arg(0), 0);
    // An existence test as in getTrackImage, so that no text key is built for a track that is not
    // there.
    if (tracks() == nullptr || tracks()->getTrackInfo(static_cast<uint16_t>(id)) == nullptr)
        return;
    *call.result = text(localizedId("TRACK_PRAISE_%02u", static_cast<uint16_t>(id)));
}

// Tips of modes below this level are shown: 2 in the editor of kind 1, else 1.
int32_t tipLevel()
{
    const Editor* editor = GameBase::getInstance() != nullptr ? GameBase::getInstance()->m_pEditor : nullptr;
    // Level 2 lets modes 0 and 1 through, level 1 only mode 0.
    return editor != nullptr && editor->getEditorKind() == 1 ? 2 : 1;
}

// The editor's own option while an editor exists, else the active profile's; on without a
// profile, as the option's default is.
bool editorTipsOn()
{
    const GameBase* game = GameBase::getInstance();
    // The editor's own setting wins even when the profile holds another value; the stored option
    // is read only while there is no editor.
    if (game != nullptr && game->m_pEditor != nullptr)
        return game->m_pEditor->areTipsOn();
    kz::system::IProfileSettings* settings = ProfileStore::getSettings();
    kz::system::Profile* profile = ProfileStore::getCurrentProfile();
    if (settings == nullptr || profile == nullptr)
        return true;
    // A named variable is needed because readInt takes the key by its address.
    const uint32_t key = ProfileStore::keyOf("editorTipsOn");
    return settings->readInt(&key, profile) != 0;
}

void getEditorTip(const gameswf::fn_call& call)
{
    EditorTips* tips = GameBase::getInstance() != nullptr ? GameBase::getInstance()->m_pEditorTips : nullptr;
    uint32_t tip = 0;
    // The order matters: the option is tested before getRandomTip, so no tip is drawn while tips
    // are off. In each of these cases the result stays unset, which tells the script there is
    // nothing to show.
    if (tips == nullptr || !editorTipsOn() || !tips->getRandomTip(tipLevel(), tip))
        return;
    gameswf::as_object* object = newMenuObject();
    if (object == nullptr)
        return;
    fillEditorTipObject(*object, tip);
    call.result->set_object(object);
}

// Does not ask editorTipsOn, so the full list is available even when the player has switched the
// single tips off.
void getAllEditorTips(const gameswf::fn_call& call)
{
    std::vector<gameswf::as_object*> objects;
    const EditorTips* tips = GameBase::getInstance() != nullptr ? GameBase::getInstance()->m_pEditorTips : nullptr;
    // The count depends on the level, but getTip below receives only an index. The loop therefore
    // relies on the tips of the shown modes being numbered first, from 0 to count - 1.
    const int32_t count = tips != nullptr ? tips->countTips(tipLevel()) : 0;
    for (int32_t i = 0; i < count; ++i) {
        gameswf::as_object* object = newMenuObject();
        // Ends the loop instead of skipping one tip, since the failure comes from creating menu
        // objects and not from the tip. What was collected so far is still returned.
        if (object == nullptr)
            break;
        fillEditorTipObject(*object, tips->getTip(i));
        objects.push_back(object);
    }
    *call.result = arrayOf(objects);
}

// Whether the title-managed storage announces content the signed-in player has not seen.
void checkDownloadableContent(const gameswf::fn_call& call)
{
    const GameBase* game = GameBase::getInstance();
    kz::system::ProfileManager* manager = ProfileStore::getManager();
    // Evaluated from left to right: the null tests guard the calls after them, and the content
    // query is made only for a player who is online. The result is set in either case, to false
    // when a part is absent.
    const bool newer = game != nullptr && game->m_pTMSHandler != nullptr && manager != nullptr &&
                       manager->isProfileOnline() && game->m_pTMSHandler->isContentNewer(manager->getActiveProfile());
    call.result->set_bool(newer);
}

void getInstalledDLCs(const gameswf::fn_call& call)
{
    *call.result = arrayOf({});
}

// The track lists are gone: nothing they asked for is read any more.
void clearInfoQueries(const gameswf::fn_call&)
{
    const GameBase* game = GameBase::getInstance();
    // Reaches only the loader's queries; the user content state itself stays in place.
    if (game != nullptr && game->m_pUserContentState != nullptr)
        game->m_pUserContentState->getLoader().clearQueries();
}

} // namespace

// The names are matched character by character against kDirectMenuFunctionNames. A name misspelt
// here would not fail to build: its function would stay unused and the menus would get the
// fallback handler. The order of the entries does not matter, as the names differ.
const MenuNativeBinding kContentNatives[] = {
    {"getEventInfo", getEventInfo},
    {"getTrackInfo", getTrackInfo},
    {"getEventInfos", getEventInfos},
    {"getTrackInfos", getTrackInfos},
    {"getCareerTrackInfos", getCareerTrackInfos},
    {"getMPTrackInfos", getMPTrackInfos},
    {"getBikeLockStatus", getBikeLockStatus},
    {"getBikeInfos", getBikeInfos},
    {"getBikeInfo", getBikeInfo},
    {"isEventLocked", isEventLocked},
    {"isEventTrackLocked", isEventTrackLocked},
    {"isBikeLocked", isBikeLocked},
    {"getTrackImage", getTrackImage},
    {"getTrackPraise", getTrackPraise},
    {"clearInfoQueries", clearInfoQueries},
    {"clearNewContent", clearNewContent},
    {"getInstalledDLCs", getInstalledDLCs},
    {"getEditorTip", getEditorTip},
    {"getAllEditorTips", getAllEditorTips},
    {"checkDownloadableContent", checkDownloadableContent},
    {"getLocalMPBikes", getLocalMPBikes},
    {"getWorldInfos", getWorldInfos},
    {"getActiveWorld", getActiveWorld},
};
// The lookup loop stops at this count, as the array has no end marker.
const uint32_t kContentNativeCount = static_cast<uint32_t>(std::size(kContentNatives));

// These run later from the delayed queue and cannot return a value to the script. Loading a world
// and sending a ticker text both act on the game instead of answering a question, so they fit here
// and not among the natives above.
const MenuDelayedBinding kContentDelayed[] = {
    {"loadWorld", loadWorld},
    {"getTickerMessage", getTickerMessage},
};
const uint32_t kContentDelayedCount = static_cast<uint32_t>(std::size(kContentDelayed));
