#pragma once

// The social network's test bench: python as the reference for the texts, and hex to hand it
// bytes of any value.

#include "Source/SnsGraph/tSnsGraph.h"
#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace socialtest {

inline std::string toHex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

inline std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// python3 running script with the path of a file holding input as its argument: its standard
// output. The script reads the file as bytes.
inline std::string runPython(const std::string& script, const std::string& input)
{
    static int s_serial = 0;
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string stem = "zv_social_" + std::to_string(::getpid()) + "_" + std::to_string(++s_serial);
    const std::filesystem::path scriptPath = folder / (stem + ".py");
    const std::filesystem::path inputPath = folder / (stem + ".in");
    std::ofstream(scriptPath, std::ios::binary) << script;
    std::ofstream(inputPath, std::ios::binary) << input;
    const std::string command = "python3 " + scriptPath.string() + " " + inputPath.string();
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, got);
        EXPECT_EQ(::pclose(pipe), 0) << "python3 failed on " << scriptPath;
    } else {
        ADD_FAILURE() << "python3 could not be started";
    }
    std::filesystem::remove(scriptPath);
    std::filesystem::remove(inputPath);
    return output;
}

// Each case as a line of hex in, one line of python's answer per case out.
inline std::vector<std::string> pythonPerCase(const std::string& script, const std::vector<std::string>& cases)
{
    std::string input;
    for (const std::string& text : cases)
        input += toHex(text) + "\n";
    const std::string output = runPython(script, input);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = output.find('\n'); end != std::string::npos; end = output.find('\n', start)) {
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(lines.size(), cases.size());
    lines.resize(cases.size());
    return lines;
}

// The HTTP peer's server as a host ("127.0.0.1:port"), and the certificate its "tls" server shows,
// which the tests take as their authority.
inline std::string peerHost(const char* server)
{
    const std::string url = vxhttp::FixturePeer::Get().Url("", server);
    return url.substr(url.find("://") + 3);
}
inline std::string peerAuthority()
{
    return (std::filesystem::temp_directory_path() / ("vx_http_peer_" + std::to_string(::getpid())) / "good.crt")
        .string();
}
// The peer emptied of its scripts and requests, the requests' settings back to their defaults with
// the peer's certificate as the authority; false when the peer did not start.
inline bool resetHttpsPeer()
{
    vxhttp::FixturePeer& peer = vxhttp::FixturePeer::Get();
    if (!peer.IsReady())
        return false;
    peer.Control("/_fixture/reset", "{}");
    SnsGraph::HttpSettings::get() = SnsGraph::HttpSettings();
    SnsGraph::HttpSettings::get().m_caFile = peerAuthority();
    return true;
}
// The peer answers path with body (status, a stall in ms: -1 never answers).
inline bool scriptPeerPage(const std::string& path, const std::string& body, int status = 200, int stallMs = 0)
{
    return vxhttp::FixturePeer::Get().Script(R"({"path": ")" + path + R"(", "status": )" + std::to_string(status) +
                                             R"(, "body_hex": ")" + toHex(body) + R"(", "stall_ms": )" +
                                             std::to_string(stallMs) + "}");
}
// The sign-in dialog on host redirects to the success page with tail (its fragment or query).
inline bool scriptPeerSignIn(const std::string& host, const std::string& tail)
{
    const std::string location = "https://" + host + "/connect/login_success.html" + tail;
    return vxhttp::FixturePeer::Get().Script(R"({"path": "/dialog/oauth", "status": 302, "headers": [["Location", ")" +
                                             location + R"("]]})");
}

} // namespace socialtest
