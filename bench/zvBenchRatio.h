#pragma once

// The benchmark programs' shared ending: the usual console table, then each program's ratio lines,
// every figure measured in the same run as its baseline so that machine load shifts both alike.
// Header-only, because every bench/*.cpp is built into a program of its own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace zv::bench {

enum class Clock { Real, Cpu };

// Faster prints baseline time / measured time; TimeOf prints measured time / baseline time.
enum Wording { Faster, TimeOf };

// What a figure is held to, in the figure's own terms: at most or at least a value. A line without
// one prints "no target".
struct Target {
    enum Bound { None, AtMost, AtLeast };
    Bound m_bound = None;
    double m_value = 0.0;
};
inline Target atMost(double value) { return {Target::AtMost, value}; }
inline Target atLeast(double value) { return {Target::AtLeast, value}; }

// The end of every line that prints a figure against its target, in the same words for every
// program, so that scripts/bench.sh reads both from the output: "; target at most 1.3x, held" (or
// "missed"), or "; no target". `unit` is how the figure is printed ("x" for a ratio, "%" for a share).
// A figure that could not be measured ends "; target at most 1.3x, not measured".
inline std::string targetText(const Target& target, const char* verdict, const char* unit = "x")
{
    if (target.m_bound == Target::None)
        return "; no target";
    char text[96];
    std::snprintf(text, sizeof(text), "; target %s %g%s, %s", target.m_bound == Target::AtMost ? "at most" : "at least",
                  target.m_value, unit, verdict);
    return text;
}

inline std::string targetText(double figure, const Target& target, const char* unit = "x")
{
    const bool held = target.m_bound == Target::AtMost ? figure <= target.m_value : figure >= target.m_value;
    return targetText(target, held ? "held" : "missed", unit);
}

// One ratio line. Names are benchmark names without their option suffixes: the function name (or
// the Name() given), then the arguments and "threads:N" where the benchmark has them, as in
// "dbSearchChild/16" or "LogFileLines/threads:8".
struct Ratio {
    const char* m_label;
    const char* m_measured;
    const char* m_baseline;
    Wording m_wording;
    // In the wording's terms: the measured time's multiple of the baseline's (TimeOf), or how many
    // times faster the measured side is (Faster).
    Target m_target = {};
    // When set, this benchmark's time is taken off both sides first: work both sides share and
    // that would otherwise hide the difference between them.
    const char* m_floor = nullptr;
};

struct Ratios {
    std::string m_title = "Ratios";
    Clock m_clock = Clock::Real;
    std::vector<Ratio> m_lines;
};

struct Hooks {
    // Runs after the flags are read and before any timing, so that fixtures built here are not
    // timed; false ends the program with status 1.
    std::function<bool()> m_setUp = {};
    // Runs after the ratios are printed.
    std::function<void()> m_tearDown = {};
};

// The set-up check (ZV_BENCH_ONCE set, and not "0"): each program makes its fixtures and runs every
// benchmark for one iteration, so that a program that can no longer set itself up fails at once.
// Read when the benchmarks are registered, before main() runs.
inline bool onceOnly()
{
    const char* value = std::getenv("ZV_BENCH_ONCE");
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// A benchmark's fixed iteration count, one in the set-up check.
inline int64_t iterations(int64_t count)
{
    return onceOnly() ? 1 : count;
}

// A benchmark's least time to run, in seconds; the shortest the library allows (one iteration) in
// the set-up check.
inline double minTime(double seconds)
{
    return onceOnly() ? 1e-9 : seconds;
}

// Prints the console table and keeps each run's time per iteration, in seconds, by name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(Clock clock, OutputOptions options) : ConsoleReporter(options), m_clock(clock) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                ++m_failedRuns;
                continue;
            }
            // With repetitions the mean, which comes after the single runs, is the figure kept.
            const bool kept = run.run_type == Run::RT_Iteration ||
                              (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean");
            if (!kept)
                continue;
            const double time = m_clock == Clock::Cpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            m_seconds[shortName(run.run_name)] = time / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }

    // Runs that ended with an error (their benchmark skipped itself with a reason).
    int failedRuns() const { return m_failedRuns; }

    // Negative when no such run was recorded (filtered out, or it failed).
    double seconds(const std::string& name) const
    {
        const auto found = m_seconds.find(name);
        return found == m_seconds.end() ? -1.0 : found->second;
    }

    void printRatios(const Ratios& ratios)
    {
        // Nothing ran when the flags only list the benchmarks or filter them all out.
        if (ratios.m_lines.empty() || m_seconds.empty())
            return;
        std::ostream& out = GetOutputStream();
        size_t width = 0;
        for (const Ratio& line : ratios.m_lines)
            width = std::max(width, std::string(line.m_label).size());
        out << "\n" << ratios.m_title << (ratios.m_clock == Clock::Cpu ? ", by CPU time:\n" : ", by real time:\n");
        for (const Ratio& line : ratios.m_lines)
            out << "  " << line.m_label << ":" << std::string(width - std::string(line.m_label).size() + 1, ' ')
                << formatLine(line) << "\n";
        out.flush();
    }

private:
    static std::string shortName(const benchmark::BenchmarkName& name)
    {
        std::string out = name.function_name;
        for (const std::string* part : {&name.args, &name.threads})
            if (!part->empty())
                out += "/" + *part;
        return out;
    }

    static std::string formatTime(double seconds)
    {
        static const struct {
            double m_scale;
            const char* m_unit;
        } units[] = {{1e9, "ns"}, {1e6, "us"}, {1e3, "ms"}, {1.0, "s"}};
        size_t i = 0;
        while (i + 1 < sizeof(units) / sizeof(units[0]) && seconds * units[i].m_scale >= 1000.0)
            ++i;
        // Three significant digits, as the table shows them.
        const double value = seconds * units[i].m_scale;
        char text[32];
        std::snprintf(text, sizeof(text), "%.*f %s", value >= 100 ? 0 : value >= 10 ? 1 : 2, value, units[i].m_unit);
        return text;
    }

    std::string formatLine(const Ratio& line) const
    {
        double measured = seconds(line.m_measured);
        double baseline = seconds(line.m_baseline);
        const double floor = line.m_floor != nullptr ? seconds(line.m_floor) : 0.0;
        // Missing lines are still printed, so that a misspelt name shows instead of vanishing.
        for (const char* name : {line.m_measured, line.m_baseline, line.m_floor})
            if (name != nullptr && seconds(name) < 0)
                return std::string("not measured (no run of ") + name + ")" +
                       targetText(line.m_target, "not measured");
        measured -= floor;
        baseline -= floor;
        if (measured <= 0 || baseline <= 0)
            return (line.m_floor != nullptr ? std::string("not comparable (a side is at or below ") + line.m_floor + ")"
                                            : std::string("not comparable (a time of zero)")) +
                   targetText(line.m_target, "not measured");
        char text[64];
        const double figure = line.m_wording == Faster ? baseline / measured : measured / baseline;
        // The target is held by the figure as printed, to two decimals.
        std::snprintf(text, sizeof(text), "%.2f", figure);
        const double printed = std::strtod(text, nullptr);
        std::snprintf(text, sizeof(text), line.m_wording == Faster ? "%.2fx faster than " : "%.2fx the time of ", figure);
        std::string out = text + std::string(line.m_baseline);
        if (line.m_floor != nullptr)
            out += std::string(", both less ") + line.m_floor;
        return out + " (" + formatTime(measured) + " vs " + formatTime(baseline) + ")" +
               targetText(printed, line.m_target);
    }

    Clock m_clock;
    std::map<std::string, double> m_seconds;
    int m_failedRuns = 0;
};

// A reporter handed to the library takes no notice of --benchmark_color, so the choice is made
// here: colour on a terminal unless the flag says otherwise, and none in a pipe or a file. Read
// before the library's own parsing takes the flag out of argv.
inline benchmark::ConsoleReporter::OutputOptions consoleOptions(int argc, char** argv)
{
    bool colour = isatty(fileno(stdout)) != 0;
    const std::string flag = "--benchmark_color=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.compare(0, flag.size(), flag) != 0)
            continue;
        const std::string value = arg.substr(flag.size());
        if (value == "true" || value == "yes" || value == "1")
            colour = true;
        else if (value == "false" || value == "no" || value == "0")
            colour = false;
    }
    return colour ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

} // namespace zv::bench

// The main() of every benchmark program: flags, set-up, the runs, then the ratio lines. Status 1
// when the set-up fails or a run ends with an error.
inline int zvBenchMain(int argc, char** argv, const zv::bench::Ratios& ratios, const zv::bench::Hooks& hooks = {})
{
    const auto options = zv::bench::consoleOptions(argc, argv);
    // In the set-up check the shortest run the library allows is one iteration; the flag comes last
    // so that it wins over one given on the command line.
    std::vector<char*> args(argv, argv + argc);
    char onceFlag[] = "--benchmark_min_time=0.000000001";
    if (zv::bench::onceOnly())
        args.push_back(onceFlag);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    if (hooks.m_setUp && !hooks.m_setUp()) {
        std::fprintf(stderr, "The benchmark's set-up failed\n");
        return 1;
    }
    zv::bench::RatioReporter reporter(ratios.m_clock, options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(ratios);
    benchmark::Shutdown();
    if (hooks.m_tearDown)
        hooks.m_tearDown();
    if (reporter.failedRuns() != 0) {
        std::fprintf(stderr, "%d benchmark runs ended with an error\n", reporter.failedRuns());
        return 1;
    }
    return 0;
}
