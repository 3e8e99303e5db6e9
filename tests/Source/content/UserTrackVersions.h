#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace usertracktest {

// The track file of a version: a header naming the kind and the version, then bytes that follow
// from them, so that a file cut short or mixed from two versions is told apart from every version.
inline std::string trackVersion(const char* kind, unsigned version)
{
    char header[48];
    std::snprintf(header, sizeof(header), "%s-%08u|", kind, version);
    std::string bytes = header;
    const size_t length = 20000 + (version % 7) * 1500;
    unsigned state = version * 2654435761u + 1;
    while (bytes.size() < length) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>('a' + (state >> 16) % 26);
    }
    return bytes;
}

// Whether the bytes are exactly one version of the kind.
inline bool isTrackVersion(const char* kind, const std::string& bytes)
{
    const std::string prefix = std::string(kind) + "-";
    if (bytes.compare(0, prefix.size(), prefix) != 0 || bytes.size() < prefix.size() + 9)
        return false;
    const unsigned version = static_cast<unsigned>(std::strtoul(bytes.c_str() + prefix.size(), nullptr, 10));
    return bytes == trackVersion(kind, version);
}

} // namespace usertracktest
