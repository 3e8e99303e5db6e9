#pragma once

// Runs one of the editor's python reference models over the cases written for it and reads what
// it printed: "<case> <key> [index] numbers..." by "<case> <key>" (with " <index>" for members);
// and the comparisons of vectors and turns that the model tests share.

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace zvtest {

using ModelAnswers = std::map<std::string, std::vector<double>>;

inline ModelAnswers askPythonModel(const std::string& python, const std::string& script, const std::string& input)
{
    char path[] = "/tmp/editor-model-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    std::fputs(input.c_str(), file);
    std::fclose(file);
    const std::string command = python + " " + ZV_SOURCE_DIR + "/tests/Source/gameplay/Editor/" + script + " < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char chunk[4096];
    size_t read = 0;
    while (pipe != nullptr && (read = std::fread(chunk, 1, sizeof(chunk), pipe)) != 0)
        output.append(chunk, read);
    EXPECT_EQ(pipe != nullptr ? pclose(pipe) : -1, 0) << "the model needs python3 with numpy (python3-numpy)";
    std::remove(path);
    ModelAnswers answers;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        std::string key;
        words >> name >> key;
        if (key == "member") {
            std::string index;
            words >> index;
            key += " " + index;
        }
        std::vector<double>& values = answers[name + " " + key];
        double value = 0.0;
        while (words >> value)
            values.push_back(value);
    }
    return answers;
}

// A unit turn by the angle about the axis (any length).
inline kz::Quaternion<float> turnAbout(kz::Vector3<float> axis, float angle)
{
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    return kz::Quaternion<float>(axis * (1.0f / length), angle);
}

inline void expectNear(const kz::Vector3<float>& actual, const kz::Vector3<float>& expected, float tolerance,
                       const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// q and -q are the same turn.
inline void expectSameTurn(const kz::Quaternion<float>& actual, const kz::Quaternion<float>& expected, float tolerance,
                           const std::string& what)
{
    const float sign = actual.dotProduct(expected) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(actual.x * sign, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y * sign, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z * sign, expected.z, tolerance) << what;
    EXPECT_NEAR(actual.w * sign, expected.w, tolerance) << what;
}

} // namespace zvtest
