#include "Source/metagame/tMedalManager.h"

#include "Source/content/tGearInfoManager.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameModeSupport/tGameMode.h"
#include "Source/content/tAwardInfoManager.h"
#include "Source/content/tGameContent.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileNotices.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/sharing/tTelemetryManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>

namespace {

constexpr int32_t kMedalModeZorvan = 0;
constexpr int32_t kMedalModeMotocross = 1;
constexpr int32_t kMedalModeEndurance = 4;
constexpr int32_t kMedalLicenceTestType = 1;
constexpr int32_t kMedalPlatinumPrize = 4;
constexpr int32_t kMedalTicksPerSecond = 60;
// Progress of a medal from not finished to platinum.
constexpr int32_t kMedalPercents[] = {0, 25, 50, 100, 100};

bool medalBitSet(const uint64_t* words, uint32_t wordCount, int32_t id)
{
    if (id < 0 || id >= static_cast<int32_t>(wordCount * 64))
        return false;
    return (words[id >> 6] >> (id & 63) & 1) != 0;
}

void setMedalBit(uint64_t* words, uint32_t wordCount, int32_t id, bool on)
{
    if (id < 0 || id >= static_cast<int32_t>(wordCount * 64))
        return;
    const uint64_t bit = uint64_t{1} << (id & 63);
    words[id >> 6] = on ? words[id >> 6] | bit : words[id >> 6] & ~bit;
}

bool isMedalLicenceTest(const EventInfo& event) { return event.type == kMedalLicenceTestType; }

int32_t medalPercent(int32_t medal) { return medal >= -1 && medal <= 3 ? kMedalPercents[medal + 1] : 0; }

bool readMedalWords(ProfileStore& store, const char* name, uint64_t* words, uint32_t count, kz::system::Profile* profile)
{
    uint8_t bytes[MedalManager::kMedalWords * 8] = {};
    if (!store.read(name, bytes, profile))
        return false;
    kz::ByteReader reader(bytes, static_cast<int>(count * 8));
    for (uint32_t i = 0; i < count; ++i)
        words[i] = reader.u64();
    return true;
}

void writeMedalWords(ProfileStore& store, const char* name, const uint64_t* words, uint32_t count)
{
    uint8_t bytes[MedalManager::kMedalWords * 8] = {};
    kz::ByteWriter writer(bytes, static_cast<int>(count * 8));
    for (uint32_t i = 0; i < count; ++i)
        writer.u64(words[i]);
    store.write(name, bytes);
}

} // namespace

MedalManager::MedalManager(PlayerProfileData& profile) : m_profile(profile) {}

// ---- Queries ----

bool MedalManager::isTrackFinished(uint8_t leaderboardId) const
{
    return medalBitSet(m_trackProgress, kTrackWords, leaderboardId);
}

int32_t MedalManager::getTrackMedal(uint8_t leaderboardId) const
{
    if (!isTrackFinished(leaderboardId))
        return NotFinished;
    return static_cast<int32_t>(m_medals[(leaderboardId >> 5) & 7] >> (2 * (leaderboardId & 31)) & 3);
}

bool MedalManager::isTutorialDone(int32_t tutorialId) const
{
    return medalBitSet(m_tutorialsDone, kTutorialWords, tutorialId);
}

bool MedalManager::isTutorialSeen(int32_t tutorialId) const
{
    return medalBitSet(m_tutorialsSeen, kTutorialWords, tutorialId);
}

bool MedalManager::isTrackSeen(uint8_t leaderboardId) const { return medalBitSet(m_tracksSeen, kTrackWords, leaderboardId); }

int32_t MedalManager::getMedalCount(int32_t medal) const
{
    return medal >= Bronze && medal <= Platinum ? m_medalCounts[medal] : 0;
}

bool MedalManager::licenceConditionHolds(const EventInfo& event) const
{
    return m_licence >= event.licence || (isMedalLicenceTest(event) && m_licence >= event.licence - 1);
}

bool MedalManager::licenceTestPassed(const EventInfo& event) const
{
    for (const EventInfo::Track& entry : event.tracks) {
        const TrackInfo* track = content::gameTrack(entry.id);
        if (track != nullptr && !isTutorialDone(track->tutorialId))
            return false;
    }
    return true;
}

MedalManager::LockReason MedalManager::isEventLocked(const EventInfo* event) const
{
    if (event == nullptr)
        return MissingOrUnfinished;
    const bool points = m_medalPoints >= static_cast<int16_t>(event->medalsToUnlock);
    const bool licence = licenceConditionHolds(*event);
    KZ_LOG_INFO("id %d good? %d medal %d license %d\n", static_cast<int>(event->id), 1, points ? 1 : 0,
                licence ? 1 : 0);
    if (!licence)
        return LicenceTooLow;
    return points ? Open : MorePointsNeeded;
}

MedalManager::LockReason MedalManager::isEventLockedById(uint16_t eventId) const
{
    return isEventLocked(content::gameEvent(eventId));
}

MedalManager::LockReason MedalManager::getTrackLockState(const EventInfo* event, const TrackInfo* track) const
{
    if (event == nullptr || track == nullptr)
        return LicenceTooLow;
    const bool points = m_medalPoints >= event->medalsToUnlock && m_medalPoints >= track->medalsToUnlock;
    const bool licence = licenceConditionHolds(*event) && (m_licence >= track->licence || track->tutorialId != 0);
    if (track->mode == kMedalModeEndurance && !isCollectionComplete(*track))
        return MissingOrUnfinished;
    if (!licence)
        return LicenceTooLow;
    return points ? Open : MorePointsNeeded;
}

namespace {

const TrackInfo* medalEventTrackAt(const EventInfo* event, int32_t index)
{
    if (event == nullptr || index < 0 || index >= event->tracks.getCount())
        return nullptr;
    return content::gameTrack(event->tracks[index].id);
}

} // namespace

MedalManager::LockReason MedalManager::getEventTrackLockState(uint16_t eventId, int32_t index) const
{
    const EventInfo* event = content::gameEvent(eventId);
    return getTrackLockState(event, medalEventTrackAt(event, index));
}

bool MedalManager::isCollectionComplete(const TrackInfo& track) const
{
    for (uint16_t id : track.trackList) {
        const TrackInfo* listed = content::gameTrack(id);
        if (listed == nullptr || !isTrackFinished(listed->leaderboardId))
            return false;
    }
    return true;
}

bool MedalManager::isEventTrackSeen(const EventInfo& event, const TrackInfo& track) const
{
    return isMedalLicenceTest(event) ? isTutorialSeen(track.tutorialId) : isTrackSeen(track.leaderboardId);
}

bool MedalManager::isEventTrackNew(uint16_t eventId, int32_t index) const
{
    const EventInfo* event = content::gameEvent(eventId);
    const TrackInfo* track = medalEventTrackAt(event, index);
    if (track == nullptr)
        return false;
    return getTrackLockState(event, track) == Open && !isEventTrackSeen(*event, *track);
}

bool MedalManager::hasNewTracks(uint16_t eventId) const
{
    const EventInfo* event = content::gameEvent(eventId);
    if (isEventLocked(event) != Open)
        return false;
    for (int32_t i = 0; i < event->tracks.getCount(); ++i) {
        if (isEventTrackNew(eventId, i))
            return true;
    }
    return false;
}

bool MedalManager::getEventProgress(uint16_t eventId, EventProgress& out) const
{
    out = EventProgress{};
    const EventInfo* event = content::gameEvent(eventId);
    if (event == nullptr)
        return false;
    const int32_t total = event->tracks.getCount();
    auto append = [&out](int32_t medal) {
        if (out.medalCount < kMaxProgressMedals)
            out.medals[out.medalCount++] = medal;
    };
    if (isMedalLicenceTest(*event)) {
        int32_t passed = 0;
        for (const EventInfo::Track& entry : event->tracks) {
            const TrackInfo* track = content::gameTrack(entry.id);
            if (track != nullptr && isTutorialDone(track->tutorialId)) {
                append(Bronze);
                ++passed;
            }
        }
        out.lowest = passed == total ? Bronze : NotFinished;
        out.percent =
            passed == total ? 100 : static_cast<int32_t>(static_cast<float>(passed) / static_cast<float>(total) * 100.0f);
        return true;
    }
    int32_t sum = 0;
    out.lowest = 4;
    for (const EventInfo::Track& entry : event->tracks) {
        const TrackInfo* track = content::gameTrack(entry.id);
        if (track == nullptr || track->leaderboardId == 0)
            continue;
        const int32_t medal = getTrackMedal(track->leaderboardId);
        out.lowest = std::min(out.lowest, medal);
        append(medal);
        sum += medalPercent(medal);
    }
    out.percent = total > 0 ? sum / total : 0;
    return true;
}

int32_t MedalManager::getCompletion(int32_t pack) const
{
    int32_t possible = 0;
    int32_t reached = 0;
    for (const TrackInfo* track : content::gameTracksSorted()) {
        if (pack != -1 && track->pack != pack)
            continue;
        if (track->tutorialId != 0) {
            possible += 100;
            reached += isTutorialDone(track->tutorialId) ? 100 : 0;
        } else if (track->leaderboardId != 0) {
            possible += 100;
            reached += medalPercent(getTrackMedal(track->leaderboardId));
        }
    }
    return possible > 0 ? reached * 100 / possible : 0;
}

int32_t MedalManager::getDifficultyMedals(int32_t pack) const
{
    // Per difficulty 1 to 5, tracks by medal + 1 (0 not finished, 4 platinum).
    int32_t counts[5][5] = {};
    for (const TrackInfo* track : content::gameTracksSorted()) {
        if (track->pack != pack || (track->mode != kMedalModeZorvan && track->mode != kMedalModeMotocross) ||
            track->leaderboardId == 0)
            continue;
        // Descriptions keep the difficulty counted from 0.
        if (track->difficulty < 0 || track->difficulty > 4)
            continue;
        ++counts[track->difficulty][getTrackMedal(track->leaderboardId) + 1];
    }
    int32_t result = 0;
    for (const auto& byMedal : counts) {
        int32_t group = 4;
        for (int32_t k = 0; k < 4; ++k) {
            if (byMedal[k] != 0) {
                group = k;
                break;
            }
        }
        result = result * 8 + group;
    }
    return result;
}

MedalManager::NextUnlock MedalManager::getNextUnlock(int32_t points) const
{
    int32_t previousGoal = 0;
    int32_t nextLicenceGoal = 65535;
    int32_t nextGoal = 65535;
    int32_t licenceNeeded = m_licence + 1;
    NextUnlock result;
    for (const EventInfo* event : content::gameEventsSorted()) {
        const int32_t goal = event->medalsToUnlock;
        const bool enterable =
            m_licence == event->licence || (isMedalLicenceTest(*event) && m_licence == event->licence - 1);
        if (goal > m_medalPoints && goal < nextLicenceGoal && enterable) {
            nextLicenceGoal = goal;
            licenceNeeded = 0;
            result.licenceTest = isMedalLicenceTest(*event) ? 1 : 0;
            result.finalLicenceTest = isMedalLicenceTest(*event) && event->licence == kMaxLicence ? 1 : 0;
        }
        if (goal > points)
            nextGoal = std::min(nextGoal, goal);
        else
            previousGoal = std::max(previousGoal, goal);
    }
    result.previousGoal = static_cast<uint16_t>(previousGoal);
    result.nextLicenceGoal = static_cast<uint16_t>(nextLicenceGoal == 65535 ? 0 : nextLicenceGoal);
    result.nextGoal = static_cast<uint16_t>(nextGoal == 65535 ? 0 : nextGoal);
    result.licenceNeeded = static_cast<uint8_t>(licenceNeeded > kMaxLicence ? 0 : licenceNeeded);
    return result;
}

int32_t MedalManager::getMedalForScore(uint8_t leaderboardId, int32_t faults, int32_t time) const
{
    GameBase* game = GameBase::getInstance();
    const TrackInfo* track = content::gameTrackByLeaderboard(leaderboardId);
    if (track == nullptr || game->m_pGameModeSupport == nullptr)
        return Bronze;
    const IGameMode* mode = game->m_pTrackInfoManager->getGameModeSupportForLB(*game->m_pGameModeSupport, leaderboardId, false);
    if (mode == nullptr)
        return Bronze;
    static const struct {
        int32_t limit;
        int32_t medal;
    } kLimits[] = {{TrackInfo::LimitPlatinum, Platinum}, {TrackInfo::LimitGold, Gold}, {TrackInfo::LimitSilver, Silver}};
    for (const auto& entry : kLimits) {
        const ScorePair limit{track->limits[entry.limit].faults, track->limits[entry.limit].time};
        if (mode->compareToRecord(faults, time, limit) <= 0)
            return entry.medal;
    }
    return Bronze;
}

// ---- Changes ----

int32_t MedalManager::pointsOf(int32_t medal) const
{
    static const int32_t kPoints[] = {0, 1, 2, 3, 3};
    if (medal < NotFinished || medal > Platinum)
        return 0;
    return medal == Platinum && m_licence >= kMaxLicence ? 4 : kPoints[medal + 1];
}

void MedalManager::setTrackMedal(uint8_t leaderboardId, int32_t medal)
{
    const int32_t old = getTrackMedal(leaderboardId);
    const int32_t value = medal < Bronze ? 0 : std::min<int32_t>(medal, Platinum);
    setMedalBit(m_trackProgress, kTrackWords, leaderboardId, medal >= Bronze);
    uint64_t& word = m_medals[(leaderboardId >> 5) & 7];
    const int32_t shift = 2 * (leaderboardId & 31);
    word = (word & ~(uint64_t{3} << shift)) | static_cast<uint64_t>(value) << shift;

    const int32_t now = getTrackMedal(leaderboardId);
    // The points of both medals at the current licence, so that clearing a platinum below licence
    // 5 takes back the 3 points it gave.
    const int32_t delta = pointsOf(now) - pointsOf(old);
    m_medalPoints += delta;
    if (now >= Bronze)
        ++m_medalCounts[now];
    if (old >= Bronze)
        --m_medalCounts[old];
    announceUnlocks(delta);
    if (old == NotFinished)
        announceCompletedCollections(leaderboardId);
    saveMedals();
}

void MedalManager::setTutorialDone(int32_t tutorialId)
{
    if (tutorialId < 0 || tutorialId >= kTutorialIds)
        return;
    setMedalBit(m_tutorialsDone, kTutorialWords, tutorialId, true);
    writeTutorials();
}

void MedalManager::setLicense(int32_t level)
{
    const int32_t previous = m_licence;
    // A level at or below the licence held changes nothing: there is nothing new to announce.
    if (level <= previous)
        return;
    m_licence = static_cast<uint8_t>(std::min(level, 255));
    if (ProfileStore::getCurrentProfile() == nullptr)
        return;
    notifyLicenseUnlocked(level);
    writeLicence();
    onLicenseRaised(level, previous);
    if (AwardInfoManager* awards = content::gameAwards())
        awards->checkAwardsLicenceChange(previous);
}

void MedalManager::onLicenseRaised(int32_t newLevel, int32_t oldLevel)
{
    if (newLevel >= kMaxLicence && oldLevel < kMaxLicence) {
        grantPlatinumBonus();
        const ProfileStatsHandler* stats = m_profile.m_stats;
        recordLicenceFiveStat(stats != nullptr ? static_cast<uint32_t>(stats->m_playtime / kMedalTicksPerSecond) : 0);
    }
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pBikeInfoManager != nullptr) {
        kz::DynamicArray<BikeInfo*> bikes;
        game->m_pBikeInfoManager->getSortedBikeInfos(bikes);
        for (const BikeInfo* bike : bikes) {
            if (oldLevel < bike->m_licence && bike->m_licence <= newLevel)
                notifyBikeUnlocked(bike->m_id);
        }
    }
    for (const TrackInfo* track : content::gameTracksSorted()) {
        if (oldLevel < track->licence && track->licence <= newLevel && m_medalPoints >= track->medalsToUnlock &&
            (track->mode != kMedalModeEndurance || isCollectionComplete(*track)))
            notifyTrackUnlocked(track->id);
    }
    announceGearUnlockedByLicence(oldLevel);
    const kz::DynamicArray<EventInfo*> events = content::gameEventsSorted();
    for (const EventInfo* event : events) {
        if (!isMedalLicenceTest(*event) && oldLevel < event->licence && event->licence <= newLevel &&
            m_medalPoints >= event->medalsToUnlock)
            notifyEventUnlocked(event->id);
    }
    for (const EventInfo* event : events) {
        const int32_t takenAt = event->licence - 1;
        if (!isMedalLicenceTest(*event) || oldLevel >= takenAt || takenAt > newLevel || m_medalPoints < event->medalsToUnlock)
            continue;
        notifyEventUnlocked(event->id);
        if (licenceTestPassed(*event) && m_licence < event->licence)
            setLicense(event->licence);
    }
}

void MedalManager::grantPlatinumBonus()
{
    const TrackInfoManager* tracks = content::gameTrackInfos();
    int32_t sum = 0;
    for (int32_t id = 1; id <= 255; ++id) {
        const uint8_t board = static_cast<uint8_t>(id);
        const TrackInfo* track = content::gameTrackByLeaderboard(board);
        if (track == nullptr || getTrackMedal(board) != Platinum)
            continue;
        if (const PrizeInfo* prize = tracks->getTrackPrize(track->id))
            sum += prize->amounts[kMedalPlatinumPrize];
    }
    if (m_profile.m_money != nullptr)
        m_profile.m_money->earnMoney(sum, MoneyHandler::SourcePlatinumGroupBonus, 0);
    const int32_t platinum = m_medalCounts[Platinum];
    notifyPlatinumClubUnlock(sum, platinum);
    m_medalPoints += platinum;
    if (platinum != 0)
        announceUnlocks(platinum);
}

void MedalManager::announceUnlocks(int32_t delta)
{
    if (delta <= 0)
        return;
    const int32_t oldPoints = m_medalPoints - delta;
    auto crossed = [this, oldPoints](int32_t goal) { return oldPoints < goal && goal <= m_medalPoints; };
    for (const EventInfo* event : content::gameEventsSorted()) {
        if (!crossed(event->medalsToUnlock) || !licenceConditionHolds(*event))
            continue;
        notifyEventUnlocked(event->id);
        if (isMedalLicenceTest(*event) && licenceTestPassed(*event) && m_licence < event->licence)
            setLicense(event->licence);
    }
    for (const TrackInfo* track : content::gameTracksSorted()) {
        if (crossed(track->medalsToUnlock) && m_licence >= track->licence)
            notifyTrackUnlocked(track->id);
    }
    announceGearUnlockedByPoints(oldPoints);
}

void MedalManager::announceCompletedCollections(uint8_t leaderboardId)
{
    for (const TrackInfo* track : content::gameTracksSorted()) {
        if (track->mode != kMedalModeEndurance)
            continue;
        const bool listed = std::any_of(track->trackList.begin(), track->trackList.end(), [leaderboardId](uint16_t id) {
            const TrackInfo* entry = content::gameTrack(id);
            return entry != nullptr && entry->leaderboardId == leaderboardId;
        });
        if (listed && isCollectionComplete(*track))
            notifyTrackUnlocked(track->id);
    }
}

bool MedalManager::updateLicense()
{
    int32_t licence = m_licence;
    for (const EventInfo* event : content::gameEventsSorted()) {
        if (isMedalLicenceTest(*event) && m_medalPoints >= event->medalsToUnlock && licenceTestPassed(*event))
            licence = std::max<int32_t>(licence, event->licence);
    }
    if (licence == m_licence)
        return false;
    m_licence = static_cast<uint8_t>(licence);
    return true;
}

void MedalManager::markTrackSeen(uint8_t leaderboardId) { setMedalBit(m_tracksSeen, kTrackWords, leaderboardId, true); }

void MedalManager::markTutorialSeen(int32_t tutorialId)
{
    if (tutorialId >= 0 && tutorialId < kTutorialIds)
        setMedalBit(m_tutorialsSeen, kTutorialWords, tutorialId, true);
}

void MedalManager::markEventTracksSeen(uint16_t eventId)
{
    const EventInfo* event = content::gameEvent(eventId);
    if (event != nullptr) {
        for (const EventInfo::Track& entry : event->tracks) {
            const TrackInfo* track = content::gameTrack(entry.id);
            if (track == nullptr || getTrackLockState(event, track) != Open)
                continue;
            if (isMedalLicenceTest(*event))
                markTutorialSeen(track->tutorialId);
            else
                markTrackSeen(track->leaderboardId);
        }
    }
    saveSeen();
}

void MedalManager::recount()
{
    for (int32_t& count : m_medalCounts)
        count = 0;
    for (int32_t id = 1; id <= 255; ++id) {
        const uint8_t board = static_cast<uint8_t>(id);
        if (isTrackFinished(board) && content::gameTrackByLeaderboard(board) != nullptr)
            ++m_medalCounts[getTrackMedal(board)];
    }
    m_medalPoints = m_medalCounts[Bronze] + 2 * m_medalCounts[Silver] + 3 * m_medalCounts[Gold] +
                    pointsOf(Platinum) * m_medalCounts[Platinum];
}

void MedalManager::zero()
{
    std::fill(std::begin(m_medals), std::end(m_medals), 0);
    std::fill(std::begin(m_tutorialsDone), std::end(m_tutorialsDone), 0);
    std::fill(std::begin(m_trackProgress), std::end(m_trackProgress), 0);
    std::fill(std::begin(m_tutorialsSeen), std::end(m_tutorialsSeen), 0);
    std::fill(std::begin(m_tracksSeen), std::end(m_tracksSeen), 0);
    std::fill(std::begin(m_medalCounts), std::end(m_medalCounts), 0);
    m_licence = 0;
    m_medalPoints = 0;
}

void MedalManager::load()
{
    zero();
    kz::system::Profile* profile = ProfileStore::getCurrentProfile();
    if (profile == nullptr)
        return;
    ProfileStore& store = m_profile.getStore();
    readMedalWords(store, "Medals", m_medals, kMedalWords, profile);
    readMedalWords(store, "TrackProgress", m_trackProgress, kTrackWords, profile);
    readMedalWords(store, "Tutorials", m_tutorialsDone, kTutorialWords, profile);
    readMedalWords(store, "TutorialsSeen", m_tutorialsSeen, kTutorialWords, profile);
    readMedalWords(store, "TracksSeen", m_tracksSeen, kTrackWords, profile);
    uint32_t licence = 0;
    if (store.readInt("License", licence, profile))
        m_licence = static_cast<uint8_t>(licence);
    recount();
    // A repaired licence of 5 makes every platinum worth 4.
    if (updateLicense())
        recount();
    m_loaded = true;
}

void MedalManager::clear()
{
    zero();
    if (ProfileStore::getCurrentProfile() == nullptr)
        return;
    writeTutorials();
    writeLicence();
    saveMedals();
    saveSeen();
    recount();
    if (updateLicense())
        recount();
}

void MedalManager::saveMedals()
{
    writeMedalWords(m_profile.getStore(), "Medals", m_medals, kMedalWords);
    writeMedalWords(m_profile.getStore(), "TrackProgress", m_trackProgress, kTrackWords);
}

void MedalManager::saveSeen()
{
    writeMedalWords(m_profile.getStore(), "TutorialsSeen", m_tutorialsSeen, kTutorialWords);
    writeMedalWords(m_profile.getStore(), "TracksSeen", m_tracksSeen, kTrackWords);
}

void MedalManager::writeLicence() { m_profile.getStore().writeInt("License", m_licence); }

void MedalManager::writeTutorials() { writeMedalWords(m_profile.getStore(), "Tutorials", m_tutorialsDone, kTutorialWords); }

// The announcements go through the profile's notices: in the game to the menus' queue (row 6),
// the platinum club's at once, and every one of them is lost with a log line while the menus are
// not ready.
void MedalManager::notifyEventUnlocked(uint16_t eventId) { profileNotices().eventUnlocked(eventId); }

void MedalManager::notifyTrackUnlocked(uint16_t trackId) { profileNotices().trackUnlocked(trackId); }

void MedalManager::notifyBikeUnlocked(uint16_t bikeId) { profileNotices().bikeUnlocked(bikeId); }

// Licence levels run 0..5.
void MedalManager::notifyLicenseUnlocked(int32_t level)
{
    profileNotices().licenseUnlocked(static_cast<uint16_t>(std::clamp(level, 0, 0xffff)));
}

void MedalManager::notifyPlatinumClubUnlock(int32_t amount, int32_t platinumCount)
{
    profileNotices().platinumClubUnlocked(amount, platinumCount);
}

void MedalManager::notifyRiderGearUnlock(uint16_t id) { profileNotices().riderGearUnlocked(id); }

void MedalManager::notifyBikePartUnlock(uint16_t id) { profileNotices().bikePartUnlocked(id); }

template <typename Reached>
void MedalManager::announceGear(const Reached& reached)
{
    const GearInfoManager* gear = GearInfoManager::game();
    if (gear == nullptr)
        return;
    for (const RiderGearInfo* item : gear->allRiderGear()) {
        if (reached(item->medalreq, item->lisencereq))
            notifyRiderGearUnlock(item->id);
    }
    for (const BikePartInfo* part : gear->allBikeParts()) {
        if (reached(part->medalreq, part->lisencereq))
            notifyBikePartUnlock(part->id);
    }
}

void MedalManager::announceGearUnlockedByPoints(int32_t oldPoints)
{
    announceGear([&](int32_t medalreq, int32_t lisencereq) {
        return m_licence >= lisencereq && oldPoints < medalreq && medalreq <= m_medalPoints;
    });
}

void MedalManager::announceGearUnlockedByLicence(int32_t oldLicence)
{
    announceGear([&](int32_t medalreq, int32_t lisencereq) {
        return m_medalPoints >= medalreq && m_licence >= lisencereq && oldLicence < lisencereq;
    });
}

// The playtime record (its progress level 5). Without telemetry: nothing.
void MedalManager::recordLicenceFiveStat(uint32_t playtimeSeconds)
{
    if (TelemetryManager* telemetry = TelemetryManager::get())
        telemetry->setStatPlaytime(static_cast<int32_t>(playtimeSeconds));
}
