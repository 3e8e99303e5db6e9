#pragma once

#include "kz/online/ranking/kzSkill.h"

namespace kz::online {

// The two-player skill model: Gaussian skills, a performance deviation beta and a draw margin
// from the draw probability. Double precision throughout; the constants the model was tuned with
// are single-precision values, widened.
class TrueSkill {
public:
    enum Outcome : int { OutcomeLoss = 0, OutcomeDraw = 1, OutcomeWin = 2 };

    // Below this a cumulative probability counts as zero and V and W take their limits.
    static constexpr double kEpsilon = 0x1.fffffffe201a3p-538;

    // The complementary error function and its inverse (100 for p <= 0, -100 for p >= 2).
    static double erfc(double z);
    static double inverseErfc(double p);
    // The standard normal distribution and density.
    static double cdf(double x);
    static double pdf(double x);

    // The draw margin of the draw probability for the performance deviation.
    static double drawMargin(double drawProbability, double beta);
    // The margin of the tunables.
    static double drawMargin();

    // The mean and variance corrections of a decided game (t the scaled skill difference, e the
    // scaled draw margin) and of a draw.
    static double V(double t, double e);
    static double W(double t, double e);
    static double VDraw(double t, double e);
    static double WDraw(double t, double e);

    // Draw kind: the match quality of the two skills; win or loss kind: the chance that a beats b.
    static double matchQuality(const Skill& a, const Skill& b, int kind = OutcomeDraw);
    static double matchQuality(const Skill& a, const Skill& b, int kind, double beta);

    // Adds the change of `self` after a game against `other` with the outcome (from self's side)
    // into change.
    static void update(const Skill& self, const Skill& other, int outcome, Skill& change);
    static void update(const Skill& self, const Skill& other, int outcome, Skill& change, double beta,
                       double drawMargin);
};

} // namespace kz::online
