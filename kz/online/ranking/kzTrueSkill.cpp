#include "kz/online/ranking/kzTrueSkill.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/ranking/kzRankingTunables.h"

#include <algorithm>
#include <cmath>

namespace kz::online {

namespace {

constexpr double kSqrt2 = 1.4142135623730950488;
// The single-precision constants of the model, widened.
constexpr double kSqrt2Single = static_cast<double>(1.41421356f);
constexpr double kInvSqrt2PiSingle = static_cast<double>(0.39894226f);
constexpr double kTwoOverSqrtPi = 1.1283791670955125739;

// First guess of the inverse for 0 < p <= 1: the classic rational approximation of the upper
// normal quantile (absolute error below 4.5e-4), scaled from the normal to the error function.
double inverseErfcGuess(double p)
{
    const double t = std::sqrt(-2.0 * std::log(p / 2.0));
    const double quantile =
        t - (2.515517 + 0.802853 * t + 0.010328 * t * t) / (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
    return quantile / kSqrt2;
}

} // namespace

double TrueSkill::erfc(double z)
{
    return std::erfc(z);
}

double TrueSkill::inverseErfc(double p)
{
    if (p <= 0.0)
        return 100.0;
    if (p >= 2.0)
        return -100.0;
    if (p > 1.0)
        return -inverseErfc(2.0 - p);
    double x = inverseErfcGuess(p);
    // Newton on erfc(x) - p; the guess is close enough for quadratic convergence, so a few steps
    // reach the last bit.
    for (int i = 0; i < 8; ++i) {
        const double slope = -kTwoOverSqrtPi * std::exp(-x * x);
        if (slope == 0.0)
            break;
        const double step = (std::erfc(x) - p) / slope;
        x -= step;
        if (std::fabs(step) <= 1e-16 * std::fabs(x))
            break;
    }
    return x;
}

// Far out in the tails a rounding error of the argument is multiplied by about x^2 in the
// result, so the argument's error is carried along (fma, 1/sqrt(2) as two doubles) and corrected
// to first order: the corrections then differ from exact values by a few units in the last place.
double TrueSkill::cdf(double x)
{
    constexpr double kInvSqrt2High = 0x1.6a09e667f3bcdp-1;
    constexpr double kInvSqrt2Low = -4.8336466567264567e-17;
    const double high = -x * kInvSqrt2High;
    const double low = -std::fma(x, kInvSqrt2High, -x * kInvSqrt2High) - x * kInvSqrt2Low;
    return (erfc(high) - low * kTwoOverSqrtPi * std::exp(-high * high)) / 2.0;
}

double TrueSkill::pdf(double x)
{
    const double square = x * x;
    const double error = std::fma(x, x, -square);
    return std::exp(-square / 2.0) * (1.0 - error / 2.0) * kInvSqrt2PiSingle;
}

double TrueSkill::drawMargin(double drawProbability, double beta)
{
    return kSqrt2Single * beta * (-kSqrt2 * inverseErfc(drawProbability + 1.0));
}

double TrueSkill::drawMargin()
{
    const RankingTunables& tunables = RankingTunables::get();
    return drawMargin(static_cast<double>(tunables.m_drawProbability), tunables.m_beta);
}

double TrueSkill::V(double t, double e)
{
    const double d = t - e;
    const double phi = cdf(d);
    if (phi < kEpsilon)
        return -d;
    return pdf(d) / phi;
}

double TrueSkill::W(double t, double e)
{
    const double d = t - e;
    if (cdf(d) < kEpsilon) {
        if (t < 0.0) {
            KZ_LOG_INFO("CDF smaller than EPSILON, d=%.2f\n, W=1.0", d);
            return 1.0;
        }
        KZ_LOG_INFO("CDF smaller than EPSILON, d=%.2f\n, W=0.0", d);
        return 0.0;
    }
    const double v = V(t, e);
    return v * (v + d);
}

double TrueSkill::VDraw(double t, double e)
{
    const double a = std::fabs(t);
    const double denominator = cdf(e - a) - cdf(-e - a);
    if (denominator < kEpsilon)
        return t < 0.0 ? -t - e : e - t;
    const double v = (pdf(-e - a) - pdf(e - a)) / denominator;
    return t < 0.0 ? -v : v;
}

double TrueSkill::WDraw(double t, double e)
{
    const double a = std::fabs(t);
    const double denominator = cdf(e - a) - cdf(-e - a);
    if (denominator < kEpsilon)
        return 1.0;
    const double v = VDraw(t, e);
    return v * v + ((e - a) * pdf(e - a) - (-e - a) * pdf(-e - a)) / denominator;
}

double TrueSkill::matchQuality(const Skill& a, const Skill& b, int kind)
{
    return matchQuality(a, b, kind, RankingTunables::get().m_beta);
}

double TrueSkill::matchQuality(const Skill& a, const Skill& b, int kind, double beta)
{
    const double e = a.m_deviation * a.m_deviation + b.m_deviation * b.m_deviation + 2.0 * beta * beta;
    if (kind == OutcomeDraw) {
        const double difference = a.m_mean - b.m_mean;
        return std::sqrt(2.0 * beta * beta / e) * std::exp(-difference * difference / (2.0 * e));
    }
    return 0.5 * erfc((b.m_mean - a.m_mean) / (kSqrt2 * std::sqrt(e)));
}

void TrueSkill::update(const Skill& self, const Skill& other, int outcome, Skill& change)
{
    update(self, other, outcome, change, RankingTunables::get().m_beta, drawMargin());
}

void TrueSkill::update(const Skill& self, const Skill& other, int outcome, Skill& change, double beta,
                       double drawMargin)
{
    const double variance = self.m_deviation * self.m_deviation;
    const double c = std::sqrt(variance + other.m_deviation * other.m_deviation + 2.0 * beta * beta);
    const double t = (outcome == OutcomeLoss ? other.m_mean - self.m_mean : self.m_mean - other.m_mean) / c;
    const double e = drawMargin / c;
    double v = 0.0;
    double w = 0.0;
    double sign = 1.0;
    if (outcome == OutcomeDraw) {
        v = VDraw(t, e);
        w = WDraw(t, e);
    } else {
        v = V(t, e);
        w = W(t, e);
        sign = outcome == OutcomeLoss ? -1.0 : 1.0;
    }
    change.m_mean += sign * (variance / c) * v;
    const double deviation = std::min(std::sqrt(variance * (1.0 - w * variance / (c * c))) + 0.01, 1.0);
    change.m_deviation += deviation - self.m_deviation;
}

} // namespace kz::online
