#include "kz/online/ranking/kzSkill.h"

#include "kz/base/kzLogSink.h"

#include <cmath>

namespace kz::online {

bool Skill::isValid() const
{
    return m_mean >= 0.0 && m_mean <= kMaxMean && m_deviation >= 0.0 && m_deviation <= kMaxDeviation;
}

void Skill::limit()
{
    if (!isValid())
        KZ_LOG_FATAL("Invalid skill (%.2f,%.2f)\n", m_mean, m_deviation);
    if (m_deviation < 0.0)
        m_deviation = 0.0;
}

int64_t Skill::getConservativeScore() const
{
    if (std::isnan(m_mean) || std::isnan(m_deviation))
        return 0;
    const double score = (m_mean - 2.75 * m_deviation) * 20000.0;
    // Out of the 64-bit range only through a corrupt skill; such a score means nothing either.
    if (!(std::fabs(score) < 9.2e18))
        return 0;
    return static_cast<int64_t>(score);
}

} // namespace kz::online
