#pragma once

// Runs a small python3 program as an independent reference and answers what it printed.

#include "tests/support/ScratchFolder.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zvtest {

inline std::string runPython(const std::string& program)
{
    ScratchFolder folder("python");
    const std::filesystem::path script = std::filesystem::path(folder.path()) / "oracle.py";
    std::ofstream(script) << program;
    const std::string command = "python3 '" + script.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run python3");
    std::string output;
    char chunk[4096];
    std::size_t read = 0;
    while ((read = std::fread(chunk, 1, sizeof(chunk), pipe)) != 0)
        output.append(chunk, read);
    if (pclose(pipe) != 0)
        throw std::runtime_error("python3 failed: " + output);
    return output;
}

} // namespace zvtest
