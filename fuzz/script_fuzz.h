#pragma once

// Shared by the script machine's fuzz targets: with ZV_FUZZ_SEEDS=<folder>, the scripts of the
// conformance cases are written there as seed files before the first input.

#include <cstdlib>
#include <fstream>
#include <string>

namespace scriptfuzz {

inline void writeSeeds() {
    const char* folder = std::getenv("ZV_FUZZ_SEEDS");
    if (!folder) return;
    std::ifstream in(ZV_SOURCE_DIR "/tests/platform/sqvm/conformance.cases");
    std::string line;
    std::string script;
    bool inScript = false;
    int count = 0;
    auto flush = [&]() {
        if (!script.empty()) std::ofstream(std::string(folder) + "/case" + std::to_string(count++) + ".nut") << script;
        script.clear();
    };
    while (std::getline(in, line)) {
        if (line.rfind("=== ", 0) == 0) {
            flush();
            inScript = true;
        } else if (line.rfind("--- ", 0) == 0) {
            if (line != "--- report" && line != "--- this-table") inScript = false;
        } else if (inScript) {
            script += line + "\n";
        }
    }
    flush();
}

} // namespace scriptfuzz
