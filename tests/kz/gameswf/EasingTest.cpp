/*
 * Tests the easing table and its float32 curves against a Python numpy script run as a child
 * process, against hand-worked values, and by name lookup. An easing function takes the time t,
 * start value b, change c and duration d. Each test calls registerAll before it reads the table,
 * so none depends on another having run first. Oracle results are compared by their distance in
 * representable floats, because one fixed tolerance would not suit values of different size.
 */
#include "kz/gameswf/kzEasing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace kz {
namespace {

// Maps a float to an integer that rises with its value, so that subtracting two results counts
// float steps. The raw bits of negative floats run backwards, hence the flip: -0.0 has the bits
// INT32_MIN and maps to 0 like +0.0, and the negative float nearest zero maps to -1.
int32_t orderedBits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits < 0 ? INT32_MIN - bits : bits;
}

// Distance in float32 steps; NaN only matches NaN.
int64_t ulps(float a, float b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    // Widened to 64 bits because the gap between a large negative and a large positive float
    // overflows int32_t.
    return std::llabs(static_cast<int64_t>(orderedBits(a)) - orderedBits(b));
}

struct Request {
    std::string name;
    float t, b, c, d;
};

// The numpy oracle's answers, in request order.
std::vector<float> askOracle(const std::vector<Request>& requests)
{
    char path[] = "/tmp/easing-oracle-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    for (size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        // %a writes the exact float in hexadecimal, so the text adds no rounding to the oracle's
        // input.
        std::fprintf(file, "%zu %s %a %a %a %a\n", i, r.name.c_str(), r.t, r.b, r.c, r.d);
    }
    // Closing flushes the requests, which the command below reads through the file's path.
    std::fclose(file);
    const std::string command = std::string(ZV_NUMPY_PYTHON) + " " + ZV_SOURCE_DIR + "/tests/kz/gameswf/easing_oracle.py < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    // Answers start as NaN, so a request left unanswered cannot match an ordinary number by
    // chance.
    std::vector<float> answers(requests.size(), NAN);
    size_t id = 0;
    unsigned bits = 0;
    size_t count = 0;
    while (pipe != nullptr && std::fscanf(pipe, "%zu %x", &id, &bits) == 2) {
        // Answers carry their request number and raw float bits, so they may come in any order and
        // lose no precision.
        if (id < answers.size()) {
            std::memcpy(&answers[id], &bits, sizeof(float));
            ++count;
        }
    }
    EXPECT_EQ(pipe != nullptr ? pclose(pipe) : -1, 0) << "the oracle needs python3 with numpy (python3-numpy)";
    std::remove(path);
    EXPECT_EQ(count, requests.size());
    return answers;
}

const char* const kNames[] = {"easeNone", "easeInQuad", "easeOutQuad", "easeInOutQuad", "easeOutInQuad", "easeInCubic", "easeOutCubic",
    "easeInOutCubic", "easeOutInCubic", "easeInQuart", "easeOutQuart", "easeInOutQuart", "easeOutInQuart", "easeInQuint", "easeOutQuint",
    "easeInOutQuint", "easeOutInQuint", "easeInSine", "easeOutSine", "easeInOutSine", "easeOutInSine", "easeInExpo", "easeOutExpo",
    "easeInOutExpo", "easeOutInExpo", "easeInCirc", "easeOutCirc", "easeInOutCirc", "easeOutInCirc", "easeInElastic", "easeOutElastic",
    "easeInBounce", "easeOutBounce", "easeInBack", "easeOutBack", "easeInOutBack"};

TEST(Easing, TableHoldsTheThirtySixNamesInRegistrationOrderOnce)
{
    // If the second call appended again, the size check would see 72 entries instead of 36.
    Easing::registerAll();
    Easing::registerAll();
    const auto& entries = Easing::entries();
    ASSERT_EQ(entries.size(), std::size(kNames));
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].first, kNames[i]);
}

// Every equation at the quarter points of its duration, for a few start values, changes and
// durations, against the numpy float32 oracle.
TEST(Easing, EveryEquationMatchesTheFloat32Oracle)
{
    Easing::registerAll();
    const float ranges[][3] = {{0.0f, 100.0f, 1.0f}, {-20.0f, 345.5f, 500.0f}, {720.0f, -640.0f, 30.0f}, {1.0f, 0.25f, 0.75f}};
    std::vector<Request> requests;
    for (const char* name : kNames) {
        for (const auto& range : ranges) {
            const float d = range[2];
            for (const float t : {0.0f, d / 4.0f, d / 2.0f, d * 3.0f / 4.0f, d})
                requests.push_back({name, t, range[0], range[1], d});
        }
    }
    const std::vector<float> expected = askOracle(requests);
    ASSERT_EQ(expected.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        const float actual = Easing::find(r.name)(r.t, r.b, r.c, r.d);
        // A NaN on one side only gives a distance of INT64_MAX and fails here.
        EXPECT_LE(ulps(actual, expected[i]), 2) << r.name << "(" << r.t << ", " << r.b << ", " << r.c << ", " << r.d << ") = " << actual
                                                << ", oracle " << expected[i];
    }
}

TEST(Easing, EdgeCases)
{
    Easing::registerAll();
    EXPECT_EQ(Easing::find("easeInOutQuad")(0.5f, 0.0f, 100.0f, 1.0f), 50.0f);
    // The first half is an ease-out over half the change: halfway through it, (1 - 0.5 * 0.5) * 50
    // = 37.5. The second half eases in from 50: 50 + 0.5 * 0.5 * 50 = 62.5.
    EXPECT_EQ(Easing::find("easeOutInQuad")(0.25f, 0.0f, 100.0f, 1.0f), 37.5f);
    EXPECT_EQ(Easing::find("easeOutInQuad")(0.75f, 0.0f, 100.0f, 1.0f), 62.5f);
    // Every OutIn curve passes through the middle value at the midpoint.
    for (const char* name : {"easeOutInQuad", "easeOutInCubic", "easeOutInQuart", "easeOutInQuint", "easeOutInSine", "easeOutInCirc"})
        EXPECT_NEAR(Easing::find(name)(0.5f, 10.0f, 80.0f, 1.0f), 50.0f, 1e-4f) << name;
    EXPECT_EQ(Easing::find("easeOutExpo")(0.7f, 3.25f, 1.1f, 0.7f), 3.25f + 1.1f);
    // The curve dips slightly under its start value just after 0, yet t = 0 must give the start
    // exactly.
    const float justAfter = Easing::find("easeInExpo")(1e-4f, 10.0f, 50.0f, 1.0f);
    EXPECT_LT(justAfter, 10.0f);
    EXPECT_GT(justAfter, 9.9f);
    EXPECT_EQ(Easing::find("easeInExpo")(0.0f, 10.0f, 50.0f, 1.0f), 10.0f);

    // The bounce switches to its second arc at u = 1/2.75.
    const EasingFunction out = Easing::find("easeOutBounce");
    const float u = 0.36363637f;
    const float w = u - 0.54545456f;
    // Both arcs give about 1 at the switch, so only exact comparison tells them apart. The switch
    // point itself belongs to the second arc, and the next float below it to the first.
    EXPECT_EQ(out(u, 0.0f, 1.0f, 1.0f), 7.5625f * w * w + 0.75f);
    const float before = std::nextafter(u, 0.0f);
    EXPECT_EQ(out(before, 0.0f, 1.0f, 1.0f), 7.5625f * before * before);
    const EasingFunction in = Easing::find("easeInBounce");
    // Ease-in is ease-out run backwards and subtracted from the change. At t = 0 that is 20 - 20 +
    // 5 = 5, the start value.
    for (const float t : {0.0f, 0.1f, 0.4f, 0.77f, 1.0f})
        EXPECT_EQ(in(t, 5.0f, 20.0f, 1.0f), 20.0f - out(1.0f - t, 0.0f, 20.0f, 1.0f) + 5.0f) << t;
}

TEST(Easing, NamesOutsideTheTableEaseLinearly)
{
    Easing::registerAll();
    // Lookup is exact: absent combinations, wrong case, a typo, a trailing space and the empty
    // name all fall back to easeNone.
    for (const char* name : {"easeInOutElastic", "easeOutInElastic", "easeInOutBounce", "easeOutInBounce", "easeOutInBack", "easeoutquad",
             "EaseOutQuad", "EASEOUTQUAD", "easeOutQaud", "easeOutQuad ", ""}) {
        EXPECT_EQ(Easing::find(name), &Easing::easeNone) << name;
    }
    EXPECT_EQ(Easing::find("easeNone")(0.25f, 4.0f, 8.0f, 1.0f), 6.0f);
}

} // namespace
} // namespace kz
