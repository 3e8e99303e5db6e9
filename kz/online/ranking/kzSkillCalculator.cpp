/*
 * Sums a member's skill change over its pairings with the other participants and leaves the stored
 * rating untouched. The session's mode option picks the rating slot, the session's ranks decide
 * each pairing's outcome, and TrueSkill adds its result to the running change. The ranking must
 * therefore be filled in before an update.
 */
#include "kz/online/ranking/kzSkillCalculator.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/ranking/kzRankingModes.h"
#include "kz/online/ranking/kzTrueSkill.h"

namespace kz::online {

int SkillCalculator::outcome(GameSession& session, int32_t a, int32_t b)
{
    const uint32_t rankA = session.getRanking().getRank(static_cast<uint32_t>(a));
    const uint32_t rankB = session.getRanking().getRank(static_cast<uint32_t>(b));
    // The lower rank is the better one: 1 against 3 is a win, 2 against 2 a draw.
    if (rankA < rankB)
        return TrueSkill::OutcomeWin;
    return rankA == rankB ? TrueSkill::OutcomeDraw : TrueSkill::OutcomeLoss;
}

bool SkillCalculator::isParticipant(const network::MessagingGroup::Member& member)
{
    return member.m_state >= GameSession::kMemberConnected && member.m_user != nullptr;
}

Skill SkillCalculator::update(network::MessagingGroup::Member& member, GameSession& session)
{
    Skill change{0.0, 0.0};
    const User* self = GameSession::userOf(member);
    if (self == nullptr)
        return change;
    const int slot = RankingModes::slotOf(session.getSessionSettings().getOption(GameSessionSettings::OptionMode));
    const uint32_t count = session.getMemberCount();
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(GameSession::kMaxMembers); ++i) {
        GameSession::Member& other = session.getSlot(static_cast<int>(i));
        const User* otherUser = GameSession::userOf(other);
        if (other.m_index == member.m_index || otherUser == nullptr || !isParticipant(other))
            continue;
        // Each pairing starts from the stored rating, not from the change summed so far, so the
        // order of opponents matters only for rounding.
        TrueSkill::update(self->m_rating.m_skill[slot], otherUser->m_rating.m_skill[slot],
                          outcome(session, member.m_index, other.m_index), change);
    }
    KZ_LOG_INFO("Skill Update [%s]: (%.2f,%.2f)\n", member.getUserName(), change.m_mean, change.m_deviation);
    return change;
}

} // namespace kz::online
