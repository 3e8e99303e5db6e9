/*
 * Turns a game's pairings into experience and, unlike the skill calculation, writes the result
 * straight into the user's rating. The total and the mode's value each grow by gains worked out
 * from their own level, so one game usually changes them by different amounts. Running the update
 * twice for a game would count it twice.
 */
#include "kz/online/ranking/kzXPCalculator.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/ranking/kzRankingModes.h"
#include "kz/online/ranking/kzRankingTunables.h"
#include "kz/online/ranking/kzSkillCalculator.h"
#include "kz/online/ranking/kzTrueSkill.h"

#include <algorithm>
#include <cmath>

namespace kz::online {

double XPCalculator::gain(double current, bool better)
{
    const RankingTunables& k = RankingTunables::get();
    const double level = std::trunc(current);
    // With K1 0.8, K2 -0.5, K3 2 and K4 0.82, a win gives 1.8 x 0.82 = 1.476 and anything else
    // 0.82 / 1.8, about 0.456.
    const double base = std::pow(1.0 + k.m_k1, ((better ? 1.0 : 0.0) + k.m_k2) * k.m_k3) * k.m_k4;
    // The damping is worked out in single precision, as the curve was tuned.
    const float levelSingle = static_cast<float>(level);
    // The floor of 1 keeps low levels undamped; the exponent first passes zero at level 33.
    const float damp = std::max(1.0f, std::exp(std::pow(levelSingle, 2.39f) * 0.00058f - 2.3f));
    return (1.0 / (level * static_cast<double>(0.9f) + static_cast<double>(2.3f))) * base / static_cast<double>(damp);
}

void XPCalculator::update(network::MessagingGroup::Member& member, GameSession& session)
{
    User* self = GameSession::userOf(member);
    if (self == nullptr)
        return;
    const int slot = RankingModes::slotOf(session.getSessionSettings().getOption(GameSessionSettings::OptionMode));
    XPValue& mode = self->m_rating.m_xp[slot];
    XPValue& total = self->m_rating.m_totalXP;
    double totalChange = 0.0;
    double modeChange = 0.0;
    const uint32_t count = session.getMemberCount();
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(GameSession::kMaxMembers); ++i) {
        GameSession::Member& other = session.getSlot(static_cast<int>(i));
        if (other.m_index == member.m_index || GameSession::userOf(other) == nullptr ||
            !SkillCalculator::isParticipant(other))
            continue;
        // A draw earns the same as a loss here.
        const bool better = SkillCalculator::outcome(session, member.m_index, other.m_index) == TrueSkill::OutcomeWin;
        totalChange += gain(total.m_value, better);
        modeChange += gain(mode.m_value, better);
    }
    // Added only after the loop, so that every pairing uses the level from before the game.
    total.add(totalChange);
    mode.add(modeChange);
    KZ_LOG_INFO("XP Update [%s]: %.3f/%.3f mode/total\n", member.getUserName(), modeChange, totalChange);
}

} // namespace kz::online
