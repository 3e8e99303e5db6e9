#pragma once

// The sanitizer reports in a process's standard error, whole: a test that shows a child's output
// shows these in full, since the frames that name a fault stand at a report's start.

#include <algorithm>
#include <string>

namespace zvtest {

// Every sanitizer report in `err`, each from its first line to its SUMMARY line (to the end for a
// report cut before it); empty for none.
inline std::string sanitizerReports(const std::string& err)
{
    static const char* const kStarts[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                                          "runtime error: "};
    std::string reports;
    size_t from = 0;
    for (;;) {
        size_t at = std::string::npos;
        for (const char* start : kStarts)
            at = std::min(at, err.find(start, from));
        if (at == std::string::npos)
            return reports;
        at = err.rfind('\n', at);
        at = at == std::string::npos ? 0 : at + 1;
        const size_t summary = err.find("SUMMARY: ", at);
        size_t end = summary == std::string::npos ? err.size() : err.find('\n', summary);
        end = end == std::string::npos ? err.size() : end + 1;
        reports += err.substr(at, end - at);
        from = end;
    }
}

} // namespace zvtest
