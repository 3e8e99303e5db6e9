// How the matchmaking client scores a session found by a search (skill, round-trip time, loss)
// and whether it would accept it, with limits that relax the longer matchmaking runs.

#include "kz/base/kzLogSink.h"
#include "kz/online/kzMatchmakingClient.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionDescription.h"
#include "kz/online/kzUser.h"
#include "kz/online/ranking/kzRankingModes.h"
#include "kz/online/ranking/kzTrueSkill.h"

#include <algorithm>
#include <cmath>

namespace kz::online {

namespace {

// After this long a loss above the limit no longer rejects a session.
constexpr uint32_t kLossIgnoredAfterMs = 30000;
// After this long a nearly full room counts as better.
constexpr uint32_t kFullRoomBetterAfterMs = 40000;
// This is the share of a room's slots that would still be free after the current group moved in.
// Below it the room counts as nearly full.
constexpr float kNearlyFullShare = 0.2f;

using S = GameSessionSettings;

// Lifts the quality by a factor that grows as the option falls, then caps it so that skill adds at
// most 1 before weighting. Option 100 gives factor 1. Option 50 gives 1 + 0.5^3 = 1.125, so a
// quality of 0.8 becomes 0.9. Option 0 gives factor 2, so a quality of 0.5 already reaches the
// cap.
float skillTerm(float matchQualityOption, float quality)
{
    const float mq = matchQualityOption / 100.0f;
    const float loose = 1.0f - mq;
    return std::min(1.0f, (1.0f + loose * loose * loose) * quality);
}

} // namespace

const Skill& MatchmakingClient::getSkill(int32_t mode) const
{
    // The fallback is static because the method returns a reference, which must stay valid after
    // the return when there is no subsystem or active user.
    static const Skill kUnrated;
    OnlineSubSystem* subsystem = online();
    User* user = subsystem != nullptr ? subsystem->getActiveUser() : nullptr;
    return user != nullptr ? user->m_rating.m_skill[RankingModes::slotOf(mode)] : kUnrated;
}

bool MatchmakingClient::isRouteUsable(const network::QoSInfo& qos)
{
    using Q = network::QoSInfo;
    const uint32_t flags = qos.m_flags;
    // One of the three progress flags is enough, so a partial measurement passes, but a rejection
    // or an error overrules them all.
    return (flags & (Q::kFlagRouteEstablished | Q::kFlagComplete | Q::kFlagPartial)) != 0 &&
           (flags & (Q::kFlagRejected | Q::kFlagError)) == 0;
}

// Skill counts twice and is capped at 1, and the other two terms fall from 1 towards 0 as delay
// and loss grow, so a rank never exceeds 4. The rank only orders candidates; isAcceptableMatch
// decides with its own limits.
float MatchmakingClient::calculateRank(SessionDescription& description)
{
    // Option 50 gives cq = 1, option 0 gives 2 and option 100 gives about 0.67. The added 50 keeps
    // the divisor above zero at option 0.
    const float cq = 100.0f / static_cast<float>(m_mmSettings.getOption(Settings::OptionConnectionQuality) + 50);
    S& settings = description.m_settings;
    const Skill other{settings.m_skillMean.value, settings.m_skillSigma.value};
    const float quality = static_cast<float>(TrueSkill::matchQuality(getSkill(settings.getOption(S::OptionMode)), other));
    const float skill = skillTerm(static_cast<float>(m_mmSettings.getOption(Settings::OptionMatchQuality)), quality);
    // The delay is measured in units of 130 ms times cq, and cubing it keeps short delays cheap
    // and makes long ones drop sharply. With cq = 1, 65 ms yields about 0.92, 130 ms about 0.50
    // and 260 ms about 0.004.
    const float delay = static_cast<float>(description.m_qos.m_medianRoundTrip) / (130.0f * cq);
    const float rtt = 1.0f / std::exp(0.7f * delay * delay * delay);
    const float ploss = 1.0f / std::exp(20.0f * description.m_qos.m_packetLoss * cq);
    const float rank = 2.0f * skill + rtt + ploss;
    KZ_LOG_INFO("Match rank %.2f: [skill=%.2f, rtt=%.2f, ploss=%.2f]\n", static_cast<double>(rank),
                static_cast<double>(skill), static_cast<double>(rtt), static_cast<double>(ploss));
    return rank;
}

// Without a joined session anything is an improvement. Otherwise a room wins by being nearly full,
// once the search has run long enough, or by a NAT type number no higher than the local one.
bool MatchmakingClient::isRoomBetter(SessionDescription& description)
{
    SessionManager* manager = sessionManager();
    GameSession* active = manager != nullptr ? manager->getActiveSession() : nullptr;
    if (manager == nullptr || !manager->isSessionJoined(active))
        return true;
    if (now() - m_startTime > kFullRoomBetterAfterMs) {
        // The subtraction is unsigned: with fewer free slots than members it wraps to a huge
        // number, so the share test fails and the NAT comparison decides. With 16 slots and a
        // group of 2, 5 free slots give 3/16 = 0.19 and pass, while 6 give 0.25 and don't.
        const uint32_t beyond = description.m_freeSlots - countMembers(active);
        const int32_t size = std::max(description.m_settings.getOption(S::OptionMaxNumPlayers), 1);
        if (static_cast<float>(beyond) / static_cast<float>(size) < kNearlyFullShare)
            return true;
    }
    return static_cast<uint32_t>(description.m_settings.m_natType.value) <= getLocalNATType();
}

// A player alone or without a joined session is compatible with any host. In a group, one joined
// member whose NAT type plus the given one exceeds the limit is enough to refuse; slots not yet
// joined or without a user are skipped.
bool MatchmakingClient::isNATCompatible(uint32_t natType)
{
    SessionManager* manager = sessionManager();
    GameSession* active = manager != nullptr ? manager->getActiveSession() : nullptr;
    if (manager == nullptr || !manager->isSessionJoined(active) || countMembers(active) <= 1)
        return true;
    for (uint32_t i = 0; i < active->getMemberCount(); ++i) {
        const GameSession::Member& member = active->getSlot(static_cast<int>(i));
        const User* user = GameSession::userOf(member);
        if (member.m_state >= GameSession::kMemberJoined && user != nullptr &&
            user->m_settings.getNATType() + natType > GameSession::kMostDirectNATSum)
            return false;
    }
    return true;
}

// Spells out for the log the same flags isRouteUsable tests, so a refused route can be explained.
// Complete hides partial when both are set.
String MatchmakingClient::getRouteText(const SessionDescription& description)
{
    using Q = network::QoSInfo;
    const uint32_t flags = description.m_qos.m_flags;
    String text(isNATCompatible(static_cast<uint32_t>(description.m_settings.m_natType.value)) ? "nat-ok" : "nat-incomp");
    text.append((flags & Q::kFlagRouteEstablished) != 0 ? "|established" : "|no-route");
    if ((flags & Q::kFlagRejected) != 0)
        text.append("|rejected");
    if ((flags & Q::kFlagComplete) != 0)
        text.append("|complete");
    else if ((flags & Q::kFlagPartial) != 0)
        text.append("|partial");
    else
        text.append("|incomplete");
    if ((flags & Q::kFlagError) != 0)
        text.append("|error");
    return text;
}

// The quality, delay and loss limits start strict and loosen with the search time. All values are
// worked out and logged before the verdict, so the log shows each one even when the first
// condition fails.
bool MatchmakingClient::isAcceptableMatch(const Candidate& candidate)
{
    SessionDescription& description = *candidate.m_description;
    S& settings = description.m_settings;
    const uint32_t elapsed = now() - m_startTime;
    const float t = static_cast<float>(elapsed) * 0.001f;
    const Skill& own = getSkill(settings.getOption(S::OptionMode));
    const float matchQuality = static_cast<float>(m_mmSettings.getOption(Settings::OptionMatchQuality));
    const float connection = static_cast<float>(m_mmSettings.getOption(Settings::OptionConnectionQuality));
    const float tolerance = static_cast<float>(m_mmSettings.getOption(Settings::OptionBaseDelayTolerance));
    // At t = 0 the exponential is 1, so a deviation of 1 demands 2 - 0.55 - 1 = 0.45. With option
    // 50 the divisor is 50: after 10 s the demand is about 0.27, and after 30 s it is below zero.
    // A higher option slows this down, and a larger deviation lowers the start.
    const float minQuality = (2.0f - 0.55f * static_cast<float>(own.m_deviation)) -
                             std::exp(t * 0.84f / (matchQuality * 0.6f + 20.0f));
    const Skill other{settings.m_skillMean.value, settings.m_skillSigma.value};
    const float quality = static_cast<float>(TrueSkill::matchQuality(own, other));
    // The limit begins at the tolerance itself and grows linearly. Tolerance 100 with connection
    // option 50 allows 100 ms at first and 100 + 30 * 100 * 0.5 / 6 = 350 ms after 30 s.
    const float maxRtt = tolerance + t * tolerance * 0.5f / (connection * 0.1f + 1.0f);
    // This starts at 0, so at first only a session without measured loss passes. With option 50 it
    // reaches about 0.024 after 30 s.
    const float maxLoss = t * 0.04f / (connection + 1.0f);
    SessionManager* manager = sessionManager();
    // The whole group has to fit into the room, and a lone player still needs one slot.
    const uint32_t needed = std::max(countMembers(manager != nullptr ? manager->getActiveSession() : nullptr), 1u);
    const uint32_t natType = static_cast<uint32_t>(settings.m_natType.value);
    const bool roomBetter = isRoomBetter(description);
    const network::QoSInfo& qos = description.m_qos;

    KZ_LOG_INFO("Match parameters [rank=%.2f, skill=(%.2f,%.2f), nat=%s, free=%u]\n", static_cast<double>(candidate.m_rank),
                other.m_mean, other.m_deviation, getNATTypeName(natType), description.m_freeSlots);
    KZ_LOG_INFO("\tdskill:\t%.2f > %.2f\n", static_cast<double>(quality), static_cast<double>(minQuality));
    KZ_LOG_INFO("\trtt:\t%u/%ums < %.0fms\n", qos.m_medianRoundTrip, qos.m_minRoundTrip, static_cast<double>(maxRtt));
    KZ_LOG_INFO("\tploss:\t%.2f < %.2f\n", static_cast<double>(qos.m_packetLoss), static_cast<double>(maxLoss));
    KZ_LOG_INFO("\troute:\t%s\n", getRouteText(description).getData());
    KZ_LOG_INFO("\tother:\t%s\n", roomBetter ? "room-better" : "room-worse");

    // The limits are inclusive. Only the loss limit is waived after the waiting time; the round
    // trip and the other conditions hold for as long as the search runs.
    return description.m_freeSlots >= needed && quality >= minQuality && roomBetter && isNATCompatible(natType) &&
           isRouteUsable(qos) && static_cast<float>(qos.m_medianRoundTrip) <= maxRtt &&
           (qos.m_packetLoss <= maxLoss || elapsed > kLossIgnoredAfterMs);
}

// The candidates by rank, highest first: an introspective sort over an inclusive range, small
// ranges by insertion, a partition around the middle rank otherwise, and a heap sort for a range
// once the partitioning went deeper than 41 steps. Equal ranks keep no particular order.
void MatchmakingClient::sortCandidates(std::vector<Candidate>& candidates)
{
    constexpr int kInsertionMax = 16;
    constexpr int kMaxDepth = 41;
    // The comparison must stay strict: the insertion loop stops at equal ranks, and the standard
    // heap functions require an ordering in which no element precedes itself.
    auto before = [](const Candidate& a, const Candidate& b) { return a.m_rank > b.m_rank; };
    struct Sorter {
        std::vector<Candidate>& c;
        decltype(before) less;
        void insertion(int first, int last)
        {
            for (int i = first + 1; i <= last; ++i) {
                // The candidate is copied out because the shifting below overwrites its slot.
                Candidate value = c[static_cast<size_t>(i)];
                int j = i - 1;
                while (j >= first && less(value, c[static_cast<size_t>(j)])) {
                    c[static_cast<size_t>(j + 1)] = c[static_cast<size_t>(j)];
                    --j;
                }
                c[static_cast<size_t>(j + 1)] = value;
            }
        }
        void heap(int first, int last)
        {
            auto begin = c.begin() + first;
            auto end = c.begin() + last + 1;
            // With this reversed comparison the lowest rank sits on top of the heap, so sort_heap
            // leaves the highest first.
            std::make_heap(begin, end, [&](const Candidate& a, const Candidate& b) { return less(a, b); });
            std::sort_heap(begin, end, [&](const Candidate& a, const Candidate& b) { return less(a, b); });
        }
        void sort(int first, int last, int depth)
        {
            while (last - first + 1 > kInsertionMax) {
                if (depth > kMaxDepth) {
                    heap(first, last);
                    return;
                }
                // The rank is taken by value, since the swaps may move the middle candidate
                // elsewhere.
                const float pivot = c[static_cast<size_t>((first + last) / 2)].m_rank;
                int i = first;
                int j = last;
                while (i <= j) {
                    while (c[static_cast<size_t>(i)].m_rank > pivot)
                        ++i;
                    while (c[static_cast<size_t>(j)].m_rank < pivot)
                        --j;
                    // Both indices move even when the ranks are equal, which guarantees progress.
                    // Afterwards first..j holds ranks no lower than the pivot and i..last ranks no
                    // higher.
                    if (i <= j) {
                        std::swap(c[static_cast<size_t>(i)], c[static_cast<size_t>(j)]);
                        ++i;
                        --j;
                    }
                }
                ++depth;
                if (first < j)
                    sort(first, j, depth);
                // Only the left part recurses; the right part continues in this loop with the
                // raised depth.
                first = i;
            }
            insertion(first, last);
        }
    };
    if (candidates.size() < 2)
        return;
    Sorter sorter{candidates, before};
    sorter.sort(0, static_cast<int>(candidates.size()) - 1, 0);
}

} // namespace kz::online
