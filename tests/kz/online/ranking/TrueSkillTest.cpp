/*
 * Compares the TrueSkill formulas with values from an independent Python script, then checks a few
 * properties and limits directly. The script's output is parsed once into lines of name, arguments
 * and expected values; compute() calls the matching function for each line, and the first test
 * compares the results. The remaining tests need no script: they cover the symmetry of a win and a
 * loss, the cap on deviations, the limits for vanishing probabilities and the default tunables.
 */
#include "kz/online/ranking/kzRankingTunables.h"
#include "kz/online/ranking/kzTrueSkill.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace trueskill {
namespace {

using kz::online::Skill;
using kz::online::TrueSkill;

// One line of the independent script: the function, its arguments and its values.
struct Line {
    std::string name;
    std::vector<double> args;
    std::vector<double> values;
};

// The static is filled on the first call, so the script runs once however often the lines are
// read.
const std::vector<Line>& reference()
{
    static const std::vector<Line> lines = [] {
        // Two parents up from this source file lead to tests/kz/online, so the source tree has to
        // be present where the tests run.
        const std::filesystem::path script =
            std::filesystem::path(__FILE__).parent_path().parent_path() / "peers" / "trueskill.py";
        // The run name makes the script behave as if started directly, so a block guarded by
        // __main__ runs too.
        std::istringstream text(zvtest::runPython("import runpy\nrunpy.run_path('" + script.string() +
                                                  "', run_name='__main__')\n"));
        std::vector<Line> out;
        std::string row;
        while (std::getline(text, row)) {
            std::istringstream words(row);
            Line line;
            words >> line.name;
            std::string word;
            bool after = false;
            while (words >> word) {
                if (word == "=") {
                    after = true;
                    continue;
                }
                (after ? line.values : line.args).push_back(std::stod(word));
            }
            out.push_back(line);
        }
        return out;
    }();
    return lines;
}

// Arguments are taken by position without a check of their number, so their order here and in the
// script's output must change together.
std::vector<double> compute(const Line& line)
{
    const std::vector<double>& a = line.args;
    if (line.name == "erfc")
        return {TrueSkill::erfc(a[0])};
    if (line.name == "inverse_erfc")
        return {TrueSkill::inverseErfc(a[0])};
    if (line.name == "draw_margin")
        return {TrueSkill::drawMargin(a[0], a[1])};
    if (line.name == "v")
        return {TrueSkill::V(a[0], a[1])};
    if (line.name == "w")
        return {TrueSkill::W(a[0], a[1])};
    if (line.name == "v_draw")
        return {TrueSkill::VDraw(a[0], a[1])};
    if (line.name == "w_draw")
        return {TrueSkill::WDraw(a[0], a[1])};
    if (line.name == "quality")
        return {TrueSkill::matchQuality(Skill{a[0], a[1]}, Skill{a[2], a[3]}, static_cast<int>(a[4]), a[5])};
    if (line.name == "update") {
        Skill change{0.0, 0.0};
        // The draw probability is 0.1f widened to double, about 0.1000000015. Against a tolerance
        // of 1e-12 the difference from 0.1 matters, so the reference has to start from the same
        // value.
        TrueSkill::update(Skill{a[0], a[1]}, Skill{a[2], a[3]}, static_cast<int>(a[4]), change, a[5],
                          TrueSkill::drawMargin(static_cast<double>(0.1f), a[5]));
        return {change.m_mean, change.m_deviation};
    }
    ADD_FAILURE() << "unknown function " << line.name;
    // The empty result also stops the calling test at its size check, as the line does carry
    // values.
    return {};
}

TEST(TrueSkill, EveryFormulaAgreesWithTheHighPrecisionReference)
{
    zvtest::LogCapture quiet;
    // Without this, a script that printed nothing would leave the loop with no work and the test
    // would pass.
    ASSERT_GT(reference().size(), 60u) << "trueskill.py did not run";
    double worstErfc = 0.0;
    for (const Line& line : reference()) {
        const std::vector<double> got = compute(line);
        ASSERT_EQ(got.size(), line.values.size()) << line.name;
        for (size_t i = 0; i < got.size(); ++i) {
            const double want = line.values[i];
            const double error = std::fabs(got[i] - want);
            // Relative, except against an exact zero.
            const double bound = want == 0.0 ? 1e-15 : 1e-12 * std::fabs(want);
            std::ostringstream args;
            for (double x : line.args)
                args << x << ' ';
            EXPECT_LE(error, bound) << line.name << '(' << args.str() << ") = " << got[i] << ", want " << want;
            if (line.name == "erfc" || line.name == "inverse_erfc")
                worstErfc = std::max(worstErfc, want == 0.0 ? error : error / std::fabs(want));
        }
    }
    RecordProperty("largest_relative_erfc_difference", std::to_string(worstErfc));
    std::printf("largest relative difference of erfc and its inverse: %.3g\n", worstErfc);
}

TEST(TrueSkill, TwoFreshPlayersMoveByTheSameAmountAndDeviationsStayAtMostOne)
{
    const double margin = TrueSkill::drawMargin(static_cast<double>(0.1f), 1.0);
    Skill win{0.0, 0.0};
    Skill loss{0.0, 0.0};
    TrueSkill::update(Skill(), Skill(), TrueSkill::OutcomeWin, win, 1.0, margin);
    TrueSkill::update(Skill(), Skill(), TrueSkill::OutcomeLoss, loss, 1.0, margin);
    EXPECT_NEAR(win.m_mean, 0.4276496141, 1e-10);
    // update() returns changes, not new skills, so the starting deviation of 1 is added here: the
    // win changed it by about -0.0756.
    EXPECT_NEAR(1.0 + win.m_deviation, 0.9243934725, 1e-10);
    EXPECT_DOUBLE_EQ(loss.m_mean, -win.m_mean);
    EXPECT_DOUBLE_EQ(loss.m_deviation, win.m_deviation);

    // However lopsided the game, a deviation never comes out above 1 (0.01 is added each time).
    for (double mean : {0.0, 3.0, 7.0})
        for (int outcome : {0, 1, 2}) {
            Skill change{0.0, 0.0};
            const Skill self{mean, 1.0};
            // The means always add up to 7, so the pairs are 0 against 7, 3 against 4 and 7
            // against 0, and each is tried with all three outcomes, expected or not.
            TrueSkill::update(self, Skill{7.0 - mean, 0.05}, outcome, change, 1.0, margin);
            EXPECT_LE(self.m_deviation + change.m_deviation, 1.0) << mean << " " << outcome;
        }
}

// In the win formulas d is the first argument minus the second, here -40.1 or -40. The normal CDF
// is practically zero there and dividing by it would be meaningless, so fixed limits replace the
// quotient; V becomes -d = 40.1.
TEST(TrueSkill, BelowEpsilonTheCorrectionsTakeTheirLimitsAndSayWhy)
{
    zvtest::LogCapture log;
    EXPECT_DOUBLE_EQ(TrueSkill::W(-40.0, 0.1), 1.0);
    EXPECT_DOUBLE_EQ(TrueSkill::W(0.0, 40.0), 0.0);
    EXPECT_DOUBLE_EQ(TrueSkill::V(-40.0, 0.1), 40.1);
    const std::string text = log.finish();
    // The line break inside the expected text is part of the logged message and has to match as
    // well.
    EXPECT_NE(text.find("CDF smaller than EPSILON, d=-40.10\n, W=1.0"), std::string::npos) << text;
    EXPECT_NE(text.find("CDF smaller than EPSILON, d=-40.00\n, W=0.0"), std::string::npos) << text;
    // The limits of the inverse.
    EXPECT_EQ(TrueSkill::inverseErfc(0.0), 100.0);
    EXPECT_EQ(TrueSkill::inverseErfc(2.0), -100.0);
}

TEST(TrueSkill, TheTunablesStartWithoutAPerformanceDeviation)
{
    const kz::online::RankingTunables fresh;
    // With the default of 0, code that takes beta from the tunables needs setForOnlineRaces()
    // first; the tests above pass their own beta instead.
    EXPECT_EQ(fresh.m_beta, 0.0);
    EXPECT_EQ(fresh.m_drawProbability, 0.1f);
    kz::online::RankingTunables raced;
    raced.setForOnlineRaces();
    EXPECT_EQ(raced.m_beta, 1.0);
    EXPECT_EQ(raced.m_k1, 0.8);
    EXPECT_EQ(raced.m_k4, 0.82);
}

} // namespace
} // namespace trueskill
