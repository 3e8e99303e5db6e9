#pragma once

// Helpers of the sound tests: the python-written fixtures, interleaved stereo renders of the
// loopback output, their levels and frequencies, and WAV files of them for listening.

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zvtest {

// Writes test.fev and test.fsb into the folder with tests/support/make_sound_project.py.
inline testing::AssertionResult writeSoundFixtures(const std::string& folder)
{
    const std::string command = std::string("python3 '") + ZV_SOURCE_DIR + "/tests/support/make_sound_project.py' '" + folder + "'";
    if (std::system(command.c_str()) != 0)
        return testing::AssertionFailure() << "make_sound_project.py failed";
    return testing::AssertionSuccess();
}

// Stereo frames, left and right interleaved.
struct StereoRender {
    std::vector<float> m_samples;

    size_t frames() const { return m_samples.size() / 2; }
    // Root mean square of one channel (0 left, 1 right) from frame `from` on.
    double rms(int channel, size_t from = 0) const
    {
        double sum = 0.0;
        size_t count = 0;
        for (size_t i = from; i < frames(); ++i, ++count)
            sum += static_cast<double>(m_samples[2 * i + channel]) * m_samples[2 * i + channel];
        return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
    }
    // Frequency of one channel from its rising zero crossings, interpolated, from frame `from` on.
    double frequency(int channel, int rate, size_t from = 0) const
    {
        double first = -1.0;
        double last = -1.0;
        int crossings = 0;
        for (size_t i = from + 1; i < frames(); ++i) {
            const float a = m_samples[2 * (i - 1) + channel];
            const float b = m_samples[2 * i + channel];
            if (a < 0.0f && b >= 0.0f) {
                const double at = static_cast<double>(i - 1) + a / (a - b);
                if (first < 0.0)
                    first = at;
                else
                    ++crossings;
                last = at;
            }
        }
        return crossings == 0 ? 0.0 : crossings * rate / (last - first);
    }
};

inline double decibels(double ratio) { return 20.0 * std::log10(ratio); }

// Writes a 16-bit stereo WAV under "sound-renders/" in the test output folder ($ZV_TEST_OUTPUT, else
// the working folder: the build folder under ctest), for sox and for listening.
inline void writeWav(const std::string& name, const StereoRender& render, int rate)
{
    namespace fs = std::filesystem;
    const char* output = std::getenv("ZV_TEST_OUTPUT");
    const fs::path folder = fs::path(output != nullptr && *output != 0 ? output : ".") / "sound-renders";
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    auto u32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&out](uint16_t v) { out.put(static_cast<char>(v & 0xFF)); out.put(static_cast<char>(v >> 8)); };
    const auto bytes = static_cast<uint32_t>(render.m_samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (float sample : render.m_samples)
        u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, sample)) * 32767.0f))));
}

} // namespace zvtest
