#pragma once

// Runs a small python3 program as an independent reference and answers what it printed.

#include "tests/support/ScratchFolder.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvtest {

inline std::string runPython(const std::string& program)
{
    ScratchFolder folder("python");
    const std::filesystem::path script = std::filesystem::path(folder.path()) / "oracle.py";
    std::ofstream(script) << program;
#ifdef ZV_NUMPY_PYTHON
    // Programs that import numpy run on the system's python3, which has python3-numpy.
    const std::string command = std::string(ZV_NUMPY_PYTHON) + " '" + script.string() + "'";
#else
    const std::string command = "python3 '" + script.string() + "'";
#endif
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

// The records a fixture script prints as lines of "<name> <bytes in hex>", by name.
inline std::map<std::string, std::vector<uint8_t>> namedHexRecords(const std::string& text)
{
    std::map<std::string, std::vector<uint8_t>> records;
    std::istringstream lines(text);
    std::string name;
    std::string hex;
    while (lines >> name >> hex) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        records[name] = bytes;
    }
    return records;
}

} // namespace zvtest
