/*
 * Turns game events into tags with percent-encoded KEY=value attributes, keeps them in a bounded
 * queue, and passes them to the tracking client once the machine is online. The send methods read
 * what they need through the replaceable Joins, and queueTag appends the result. SendTag later
 * empties the queue, dropping the tags if Setup made no client. m_lock guards the queue, the usage
 * counters and the run's state. m_flushLock guards the client's use and is taken before m_lock
 * where both are held. A run goes from startTrack through the setters to sendTrackStop, which
 * reports it once.
 */
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"

#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/input/kzWinAPIEventProvider.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzProfileSettings.h"
#include "kz/system/kzSystem.h"
#include "platform/os/osLocale.h"
#include "platform/os/osSystemInfo.h"

#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/Tracking.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

namespace {

// One usage counter: the attribute name GAME_STOP prints and the id countUsage is called with. An
// entry's position in the table is also its index in m_usage, so the two must keep the same order
// and size.
struct UsageCounter {
    const char* key;
    int32_t usageId;
};

// The counters in the order of GAME_STOP's keys, each with the usage id it counts.
constexpr UsageCounter kUsageCounters[TrackingManager::kUsageCounterCount] = {
    {"HELPCONTROLS", 27},
    {"REWARDS", 4},
    {"HELPCREDITS", 29},
    {"HELPHOWTOPLAY", 26},
    {"XBOXLIVESCREEN", 19},
    {"HELPSETTINGS", 28},
    {"XPROMO", 47},
    {"USERTRACKDETAILS", 30},
    {"BIKESELECT", 12},
    {"RESULTSUSER", 18},
    {"STATS", 1},
    {"PLAYTOURNAMENTS", 35},
    {"EDITORPRO", 32},
    {"GARAGERIDER", 45},
    {"TRACKSELECT", 11},
    {"INGAMECAREER", 13},
    {"GARAGEBIKE", 46},
    {"STARTSCREEN", -1},
    {"EDITORLITE", 31},
    {"GETUSERTRACKS", 2},
    {"PLAYUSERTRACKS", 3},
    {"RESULTSCAREER", 16},
    {"LEADERBOARDS", 25},
    {"PLAYUSERSKILLGAMES", 37},
    {"EVENTSELECT", 10},
    {"MAINMENUAREA", 9},
    {"PLAYPUBLICSPCROSS", 41},
    {"PLAYSKILLGAMES", 34},
    {"PLAYUSERZORVAN", 36},
    {"PLAYLOCALMATCH", 43},
    {"PLAYPRIVATEMATCH", 42},
    {"GAMEPAUSED", 44},
    {"PLAYPUBLICQUICKRACE", 38},
    {"PLAYPUBLICZORVAN", 39},
    {"PLAYPUBLICHCZORVAN", 40},
    {"PLAYZORVAN", 33},
};

// Finds the table position of a usage id, or -1 for an id the table lacks. Id 27 gives 0 and id 4
// gives 1, while id 5 gives -1. An id of -1 is itself in the table, at STARTSCREEN, and gives 17.
int usageSlot(int32_t usageId)
{
    for (int i = 0; i < TrackingManager::kUsageCounterCount; ++i)
        if (kUsageCounters[i].usageId == usageId)
            return i;
    return -1;
}

// Returns null rather than a text for an unknown medal, because the callers differ in their
// fallback: sendTrackStop writes NO, sendEarn writes 0.
const char* medalName(int32_t medal)
{
    switch (medal) {
    case 0:
        return "BRONZE";
    case 1:
        return "SILVER";
    case 2:
        return "GOLD";
    case 3:
        return "PLATINUM";
    default:
        return nullptr;
    }
}

const char* modeName(int32_t trackMode)
{
    switch (trackMode) {
    case 0:
        return "SP";
    case 1:
        return "Local MP";
    case 2:
        return "Global MP";
    default:
        return "";
    }
}

// The position in the list is the activity's number, and sendEarn relies on 1 being Medal and 6
// being MP_Level. A negative or too large number gives an empty text.
const char* activityName(int32_t activity)
{
    static const char* const kNames[] = {
        "Grind", "Medal", "Sponsor", "Achievement", "Gear_Sale", "Platinum_Group_Bonus", "MP_Level"};
    return activity >= 0 && activity < static_cast<int32_t>(std::size(kNames)) ? kNames[activity] : "";
}

// The joins used while setJoins has set none. The static is made at the first call, and the
// language makes that first call safe from several threads.
TrackingManager::Joins& gameJoins()
{
    static TrackingManager::Joins joins;
    return joins;
}

kz::system::ProfileManager* profileManager()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}

kz::system::Profile* activeProfile()
{
    kz::system::ProfileManager* profiles = profileManager();
    return profiles != nullptr ? profiles->getActiveProfile() : nullptr;
}

} // namespace

// --- The game's joins ---------------------------------------------------------------------------

bool TrackingManager::Joins::isConnectedToInternet()
{
    const Vexmar::Zor_GMVOnline* online = Vexmar::Zor_GMVOnline::getInstance();
    return online != nullptr && online->isConnectedToInternet();
}

kz::String TrackingManager::Joins::playerId()
{
    kz::system::Profile* profile = activeProfile();
    return profile != nullptr ? profile->getName() : kz::String();
}

// Fills the profile part of GAME_STOP. Without the medals or the statistics it returns false and
// leaves the output untouched; a missing money handler only leaves the two money values at their
// defaults.
bool TrackingManager::Joins::profileValues(TrackingProfileValues& out)
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    const ProfileStatsHandler* stats = PlayerProfileData::gameStatistics();
    if (medals == nullptr || stats == nullptr)
        return false;
    out = TrackingProfileValues();
    // Whole seconds, cut and not rounded: 1999 ms gives 1.
    out.playtimeSeconds = static_cast<int64_t>(GameUtils::ticksToMilliseconds64(stats->m_playtime) / 1000);
    out.multiplayerPlaytimeSeconds =
        static_cast<int64_t>(GameUtils::ticksToMilliseconds64(stats->m_multiplayerPlaytime) / 1000);
    if (const MoneyHandler* money = PlayerProfileData::gameMoney()) {
        out.moneyEarned = money->m_moneyEarned;
        out.moneySpent = money->m_moneySpent;
    }
    // Negative points become 0 before the unsigned conversion, which would turn -1 into
    // 4294967295.
    out.medalScore = static_cast<uint32_t>(std::max(medals->m_medalPoints, 0));
    out.singlePlayerCompletion = medals->getCompletion(0);
    out.onlineMatches = stats->m_multiplayerRaces;
    out.onlineWins = stats->m_multiplayerWins;
    double experience = 0.0;
    kz::system::ProfileManager* profiles = profileManager();
    kz::system::Profile* profile = activeProfile();
    kz::system::IProfileSettings* settings = profiles != nullptr ? profiles->getSettings() : nullptr;
    if (profile != nullptr && settings != nullptr) {
        const uint32_t key = kz::hashString("MultiplayerXP");
        settings->read(&key, &experience, profile);
    }
    // The level is one above the stored experience, held within 1 to 60, and the cast then cuts
    // the fraction. 4.7 gives 5.7 and so level 5; 75 gives 60. With no profile or settings the
    // experience stays 0, which gives level 1.
    const double level = std::clamp(experience + 1.0, 1.0, 60.0);
    out.level = static_cast<int32_t>(level);
    return true;
}

// Stage 0 without a medal manager, which makes setTrophy record a platinum as gold.
int32_t TrackingManager::Joins::medalUnlockStage()
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    return medals != nullptr ? medals->m_licence : 0;
}

// Reads the run as it stands at the time of the call. Without a game or a track the default values
// are returned, so callers need no check of their own.
TrackingRunValues TrackingManager::Joins::runValues()
{
    TrackingRunValues values;
    const GameBase* game = GameBase::getInstance();
    const Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return values;
    values.trackMode = static_cast<int32_t>(track->getGameType());
    values.userTrack = track->isUserTrack();
    values.trackId = track->getTrackId();
    if (const Bike* bike = track->getPlayerBike())
        values.bike = static_cast<int32_t>(bike->getModelId());
    const IGameMode* mode =
        game->m_pGameModeSupport != nullptr ? game->m_pGameModeSupport->getCurrentGameMode() : nullptr;
    // The mode's values are read from the running race, which needs a bike.
    if (mode != nullptr && track->getPlayerBike() != nullptr) {
        // A skill game reports 0 faults, whatever its first score value holds; its time is still
        // read.
        values.faults = mode->getModeId() == IGameMode::SkillGame ? 0 : mode->getScoreValue(0);
        values.timeMs = mode->getScoreValue(1);
    }
    return values;
}

// The language comes from the system's interface language and the country from its default locale,
// so the two may belong to different regions. Each lookup also fills a half that is not wanted.
void TrackingManager::Joins::gameStartValues(std::string& exec, std::string& language, std::string& country)
{
    exec = platform::os::getProgramFileName();
    std::string territory;
    platform::os::getLocaleEnglishNames(platform::os::getSystemDefaultUiLanguageId(), language, territory);
    std::string unused;
    platform::os::getLocaleEnglishNames(platform::os::getSystemDefaultLocaleId(), unused, country);
}

TrackingPCSpecs TrackingManager::Joins::pcSpecs()
{
    return readPCSpecs();
}

bool TrackingManager::Joins::createClient(const char* accessKey)
{
    return Vexmar::CreateTracking(accessKey);
}

bool TrackingManager::Joins::sendToClient(const char* tag, const char* attributes)
{
    return Vexmar::Tracking::GetInstance()->SendTag(tag, attributes, -1);
}

uint32_t TrackingManager::Joins::clientPendingCount()
{
    return Vexmar::Tracking::GetInstance()->GetPendingTagCount();
}

void TrackingManager::Joins::endClient()
{
    // Completes what is left with the finalised code, logs out and deletes the client.
    Vexmar::Tracking::Destroy();
}

// A monotonic clock, so a change of the system's date cannot stretch or cut short waitForDelivery.
// 2 s and 500000000 ns give 2500.
uint64_t TrackingManager::Joins::milliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void TrackingManager::Joins::sleep(uint32_t milliseconds)
{
    // 1500 ms splits into 1 s and 500000000 ns. The remainder keeps the nanoseconds below one
    // second, as nanosleep demands.
    timespec pause{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal can end the sleep early; nanosleep then writes the time left into the same
    // variable, so the loop sleeps only the rest.
    while (nanosleep(&pause, &pause) != 0) {}
}

// --- The manager --------------------------------------------------------------------------------

TrackingManager::TrackingManager()
{
    // The window's exit hook: closing the game window sends what an exit sends.
    kz::event::WindowHooks hooks = kz::event::getWindowHooks();
    // Only this hook is replaced in the set read above, so the others stay as they were. The
    // function captures nothing and looks the manager up when called, so it holds no pointer that
    // could outlive it.
    hooks.trackingExit = [] {
        if (TrackingManager* tracking = TrackingManager::getInstance())
            tracking->sendExitTags();
    };
    kz::event::setWindowHooks(hooks);
}

// The hook is cleared first, so that closing the window no longer calls into a manager being taken
// down. Without a client there is no shutdown, and tags still queued go with the manager.
TrackingManager::~TrackingManager()
{
    kz::event::WindowHooks hooks = kz::event::getWindowHooks();
    hooks.trackingExit = nullptr;
    kz::event::setWindowHooks(hooks);
    if (m_setUp.load())
        shutdown();
}

// Keeps the pointer without taking ownership, so the object must outlive its use here. Null goes
// back to the game's own joins.
void TrackingManager::setJoins(Joins* joins)
{
    m_joins.store(joins);
}

TrackingManager::Joins& TrackingManager::joins() const
{
    Joins* joins = m_joins.load();
    return joins != nullptr ? *joins : gameJoins();
}

// Escapes the characters that would break the KEY=value&KEY=value form, along with control and
// non-ASCII bytes. "A&B=50%" becomes "A%26B%3D50%25", while a space stays as it is. Null gives an
// empty text.
std::string TrackingManager::encodeValue(const char* value)
{
    std::string out;
    if (value == nullptr)
        return out;
    for (const char* at = value; *at != 0; ++at) {
        // Without the unsigned type, a byte such as 0xC3 could widen to a negative number, print
        // as FFFFFFC3 and be cut to %FF.
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '%' || byte == '&' || byte == '=' || byte == '+' || byte < 0x20 || byte > 0x7E) {
            // Room for the percent sign, two hex digits and the terminator.
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", byte);
            out += escaped;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// Formats outside the lock, then appends. Text beyond kAttributeRoom less the terminator is cut.
// Values are not escaped here, so callers must pass free text through encodeValue first. The
// caller must not hold m_lock, which is taken here and is not recursive.
void TrackingManager::queueTag(const char* tag, const char* format, ...)
{
    char attributes[kAttributeRoom];
    va_list args;
    va_start(args, format);
    std::vsnprintf(attributes, sizeof(attributes), format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(m_lock);
    // A full queue loses its oldest tag to make room, so its size never passes kMaxQueuedTags. The
    // warning is logged once per manager and not for each lost tag.
    if (m_queue.size() >= kMaxQueuedTags) {
        m_queue.pop_front();
        if (!m_queueCutLogged) {
            m_queueCutLogged = true;
            KZ_LOG_WARNING("Usage tracking: %u tags wait for a connection; the oldest give way\n",
                           static_cast<unsigned>(kMaxQueuedTags));
        }
    }
    m_queue.push_back(TrackingTag{tag, attributes});
}

// When disabled, nothing is created and m_setUp keeps its value; tags can still be queued, but
// SendTag drops them while there is no client.
void TrackingManager::Setup(bool enabled, const kz::String& accessKey)
{
    if (!enabled)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_accessKey = accessKey.getData() != nullptr ? accessKey.getData() : "";
    }
    // The key is a secret: its length only.
    KZ_LOG_INFO("Create Tracking... [%u characters]\n", static_cast<unsigned>(accessKey.getLength()));
    const bool made = joins().createClient(accessKey.getData() != nullptr ? accessKey.getData() : "");
    if (!made)
        KZ_LOG_WARNING("The tracking client could not be set up: usage tags are dropped\n");
    // Set only after the client's creation has returned, because SendTag, pendingCount and
    // shutdown take it as leave to use the client.
    m_setUp.store(made);
}

// Hands the queued tags to the client in order. m_flushLock is held throughout, so two flushes
// cannot mix their tags and shutdown cannot end the client in mid-send. While offline the tags
// stay queued for a later call.
void TrackingManager::SendTag()
{
    std::lock_guard<std::mutex> flushing(m_flushLock);
    std::deque<TrackingTag> tags;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_queue.empty())
            return;
    }
    if (!joins().isConnectedToInternet())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Takes the whole queue at once, so other threads can go on queueing while the client is
        // called without m_lock.
        tags.swap(m_queue);
    }
    const bool setUp = m_setUp.load();
    // The tags have already left the queue, so without a client they are lost here. A tag the
    // client refuses is not queued again either.
    for (const TrackingTag& tag : tags) {
        if (!setUp)
            continue;
        joins().sendToClient(tag.tag.c_str(), tag.attributes.c_str());
        KZ_LOG_INFO("send tracking tag:%s   attributes:%s \n ", tag.tag.c_str(), tag.attributes.c_str());
    }
}

void TrackingManager::sendGameStart()
{
    std::string exec;
    std::string language;
    std::string country;
    joins().gameStartValues(exec, language, country);
    // encodeValue copies the text before the temporary string is destroyed at the end of this
    // statement. With no active profile the id comes out empty.
    const std::string player = encodeValue(joins().playerId().getData());
    queueTag("GAME_START", "PLAYERID=%s&VERSION=%s&EXEC=%s&LANGUAGE=%s&COUNTRY=%s", player.c_str(),
             encodeValue(kVersion).c_str(), encodeValue(exec.c_str()).c_str(), encodeValue(language.c_str()).c_str(),
             encodeValue(country.c_str()).c_str());
}

void TrackingManager::sendPCSpecs()
{
    const TrackingPCSpecs specs = joins().pcSpecs();
    const std::string player = encodeValue(joins().playerId().getData());
    // The units are converted on the way: 3400 MHz prints as 3.40GHz, 16777216 KiB as 16.00GB, a
    // bandwidth of 100000000 as 100.00Mbps, and video memory of 1073741824 as 1024MB.
    queueTag("PC_SPECS",
             "PLAYERID=%s&PROC=%s&CPUS=%d&PROCSPEED=%.2fGHz&RAM=%.2fGB&OS=%s&CONTR=%s&VIDEO=%s&VCARD=%s&VRAM=%dMB&"
             "NETSPEED=%.2fMbps&RESOL=%s&NUMDISP=%d",
             player.c_str(), encodeValue(specs.processor.c_str()).c_str(), specs.processors,
             static_cast<double>(static_cast<float>(specs.speedMHz) * 0.001f),
             static_cast<double>(static_cast<float>(specs.memoryKiB) * (1.0f / 1048576.0f)),
             encodeValue(specs.os.c_str()).c_str(), specs.padConnected ? "Y" : "N",
             encodeValue(specs.video.adapterCompatibility.c_str()).c_str(),
             encodeValue(specs.video.videoProcessor.c_str()).c_str(), static_cast<int>(specs.video.adapterRam >> 20),
             static_cast<double>(static_cast<float>(specs.bandwidth) * 0.000001f),
             encodeValue(specs.video.videoModeDescription.c_str()).c_str(), static_cast<int>(specs.video.monitorCount));
}

// The profile is read before the counters are touched, so when it is not available no tag is
// queued and the counts are kept for a later call.
void TrackingManager::sendGameStop()
{
    TrackingProfileValues profile;
    if (!joins().profileValues(profile))
        return;
    const std::string player = encodeValue(joins().playerId().getData());
    uint32_t counts[kUsageCounterCount];
    {
        // Copying and clearing under one lock puts each counted use in exactly one GAME_STOP: this
        // one or the next.
        std::lock_guard<std::mutex> guard(m_lock);
        std::memcpy(counts, m_usage, sizeof(counts));
        std::memset(m_usage, 0, sizeof(m_usage));
    }
    std::string text = "PLAYERID=" + player;
    // Holds one piece at a time, and snprintf cuts a piece longer than 95 characters. New
    // attributes need a piece of their own or a larger buffer.
    char part[96];
    std::snprintf(part, sizeof(part), "&TTP=%" PRId64 "&TTPO=%" PRId64 "&EARNED=%" PRId64 "&SPENT=%" PRId64,
                  profile.playtimeSeconds, profile.multiplayerPlaytimeSeconds, profile.moneyEarned, profile.moneySpent);
    text += part;
    std::snprintf(part, sizeof(part), "&MEDALS=%u&LEVEL=%d&SPCOMPLETE=%d&ONLINEMATCHES=%" PRId64 "&ONLINEWINS=%" PRId64,
                  profile.medalScore, profile.level, profile.singlePlayerCompletion, profile.onlineMatches,
                  profile.onlineWins);
    text += part;
    for (int i = 0; i < kUsageCounterCount; ++i) {
        std::snprintf(part, sizeof(part), "&%s=%d", kUsageCounters[i].key, static_cast<int>(counts[i]));
        text += part;
    }
    // The text goes in as an argument and not as the format, since the encoded player id may hold
    // percent signs that would be read as conversions.
    queueTag("GAME_STOP", "%s", text.c_str());
}

// Reports the run at most once: the active flag is cleared under the same lock that reads the
// run's state, so a second call returns at once. An ignored run was never active and sends
// nothing.
void TrackingManager::sendTrackStop()
{
    bool completed = false;
    int32_t trophy = -1;
    int32_t money = 0;
    bool secret = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_runActive)
            return;
        m_runActive = false;
        completed = m_trackCompleted;
        trophy = m_trophy;
        money = m_runMoney;
        secret = m_secretFound;
    }
    // Read after m_lock is released, so the game is not called with the lock held. The track must
    // still be loaded, or the tag carries default values.
    const TrackingRunValues run = joins().runValues();
    const char* medal = medalName(trophy);
    // NA means the run was not completed, even if a medal was set; NO means it was completed
    // without one.
    const char* trophyText = !completed ? "NA" : medal != nullptr ? medal : "NO";
    const std::string level = run.userTrack ? std::string("UGC") : std::to_string(run.trackId);
    const std::string player = encodeValue(joins().playerId().getData());
    // The time goes out in whole seconds, cut: 61999 ms gives 61.
    queueTag("TRACK_STOP",
             "PLAYERID=%s&LVLNAME=%s&MPTYPE=%s&ISCOMPLETE=%d&TROPHY=%s&NUMTRIES=%d&TIME=%d&SQRL=%d&MONEY=%d&BIKE=%d",
             player.c_str(), encodeValue(level.c_str()).c_str(), encodeValue(modeName(run.trackMode)).c_str(),
             completed ? 1 : 0, trophyText, run.faults, run.timeMs / 1000, secret ? 1 : 0, money, run.bike);
}

void TrackingManager::sendAwardUnlock(int32_t index)
{
    const std::string player = encodeValue(joins().playerId().getData());
    queueTag("AWARD_UNLOCK", "PLAYERID=%s&AWDNAME=%d", player.c_str(), index);
}

// ITEM depends on the activity: a medal's name for 1, the plain number for 6, and 0 for the
// others. An amount of 500 with activity 1 and item 2 gives AMOUNT=500&ACTIVITY=Medal&ITEM=GOLD.
void TrackingManager::sendEarn(int32_t amount, int32_t activity, int32_t item)
{
    std::string itemText = "0";
    if (activity == 1) {
        const char* medal = medalName(item);
        itemText = medal != nullptr ? medal : "0";
    } else if (activity == 6) {
        itemText = std::to_string(item);
    }
    const std::string player = encodeValue(joins().playerId().getData());
    queueTag("TX_EARN", "PLAYERID=%s&AMOUNT=%d&ACTIVITY=%s&ITEM=%s", player.c_str(), amount, activityName(activity),
             itemText.c_str());
    // Locked only now, because queueTag takes the same lock. The sum becomes MONEY in TRACK_STOP,
    // and startTrack sets it back to 0, so earnings between a TRACK_STOP and the next start are
    // not reported with a run.
    std::lock_guard<std::mutex> guard(m_lock);
    m_runMoney += amount;
}

// Leaves the run's money alone, so MONEY in TRACK_STOP is what was earned and not the balance.
void TrackingManager::sendSpend(int32_t amount, const kz::String& type, const kz::String& item)
{
    const std::string player = encodeValue(joins().playerId().getData());
    queueTag("TX_SPEND", "PLAYERID=%s&AMOUNT=%d&TYPE=%s&ITEM=%s", player.c_str(), amount,
             encodeValue(type.getData()).c_str(), encodeValue(item.getData()).c_str());
}

// Ids missing from the table are ignored, so callers may report any screen.
void TrackingManager::countUsage(int32_t usageId)
{
    const int slot = usageSlot(usageId);
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_usage[slot];
}

// The count since the last GAME_STOP, which sets the counters back to 0; 0 for an unknown id.
uint32_t TrackingManager::getUsageCount(int32_t usageId) const
{
    const int slot = usageSlot(usageId);
    if (slot < 0)
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_usage[slot];
}

// Clears the last run's results. A run still active is overwritten without a TRACK_STOP, so
// sendTrackStop must come first if it is to be reported. An ignored run also blocks
// setSecretFound, setTrophy and trackFinished until the next start.
void TrackingManager::startTrack(bool ignored)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_trophy = -1;
    m_runMoney = 0;
    m_trackCompleted = false;
    m_secretFound = false;
    m_runIgnored = ignored;
    m_runActive = !ignored;
}

void TrackingManager::setSecretFound()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_runIgnored)
        m_secretFound = true;
}

// The latest call wins, even with a lower medal, and a value outside 0 to 3 clears the trophy.
// Platinum at stage 4 is recorded as 2, gold; at stage 5 it stays 3.
void TrackingManager::setTrophy(int32_t medal)
{
    // Asked before the lock is taken, so the joins are not called under m_lock, and only for
    // platinum, the one medal that depends on the stage.
    const int32_t stage = medal == 3 ? joins().medalUnlockStage() : 0;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_runIgnored)
        return;
    if (medal >= 0 && medal <= 2)
        m_trophy = medal;
    else if (medal == 3)
        // The medal section's own cap: platinum only from the fifth stage.
        m_trophy = stage >= 5 ? 3 : 2;
    else
        m_trophy = -1;
}

// Marks the run completed. In mode 0 TRACK_STOP waits for a separate sendTrackStop call; in other
// modes it goes out here, so the trophy and the secret must be set before. The lock is released
// first because sendTrackStop takes it again.
void TrackingManager::trackFinished()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_runIgnored)
            return;
        m_trackCompleted = true;
    }
    if (joins().runValues().trackMode != 0)
        sendTrackStop();
}

// Counts what the client still holds, not the tags in this queue, and gives 0 without a client.
// The flush lock keeps shutdown from ending the client between the check and the call.
uint32_t TrackingManager::pendingCount()
{
    std::lock_guard<std::mutex> flushing(m_flushLock);
    return m_setUp.load() ? joins().clientPendingCount() : 0;
}

// A last flush comes before the client ends, and SendTag must have released m_flushLock before it
// is taken again here. The exchange lets only one caller end the client. Tags that could not go
// out while offline stay in the queue.
void TrackingManager::shutdown()
{
    SendTag();
    {
        std::lock_guard<std::mutex> flushing(m_flushLock);
        if (m_setUp.exchange(false))
            joins().endClient();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_accessKey.clear();
}

// Polls until the client holds nothing, or gives up with false after kDeliveryLimitMs. It must be
// called without m_flushLock, which pendingCount takes on each pass. With no client it returns
// true at once.
bool TrackingManager::waitForDelivery()
{
    Joins& clock = joins();
    const uint64_t start = clock.milliseconds();
    while (pendingCount() != 0) {
        if (clock.milliseconds() - start >= kDeliveryLimitMs) {
            KZ_LOG_WARNING("Usage tracking: %u tags were not delivered within %u ms\n", pendingCount(),
                           static_cast<unsigned>(kDeliveryLimitMs));
            return false;
        }
        clock.sleep(kDeliveryStepMs);
    }
    return true;
}

// Both the window's hook and a normal exit may come here; the exchange lets only the first go on,
// so GAME_STOP is not sent twice. The order matters: the tag must be queued before the flush, and
// the wait sees only tags the flush has handed over.
void TrackingManager::sendExitTags()
{
    if (m_exitTagsSent.exchange(true))
        return;
    sendGameStop();
    SendTag();
    waitForDelivery();
}

// Tags not yet taken by SendTag; those already handed to the client are counted by pendingCount.
std::size_t TrackingManager::queuedCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}
