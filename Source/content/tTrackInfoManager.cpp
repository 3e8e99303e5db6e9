// Track and event descriptions and the prize tables of the packs.

#include "Source/content/tTrackInfoManager.h"

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tContentXml.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzSort.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint16_t kDefaultMaxReplays = 10000;
// Ids from here on are not offered to multiplayer races.
constexpr uint16_t kFirstNonMultiplayerId = 1000;
// preloadTrack maps this id to the file track_empty.trk instead of a numbered one.
constexpr uint16_t kEmptyTrackId = 65535;

// In the order of TrackInfo::Limit, each pair being faults and milliseconds: silver allows 15
// faults and 90 seconds. Every track starts with these; a Limits element then overwrites all four
// pairs, not just the ones it names.
const TrackInfo::LimitPair kDefaultLimits[TrackInfo::LimitCount] = {{15, 90000}, {5, 60000}, {0, 50000}, {0, 50000}};

// Per limit slot: the keys of its faults and its time, each with its short form.
struct LimitKeys {
    const char* faults;
    const char* faultsShort;
    const char* time;
    const char* timeShort;
};
// The rows follow TrackInfo::Limit, because readLimits uses one index for both this table and the
// track's limits.
const LimitKeys kLimitKeys[TrackInfo::LimitCount] = {
    {"silver_faults", "p_silver", "silver", "s_silver"},
    {"gold_faults", "p_gold", "gold", "s_gold"},
    {"platinum_faults", "p_platinum", "platinum", "s_platinum"},
    {"ultimate_faults", "p_ultimate", "ultimate", "s_ultimate"},
};

// The long key wins when both are present. Faults pass through the same time parser as the times,
// so a change to that parser reaches the fault limits too.
int32_t limitOf(const kz::XMLNode& element, const char* key, const char* shortKey)
{
    const char* text = content::hasAttribute(element, key) ? content::textOf(element, key)
                                                           : content::textOf(element, shortKey);
    return GameUtils::parseTimeText(text);
}

// Position of the first equal name, or -1. Mode names are compared exactly, score names without
// regard to case.
int32_t indexOf(const char* text, const char* const* names, int count, bool ignoreCase)
{
    for (int i = 0; i < count; ++i) {
        if (ignoreCase ? content::equalsIgnoreCase(text, names[i]) : std::strcmp(text, names[i]) == 0)
            return i;
    }
    return -1;
}

// An unknown word gives 0, the "none" entry of the score tables, so a misspelt value is stored
// like an explicit "none" and no message is logged.
uint8_t nameIndexOf(const kz::XMLNode& element, const char* key, const char* const* names, int count)
{
    const int32_t index = indexOf(content::textOf(element, key), names, count, true);
    return static_cast<uint8_t>(index < 0 ? 0 : index);
}

// The platform presence of a mode's tracks: (type, parameter type).
void defaultPresence(int32_t mode, uint8_t& type, uint8_t& parameterType)
{
    // One row per mode, in the order of kModeNames. The mode indexes the table unchecked;
    // readTrack has refused unknown modes before it calls this.
    static const uint8_t kPresence[TrackInfoManager::kModeCount][2] = {{1, 0}, {2, 1}, {0, 0}, {3, 2}, {4, 3}};
    type = kPresence[mode][0];
    parameterType = kPresence[mode][1];
}

// Appends the numbers of a comma-separated list in their order, leaving out empty pieces: "1,,4"
// gives 1 and 4.
void readBikes(const char* text, kz::DynamicArray<uint8_t>& bikes)
{
    const std::string list(text);
    // After the last piece begin becomes size + 1, which ends the loop. For "0,3" begin runs 0, 2,
    // 4 against a size of 3; for an empty text it runs 0, 1 and nothing is added.
    for (size_t begin = 0; begin <= list.size();) {
        size_t end = list.find(',', begin);
        if (end == std::string::npos)
            end = list.size();
        if (end > begin)
            bikes.pushBack(static_cast<uint8_t>(kz::parseInt(list.substr(begin, end - begin).c_str())));
        begin = end + 1;
    }
}

void readLimits(const kz::XMLNode& element, TrackInfo& track)
{
    for (int i = 0; i < TrackInfo::LimitCount; ++i) {
        track.limits[i].faults = limitOf(element, kLimitKeys[i].faults, kLimitKeys[i].faultsShort);
        track.limits[i].time = limitOf(element, kLimitKeys[i].time, kLimitKeys[i].timeShort);
    }
}

// Score elements fill the two configurations in document order. A track with one score leaves the
// second configuration as readTrack prepared it.
void readSkillConfigs(const kz::XMLNode& element, TrackInfo& track)
{
    int next = 0;
    for (const kz::XMLNode* score = element.getFirstChild(); score != nullptr; score = element.getNextChild()) {
        if (score->getName() != "score")
            continue;
        // The record keeps two configurations; further ones have nowhere to go.
        if (next == 2) {
            KZ_LOG_WARNING("Track %d: more than two skill-game scores; the rest are ignored\n",
                           static_cast<int>(track.id));
            return;
        }
        SkillScoreConfig& config = track.scoreConfigs[next++];
        config.type = nameIndexOf(*score, "type", SkillScoreConfig::kTypeNames, SkillScoreConfig::kTypeCount);
        config.format = nameIndexOf(*score, "format", SkillScoreConfig::kFormatNames, SkillScoreConfig::kFormatCount);
        config.label = nameIndexOf(*score, "label", SkillScoreConfig::kLabelNames, SkillScoreConfig::kLabelCount);
        // Only "desc" gives 0; other text counts as ascending.
        config.ascending = content::equalsIgnoreCase(content::textOf(*score, "sorting"), "desc") ? 0 : 1;
        // Replaces the hidden mark that readTrack sets beforehand on skill-game tracks, so there
        // the mark survives only in a configuration that has no score element.
        config.hidden = static_cast<uint8_t>(content::intOf(*score, "lbhidden"));
    }
}

// The whole file with a terminating zero; false when it is missing or cannot be read whole.
bool readWholeFile(const kz::String& path, std::string& text)
{
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (files == nullptr || !files->fileExists(path, false))
        return false;
    std::unique_ptr<kz::file::File> file(files->openFile(path, kz::file::FILE_MODE_READ, false));
    if (file == nullptr)
        return false;
    // The string keeps a terminating zero behind these bytes, which sscanf in readCsv needs to
    // stop at the end of the file.
    text.resize(file->getSize());
    if (file->read(text.data(), static_cast<uint32_t>(text.size())) != text.size()) {
        KZ_LOG_ERROR("Could not read %s\n", path.getData());
        return false;
    }
    return true;
}

// Replaces the contents of out with the map's pointers, sorted ascending by key. The objects still
// belong to the map's owner; the caller gets only a list of them.
template <typename T, typename Key>
void sortedValues(const kz::BucketHashMap<uint16_t, T*>& map, kz::DynamicArray<T*>& out, Key key)
{
    out.clear();
    // The cast is needed just for the walk: the callback copies pointers and changes no entry.
    const_cast<kz::BucketHashMap<uint16_t, T*>&>(map).forEach([&out](const uint16_t&, T* value) { out.pushBack(value); });
    kz::sort(out.getData(), out.getCount(), [&key](T* a, T* b) { return key(a) < key(b); });
}

} // namespace

// The position of a name is the mode number kept in TrackInfo::mode. The rows of defaultPresence,
// the test for mode 3 in readTrack, the grouping of modes 0 and 1 and the look-up through
// GameModeSupport all depend on this order.
const char* const TrackInfoManager::kModeNames[kModeCount] = {"zorvan", "motocross", "supercross", "skillgame",
                                                              "endurance"};

TrackInfoManager::TrackInfoManager()
    : m_trackPrizes(4), m_trackInfos(128), m_leaderboardTrackInfos(128), m_eventInfos(16), m_prizes(2), m_mpPrizes(2)
{
    m_trackPrizes.setGrows(true);
    m_trackInfos.setGrows(true);
    m_leaderboardTrackInfos.setGrows(true);
    m_eventInfos.setGrows(true);
}

// m_trackInfos and m_eventInfos own their records. m_leaderboardTrackInfos holds the same
// TrackInfo pointers a second time, so deleting through it as well would free them twice.
TrackInfoManager::~TrackInfoManager()
{
    m_trackInfos.forEach([](const uint16_t&, TrackInfo* track) { delete track; });
    m_eventInfos.forEach([](const uint16_t&, EventInfo* event) { delete event; });
}

// Succeeds as soon as the document opens, even if single tracks are refused; the logged count
// covers only those that were kept. Track packs belong before the event packs, since readEvent
// writes the event id into tracks that exist already.
bool TrackInfoManager::addTrackPack(int32_t pack, const kz::String& path)
{
    KZ_LOG_INFO("Size of TrackInfo %d\n", static_cast<int>(sizeof(TrackInfo)));
    KZ_LOG_INFO("Size of EventInfo %d\n", static_cast<int>(sizeof(EventInfo)));
    std::unique_ptr<kz::XMLDocument> document = content::openDocument(path);
    if (document == nullptr)
        return false;
    const kz::XMLNode* root = document->getRoot();
    int read = 0;
    // The element itself remembers how far its walk has come, as getNextChild is told nothing
    // about the current child. A second walk over the same element inside the loop would upset
    // this one.
    for (const kz::XMLNode* element = root->getFirstChild(); element != nullptr; element = root->getNextChild()) {
        if (element->getName() == "Track" && readTrack(pack, *element))
            ++read;
    }
    KZ_LOG_INFO("Read %d tracks of pack %d from %s\n", read, static_cast<int>(pack), path.getData());
    return true;
}

// Fills a complete record first and enters it into the maps last, so a refused track leaves no
// trace in them. False means that the track was left out.
bool TrackInfoManager::readTrack(int32_t pack, const kz::XMLNode& element)
{
    const char* modeName = content::textOf(element, "mode");
    const int32_t mode = indexOf(modeName, kModeNames, kModeCount, false);
    if (mode < 0) {
        // One bad pack must not stop the game: this track alone is left out.
        KZ_LOG_ERROR("Invalid track type: %s\n", modeName);
        return false;
    }
    auto track = std::make_unique<TrackInfo>();
    track->id = static_cast<uint16_t>(content::intOf(element, "id"));
    track->mode = mode;
    track->pack = static_cast<uint8_t>(pack);
    // The file counts difficulties from 1, the record from 0: 5 in the file is stored as 4. A 0
    // becomes -1, the same as the field's default.
    track->difficulty = content::intOf(element, "difficulty") - 1;
    track->leaderboardId = static_cast<uint8_t>(content::intOf(element, "leaderboard_id"));
    track->contextId = static_cast<uint16_t>(content::intOf(element, "context_id"));
    track->tutorialId = static_cast<uint8_t>(content::intOf(element, "tutorial_id"));
    track->licence = static_cast<uint8_t>(content::intOf(element, "license"));
    // Kept as whole hundredths, with the rest cut off: 0.5 becomes 50. The byte has room for
    // factors below 2.56.
    track->factor = static_cast<uint8_t>(static_cast<int32_t>(kz::parseFloat(content::textOf(element, "factor")) * 100.0f));
    readBikes(content::textOf(element, "bikes"), track->bikes);
    track->medalsToUnlock = static_cast<uint16_t>(content::intOf(element, "unlockMedals"));
    track->x = static_cast<uint16_t>(content::intOf(element, "x"));
    track->y = static_cast<uint16_t>(content::intOf(element, "y"));
    // The test for presence keeps an explicit 0 apart from a missing attribute; only the latter
    // gives the default.
    track->maxReplays = content::hasAttribute(element, "maxReplays")
                            ? static_cast<uint16_t>(content::intOf(element, "maxReplays"))
                            : kDefaultMaxReplays;
    track->replaySizeMul = content::hasAttribute(element, "replaySizeMul")
                               ? static_cast<uint8_t>(content::intOf(element, "replaySizeMul"))
                               : 1;
    // presenceType decides for both values: a presenceParamType that stands alone is not read, and
    // the mode's pair is used.
    if (content::hasAttribute(element, "presenceType")) {
        track->presenceType = static_cast<uint8_t>(content::intOf(element, "presenceType"));
        track->presenceParamType = static_cast<uint8_t>(content::intOf(element, "presenceParamType"));
    } else {
        defaultPresence(mode, track->presenceType, track->presenceParamType);
    }
    // At least two digits, so id 7 asks for TRACK_NAME_XLAST_07. The prefix has 17 characters and
    // an id at most five digits, which with the final zero makes 23 of the 32 bytes.
    char nameId[32];
    std::snprintf(nameId, sizeof(nameId), "TRACK_NAME_XLAST_%02d", static_cast<int>(track->id));
    auto* localizer = kz::getService<kz::localization::Localizator>();
    // Without localisation (tools, tests) the id stands for its text.
    track->name = localizer != nullptr ? kz::localization::shownText(localizer, nameId) : kz::String(nameId);
    // The defaults have to be in place before the child elements are read, or they would overwrite
    // the track's own limits.
    for (int i = 0; i < TrackInfo::LimitCount; ++i)
        track->limits[i] = kDefaultLimits[i];
    // Mode 3 is "skillgame". Both configurations start hidden, and reading a score element sets
    // the mark anew from the file.
    if (mode == 3) {
        for (SkillScoreConfig& config : track->scoreConfigs)
            config.hidden = 1;
    }
    for (const kz::XMLNode* child = element.getFirstChild(); child != nullptr; child = element.getNextChild()) {
        if (child->getName() == "Limits") {
            readLimits(*child, *track);
        } else if (child->getName() == "TrackList") {
            // This walk keeps its place in the TrackList element, so the outer walk over the
            // track's children goes on undisturbed.
            for (const kz::XMLNode* entry = child->getFirstChild(); entry != nullptr; entry = child->getNextChild()) {
                if (entry->getName() == "Track")
                    track->trackList.pushBack(static_cast<uint16_t>(content::intOf(*entry, "id")));
            }
        } else if (child->getName() == "skillgameconfig") {
            readSkillConfigs(*child, *track);
        }
    }
    if (m_trackInfos.findValue(track->id) != nullptr) {
        // The first description of an id stays; the map would otherwise hold two entries for it.
        KZ_LOG_ERROR("Track %d is described twice; the second description is ignored\n", static_cast<int>(track->id));
        return false;
    }
    // From here m_trackInfos owns the record. Until this point the unique_ptr frees it on each
    // early return.
    TrackInfo* added = track.release();
    m_trackInfos.insert(added->id, added);
    // Leaderboard id 0 stands for no leaderboard and is not entered. If two tracks share an id,
    // the first keeps the look-up; the second is still found by its track id.
    if (added->leaderboardId != 0 && m_leaderboardTrackInfos.findValue(added->leaderboardId) == nullptr)
        m_leaderboardTrackInfos.insert(added->leaderboardId, added);
    return true;
}

// Numbers the event elements of the file from 0 in document order; getSortedEventInfos sorts by
// that number within a pack. The logged count includes events that readEvent refuses.
bool TrackInfoManager::addEventPack(int32_t pack, const kz::String& path)
{
    std::unique_ptr<kz::XMLDocument> document = content::openDocument(path);
    if (document == nullptr)
        return false;
    const kz::XMLNode* root = document->getRoot();
    int order = 0;
    for (const kz::XMLNode* element = root->getFirstChild(); element != nullptr; element = root->getNextChild()) {
        if (element->getName() == "event")
            readEvent(pack, static_cast<uint8_t>(order++), *element);
    }
    KZ_LOG_INFO("Read %d events of pack %d from %s\n", order, static_cast<int>(pack), path.getData());
    return true;
}

// Besides storing the event, this links its tracks to their prizes and to the event. The prize
// table and the tracks must therefore be read earlier: links that find no record now are not made
// up for later.
void TrackInfoManager::readEvent(int32_t pack, uint8_t order, const kz::XMLNode& element)
{
    auto event = std::make_unique<EventInfo>();
    event->id = static_cast<uint16_t>(content::intOf(element, "id"));
    event->order = order;
    event->pack = static_cast<uint8_t>(pack);
    event->difficulty = content::intOf(element, "difficulty") - 1;
    event->contextId = static_cast<uint8_t>(content::intOf(element, "context_id"));
    event->showButtonInfo = content::equalsIgnoreCase(content::textOf(element, "showButtonInfo"), "true") ? 1 : 0;
    // An explicit type wins. Without one, licenseEvent chooses between type 1 and type 0.
    if (content::hasAttribute(element, "type"))
        event->type = content::intOf(element, "type");
    else
        event->type = content::equalsIgnoreCase(content::textOf(element, "licenseEvent"), "true") ? 1 : 0;
    event->licence = static_cast<uint8_t>(content::intOf(element, "license"));
    event->world = static_cast<uint8_t>(content::intOf(element, "world"));
    event->worldX = static_cast<uint16_t>(content::intOf(element, "wx"));
    event->worldY = static_cast<uint16_t>(content::intOf(element, "wy"));
    event->medalsToUnlock = static_cast<uint16_t>(content::intOf(element, "unlockMedals"));
    event->part = static_cast<uint8_t>(content::intOf(element, "part"));
    for (const kz::XMLNode* child = element.getFirstChild(); child != nullptr; child = element.getNextChild()) {
        if (child->getName() != "Track")
            continue;
        EventInfo::Track entry;
        entry.id = static_cast<uint16_t>(content::intOf(*child, "id"));
        entry.prize = static_cast<uint16_t>(content::intOf(*child, "prize"));
        event->tracks.pushBack(entry);
        // A track that already has a prize record keeps it, and its eventId too, when a further
        // event names it. The entry still joins this event's own track list.
        if (m_trackPrizes.findValue(entry.id) != nullptr)
            continue;
        // An index past the table takes its last record; an empty table gives no record.
        if (m_prizes.getCount() > 0) {
            // With 12 records, prize 11 and prize 40 both take record 11.
            const int index = entry.prize < m_prizes.getCount() ? entry.prize : m_prizes.getCount() - 1;
            // The map holds the record by value, so prize lines read later do not change a prize
            // assigned here.
            m_trackPrizes.insert(entry.id, m_prizes[index]);
        }
        // A track id without a description still gets its prize above, but there is no record to
        // carry the event id.
        if (TrackInfo* track = getTrackInfo(entry.id))
            track->eventId = event->id;
    }
    if (m_eventInfos.findValue(event->id) != nullptr) {
        KZ_LOG_ERROR("Event %d is described twice; the second description is ignored\n", static_cast<int>(event->id));
        return;
    }
    EventInfo* added = event.release();
    m_eventInfos.insert(added->id, added);
}

// Calls take once per line with count numbers, where count is 1 or PrizeInfo::kAmountCount; the
// two formats cover no other widths. The array passed to take lives only for that call. Lines
// taken before a failure stay taken, so false does not mean that nothing was added.
template <typename Take>
bool TrackInfoManager::readCsv(const kz::String& path, int count, Take take)
{
    std::string text;
    if (!readWholeFile(path, text))
        return false;
    // sscanf does not count %n in its result, so a full line gives exactly 1 or 5 and can be
    // compared with count.
    const char* format = count == 1 ? "%d%n" : "%d;%d;%d;%d;%d%n";
    for (size_t position = 0; position < text.size();) {
        int32_t values[PrizeInfo::kAmountCount] = {};
        int used = 0;
        const int converted = count == 1 ? std::sscanf(text.c_str() + position, format, &values[0], &used)
                                         : std::sscanf(text.c_str() + position, format, &values[0], &values[1],
                                                       &values[2], &values[3], &values[4], &used);
        // Text in place of the first number, such as a closing remark, ends the table as a
        // success.
        if (converted == 0)
            return true;
        // A line like "10;20;30" converts three of five numbers and fails the whole read.
        if (converted != count) {
            KZ_LOG_ERROR("Invalid format in prize csv!");
            return false;
        }
        take(values);
        // Searches from the start of the line, so whatever follows the last wanted number is
        // skipped. A last line without a line break ends the read normally.
        const size_t lineEnd = text.find('\n', position);
        if (lineEnd == std::string::npos)
            return true;
        position = lineEnd + 1;
    }
    return true;
}

// The pack number is not used: the lines of every file are appended to one table, and an event's
// prize index counts through all of them. The columns are in the order of PrizeInfo: finishing,
// bronze, silver, gold, platinum.
bool TrackInfoManager::readPrizes(int32_t, const kz::String& path)
{
    return readCsv(path, PrizeInfo::kAmountCount, [this](const int32_t* values) {
        PrizeInfo prize;
        for (int i = 0; i < PrizeInfo::kAmountCount; ++i)
            prize.amounts[i] = static_cast<uint16_t>(values[i]);
        m_prizes.pushBack(prize);
    });
}

// One number per line, appended to the multiplayer table in file order, whatever the pack.
bool TrackInfoManager::readMPPrizes(int32_t, const kz::String& path)
{
    return readCsv(path, 1, [this](const int32_t* values) { m_mpPrizes.pushBack(values[0]); });
}

// Ascending by track id. Ids are unique in the map, so the order is fully determined.
void TrackInfoManager::getSortedInfos(kz::DynamicArray<TrackInfo*>& infos) const
{
    sortedValues(m_trackInfos, infos, [](const TrackInfo* track) { return static_cast<int32_t>(track->id); });
}

void TrackInfoManager::getSortedEventInfos(kz::DynamicArray<EventInfo*>& infos) const
{
    // order is a byte and so stays below 10000, which keeps packs from mixing: event 3 of pack 1
    // has key 10003 and follows every event of pack 0.
    sortedValues(m_eventInfos, infos,
                 [](const EventInfo* event) { return static_cast<int32_t>(event->pack) * 10000 + event->order; });
}

// Appends to both lists without clearing them, in the order of the map's walk and not by id.
// Tutorial tracks and ids from 1000 up are left out; the harder tracks go to second, the others to
// first.
void TrackInfoManager::getTrackInfosForMode(kz::DynamicArray<TrackInfo*>& first, kz::DynamicArray<TrackInfo*>& second,
                                            int32_t mode) const
{
    // Modes 0 and 1, "zorvan" and "motocross", form one group: asking for either gives the tracks
    // of both.
    const bool racing = mode == 0 || mode == 1;
    const_cast<kz::BucketHashMap<uint16_t, TrackInfo*>&>(m_trackInfos).forEach([&](const uint16_t&, TrackInfo* track) {
        if (track->tutorialId != 0 || track->id >= kFirstNonMultiplayerId)
            return;
        if (racing ? (track->mode != 0 && track->mode != 1) : track->mode != mode)
            return;
        // Stored difficulties start at 0, so 3 and 4 are the file's 4 and 5. The racing group
        // counts both as hard, the other modes only the top one.
        const bool hard = racing ? (track->difficulty == 3 || track->difficulty == 4) : track->difficulty == 4;
        (hard ? second : first).pushBack(track);
    });
}

// Passing the same list twice joins the two groups; hard and other tracks come mixed, as the map's
// walk meets them.
void TrackInfoManager::getTrackInfosForMode(kz::DynamicArray<TrackInfo*>& list, int32_t mode) const
{
    getTrackInfosForMode(list, list, mode);
}

// Finds the game mode through the track that owns the leaderboard; an unknown leaderboard gives
// null. With override set, a skill-game track also hands its id and score layout to the shared
// skill-game mode, so the call then changes that object although this method is const.
IGameMode* TrackInfoManager::getGameModeSupportForLB(const GameModeSupport& modes, uint8_t leaderboardId,
                                                     bool override) const
{
    const TrackInfo* track = getTrackInfoByLeaderboard(leaderboardId);
    if (track == nullptr)
        return nullptr;
    IGameMode* mode = modes.getGameMode(track->mode);
    GameModeSkillGame* skillGame = modes.getSkillGame();
    // The null test matters when both look-ups give null: the pointers would compare equal and the
    // call below would go through a null skillGame.
    if (override && mode != nullptr && mode == static_cast<IGameMode*>(skillGame)) {
        KZ_LOG_INFO("Override Metadata\n");
        // getSkillMetadata writes ten bytes without knowing the size of the buffer, so
        // kMetadataSize must not be less than that.
        uint8_t metadata[GameModeSkillGame::kMetadataSize];
        track->getSkillMetadata(metadata);
        skillGame->overrideMetadata(track->id, metadata);
    }
    return mode;
}

// Pack 0 is the base pack. An unknown leaderboard gives false, the same answer as a track of
// another pack.
bool TrackInfoManager::isBasePackTrack(uint8_t leaderboardId) const
{
    const TrackInfo* track = getTrackInfoByLeaderboard(leaderboardId);
    return track != nullptr && track->pack == 0;
}

// Returns kTrackNotFound for an id without a description, else the first result of readFile that
// is not 0, else the result of loading the start objects. The empty track needs a description as
// well, since the look-up comes before the choice of path.
int TrackInfoManager::preloadTrack(uint16_t trackId, TrackLoader& loader) const
{
    if (getTrackInfo(trackId) == nullptr)
        return kTrackNotFound;
    // The longest path, that of the empty track, has 22 characters, so 40 bytes hold either form.
    char path[40];
    if (trackId == kEmptyTrackId)
        std::snprintf(path, sizeof(path), "tracks/track_empty.trk");
    else
        std::snprintf(path, sizeof(path), "tracks/track%d.trk", static_cast<int>(trackId));
    // The start objects come from the loader's track buffer, so the file has to be read first, and
    // a failed read ends here.
    const int result = loader.readFile(kz::String(path), true);
    if (result != 0)
        return result;
    return loader.loadTrackStartObjectsFromTrackBuffer();
}

// findValue returns the address of the stored pointer, or null for an unknown id, so it is tested
// before it is followed. The record stays the manager's.
TrackInfo* TrackInfoManager::getTrackInfo(uint16_t id) const
{
    TrackInfo* const* track = m_trackInfos.findValue(id);
    return track != nullptr ? *track : nullptr;
}

// Id 0 gives null, because readTrack does not enter it.
TrackInfo* TrackInfoManager::getTrackInfoByLeaderboard(uint8_t leaderboardId) const
{
    TrackInfo* const* track = m_leaderboardTrackInfos.findValue(leaderboardId);
    return track != nullptr ? *track : nullptr;
}

EventInfo* TrackInfoManager::getEventInfo(uint16_t id) const
{
    EventInfo* const* event = m_eventInfos.findValue(id);
    return event != nullptr ? *event : nullptr;
}

// Points at the record inside the map, not at a copy. Null when no event has given the track a
// prize, which includes events read while the prize table was still empty.
const PrizeInfo* TrackInfoManager::getTrackPrize(uint16_t trackId) const { return m_trackPrizes.findValue(trackId); }
