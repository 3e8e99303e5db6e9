#pragma once

// The track-file script (tests/Source/gameplay/track_files.py) as an independent writer and reader
// of track files, chunk bodies and companion files.

#include "kz/compression/kzDecodeLZMA.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace zvtest {

using TrackBytes = std::vector<unsigned char>;

inline TrackBytes fromHex(const std::string& text)
{
    TrackBytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string toHex(const unsigned char* data, size_t size)
{
    std::string out;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", data[i]);
        out += pair;
    }
    return out;
}
inline std::string toHex(const TrackBytes& data) { return toHex(data.data(), data.size()); }

inline std::string trackScriptPrelude()
{
    return "import sys\nsys.path.insert(0, '" ZV_SOURCE_DIR "/tests/Source/gameplay')\nfrom track_files import *\n";
}

// The bytes each expression of the script makes, all in one run of the script.
inline std::vector<TrackBytes> trackScripts(const std::vector<std::string>& expressions)
{
    std::string program = trackScriptPrelude();
    for (const std::string& expression : expressions)
        program += "print(hexed(" + expression + "))\n";
    std::istringstream lines(runPython(program));
    std::vector<TrackBytes> out;
    for (std::string line; std::getline(lines, line);)
        out.push_back(fromHex(line));
    EXPECT_EQ(out.size(), expressions.size());
    out.resize(expressions.size());
    return out;
}

// What a reading function of the script prints for the bytes.
inline std::string trackScriptRead(const std::string& function, const TrackBytes& data)
{
    return runPython(trackScriptPrelude() + "print(" + function + "(bytes.fromhex('" + toHex(data) + "')))\n");
}

// The chunk stream of a saved track or group: the body after `headerSize` bytes, decoded by the
// engine's own LZMA decoder (saves use settings the script's decoder does not take).
inline TrackBytes decodeTrackBody(const TrackBytes& file, size_t headerSize)
{
    if (file.size() < headerSize + 9)
        return {};
    const unsigned char* body = file.data() + headerSize;
    const uint32_t size = body[5] | body[6] << 8 | body[7] << 16 | static_cast<uint32_t>(body[8]) << 24;
    TrackBytes out(size);
    kz::compression::MemoryLZMAReader reader(body, file.size() - headerSize);
    kz::compression::MemoryLZMAWriter writer(out.data(), out.size());
    EXPECT_EQ(kz::file::decodeLZMA(reader, writer), kz::compression::kLZMAOk);
    return out;
}

} // namespace zvtest
