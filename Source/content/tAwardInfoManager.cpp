/*
 * Turns award definitions from XML into a list this object owns, then tests that list whenever
 * something happens in play. A check walks the list, skips awards whose filter is of another kind,
 * and passes those that meet their conditions to doAwarding, which picks the platform call by
 * award type; the tour check alone unlocks directly. The medal and licence checks collect an
 * award's tracks, count their medals into a Tally and let valueOf reduce it to one number. Medals
 * and licence are read from the current profile at the time of the call, so a change has to be
 * stored there before its check runs.
 */
#include "Source/content/tAwardInfoManager.h"
#include "Source/Velby/tVelbyWrapper.h"

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/content/tContentXml.h"
#include "Source/content/tGameContent.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/system/kzAchievementManager.h"
#include "kz/system/kzSystem.h"

#include <bit>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kAwardInitialCapacity = 16;

// The position of a name in these tables is stored as the award's type or filter, so the order has
// to follow the enumerations in AwardInfo.
const char* const kAwardTypeNames[] = {"achievement", "gamerpic", "avataritem", "special", "velbywin"};
const char* const kAwardFilterNames[] = {"single", "medals", "profVar", "tour"};

// An unknown name gives N, one past the last entry: 5 for a type, 4 for a filter. Such an award is
// still kept in the list, but the default cases of readFilter and doAwarding do nothing for it.
template <int N>
int32_t awardNameIndex(const char* text, const char* const (&names)[N])
{
    for (int32_t i = 0; i < N; ++i) {
        if (std::strcmp(text, names[i]) == 0)
            return i;
    }
    return N;
}

// A signed decimal or "0x" hexadecimal 64-bit number; any other character gives 0.
int64_t parseAwardInt64(const char* text)
{
    // Unsigned arithmetic, so a number with too many digits wraps instead of overflowing a signed
    // type.
    uint64_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char* p = text + 2; *p != 0; ++p) {
            const char c = *p;
            if (c >= '0' && c <= '9')
                value = value * 16 + static_cast<uint64_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value = value * 16 + static_cast<uint64_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value = value * 16 + static_cast<uint64_t>(c - 'A' + 10);
            else
                return 0;
        }
        return static_cast<int64_t>(value);
    }
    // The sign belongs to decimal text only: "-0x10" stops at the x and gives 0.
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    for (; *p != 0; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    // Negation is done modulo 2^64: "-5" becomes 2^64 - 5, which the cast turns into -5. This also
    // gives the lowest 64-bit value without a signed overflow.
    return static_cast<int64_t>(negative ? 0 - value : value);
}

// Copies the ids into room for `room` of them; a longer list is cut there with one warning.
uint16_t storeAwardIds(const kz::DynamicArray<uint16_t>& ids, uint16_t* room, int32_t roomCount, const char* kind,
                  uint16_t awardId)
{
    int32_t count = ids.getCount();
    if (count > roomCount) {
        KZ_LOG_WARNING("Award %d lists %d %s ids; only the first %d are kept\n", static_cast<int>(awardId),
                       static_cast<int>(count), kind, static_cast<int>(roomCount));
        count = roomCount;
    }
    // The ids keep the order of the XML, so a cut drops the ones listed last.
    for (int32_t i = 0; i < count; ++i)
        room[i] = ids[i];
    return static_cast<uint16_t>(count);
}

int32_t awardLicenceLevel()
{
    // Without a profile's medals the level is 0, which still satisfies filters that ask for no
    // licence.
    const MedalManager* medals = PlayerProfileData::gameMedals();
    return medals != nullptr ? medals->getLicenseLevel() : 0;
}

int32_t awardTrackMedal(uint8_t leaderboardId)
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    return medals != nullptr ? medals->getTrackMedal(leaderboardId) : MedalManager::NotFinished;
}

} // namespace

AwardInfoManager::AwardInfoManager() : m_awards(kAwardInitialCapacity) {}

AwardInfoManager::~AwardInfoManager()
{
    // The array holds plain pointers that readAwards released from their unique_ptr, so they are
    // deleted one by one here.
    for (AwardInfo* award : m_awards)
        delete award;
}

// The award stays owned by the manager. Each one is allocated on its own, so the pointer survives
// growth of the list; an index out of range gives null.
const AwardInfo* AwardInfoManager::getAward(int32_t index) const
{
    return index >= 0 && index < m_awards.getCount() ? m_awards[index] : nullptr;
}

// Appends to the list, so several packs can be read one after another. Nothing looks for
// duplicates: reading the same path twice lists its awards twice, and each copy is then checked
// and granted separately.
bool AwardInfoManager::readAwards(int32_t pack, const kz::String& path)
{
    std::unique_ptr<kz::XMLDocument> document = content::openDocument(path);
    if (document == nullptr)
        return false;
    const kz::XMLNode* root = document->getRoot();
    // The parent node keeps the position of the walk, which is why the next child is asked of root
    // and not of element. A second walk over the same node inside this loop would disturb it.
    for (const kz::XMLNode* element = root->getFirstChild(); element != nullptr; element = root->getNextChild()) {
        if (element->getName() != "award")
            continue;
        auto award = std::make_unique<AwardInfo>();
        award->id = static_cast<uint16_t>(content::intOf(*element, "id"));
        award->type = awardNameIndex(content::textOf(*element, "type"), kAwardTypeNames);
        award->pack = static_cast<uint8_t>(pack);
        for (const kz::XMLNode* child = element->getFirstChild(); child != nullptr; child = element->getNextChild()) {
            if (child->getName() == "filter")
                readFilter(*award, *child);
        }
        // From here on the list owns the award and the destructor deletes it.
        m_awards.pushBack(award.release());
    }
    return true;
}

// Fills only the section that belongs to the filter's type; the other sections keep their
// defaults. The child elements are collected before the switch because several filter kinds use
// them.
void AwardInfoManager::readFilter(AwardInfo& award, const kz::XMLNode& filter) const
{
    // A later filter replaces an earlier one whole.
    award.single = AwardInfo::Single{};
    award.medals = AwardInfo::Medals{};
    award.profVar = AwardInfo::ProfVar{};
    award.tour = AwardInfo::Tour{};
    award.filter = awardNameIndex(content::textOf(filter, "type"), kAwardFilterNames);

    kz::DynamicArray<uint16_t> tracks;
    kz::DynamicArray<uint16_t> events;
    for (const kz::XMLNode* child = filter.getFirstChild(); child != nullptr; child = filter.getNextChild()) {
        if (child->getName() == "track")
            tracks.pushBack(static_cast<uint16_t>(content::intOf(*child, "id")));
        else if (child->getName() == "event")
            events.pushBack(static_cast<uint16_t>(content::intOf(*child, "id")));
    }

    switch (award.filter) {
    case AwardInfo::FilterSingle: {
        AwardInfo::Single& single = award.single;
        single.medalType = static_cast<uint8_t>(content::intOf(filter, "medalType"));
        // The flags tell an absent attribute from one written as 0, since intOf gives 0 for both.
        // With primaryScore="0" there is a score condition to meet; without the attribute there is
        // none.
        single.hasBike = content::hasAttribute(filter, "bike") ? 1 : 0;
        single.hasPrimaryScore = content::hasAttribute(filter, "primaryScore") ? 1 : 0;
        single.hasSecondaryScore = content::hasAttribute(filter, "secondaryScore") ? 1 : 0;
        single.bikeId = static_cast<uint8_t>(content::intOf(filter, "bike"));
        single.primaryScore = content::intOf(filter, "primaryScore");
        single.secondaryScore = content::intOf(filter, "secondaryScore");
        // Only the first listed track counts for this filter. Without one the award is kept, but
        // checkAwardsSingle passes over it.
        single.hasTrack = tracks.getCount() > 0 ? 1 : 0;
        single.trackId = tracks.getCount() > 0 ? tracks[0] : 0;
        break;
    }
    case AwardInfo::FilterMedals: {
        AwardInfo::Medals& medals = award.medals;
        // Signed, because -1 is a valid type here: it asks valueOf for the weighted sum instead of
        // a count of one medal.
        medals.medalType = static_cast<int8_t>(content::intOf(filter, "medalType"));
        medals.medalCount = static_cast<uint16_t>(content::intOf(filter, "medalCount"));
        medals.licence = static_cast<uint8_t>(content::intOf(filter, "license"));
        medals.trackCount = storeAwardIds(tracks, medals.tracks, AwardInfo::kMaxMedalTracks, "track", award.id);
        medals.eventCount = storeAwardIds(events, medals.events, AwardInfo::kMaxMedalEvents, "event", award.id);
        break;
    }
    case AwardInfo::FilterProfVar: {
        AwardInfo::ProfVar& variable = award.profVar;
        variable.variableId = static_cast<uint8_t>(kz::parseInt(content::textOf(filter, "profVarId")));
        variable.subId = static_cast<uint8_t>(kz::parseInt(content::textOf(filter, "profVarSubId")));
        variable.size = static_cast<uint8_t>(kz::parseInt(content::textOf(filter, "profVarSize")));
        variable.subType = static_cast<uint32_t>(kz::parseInt(content::textOf(filter, "profVarSubType")));
        // The target is compared with a field of up to 64 bits, so it is read by the wider parser,
        // which also takes hexadecimal.
        variable.value = parseAwardInt64(content::textOf(filter, "profVarValue"));
        break;
    }
    case AwardInfo::FilterTour:
        award.tour.eventCount = storeAwardIds(events, award.tour.events, AwardInfo::kMaxTourEvents, "event", award.id);
        break;
    default:
        break;
    }
}

// The result tells whether the award names any tracks or events, not whether any were found.
// Callers use the profile's overall medal counts when it is false.
bool AwardInfoManager::collectTracks(const AwardInfo& award, kz::DynamicArray<uint16_t>& tracks) const
{
    const AwardInfo::Medals& medals = award.medals;
    if (medals.trackCount == 0 && medals.eventCount == 0)
        return false;
    // A track named twice (listed and in a listed event) is one track of the tally.
    auto add = [&tracks](uint16_t id) {
        for (uint16_t known : tracks) {
            if (known == id)
                return;
        }
        tracks.pushBack(id);
    };
    for (int32_t i = 0; i < medals.trackCount; ++i)
        add(medals.tracks[i]);
    for (int32_t i = 0; i < medals.eventCount; ++i) {
        const EventInfo* event = content::gameEvent(medals.events[i]);
        // An event id the game does not know adds no tracks.
        if (event == nullptr)
            continue;
        for (const EventInfo::Track& entry : event->tracks)
            add(entry.id);
    }
    // True even when the listed events were all unknown and tracks is empty. The award then
    // tallies to zero instead of being measured by the medals of the whole profile.
    return true;
}

// Each known track adds one to the count of the medal it holds now, or nothing if it holds none.
// Ids the game does not know are skipped.
AwardInfoManager::Tally AwardInfoManager::tallyOf(const kz::DynamicArray<uint16_t>& tracks, bool byTutorial)
{
    const MedalManager* section = PlayerProfileData::gameMedals();
    Tally tally;
    for (uint16_t id : tracks) {
        const TrackInfo* track = content::gameTrack(id);
        if (track == nullptr)
            continue;
        int32_t medal = awardTrackMedal(track->leaderboardId);
        // For a track with leaderboard id 0 the tutorial state replaces whatever medal was looked
        // up above.
        if (byTutorial && track->leaderboardId == 0)
            medal = section != nullptr && section->isTutorialDone(track->tutorialId) ? MedalManager::Bronze
                                                                                     : MedalManager::NotFinished;
        // The medal is the array index, so the range test also keeps other values from writing
        // outside counts.
        if (medal >= MedalManager::Bronze && medal <= MedalManager::Platinum)
            ++tally.counts[medal];
    }
    return tally;
}

AwardInfoManager::Tally AwardInfoManager::sectionTally()
{
    const MedalManager* section = PlayerProfileData::gameMedals();
    Tally tally;
    // Without a profile's medals the four counts stay 0.
    for (int32_t medal = 0; medal < 4; ++medal)
        tally.counts[medal] = section != nullptr ? section->getMedalCount(medal) : 0;
    return tally;
}

// Type -1 weighs the medals; types 0 to 3 count the tracks with that medal or a better one. With
// counts 2, 1, 0, 1 type -1 gives 2 + 2 + 0 + 4 = 8, or 7 while platinum is held back. Type 1
// gives 1 + 0 + 1 = 2, or 1 while it is held back.
int32_t AwardInfoManager::valueOf(const Tally& tally, int32_t medalType, bool velbyWin, int32_t licence)
{
    // Below licence 5 the platform's win awards see platinum as gold was paid.
    const bool platinumHeldBack = velbyWin && licence < MedalManager::kMaxLicence;
    const int32_t* counts = tally.counts;
    if (medalType == -1)
        return counts[0] + 2 * counts[1] + 3 * counts[2] + (platinumHeldBack ? 3 : 4) * counts[3];
    if (medalType < 0 || medalType > 3)
        return 0;
    int32_t value = 0;
    // A better medal also satisfies a lower type, so the sum runs upward from the one asked for.
    // While platinum is held back, type 3 gives 0.
    for (int32_t medal = medalType; medal < 4; ++medal) {
        if (medal != 3 || !platinumHeldBack)
            value += counts[medal];
    }
    return value;
}

// Expects newMedal to be in the profile already: the tally is the state after the change, and the
// state before it is worked out from the two medals.
void AwardInfoManager::checkAwardsMedalChange(uint16_t trackId, int32_t newMedal, int32_t oldMedal)
{
    const int32_t licence = awardLicenceLevel();
    for (const AwardInfo* award : m_awards) {
        if (award->filter != AwardInfo::FilterMedals)
            continue;
        const AwardInfo::Medals& filter = award->medals;
        KZ_LOG_INFO("MedalCount filter check, award type %d id %d, ", static_cast<int>(award->type),
                    static_cast<int>(award->id));
        // An award whose licence is not reached yet is left to checkAwardsLicenceChange, which
        // tests it when the level rises. A medalCount of 0 means that only the licence counts, so
        // a medal never grants it.
        if (licence < filter.licence || filter.medalCount == 0)
            continue;
        Tally tally;
        kz::DynamicArray<uint16_t> tracks;
        if (collectTracks(*award, tracks)) {
            bool listed = false;
            // A change on a track outside the award's list cannot move its tally, so the count is
            // not made.
            for (uint16_t id : tracks)
                listed = listed || id == trackId;
            if (!listed) {
                KZ_LOG_INFO("filtered\n");
                continue;
            }
            tally = tallyOf(tracks, true);
        } else {
            tally = sectionTally();
        }
        const int32_t type = filter.medalType;
        // These awards have no crossing test: the action is sent at each relevant medal change for
        // as long as the value is high enough.
        if (award->type == AwardInfo::VelbyWin) {
            if (valueOf(tally, type, true, licence) >= filter.medalCount)
                doAwarding(*award);
            continue;
        }
        const int32_t medals = valueOf(tally, type, false, licence);
        // medals + penalty is the value before this change, so only the crossing change grants.
        int32_t penalty = 0;
        // A medal n is worth n + 1 in the weighted sum, so a step from bronze 0 to gold 2 raises
        // it by 2 and the penalty is -2. For a single type the count grows by one at most, and
        // only when the change passes that type: for type 2, going from 1 to 3 does and going from
        // 0 to 1 does not.
        if (type == -1)
            penalty = oldMedal - newMedal;
        else if (oldMedal < type && type <= newMedal)
            penalty = -1;
        KZ_LOG_INFO("Medals %d (%d), penalty %d, required %d\n", medals, type, penalty,
                    static_cast<int>(filter.medalCount));
        // With 10 required, 11 now and a penalty of -2, the value was 9 before, so this change
        // grants. At 13 now it was 11 before and the award is not granted again. An unchanged
        // medal has penalty 0 and cannot pass both tests.
        if (medals >= filter.medalCount && medals + penalty < filter.medalCount)
            doAwarding(*award);
    }
}

// Grants what the new level opens up. The new level is read from the profile, so it must be stored
// there first, and previousLevel is the one held before.
void AwardInfoManager::checkAwardsLicenceChange(int32_t previousLevel)
{
    const int32_t licence = awardLicenceLevel();
    for (const AwardInfo* award : m_awards) {
        if (award->filter != AwardInfo::FilterMedals)
            continue;
        const AwardInfo::Medals& filter = award->medals;
        // Only requirements above the old level and up to the new one are looked at: going from 2
        // to 4 tests awards for licences 3 and 4. Those at 2 or below had their chance earlier.
        if (filter.licence <= previousLevel || filter.licence > licence)
            continue;
        // No medals are asked for, so reaching the licence is enough.
        if (filter.medalCount == 0) {
            doAwarding(*award);
            continue;
        }
        kz::DynamicArray<uint16_t> tracks;
        // Unlike the medal check, finished tutorials do not count as bronze here.
        const Tally tally = collectTracks(*award, tracks) ? tallyOf(tracks, false) : sectionTally();
        if (valueOf(tally, filter.medalType, false, licence) >= filter.medalCount)
            doAwarding(*award);
    }
}

// Conditions are combined with "and": the track must match, and then the bike, both scores and the
// medal, each only where the filter sets it.
void AwardInfoManager::checkAwardsSingle(uint16_t trackId, int32_t bikeId, int32_t primary, int32_t secondary)
{
    GameBase* game = GameBase::getInstance();
    const IGameMode* mode =
        game != nullptr && game->m_pGameModeSupport != nullptr ? game->m_pGameModeSupport->getCurrentGameMode() : nullptr;
    for (const AwardInfo* award : m_awards) {
        const AwardInfo::Single& filter = award->single;
        if (award->filter != AwardInfo::FilterSingle || !filter.hasTrack || filter.trackId != trackId)
            continue;
        const TrackInfo* track = content::gameTrack(trackId);
        if (track == nullptr)
            continue;
        if (filter.hasBike && filter.bikeId != bikeId)
            continue;
        // A score condition without a mode to judge it is not met.
        if ((filter.hasPrimaryScore || filter.hasSecondaryScore) && mode == nullptr)
            continue;
        // The game mode judges the scores, as it knows whether a higher or a lower one is better.
        // A result of 0 or below passes; the first argument picks the primary score (0) or the
        // secondary one (1).
        if (filter.hasPrimaryScore && mode->compareScores(0, primary, filter.primaryScore) > 0)
            continue;
        if (filter.hasSecondaryScore && mode->compareScores(1, secondary, filter.secondaryScore) > 0)
            continue;
        // Type 0 means no medal condition here, not bronze. The medal compared is the one stored
        // in the profile, so the run's own medal counts only once it has been saved.
        if (filter.medalType != 0 && awardTrackMedal(track->leaderboardId) < filter.medalType)
            continue;
        doAwarding(*award);
    }
}

// Treats the variable as a row of equal fields and looks at one of them. The award is granted when
// that field rises from below the target to the target or above.
void AwardInfoManager::checkAwardsProfVar(uint32_t variableId, uint64_t newValue, uint64_t oldValue)
{
    for (const AwardInfo* award : m_awards) {
        const AwardInfo::ProfVar& filter = award->profVar;
        if (award->filter != AwardInfo::FilterProfVar || filter.variableId != variableId)
            continue;
        // Size is in bytes, and 0 stands for a single bit. Size 1 with subId 2 gives width 8 and
        // offset 16, so 0x050000 reads as 5; size 0 with subId 3 reads bit 3.
        const uint32_t width = filter.size == 0 ? 1 : 8u * filter.size;
        const uint32_t offset = static_cast<uint32_t>(filter.subId) * width;
        // Shifting a 64-bit value by 64 is undefined, so a full-width field gets its mask
        // directly.
        const uint64_t mask = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
        // A field past the variable's 64 bits reads as 0.
        uint64_t now = offset < 64 ? newValue >> offset & mask : 0;
        uint64_t before = offset < 64 ? oldValue >> offset & mask : 0;
        // Subtype 0 compares how many bits are set, not the number itself: 1011 in binary counts
        // as 3. That suits variables that hold one flag per item.
        if (filter.subType == 0) {
            now = static_cast<uint64_t>(std::popcount(now));
            before = static_cast<uint64_t>(std::popcount(before));
        }
        // The comparison is unsigned. A target of 0 can never grant, since no earlier value lies
        // below it.
        const uint64_t target = static_cast<uint64_t>(filter.value);
        if (now >= target && before < target)
            doAwarding(*award);
    }
}

// Looks for the first tour award that has a known track still marked new in one of its events. It
// unlocks that one as an achievement, whatever the award's type, and stops.
void AwardInfoManager::checkAwardsTourUnlock()
{
    const MedalManager* section = PlayerProfileData::gameMedals();
    if (section == nullptr)
        return;
    for (const AwardInfo* award : m_awards) {
        if (award->filter != AwardInfo::FilterTour)
            continue;
        KZ_LOG_INFO("Tour filter check ");
        for (int32_t i = 0; i < award->tour.eventCount; ++i) {
            const EventInfo* event = content::gameEvent(award->tour.events[i]);
            if (event == nullptr)
                continue;
            // Walks by index because the profile marks new tracks by their position in the event,
            // not by track id.
            for (int32_t index = 0; index < event->tracks.getCount(); ++index) {
                if (content::gameTrack(event->tracks[index].id) == nullptr)
                    continue;
                if (section->isEventTrackNew(event->id, index)) {
                    unlockAchievement(award->id);
                    // At most one award is granted per call; further tour awards have to wait for
                    // the next one.
                    return;
                }
            }
        }
    }
}

// Keeps no record of what was granted, so each call is passed on again. The platform calls are
// virtual, which lets a derived class replace them without touching the checks.
void AwardInfoManager::doAwarding(const AwardInfo& award)
{
    switch (award.type) {
    case AwardInfo::Achievement:
        unlockAchievement(award.id);
        break;
    case AwardInfo::GamerPic:
        awardGamerPicture(award.id);
        break;
    case AwardInfo::AvatarItem:
        awardAvatarItem(award.id);
        break;
    case AwardInfo::Special:
        if (award.id != 0)
            KZ_LOG_WARNING("Unhandled special award\n");
        break;
    case AwardInfo::VelbyWin:
        // Ids 51 to 54 are the platform's win actions 1 to 4.
        if (award.id >= 51 && award.id <= 54)
            completeWinAction(award.id - 50);
        break;
    // A type name missing from kAwardTypeNames ends up here and grants nothing.
    default:
        break;
    }
}

// Without the platform: nothing.
void AwardInfoManager::unlockAchievement(uint16_t id)
{
    VelbyWrapper::unlockIfRunning(id);
}

// The platform wrapper's reward action, under its actions lock (awards come from game logic).
void AwardInfoManager::completeWinAction(int32_t action)
{
    if (VelbyWrapper* wrapper = VelbyWrapper::getInstance())
        wrapper->completeAction(action, true);
}

void AwardInfoManager::awardGamerPicture(uint16_t id)
{
    // Without the system or its achievement manager the request is dropped silently and is not
    // kept for later.
    kz::system::System* system = kz::system::System::getInstance();
    if (system != nullptr && system->m_achievementManager != nullptr)
        system->m_achievementManager->awardGamerPicture(ProfileStore::getCurrentProfile(), id);
}

void AwardInfoManager::awardAvatarItem(uint16_t id)
{
    kz::system::System* system = kz::system::System::getInstance();
    if (system != nullptr && system->m_achievementManager != nullptr)
        system->m_achievementManager->awardAvatarAward(ProfileStore::getCurrentProfile(), id);
}
