#pragma once

// A picture compared with its golden PNG under the menu pictures' tolerance (the mean difference and
// the share of pixels beyond it, tests/kz/gameswf/fixtures/compare_png.py through the system's
// Python with PIL and numpy). Needs ZV_SOURCE_DIR and ZV_NUMPY_PYTHON.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zvtest {

inline void expectPictureMatchesGolden(const std::string& golden, const std::string& picture, const std::string& label)
{
    const std::string command = std::string(ZV_NUMPY_PYTHON) + " " + ZV_SOURCE_DIR +
                                "/tests/kz/gameswf/fixtures/compare_png.py " + golden + " " + picture;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char verdict[32] = {};
    double mean = 0, outside = 0;
    const int read = std::fscanf(pipe, "%31s %lf %lf", verdict, &mean, &outside);
    pclose(pipe);
    ASSERT_EQ(read, 3) << command;
    std::printf("%s: %s, mean difference %.3f, %.3f%% of pixels beyond the tolerance\n", label.c_str(), verdict, mean,
                outside * 100);
    EXPECT_STREQ(verdict, "match") << picture << " against " << golden;
}

} // namespace zvtest
